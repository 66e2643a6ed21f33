// The PC text screen model.
#include "platform/console/text_screen.h"

#include <algorithm>
#include <cstddef>
#include <cstring>

#include "platform/base/halt.h"

// Keeps one global model of the PC text screen and changes it the way a PC console would; nothing
// here draws. Text comes in through screen_write, which stores printable stretches straight into
// the cells and leaves control characters and row ends to write_rest and screen_write_char; these
// wrap and scroll through line_feed. The cursor's row is absolute in the model, and screen_goto
// and screen_where_row convert it from and to window rows. Changes to cells, cursor, window or
// mode are counted by changed(), while a beep or a new attribute is not.
TextScreen text_screen;

namespace {

void changed() { ++text_screen.changes; }

// A row of blanks in the attribute last asked for, copied in whole: a
// screen clears its window at every clear screen.
void blank_row(int row, int from_column) {
    static ScreenCell blanks[screen_columns];
    // No attribute equals -1, since attributes are 0 to 255, so the first call fills the row.
    static int blanks_attribute = -1;
    if (blanks_attribute != text_screen.attribute) {
        blanks_attribute = text_screen.attribute;
        for (ScreenCell& cell : blanks) cell = {' ', text_screen.attribute};
    }
    if (from_column < 1 || from_column > screen_columns) return;
    // The blanked part includes from_column itself: from column 71 it is 80 - 71 + 1 = 10 cells,
    // or 20 bytes.
    std::memcpy(&text_screen.cells[row - 1][from_column - 1], blanks,
                sizeof(ScreenCell) * static_cast<std::size_t>(screen_columns - from_column + 1));
}

// Rows outside the window stay as they are. In a window of one row the loop does not run and that
// row is simply blanked.
void scroll_window_up() {
    // Index r - 1 is row r and index r is the row below it. Going downwards, a row is copied up
    // before it is overwritten itself.
    for (int r = text_screen.window_top; r < text_screen.window_bottom; ++r)
        std::memcpy(text_screen.cells[r - 1], text_screen.cells[r], sizeof text_screen.cells[0]);
    blank_row(text_screen.window_bottom, 1);
}

// The column is left alone, so a line feed without a carriage return goes straight down. At the
// window's last row the text moves up instead and the cursor keeps its row.
void line_feed() {
    if (text_screen.cursor_row < text_screen.window_bottom)
        ++text_screen.cursor_row;
    else
        scroll_window_up();
}

}  // namespace

void screen_reset() {
    // The attribute comes first because blank_row takes its colour from it. The text mode and the
    // beep count are not reset, and the change count goes on rising.
    text_screen.attribute = 0x07;
    text_screen.window_top = 1;
    text_screen.window_bottom = screen_rows;
    for (int r = 1; r <= screen_rows; ++r) blank_row(r, 1);
    text_screen.cursor_column = 1;
    text_screen.cursor_row = 1;
    text_screen.cursor_visible = true;
    text_screen.cursor_start_line = 6;
    text_screen.cursor_end_line = 7;
    changed();
}

void screen_set_window(int top_row, int bottom_row) {
    // A window that does not fit is ignored whole: the old window and the cursor stay. A window of
    // one row is accepted.
    if (top_row < 1 || bottom_row > screen_rows || top_row > bottom_row) return;
    text_screen.window_top = top_row;
    text_screen.window_bottom = bottom_row;
    text_screen.cursor_column = 1;
    text_screen.cursor_row = top_row;
    changed();
}

