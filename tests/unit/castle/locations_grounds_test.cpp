// The grounds menu: every letter reaches its place and comes back to the
// grounds; Enter and stray keys do nothing; a dead player leaves at once.
#include <gtest/gtest.h>

#include "castle/castle.h"
#include "castle/records/player_file.h"
#include "tests/support/harness.h"
#include "tests/support/locations_support.h"

namespace {

class LocationsGrounds : public CastleFixture {};

TEST_F(LocationsGrounds, EveryLetterReachesItsPlace) {
    struct Case {
        const char* keys;    // the letter, then what leaves the place again
        const char* shown;   // a text of the place's screen
    };
    const Case cases[] = {
        {"WE", "Ye Olde Weapons Shoppe"},  {"aE", "Ye Olde Armour Shoppe"}, {"Jl", "The Jeweler's Shoppe"},
        {"hB", "The Castle's Priest"},     {"Yx", "'s stats"},              {"GL", "The Training Grounds"},
        {"sL", "The Sage of the Castle"},  {"PL", "The Palace of "},        {"cE", "The Cutthroat's Guild"},
        {"TL", "The Arena of Blood"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.keys);
        open_door();
        EXPECT_EQ(run(std::string(c.keys) + "L", castle_grounds_menu), body_returned);
        std::string text = caller_text();
        EXPECT_NE(text.find(c.shown), std::string::npos) << text;
        EXPECT_EQ(count_of(text, "Your choice, sire :"), 2);
        EXPECT_TRUE(text.ends_with("again to further your quest for knowledge and power.\r\n\r\n")) << text;
    }
}

TEST_F(LocationsGrounds, EnterAndStrayKeysDoNothing) {
    open_door();
    run("L", castle_grounds_menu);
    std::string bytes = caller_output();
    open_door();
    EXPECT_EQ(run("\rqZ1 \x1b\r\xe9l", castle_grounds_menu), body_returned);
    EXPECT_EQ(caller_output(), bytes);
}

TEST_F(LocationsGrounds, ADeadPlayerLeavesAfterOnePlace) {
    open_door();
    player.dead = 5;
    // The priest, bid goodbye; then the visit ends without another menu.
    EXPECT_EQ(run("HB", castle_grounds_menu), body_returned);
    std::string text = caller_text();
    EXPECT_EQ(count_of(text, "Your choice, sire :"), 1);
    EXPECT_NE(after_last(text, "What will you do : ").find("Heading back to the town"), std::string::npos) << text;
}

}  // namespace
