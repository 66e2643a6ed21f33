// Writing text to the local screen model in one call lands exactly as the
// same characters written one at a time: control characters, the wrap at
// the last column and the scroll at the window's bottom included.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "platform/console/text_screen.h"

namespace {

struct Start {
    int window_top, window_bottom, column, row;  // row window-relative
};

void start_at(const Start& s) {
    screen_reset();
    screen_set_window(s.window_top, s.window_bottom);
    screen_goto(s.column, s.row);
    screen_set_attribute(0x1E);
}

TEST(OutputScreenWrite, ATextLandsAsItsCharactersOneByOne) {
    struct Case {
        const char* what;
        Start start;
        std::string text;
    };
    const Case cases[] = {
        {"plain", {1, 24, 1, 1}, "Your choice, sire :"},
        {"controls", {1, 24, 5, 3}, "ab\bc\r\nde\a\rf\n"},
        {"wrap at the last column", {1, 24, 75, 2}, "0123456789"},
        {"scroll at the bottom", {3, 6, 78, 4}, "xyz\r\nnext\nlast" + std::string(90, '#')},
        {"high characters", {1, 24, 1, 24}, "\xC9\xCD\xBB\xFF"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        start_at(c.start);
        long beeps_before = text_screen.beeps;
        for (char ch : c.text) screen_write_char(static_cast<std::uint8_t>(ch));
        TextScreen by_character = text_screen;
        long beeps_by_character = text_screen.beeps - beeps_before;

        start_at(c.start);
        unsigned long changes_before = text_screen.changes;
        beeps_before = text_screen.beeps;
        screen_write(c.text);
        EXPECT_EQ(std::memcmp(text_screen.cells, by_character.cells, sizeof text_screen.cells), 0);
        EXPECT_EQ(text_screen.cursor_column, by_character.cursor_column);
        EXPECT_EQ(text_screen.cursor_row, by_character.cursor_row);
        EXPECT_EQ(text_screen.beeps - beeps_before, beeps_by_character);
        EXPECT_NE(text_screen.changes, changes_before);  // the console redraws
    }
    screen_reset();
}

}  // namespace