// The window's rows lie one after another: a clear stores a blank in the
// current attribute over each, eight cells at a store, a row's ten stores
// unrolled.
void screen_clear_window() {
    // The loop below relies on both conditions: a cell must fit a 16-bit lane, and a row must be a
    // whole number of 16-byte stores. With 80 cells a row is 160 bytes, hence ten stores and no
    // remainder.
    static_assert(sizeof(ScreenCell) == 2 && sizeof text_screen.cells[0] % 16 == 0);
    using Cells8 = std::uint16_t __attribute__((vector_size(16)));
    const ScreenCell blank = {' ', text_screen.attribute};
    std::uint16_t cell;
    // Copying the cell's bytes keeps the character and the attribute in their memory order,
    // whatever the machine's byte order.
    std::memcpy(&cell, &blank, sizeof cell);
    Cells8 blanks = {};
    // Adding a scalar to a vector adds it to each lane, so the zeroed vector becomes eight equal
    // blank cells.
    blanks += cell;
    for (int r = text_screen.window_top; r <= text_screen.window_bottom; ++r) {
        auto* row = reinterpret_cast<unsigned char*>(text_screen.cells[r - 1]);
#pragma GCC unroll 10
        for (std::size_t at = 0; at < sizeof text_screen.cells[0]; at += sizeof blanks)
            std::memcpy(row + at, &blanks, sizeof blanks);
    }
    text_screen.cursor_column = 1;
    text_screen.cursor_row = text_screen.window_top;
    changed();
}

void screen_clear_to_eol() {
    // The cell under the cursor is blanked too, and the cursor does not move.
    blank_row(text_screen.cursor_row, text_screen.cursor_column);
    changed();
}

void screen_goto(int column, int row) {
    // In a window of rows 5 to 20, row 3 becomes 5 + 3 - 1 = 7. With row at least 1 the result
    // cannot lie above the window, so the check below needs just the bottom edge.
    int absolute_row = text_screen.window_top + row - 1;
    if (column < 1 || column > screen_columns || row < 1 || absolute_row > text_screen.window_bottom)
        return;
    text_screen.cursor_column = column;
    text_screen.cursor_row = absolute_row;
    changed();
}

int screen_where_column() { return text_screen.cursor_column; }

int screen_where_row() { return text_screen.cursor_row - text_screen.window_top + 1; }

void screen_write_char(std::uint8_t character) {
    switch (character) {
    case 7:
        // A beep alters neither cells nor cursor, so it returns before the change is counted.
        screen_beep();
        return;
    case 8:
        // Backspace moves without erasing and stops at column 1; it does not go back to the row
        // above.
        if (text_screen.cursor_column > 1) --text_screen.cursor_column;
        break;
    case 10:
        line_feed();
        break;
    case 13:
        text_screen.cursor_column = 1;
        break;
    default:
        text_screen.cells[text_screen.cursor_row - 1][text_screen.cursor_column - 1] = {character,
                                                                                        text_screen.attribute};
        // The wrap happens as soon as column 80 is filled, not when the next character comes. A
        // character put in the last cell of the window's bottom row therefore scrolls the window
        // at once.
        if (++text_screen.cursor_column > screen_columns) {
            text_screen.cursor_column = 1;
            line_feed();
        }
    }
    changed();
}

