// What every location's menu shares: Enter leaves at once, other keys are
// ignored without a trace on either screen.
#include <gtest/gtest.h>

#include "castle/locations.h"
#include "castle/records/player_file.h"
#include "tests/support/harness.h"

namespace {

struct MenuCase {
    const char* what;
    void (*enter)();
    const char* prompt;
    const char* wrong_keys;  // none of them is one of the menu's letters
};
const MenuCase menus[] = {
    {"priest", healing_priest, "What will you do : ", "xLq1 \x1b"},
    {"weapons shop", weapons_shop, "This is easy, just choose one: ", "xPq1 \x1b"},
    {"armour shop", armour_shop, "Make a decision, before I have to! : ", "xLq1 \x1b"},
    {"jeweler", jeweler_shop, "Interested? ", "xYEq1 \x1b"},
};

class LocationsMenus : public CastleFixture {};

TEST_F(LocationsMenus, EnterLeavesAtOnce) {
    for (const MenuCase& menu : menus) {
        SCOPED_TRACE(menu.what);
        open_door();
        PlayerRecord before = player;
        EXPECT_EQ(run("\r", menu.enter), body_returned);
        EXPECT_TRUE(caller_text().ends_with(menu.prompt));  // nothing after the menu's prompt
        EXPECT_EQ(player.gold, before.gold);
        EXPECT_EQ(player.hit_points, before.hit_points);
    }
}

TEST_F(LocationsMenus, WrongKeysChangeNothing) {
    for (const MenuCase& menu : menus) {
        SCOPED_TRACE(menu.what);
        open_door();
        run("\r", menu.enter);
        std::string bytes = caller_output();
        std::string screen = screen_text();
        open_door();
        EXPECT_EQ(run(std::string(menu.wrong_keys) + "\r", menu.enter), body_returned);
        EXPECT_EQ(caller_output(), bytes);
        EXPECT_EQ(screen_text(), screen);
    }
}

}  // namespace
