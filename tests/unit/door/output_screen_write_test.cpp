// Writing text to the local screen model in one call lands exactly as the
// same characters written one at a time: control characters, the wrap at
// the last column and the scroll at the window's bottom included.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "platform/console/text_screen.h"

namespace {

// For example {3, 6, 78, 4} starts on the fourth row of a window over rows 3 to 6, which is screen
// row 6, the window's bottom.
struct Start {
    int window_top, window_bottom, column, row;  // row window-relative
};

// The order counts: the window must be set before the cursor, whose row is measured from the
// window's top. Both ways of writing go through here, so they start from the same state.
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
    // The lengths fall below, on and above eight and sixteen characters, with controls at
    // different places among them. In the wrap case ten characters start at column 75: six fill
    // columns 75 to 80 and four go on to the next row.
    const Case cases[] = {
        {"plain", {1, 24, 1, 1}, "Your choice, sire :"},
        {"controls", {1, 24, 5, 3}, "ab\bc\r\nde\a\rf\n"},
        {"wrap at the last column", {1, 24, 75, 2}, "0123456789"},
        {"scroll at the bottom", {3, 6, 78, 4}, "xyz\r\nnext\nlast" + std::string(90, '#')},
        {"high characters", {1, 24, 1, 24}, "\xC9\xCD\xBB\xFF"},
        {"eight to fifteen", {1, 24, 3, 2}, "Leave Castle"},
        {"a control in the second eight", {1, 24, 3, 2}, "abcdefghij\rk"},
        {"exactly sixteen", {1, 24, 1, 5}, "0123456789abcdef"},
        {"sixteen and more", {1, 24, 10, 5}, "eapons Shoppe                      The Training "},
        {"a control in the overlapping end", {1, 24, 1, 5}, "0123456789abcdefgh\nij"},
        {"a control in the first sixteen", {1, 24, 1, 5}, "0123\b456789abcdefghijk"},
        {"low characters that are no controls", {1, 24, 1, 5},
         std::string("ab\x01\x02\x09\x0B\x0C\x0E\x0F", 9) + std::string(1, '\0') + "0123456789"},
        {"a long text to the row's end", {1, 24, 1, 7}, std::string(79, '=')},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        start_at(c.start);
        long beeps_before = text_screen.beeps;
        for (char ch : c.text) screen_write_char(static_cast<std::uint8_t>(ch));
        // A copy of the whole screen is needed because start_at resets the live one before the
        // second pass.
        TextScreen by_character = text_screen;
        long beeps_by_character = text_screen.beeps - beeps_before;

        start_at(c.start);
        unsigned long changes_before = text_screen.changes;
        // The count is read afresh before each pass and only the differences are compared, so its
        // value at the start does not matter.
        beeps_before = text_screen.beeps;
        screen_write(c.text);
        // Compares the whole grid, characters and attributes, so a stray write outside the window
        // is caught as well.
        EXPECT_EQ(std::memcmp(text_screen.cells, by_character.cells, sizeof text_screen.cells), 0);
        EXPECT_EQ(text_screen.cursor_column, by_character.cursor_column);
        EXPECT_EQ(text_screen.cursor_row, by_character.cursor_row);
        EXPECT_EQ(text_screen.beeps - beeps_before, beeps_by_character);
        // Only that the counter moved is checked: one call need not count as many changes as
        // single characters do.
        EXPECT_NE(text_screen.changes, changes_before);  // the console redraws
    }
    screen_reset();
}

// A clear blanks every cell of the window's rows in the attribute asked
// for, and no cell outside them; the cursor goes to the window's home.
TEST(OutputScreenWrite, AClearBlanksTheWindowRowsAndNoOthers) {
    struct Case {
        int window_top, window_bottom;
        std::uint8_t attribute;
    };
    // The windows run from the full screen down to a single row, with row 25 alone as the lowest.
    const Case cases[] = {
        {1, 25, 0x07}, {1, 24, 0x1E}, {3, 6, 0x8F}, {25, 25, 0x70}, {12, 12, 0x00},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.window_top << "-" << c.window_bottom);
        screen_reset();
        // Every cell gets a letter for its row and its column number as attribute, so column 7 of
        // row 3 holds 'D' with 0x07. A cell that was moved or wrongly cleared then no longer
        // matches its place.
        for (int row = 1; row <= screen_rows; ++row)
            for (int column = 1; column <= screen_columns; ++column)
                screen_put_cell(column, row, static_cast<std::uint8_t>('A' + row), static_cast<std::uint8_t>(column));
        screen_set_window(c.window_top, c.window_bottom);
        // Moves the cursor off column 1 so that the homing is really tested; row 1 exists even in
        // a one-row window.
        screen_goto(7, 1);
        screen_set_attribute(c.attribute);
        screen_clear_window();
        for (int row = 1; row <= screen_rows; ++row) {
            bool inside = row >= c.window_top && row <= c.window_bottom;
            for (int column = 1; column <= screen_columns; ++column) {
                ScreenCell cell = screen_cell(column, row);
                ScreenCell expected = inside ? ScreenCell{' ', c.attribute}
                                             : ScreenCell{static_cast<std::uint8_t>('A' + row),
                                                          static_cast<std::uint8_t>(column)};
                // ASSERT stops at the first wrong cell, as a bad clear would otherwise report
                // every cell it got wrong.
                ASSERT_EQ(cell.character, expected.character) << "column " << column << " row " << row;
                ASSERT_EQ(cell.attribute, expected.attribute) << "column " << column << " row " << row;
            }
        }
        EXPECT_EQ(text_screen.cursor_column, 1);
        // cursor_row counts from the top of the screen, unlike the row given to screen_goto: for
        // the window 3-6 it must be 3, not 1.
        EXPECT_EQ(text_screen.cursor_row, c.window_top);
    }
    screen_reset();
}

}  // namespace