// Printable characters are stored straight into the cells, a stretch up to
// the row's end at a time; the four control characters take the
// one-character path.  One change is counted for the whole text.
namespace {
// Other low codes, such as 0 or 9, are not controls here: they are stored in a cell as characters.
bool is_control(std::uint8_t character) { return character == 7 || character == 8 || character == 10 || character == 13; }

// The vector stores below write character and attribute bytes in turn, which is right only for
// this layout.
static_assert(sizeof(ScreenCell) == 2 && offsetof(ScreenCell, attribute) == 1);

// Sixteen characters at a time: they are stored when none is below 14 (no
// control character can be among them then), each beside the attribute.
using Bytes16 = std::uint8_t __attribute__((vector_size(16)));

// Writes nothing when it returns false, so the caller can take the same text again one byte at a
// time. On success it fills 16 cells, and the caller must have made sure that the row has them.
[[gnu::always_inline]] inline bool store_sixteen(ScreenCell* row, const char* text, Bytes16 attributes) {
    Bytes16 characters;
    std::memcpy(&characters, text, sizeof characters);
    // The comparison sets a lane to all ones where the character is below 14. Read as two 64-bit
    // words, the result is zero only when no lane matched.
    Bytes16 controls = characters < 14;
    std::uint64_t any[2];
    std::memcpy(any, &controls, sizeof any);
    if ((any[0] | any[1]) != 0) return false;
    // Indices 0 to 15 pick characters and 16 to 31 attributes, so 0, 16, 1, 17 gives cell 0 and
    // then cell 1. This half holds the first eight cells, the next one the other eight.
    Bytes16 low = __builtin_shufflevector(characters, attributes, 0, 16, 1, 17, 2, 18, 3, 19, 4, 20, 5, 21, 6, 22,
                                          7, 23);
    Bytes16 high = __builtin_shufflevector(characters, attributes, 8, 24, 9, 25, 10, 26, 11, 27, 12, 28, 13, 29,
                                           14, 30, 15, 31);
    std::memcpy(static_cast<void*>(row), &low, sizeof low);
    std::memcpy(static_cast<void*>(row + 8), &high, sizeof high);
    return true;
}

using Bytes8 = std::uint8_t __attribute__((vector_size(8)));

[[gnu::always_inline]] inline bool store_eight(ScreenCell* row, const char* text, Bytes8 attributes) {
    Bytes8 characters;
    std::memcpy(&characters, text, sizeof characters);
    Bytes8 controls = characters < 14;
    std::uint64_t any;
    std::memcpy(&any, &controls, sizeof any);
    if (any != 0) return false;
    Bytes16 cells = __builtin_shufflevector(characters, attributes, 0, 8, 1, 9, 2, 10, 3, 11, 4, 12, 5, 13, 6, 14,
                                            7, 15);
    std::memcpy(static_cast<void*>(row), &cells, sizeof cells);
    return true;
}

// Stores the printable characters at the start of text[0, count) in the
// row's cells and returns how many there were.  A text of sixteen or more
// ends with a stretch of sixteen that may overlap the one before it (one of
// eight to fifteen is two stretches of eight, overlapping): those cells are
// written twice with the same values.
[[gnu::always_inline]] inline std::size_t store_printable(ScreenCell* row, const char* text, std::size_t count,
                                                          std::uint8_t attribute) {
    std::size_t i = 0;
    if (count >= 16) {
        Bytes16 attributes = {};
        attributes += attribute;
        // Leaving at a refused block keeps i at its start, with i + 16 still within count. The
        // overlapping store below is then skipped and the byte loop goes on from i.
        for (; i + 16 <= count; i += 16)
            if (!store_sixteen(row + i, text + i, attributes)) break;
        // With 20 characters the loop stores 0 to 15 and this store covers 4 to 19. If it is
        // refused, i stays at 16 and the byte loop finishes. With exactly 16, i already equals
        // count and nothing is left to do.
        if (i + 16 > count && i < count && store_sixteen(row + count - 16, text + count - 16, attributes)) i = count;
    } else if (count >= 8) {
        Bytes8 attributes = {};
        attributes += attribute;
        if (store_eight(row, text, attributes)) {
            i = 8;
            // For ten characters the two stores cover 0 to 7 and 2 to 9. If the second is refused,
            // the byte loop starts at 8.
            if (store_eight(row + count - 8, text + count - 8, attributes)) i = count;
        }
    }
    // Takes texts shorter than eight and whatever a vector store refused. A refusal need not mean
    // a control character: a byte such as 9 is below 14 but is stored here, and only a real
    // control ends the count.
    for (; i < count; ++i) {
        std::uint8_t character = static_cast<std::uint8_t>(text[i]);
        if (is_control(character)) break;
        row[i] = {character, attribute};
    }
    return i;
}

// What the usual case leaves: control characters, the row's end.
[[gnu::noinline]] void write_rest(std::string_view text) {
    std::size_t i = 0;
    // Each round handles one control character, stores at least one cell or wraps to a new row, so
    // the loop comes to an end.
    while (i < text.size()) {
        if (is_control(static_cast<std::uint8_t>(text[i]))) {
            screen_write_char(static_cast<std::uint8_t>(text[i++]));
            continue;
        }
        // Cursor and row are read anew each round, because a control character or a wrap in the
        // round before may have moved them.
        int column = text_screen.cursor_column;
        std::uint8_t attribute = text_screen.attribute;
        ScreenCell* row = text_screen.cells[text_screen.cursor_row - 1] + (column - 1);
        // The cursor's own cell counts as room: at column 75 six cells are left, 75 to 80. A
        // column past the edge gives 0 rather than a negative number, and the wrap below follows.
        std::size_t room = static_cast<std::size_t>(std::max(0, screen_columns - column + 1));
        std::size_t count = store_printable(row, text.data() + i, std::min(room, text.size() - i), attribute);
        column += static_cast<int>(count);
        i += count;
        if (column > screen_columns) {
            text_screen.cursor_column = 1;
            line_feed();
        } else {
            text_screen.cursor_column = column;
        }
    }
}
}  // namespace

