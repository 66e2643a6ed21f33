// Colour-coded text: the code table and the writer.
#include <gtest/gtest.h>

#include "castle/shared/colour_text.h"
#include "door/door.h"
#include "tests/support/harness.h"
#include "tests/support/locations_support.h"

namespace {

// Runs coloured lines through write_coloured_line with the door open and compares the text the
// caller receives, the foreground of the shown cells on the local screen, and the colour and
// cursor left behind. The table test asks colour_code_foreground directly and needs no door. The
// line tests first set colour 7 on 0, clear the screen and empty the captured output, so that what
// is compared comes from the line alone.
class LocationsColour : public CastleFixture {};

TEST(LocationsColourCodes, Table) {
    const std::pair<char, int> codes[] = {{'1', 1}, {'2', 2},  {'7', 7},  {'9', 9},  {'0', 10},  {'!', 11},
                                          {'@', 12}, {'#', 13}, {'$', 14}, {'%', 15}, {'^', 128}};
    for (auto [code, colour] : codes) EXPECT_EQ(colour_code_foreground(code), colour) << code;
    // A character outside the table gives -1, the backtick itself and the null character included,
    // which tells it apart from a real colour number.
    for (char other : {'.', 'a', 'Z', ' ', '`', '&', '\0'}) EXPECT_EQ(colour_code_foreground(other), -1) << other;
}

TEST_F(LocationsColour, TextAndColours) {
    struct Case {
        const char* what;
        const char* text;
        const char* shown;        // what the caller reads
        std::vector<int> colours;  // foreground of each shown character on the local screen
        int colour_after;
    };
    // A code is a single character after the backtick: in the stats line the 0 before 12 is the
    // code, and 12 is text shown in colour 10. A pair outside the table vanishes from the text and
    // leaves the colour as it was.
    const Case cases[] = {
        {"no code, leading digit", "12 of them", "12 of them", std::vector<int>(10, 7), 7},
        {"hit points of the stats screen", "`2Hit Points: (`012 `2of`0 20`2)", "Hit Points: (12 of 20)",
         {2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 10, 10, 10, 2, 2, 10, 10, 10, 2}, 2},
        {"code at the end", "ab`4", "ab", {7, 7}, 4},
        {"codes one after another", "`2`0Bob", "Bob", {10, 10, 10}, 10},
        {"bright codes", "`!a`@b`#c`$d`%e", "abcde", {11, 12, 13, 14, 15}, 15},
        {"the ignored code", "`^x", "x", {7}, 7},
        {"a pair outside the table", "a`zb`.c", "abc", {7, 7, 7}, 7},
        {"lone backtick at the end", "`3ab`", "ab", {3, 3}, 3},
        {"only a backtick", "`", "", {}, 7},
        {"empty", "", "", {}, 7},
    };
    open_door();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        clear_output();
        int code = run("k", [&] {
            door_set_colour(7, 0);
            door_clear_screen();
            clear_output();
            write_coloured_line(c.text);
            door_read_key();
        });
        EXPECT_EQ(code, body_returned);
        EXPECT_EQ(caller_text(), std::string(c.shown) + "\r\n");
        for (std::size_t i = 0; i < c.colours.size(); ++i)
            EXPECT_EQ(foreground_at(static_cast<int>(i) + 1, 1), c.colours[i]) << "column " << i + 1;
        EXPECT_EQ(text_screen.attribute & 0x0F, c.colour_after);
        EXPECT_EQ(text_screen.cursor_row, 2);
        EXPECT_EQ(text_screen.cursor_column, 1);
    }
}

TEST_F(LocationsColour, IgnoredCodeSendsNothing) {
    open_door();
    run("k", [this] {
        door_set_colour(7, 0);
        door_clear_screen();
        clear_output();
        write_coloured_line("`^x`^");
        door_read_key();
    });
    // The raw bytes are compared here, so even a colour sequence that changes nothing on the
    // screen would fail the test.
    EXPECT_EQ(caller_output(), "x\r\n");
}

}  // namespace
