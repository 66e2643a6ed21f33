// The castle grounds: the menu every location is entered from, and leaving.
#include <string>

#include "castle.h"
#include "records/knights.h"
#include "locations.h"
#include "shared/menu.h"
#include "records/player_file.h"
#include "shared/screen_helpers.h"
#include "door/door.h"
#include "platform/files/dos_file.h"

namespace {

// The screen draws the entries in two columns itself.
constexpr MenuEntry grounds_menu[] = {
    {'W', nullptr, weapons_shop},
    {'G', nullptr, training_grounds},
    {'A', nullptr, armour_shop},
    {'J', nullptr, jeweler_shop},
    {'S', nullptr, visit_sage},
    {'P', nullptr, visit_palace},
    {'C', nullptr, visit_guild},
    {'T', nullptr, visit_arena},
    {'H', nullptr, healing_priest},
    {'Y', nullptr, show_player_stats},
    {'L', nullptr, nullptr},
};

// The table's entries carry no text, so the labels are written here. A key added to grounds_menu
// shows on screen only if it is drawn here too, and the left-hand labels are padded so that the
// second column lines up.
void draw_grounds() {
    door_set_colour(15, 0);
    door_clear_screen();
    door_write_line("Inside the Castle");
    write_separator();
    door_set_colour(2, 0);
    door_write_line("The hustle and bustle of a busy castle always wakes a person up in");
    door_write_line("morning. People are walking to and fro, trading, and just conversing.");
    door_write("They talk in FEAR of the ");
    door_set_colour(4, 0);
    door_write("Ashwyrm");
    door_set_colour(2, 0);
    door_write_line(". However, the castle grounds seem");
    door_write_line("normal for a day like today.");
    door_write_line("");
    door_write_line("Looking around, you notice quite alot of places to go...");
    door_write_line("");
    write_hotkey('W');
    door_write("eapons Shoppe                      ");
    door_write("The Training ");
    write_hotkey('G');
    door_write_line("rounds");
    write_hotkey('A');
    door_write("rmoury                             ");
    write_hotkey('J');
    door_write_line("eweler's Shoppe");
    write_hotkey('S');
    door_write("age's House                        ");
    door_write("The ");
    write_hotkey('P');
    door_write_line("alace");
    write_hotkey('C');
    door_write("utthroat's Guild                   ");
    write_hotkey('T');
    door_write_line("he Arena");
    write_hotkey('H');
    door_write("ealing Priest                      ");
    write_hotkey('Y');
    door_write_line("our information");
    write_hotkey('L');
    door_write_line("eave the Castle Grounds");
    door_write_line("");
    // The memory bench waits for this exact text before it sends each key, so a change here must
    // be made there too.
    door_write("Your choice, sire :");
}

}  // namespace

// Runs one location per turn and redraws the grounds after it returns. Leaving by L and dying in a
// location both end the loop and reach leave_castle, so the record is written back either way.
void castle_grounds_menu() {
    for (;;) {
        draw_grounds();
        const MenuEntry* choice = read_menu_choice(grounds_menu, EnterKey::ignored);
        // Only the L entry has a null action; the test has to come before the call.
        if (choice->action == nullptr) break;
        choice->action();
        if (player.dead == dead_mark) break;  // killed in a place: the visit ends
    }
    leave_castle();
}

void leave_castle() {
    PlayerRecord copy = player;
    // Puts back the name as it was read, colour codes included, so that the write-back stores that
    // form.
    player.name = saved_name;
    write_title("Heading back to the town");
    door_set_colour(10, 0);
    door_write_line("You leave through the Castle gates and head back toward the town.");
    door_write_line("You realize the glory and splendor of the castle, and vow to return");
    door_write_line("again to further your quest for knowledge and power.");
    // The lock is held from the record to the visitor line; a knight dubbed
    // in this visit goes on the roll with the record that carries the title.
    lock_file("PLAYER.DAT");
    // The callback releases only the hold that write_back_player takes; the one taken above stays
    // until the end of this function.
    write_record_with_roll([] {
        write_back_player();
        unlock_file("PLAYER.DAT");  // the hold write_back_player adds
    });
    // check_visited_today looks for this same real_name as a whole line, so the next visit today
    // finds it.
    append_whole("INCASTLE.DAT", dos_line(copy.real_name));
    door_write_line("");
    unlock_file("PLAYER.DAT");
}
