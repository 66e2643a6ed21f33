// The Palace of King Forlorn II: the way to the king's hall and to the bard.
#include "locations.h"
#include "shared/menu.h"
#include "shared/screen_helpers.h"
#include "door/door.h"

namespace {

// The screen draws the entries in two columns itself.
constexpr MenuEntry palace_menu[] = {
    {'T', nullptr, visit_king},
    {'H', nullptr, visit_bard},
    {'Y', nullptr, show_player_stats},
    {'L', nullptr, nullptr},
};
// The row on which the title, the separator, the four lines of text and the empty line must leave
// the cursor. A line added to or taken from that text has to change this number too, or the right
// column no longer lines up with the left.
constexpr int first_menu_row = 8;
constexpr int right_column = 40;

// The hotkeys and words here are typed by hand, so a changed key in palace_menu must be changed
// here as well.
void draw_palace() {
    door_clear_screen();
    door_set_foreground(15);
    door_write("The Palace of ");
    door_set_foreground(12);
    door_write_line("King Forlorn II");
    write_separator();
    door_set_colour(2, 0);
    door_write_line("In the centre of the Castle, there is a large edifice which is the home of");
    door_write_line("King Forlorn II, lord of the Castle. The King welcomes all visiting warriors");
    door_write_line("to dine with him in his dining hall. He is very friendly, and will do many");
    door_write_line("good things for an adventurer that treats him well.");
    door_write_line("");
    write_hotkey('T');
    door_write_line("alk to King Forlorn");
    // Ending the left item's line has already moved the cursor down, so this goes back up to row 8
    // for the right item, whose own line end then leaves the cursor on row 9 for the next pair.
    door_goto_xy(right_column, first_menu_row);
    write_hotkey('H');
    door_write_line("ear a song from Orvald the Bard");
    write_hotkey('Y');
    door_write_line("our information");
    door_goto_xy(right_column, first_menu_row + 1);
    write_hotkey('L');
    door_write_line("eave the Palace");
    door_write_line("");
    door_write("What wilt thou do in this marvelous Palace? ");
}

}  // namespace

void visit_palace() { run_location(draw_palace, palace_menu); }
