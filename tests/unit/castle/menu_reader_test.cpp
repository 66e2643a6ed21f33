// The one reader of menu keys: either case chooses, Enter leaves or is
// ignored as the menu says, every other key passes without a trace.
#include <gtest/gtest.h>

#include "castle/shared/menu.h"
#include "tests/support/harness.h"

namespace {

void nothing() {}
constexpr MenuEntry menu[] = {
    {'B', "uy", nothing},
    {'S', "ell", nothing},
    {'0', nullptr, nothing},
    {'L', "eave", nullptr},
};

class MenuReader : public CastleFixture {};

TEST_F(MenuReader, KeysChooseTheirEntry) {
    struct Case { const char* what; const char* keys; EnterKey enter; char chosen; };  // 0: left by Enter
    const Case cases[] = {
        {"upper case", "B", EnterKey::leaves, 'B'},
        {"lower case", "s", EnterKey::leaves, 'S'},
        {"a digit", "0", EnterKey::leaves, '0'},
        {"Enter leaves", "\r", EnterKey::leaves, 0},
        {"Enter ignored", "\r\rl", EnterKey::ignored, 'L'},
        {"stray keys", "xy1 \x1b\x08\xe2\xc2\x7f" "b", EnterKey::leaves, 'B'},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        open_door();
        const MenuEntry* chosen = nullptr;
        EXPECT_EQ(run(c.keys, [&] { chosen = read_menu_choice(menu, c.enter); }), body_returned);
        EXPECT_EQ(chosen == nullptr ? 0 : chosen->key, c.chosen);
        EXPECT_EQ(caller_output(), "");  // read without echo
    }
}

TEST_F(MenuReader, OnlyYIsYes) {
    struct Case { const char* key; bool yes; };
    const Case cases[] = {{"Y", true}, {"y", true}, {"N", false}, {"n", false}, {"\r", false}, {" ", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        open_door();
        bool yes = !c.yes;
        run(c.key, [&] { yes = read_yes(); });
        EXPECT_EQ(yes, c.yes);
    }
}

}  // namespace
