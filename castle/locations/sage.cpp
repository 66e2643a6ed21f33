// The Sage of the Castle: another warrior's statistics for 2500 gold a level
// of that warrior, and the scrolls with every warrior's name for nothing.
//
// A warrior's level below 1 is priced as level 1.  The warrior's screen
// shows the record as the search read it from the player file, in green,
// names as stored (colour codes are written, not acted on); it is not the
// caller's statistics screen.
#include <cstdint>
#include <string>

#include "locations.h"
#include "shared/menu.h"
#include "records/player_file.h"
#include "shared/screen_helpers.h"
#include "records/warriors.h"
#include "door/door.h"

namespace {

constexpr std::int32_t price_per_level = 2500;
constexpr const char* stats_rule = "-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-";
constexpr int right_column = 35;
constexpr int first_column_row = 5;

void ask_for_information();
void read_the_scrolls();
constexpr MenuEntry sage_menu[] = {
    {'A', "sk for information", ask_for_information},
    {'R', "ead the scrolls", read_the_scrolls},
    {'L', "eave the shop", nullptr},
};

void draw_sage() {
    write_title("The Sage of the Castle");
    door_set_colour(2, 0);
    door_write_line("In another corner of the Castle, there is a small building with arcane");
    door_write_line("symbols on the outside of the door. In pronounced (and scary looking)");
    door_write_line("letters above the door it says \"Sage's Office\". You open the door and");
    door_write_line("enter the establishment. Inside there are \"interesting\" things everywhere");
    door_write_line("in this area. As you walk further into the edifice, a man appears from");
    door_write_line("nowhere.");
    door_write_line("");
    door_set_colour(10, 0);
    door_write("\"Vat do you vant?\" ");
    door_set_colour(2, 0);
    door_write_line("he says.");
    door_write_line("");
    write_menu_entries(sage_menu);
    door_write_line("");
    door_write("Vat vill you do: ");
}

void read_the_scrolls() {
    list_warriors("You read the scrolls of valor to search for a warrior worthy of", "your inquisition.");
}

// Rows 5 to 10: the left item ends its line, the right one stands in column 35
// of the same row.
void write_two_columns(int row, const std::string& left, const std::string& right) {
    door_write_line(left);
    door_goto_xy(right_column, row);
    door_write_line(right);
}

void show_warrior_stats(const FoundWarrior& warrior) {
    using std::to_string;
    const PlayerRecord& r = warrior.record;
    door_clear_screen();
    door_write_line(warrior.plain_name + "'s stats");
    door_set_colour(1, 0);
    door_write_line(stats_rule);
    door_set_colour(2, 0);
    door_write_line("Experience: " + to_string(r.experience));
    door_write_line("");
    int row = first_column_row;
    write_two_columns(row++, "Level: " + to_string(r.level),
                      "Hit Points: (" + to_string(r.hit_points) + " of " + to_string(r.hit_max) + ")");
    write_two_columns(row++, "Forest Fights: " + to_string(r.forest_fights),
                      "Player Fights: " + to_string(r.player_fights));
    write_two_columns(row++, "Gold in Hand: " + to_string(r.gold), "Gold in Bank: " + to_string(r.bank));
    write_two_columns(row++, "Weapon: " + r.weapon_name, "Attack Strength: " + to_string(r.strength));
    write_two_columns(row++, "Armour: " + r.armour_name, "Defense Strength: " + to_string(r.defense));
    write_two_columns(row, "Charm: " + to_string(r.charm), "Gems: " + to_string(r.gems));
    door_write_line("");
}

void ask_for_information() {
    std::optional<FoundWarrior> warrior =
        ask_for_warrior("The Sage's Scrolls",
                        {"I know many things about the world and the people in it. What would",
                         "you like to know? I can tell you about any warrior, for a price!"},
                        "Which warrior, sire?");
    if (!warrior) return;
    std::int32_t price = price_for_level(price_per_level, warrior->record.level);
    door_write_line("");
    door_write_line("Ahh, for info on " + warrior->plain_name + ", it will cost ya " + std::to_string(price) + "!");
    door_write("Do your still want the information? (Y/[N]): ");
    if (!read_yes()) return;
    if (player.gold < price) {
        door_write_line("");
        door_write_line("I detect that you do not have the money for this service. BEGONE!");
        door_write_line("");
        wait_for_key_prompt();
        return;
    }
    show_warrior_stats(*warrior);
    player.gold -= price;
    wait_for_key_prompt();
}

}  // namespace

void visit_sage() { run_location(draw_sage, sage_menu); }
