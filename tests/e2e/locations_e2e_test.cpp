// Each of the castle's trading places visited through the built program,
// with the caller on standard input and output; the record written back.
#include <gtest/gtest.h>

#include "tests/support/e2e_support.h"
#include "tests/support/harness.h"
#include "tools/host_standin.h"

namespace {

// Plays one scripted visit to the trading places and then reads the player record back from disk.
// The fixture settles the line first; the test fills in the player, and make_host_directory writes
// it all out, so changes to setup have to come before that call. The script buys a weapon, an
// armour and a gem and has the wounds healed, and the checks compare the record with its starting
// values.
class LocationsEndToEnd : public HostDirectoryFixture {
protected:
    void SetUp() override {
        HostDirectoryFixture::SetUp();
        setup.drop.comm_port = 1;
        setup.control_lines = {"STDIO"};
    }
};

TEST_F(LocationsEndToEnd, EveryTradeReachesThePlayerFile) {
    // A reference, not a copy: what is set here goes into the files made below, and the checks at
    // the end still read the starting values from it.
    PlayerRecord& start = setup.players[0];
    start.gold = 100000;
    start.hit_points = 5;
    start.hit_max = 20;
    start.strength = 10;
    start.defense = 5;
    start.gems = 2;
    start.weapon_number = 0;
    start.weapon_name = "Fists";
    start.armour_number = 0;
    start.armour_name = "Shirt";
    make_host_directory(setup);

    ChildSession castle(built_program("castle"), {"1"}, dir, Wiring::stdio_socket);
    ASSERT_TRUE(castle.expect("\x1b[2J")) << castle.output();
    castle.send("x");
    // Steps with an empty reply have nothing to type; they are there for the text they name.
    const CallerStep steps[] = {
        {"Your choice, sire :", "W"},
        {"This is easy, just choose one: ", "B"},
        {"gold) : ", "1\r"},
        {"Do you want to buy it? (Y/[N]): ", "y"},
        {"Key to advance", "x"},
        {"This is easy, just choose one: ", "E"},
        {"Your choice, sire :", "A"},
        {"Make a decision, before I have to! : ", "B"},
        {"gold) : ", "1\r"},
        {"Do you want to buy it? (Y/[N]): ", "Y"},
        {"Key to advance", "x"},
        {"Make a decision, before I have to! : ", "\r"},
        {"Your choice, sire :", "J"},
        {"Interested? ", "b"},
        {"How many areya interested in? ", "1\r"},
        {"gold? (Y/[N]): ", "y"},
        {"Key to advance", "x"},
        {"Interested? ", "L"},
        {"Your choice, sire :", "H"},
        {"What will you do : ", "H"},
        {"hit points were healed.", ""},
        {"Key to advance", "x"},
        {"What will you do : ", "B"},
        {"Your choice, sire :", "Y"},
        {"'s stats", ""},
        {"Key to advance", "x"},
        {"Your choice, sire :", "L"},
        {"Key to advance", "k"},
    };
    castle.play(steps);
    // A fatal failure in a called function ends only that function, so the test has to leave by
    // itself.
    if (HasFatalFailure()) return;
    EXPECT_EQ(castle.finish(), 0);

    std::vector<PlayerRecord> players = read_player_file(dir / "PLAYER.DAT");
    ASSERT_FALSE(players.empty());
    const PlayerRecord& after = players[0];
    // The club adds 6 to strength (10 to 16), the bracer 2 to defense (5 to 7).
    EXPECT_EQ(after.weapon_number, 1);
    EXPECT_EQ(after.weapon_name, "Club");
    EXPECT_EQ(after.strength, 16);
    EXPECT_EQ(after.armour_number, 1);
    EXPECT_EQ(after.armour_name, "Bracer");
    EXPECT_EQ(after.defense, 7);
    EXPECT_EQ(after.gems, 3);
    EXPECT_EQ(after.hit_points, 20);
    // 150 for the club, 150 for the bracer, 50000 for the gem, 75 for 15 hit points.
    EXPECT_EQ(after.gold, 100000 - 150 - 150 - 50000 - 75);
    EXPECT_EQ(after.bank, start.bank);
    EXPECT_EQ(after.raw[200], start.raw[200]);  // a byte the castle does not name
    EXPECT_EQ(after.name, start.name);
    EXPECT_FALSE(std::filesystem::exists(dir / "PLAYER.DAX"));
}

}  // namespace
