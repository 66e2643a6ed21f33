// The PC text screen model.
#include "platform/console/text_screen.h"

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstring>

#include "platform/base/halt.h"

TextScreen text_screen;

namespace {

void changed() { ++text_screen.changes; }

// A row of blanks in the attribute last asked for, copied in whole: a
// screen clears its window at every clear screen.
void blank_row(int row, int from_column) {
    static ScreenCell blanks[screen_columns];
    static int blanks_attribute = -1;
    if (blanks_attribute != text_screen.attribute) {
        blanks_attribute = text_screen.attribute;
        for (ScreenCell& cell : blanks) cell = {' ', text_screen.attribute};
    }
    if (from_column < 1 || from_column > screen_columns) return;
    std::memcpy(&text_screen.cells[row - 1][from_column - 1], blanks,
                sizeof(ScreenCell) * static_cast<std::size_t>(screen_columns - from_column + 1));
}

void scroll_window_up() {
    for (int r = text_screen.window_top; r < text_screen.window_bottom; ++r)
        std::memcpy(text_screen.cells[r - 1], text_screen.cells[r], sizeof text_screen.cells[0]);
    blank_row(text_screen.window_bottom, 1);
}

void line_feed() {
    if (text_screen.cursor_row < text_screen.window_bottom)
        ++text_screen.cursor_row;
    else
        scroll_window_up();
}

}  // namespace

void screen_reset() {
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
    if (top_row < 1 || bottom_row > screen_rows || top_row > bottom_row) return;
    text_screen.window_top = top_row;
    text_screen.window_bottom = bottom_row;
    text_screen.cursor_column = 1;
    text_screen.cursor_row = top_row;
    changed();
}

void screen_clear_window() {
    for (int r = text_screen.window_top; r <= text_screen.window_bottom; ++r) blank_row(r, 1);
    text_screen.cursor_column = 1;
    text_screen.cursor_row = text_screen.window_top;
    changed();
}

void screen_clear_to_eol() {
    blank_row(text_screen.cursor_row, text_screen.cursor_column);
    changed();
}

void screen_goto(int column, int row) {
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
        screen_beep();
        return;
    case 8:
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
bool is_control(std::uint8_t character) { return character == 7 || character == 8 || character == 10 || character == 13; }

// Four characters as the low bytes of four cells, little-endian.
[[gnu::always_inline]] inline std::uint64_t spread(std::uint32_t four) {
    std::uint64_t x = four;
    x = (x | (x << 16)) & 0x0000FFFF0000FFFFu;
    return (x | (x << 8)) & 0x00FF00FF00FF00FFu;
}

static_assert(sizeof(ScreenCell) == 2 && offsetof(ScreenCell, attribute) == 1);

// Stores the printable characters at the start of text[0, count) in the
// row's cells and returns how many there were: eight at a time while none
// of the eight is below 14 (no control character can be among them then),
// then one at a time up to the first control character.
[[gnu::always_inline]] inline std::size_t store_printable(ScreenCell* row, const char* text, std::size_t count,
                                                    std::uint8_t attribute) {
    std::size_t i = 0;
    if constexpr (std::endian::native == std::endian::little) {
        constexpr std::uint64_t ones = 0x0101010101010101u;
        constexpr std::uint64_t highs = 0x8080808080808080u;
        const std::uint64_t attributes = attribute * 0x0100010001000100u;
        for (; i + 8 <= count; i += 8) {
            std::uint64_t word;
            std::memcpy(&word, text + i, sizeof word);
            if (((word - ones * 14) & ~word & highs) != 0) break;
            std::uint64_t cells[2] = {spread(static_cast<std::uint32_t>(word)) | attributes,
                                      spread(static_cast<std::uint32_t>(word >> 32)) | attributes};
            std::memcpy(row + i, cells, sizeof cells);
        }
    }
    for (; i < count; ++i) {
        std::uint8_t character = static_cast<std::uint8_t>(text[i]);
        if (is_control(character)) break;
        row[i] = {character, attribute};
    }
    return i;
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
    if (column >= 1 && text.size() <= static_cast<std::size_t>(screen_columns - column)) {
        ScreenCell* row = text_screen.cells[text_screen.cursor_row - 1] + (column - 1);
        std::size_t count = store_printable(row, text.data(), text.size(), text_screen.attribute);
        text_screen.cursor_column = column + static_cast<int>(count);
        if (count == text.size()) {
            changed();
            return;
        }
        text.remove_prefix(count);
    }
    std::size_t i = 0;
    while (i < text.size()) {
        if (is_control(static_cast<std::uint8_t>(text[i]))) {
            screen_write_char(static_cast<std::uint8_t>(text[i++]));
            continue;
        }
        int column = text_screen.cursor_column;
        std::uint8_t attribute = text_screen.attribute;
        ScreenCell* row = text_screen.cells[text_screen.cursor_row - 1] + (column - 1);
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

void screen_set_attribute(std::uint8_t attribute) { text_screen.attribute = attribute; }

void screen_show_cursor(bool visible) {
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
    if (row < 1 || row > screen_rows) return text;
    for (const ScreenCell& cell : text_screen.cells[row - 1]) text.push_back(static_cast<char>(cell.character));
    return text;
}

ScreenCell screen_cell(int column, int row) {
    if (column < 1 || column > screen_columns || row < 1 || row > screen_rows) return {};
    return text_screen.cells[row - 1][column - 1];
}
