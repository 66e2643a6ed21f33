// The caller's statistics screen: two columns of labelled values.
#include <string>

#include "shared/colour_text.h"
#include "locations.h"
#include "records/player_file.h"
#include "shared/screen_helpers.h"
#include "door/door.h"

namespace {

// Shows the player's record on one screen and waits for a key, changing nothing. The left column
// is written line after line from the cursor, while write_right_column jumps to a fixed row for
// its partner, so both must agree on the row count.
constexpr const char* stats_rule = "-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-";
constexpr int right_column = 35;

// Ends the line after the text, which puts the next left label at the start of the following row.
void write_right_column(int row, const std::string& text) {
    door_goto_xy(right_column, row);
    write_coloured_line(text);
}

}  // namespace

void show_player_stats() {
    using std::to_string;
    door_clear_screen();
    door_set_colour(15, 0);
    door_write(player.name);
    door_set_colour(2, 0);
    door_write_line("'s stats");
    door_set_colour(1, 0);
    door_write_line(stats_rule);
    door_set_colour(2, 0);

    // The name is on row 1 and the rule on row 2, so this is row 3, the blank line row 4 and the
    // level row 5, where the right column begins. A line added above the level shifts the left
    // column only; the row numbers 5 to 10 must then move too.
    write_coloured_line("`2Experience: `0" + to_string(player.experience));
    door_write_line("");
    write_coloured_line("`2Level: `0" + to_string(player.level));
    write_right_column(5, "`2Hit Points: (`0" + to_string(player.hit_points) + " `2of`0 " +
                              to_string(player.hit_max) + "`2)");
    write_coloured_line("`2Forest Fights: `0" + to_string(player.forest_fights));
    write_right_column(6, "`2Player Fights:`0 " + to_string(player.player_fights));
    write_coloured_line("`2Gold in Hand: `0" + to_string(player.gold));
    write_right_column(7, "`2Gold in Bank: `0" + to_string(player.bank));
    write_coloured_line("`2Weapon: `0" + player.weapon_name);
    write_right_column(8, "`2Attack Strength:`0 " + to_string(player.strength));
    write_coloured_line("`2Armour: `0" + player.armour_name);
    write_right_column(9, "`2Defense Strength:`0 " + to_string(player.defense));
    write_coloured_line("`2Charm: `0" + to_string(player.charm));
    write_right_column(10, "`2Gems:`0 " + to_string(player.gems));

    door_set_colour(1, 0);
    door_write_line(stats_rule);
    door_write_line("");
    wait_for_key_prompt();
}