void screen_new_line() {
    text_screen.cursor_column = 1;
    line_feed();
    changed();
}

void screen_write(std::string_view text) {
    if (text.empty()) return;
    // The usual text: printable, and ending before the row does.
    int column = text_screen.cursor_column;
    // The text must end before column 80, so the cursor stays on the row and no wrap is needed. At
    // column 1 that allows 79 characters; 80 would fill the row and go to write_rest.
    if (column >= 1 && text.size() <= static_cast<std::size_t>(screen_columns - column)) {
        ScreenCell* row = text_screen.cells[text_screen.cursor_row - 1] + (column - 1);
        std::size_t count = store_printable(row, text.data(), text.size(), text_screen.attribute);
        text_screen.cursor_column = column + static_cast<int>(count);
        // What remains starts at the first control character. If the branch was not taken, the
        // whole text is still there for write_rest.
        text.remove_prefix(count);
    }
    if (!text.empty()) write_rest(text);
    changed();
}

namespace {

// A run-time error's report is shown here too.
[[maybe_unused]] const bool report_screen_set = (set_report_screen(screen_write), true);

}  // namespace

void screen_advance_cursor(std::string_view text) {
    for (char ch : text) {
        switch (static_cast<std::uint8_t>(ch)) {
        case 7:
            continue;
        case 8:
            if (text_screen.cursor_column > 1) --text_screen.cursor_column;
            break;
        case 10:
            // Where writing would scroll, the row stays put. A wrap at column 80 of the last row
            // likewise goes back to column 1 of the same row.
            if (text_screen.cursor_row < text_screen.window_bottom) ++text_screen.cursor_row;
            break;
        case 13:
            text_screen.cursor_column = 1;
            break;
        default:
            if (++text_screen.cursor_column > screen_columns) {
                text_screen.cursor_column = 1;
                if (text_screen.cursor_row < text_screen.window_bottom) ++text_screen.cursor_row;
            }
        }
    }
    changed();
}

void screen_put_cell(int column, int row, std::uint8_t character, std::uint8_t attribute) {
    if (column < 1 || column > screen_columns || row < 1 || row > screen_rows) return;
    text_screen.cells[row - 1][column - 1] = {character, attribute};
    changed();
}

std::uint8_t screen_attribute() { return text_screen.attribute; }

// No change is counted, since cells already on the screen keep their own attribute.
void screen_set_attribute(std::uint8_t attribute) { text_screen.attribute = attribute; }

void screen_show_cursor(bool visible) {
    // Setting the same visibility again counts no change, so it gives the renderer nothing to do.
    if (text_screen.cursor_visible == visible) return;
    text_screen.cursor_visible = visible;
    changed();
}

void screen_set_cursor_shape(int start_line, int end_line) {
    text_screen.cursor_start_line = start_line;
    text_screen.cursor_end_line = end_line;
    changed();
}

void screen_set_text_mode(int mode) {
    text_screen.text_mode = mode;
    changed();
}

void screen_beep() { ++text_screen.beeps; }

std::string screen_row_text(int row) {
    std::string text;
    // A row outside the screen gives an empty string; any other gives exactly 80 bytes, blanks
    // included.
    if (row < 1 || row > screen_rows) return text;
    for (const ScreenCell& cell : text_screen.cells[row - 1]) text.push_back(static_cast<char>(cell.character));
    return text;
}

ScreenCell screen_cell(int column, int row) {
    // Outside the screen the answer is a default cell, a blank in attribute 0x07, which looks the
    // same as a real blank cell.
    if (column < 1 || column > screen_columns || row < 1 || row > screen_rows) return {};
    return text_screen.cells[row - 1][column - 1];
}
