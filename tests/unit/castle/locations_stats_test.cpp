// The statistics screen: its rows, its two columns and its colours.
#include <gtest/gtest.h>

#include "castle/locations.h"
#include "castle/records/player_file.h"
#include "tests/support/harness.h"
#include "tests/support/locations_support.h"

namespace {

// Shows the statistics screen for one filled-in player and checks its rows, its colours and the
// cursor moves behind the right-hand column. Each test opens the door, fills the record, then runs
// the screen with x to answer the key prompt at its end. The expected rows and columns are worked
// out from the values in fill_player(), so a change there has to be carried into the tests.
class LocationsStats : public CastleFixture {
protected:
    // Some figures sit at the limits of their fields, such as 2147483647 gold and -32768 defense,
    // to show that wide values and minus signs fit the layout.
    void fill_player() {
        player.name = "Bob";
        player.experience = 123456;
        player.level = 7;
        player.hit_points = 12;
        player.hit_max = 80;
        player.forest_fights = -3;
        player.player_fights = 2;
        player.gold = 2147483647;
        player.bank = -5;
        player.weapon_name = "Club";
        player.strength = 32767;
        player.armour_name = "Bracer";
        player.defense = -32768;
        player.charm = 0;
        player.gems = 9;
    }
};


// Gives 63 characters, starting and ending with a dash because the even positions 0 to 62 take
// one.
std::string blue_rule() {
    std::string line;
    for (int i = 0; i < 63; ++i) line += i % 2 == 0 ? '-' : '=';
    return line;
}

TEST_F(LocationsStats, RowsAndColumns) {
    open_door();
    fill_player();
    EXPECT_EQ(run("x", [] { show_player_stats(); }), body_returned);

    const std::string expected[] = {
        "Bob's stats",
        blue_rule(),
        "Experience: 123456",
        "",
        "Level: 7                          Hit Points: (12 of 80)",
        "Forest Fights: -3                 Player Fights: 2",
        "Gold in Hand: 2147483647          Gold in Bank: -5",
        "Weapon: Club                      Attack Strength: 32767",
        "Armour: Bracer                    Defense Strength: -32768",
        "Charm: 0                          Gems: 9",
        blue_rule(),
        "",
        "",
        "\xC2\xB7 Recover any Key to advance \xC2\xB7",
    };
    std::vector<std::string> shown = split_rows(render_caller());
    for (std::size_t i = 0; i < std::size(expected); ++i) EXPECT_EQ(shown[i], expected[i]) << "row " << i + 1;
    // The local screen holds the same rows.
    for (int row = 1; row <= 13; ++row) EXPECT_EQ(screen_row(row), expected[row - 1]) << "row " << row;
}

TEST_F(LocationsStats, LabelsGreenValuesLightGreenRulesBlue) {
    open_door();
    fill_player();
    run("x", [] { show_player_stats(); });
    EXPECT_EQ(foreground_at(1, 1), 15);   // the name
    EXPECT_EQ(foreground_at(4, 1), 2);    // 's stats
    EXPECT_EQ(foreground_at(1, 2), 1);
    EXPECT_EQ(foreground_at(63, 11), 1);
    EXPECT_EQ(foreground_at(1, 3), 2);    // Experience:
    // The label and its space take 12 columns, so the value starts at 13.
    EXPECT_EQ(foreground_at(13, 3), 10);  // 123456
    EXPECT_EQ(foreground_at(35, 5), 2);   // Hit Points: (
    EXPECT_EQ(foreground_at(48, 5), 10);  // 12
    EXPECT_EQ(foreground_at(51, 5), 2);   // of
    EXPECT_EQ(foreground_at(54, 5), 10);  // 80
    EXPECT_EQ(foreground_at(56, 5), 2);   // )
    EXPECT_EQ(foreground_at(35, 10), 2);  // Gems:
    EXPECT_EQ(foreground_at(41, 10), 10); // 9
}

TEST_F(LocationsStats, RightColumnIsPlacedByCursorMoves) {
    open_door();
    fill_player();
    run("x", [] { show_player_stats(); });
    std::string bytes = caller_output();
    // Rows 5 to 10 are the six with two columns. The cursor move itself is looked for, since
    // padding with blanks would give the same picture.
    for (int row = 5; row <= 10; ++row)
        EXPECT_NE(bytes.find("\x1b[" + std::to_string(row) + ";35f"), std::string::npos) << "row " << row;
}

}  // namespace
