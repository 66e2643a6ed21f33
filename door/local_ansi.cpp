// The local screen's ANSI interpreter, used while a file is displayed: the
// caller's terminal gets the file's bytes raw, and this draws the same
// cursor moves and colours on the sysop's screen.
//
// It reads the sequences the way the door has always drawn art locally:
// parameters are at most two digits, a missing number counts as 1, a
// foreground takes the bright and blink in force when it is read, and an ESC
// not followed by '[' shows as itself and swallows the character after it.
// Colours seen here are the local screen's only; the runtime's idea of the
// caller's colours is not changed by a file.
#include <string>
#include <vector>

#include "door/door_internal.h"
#include "platform/text_screen.h"

namespace {

constexpr std::uint8_t escape = 27;
constexpr std::size_t sequence_capacity = 255;

// ANSI colour 0-7 (code 30 + i or 40 + i) to PC colour.
constexpr int pc_colour_of_ansi[8] = {0, 4, 2, 6, 1, 5, 3, 7};

struct LocalAnsi {
    bool in_sequence = false;
    std::string sequence;  // from the '[' on
    bool bright = false;
    bool blink = false;
    int last_foreground = 7;  // PC colour 0-7, before bright and blink
    int saved_column = 1;
    int saved_row = 1;
};
LocalAnsi ansi;

bool is_final(std::uint8_t c) {
    switch (c) {
    case 'A': case 'B': case 'C': case 'D': case 'H': case 'J': case 'K':
    case 'f': case 'k': case 'm': case 's': case 'u': case 14:
        return true;
    default:
        return false;
    }
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// The numbers between the '[' and the final character, split at ';'.
// Only the first two digits of a number count; an empty one is 1.
std::vector<int> parameters_of(const std::string& sequence) {
    std::vector<int> numbers;
    std::string body = sequence.size() >= 2 ? sequence.substr(1, sequence.size() - 2) : std::string();
    std::size_t start = 0;
    for (;;) {
        std::size_t end = body.find(';', start);
        std::string piece = body.substr(start, end == std::string::npos ? std::string::npos : end - start);
        int value = 0;
        int digits = 0;
        for (char c : piece) {
            if (!is_digit(c) || digits == 2) break;
            value = value * 10 + (c - '0');
            ++digits;
        }
        numbers.push_back(digits == 0 ? 1 : value);
        if (end == std::string::npos) break;
        start = end + 1;
    }
    return numbers;
}

int first_or_one(const std::vector<int>& numbers) { return numbers.empty() ? 1 : numbers[0]; }

void draw_foreground(int colour) { local_set_foreground(colour); }

int with_attributes(int colour) { return colour + (ansi.bright ? 8 : 0) + (ansi.blink ? 16 : 0); }

void move_by(int columns, int rows) {
    int column = screen_where_column() + columns;
    int row = screen_where_row() + rows;
    if (column < 1 || column > screen_columns || row < 1 || row > screen_rows) return;
    screen_goto(column, row);
}

void select_graphic_rendition(const std::vector<int>& numbers) {
    bool had_reset = false, had_other = false, had_foreground = false, had_background = false;
    for (int p : numbers) {
        if (p == 0) {
            ansi.bright = ansi.blink = false;
            had_reset = true;
        } else if (p == 1) {
            ansi.bright = true;
        } else if (p == 5) {
            ansi.blink = true;
            had_other = true;
        } else if (p == 2) {
            screen_clear_window();
            had_other = true;
        } else if (p >= 30 && p <= 37) {
            ansi.last_foreground = pc_colour_of_ansi[p - 30];
            draw_foreground(with_attributes(ansi.last_foreground));
            had_foreground = true;
        } else if (p >= 40 && p <= 47) {
            local_set_background(pc_colour_of_ansi[p - 40]);
            had_background = true;
        }
    }
    if (had_reset) {
        if (!had_foreground && !had_background) {
            draw_foreground(7);
            local_set_background(0);
            ansi.last_foreground = 7;
        } else if (had_background && !had_foreground) {
            draw_foreground(7);
            ansi.last_foreground = 7;
        }
        if (!had_foreground) draw_foreground(with_attributes(ansi.last_foreground));
        if (had_foreground && !had_background) local_set_background(0);
    }
    // Only 1s, or no number: the last foreground turns bright.
    if (!had_reset && !had_other && !had_foreground && !had_background) draw_foreground(ansi.last_foreground + 8);
    if (!had_foreground) draw_foreground(with_attributes(ansi.last_foreground));
}

void write_out(const std::string& text) {
    for (char c : text) screen_write_char(static_cast<std::uint8_t>(c));
}

void act_on(const std::string& sequence) {
    std::uint8_t final_character = static_cast<std::uint8_t>(sequence.back());
    std::vector<int> numbers = parameters_of(sequence);
    switch (final_character) {
    case 'A': move_by(0, -first_or_one(numbers)); break;
    case 'B': move_by(0, first_or_one(numbers)); break;
    case 'C': move_by(first_or_one(numbers), 0); break;
    case 'D': move_by(-first_or_one(numbers), 0); break;
    case 'H':
    case 'f': {
        int row = first_or_one(numbers);
        int column = numbers.size() >= 2 ? numbers[1] : 1;
        screen_goto(column, row);
        break;
    }
    case 'm':
    case 'J': select_graphic_rendition(numbers); break;
    case 'K':
    case 'k': screen_clear_to_eol(); break;
    case 's':
        ansi.saved_column = screen_where_column();
        ansi.saved_row = screen_where_row();
        break;
    case 'u': screen_goto(ansi.saved_column, ansi.saved_row); break;
    default:
        write_out(sequence);
        write_out("\r\n");
        break;
    }
}

void write_tab() {
    // To the caller's next tab stop: columns 9, 17, ... 73, then the row's end.
    do {
        screen_write_char(' ');
    } while ((screen_where_column() - 1) % 8 != 0);
}

}  // namespace

void local_ansi_reset() { ansi = LocalAnsi{}; }

void local_ansi_feed(std::uint8_t c) {
    if (!ansi.in_sequence) {
        switch (c) {
        case 12: screen_clear_window(); break;
        case 9: write_tab(); break;
        case escape:
            ansi.in_sequence = true;
            ansi.sequence.clear();
            break;
        default: screen_write_char(c); break;
        }
        return;
    }
    if (ansi.sequence.empty() && c != '[') {
        // A lone ESC: shown as itself, bright and blink off.
        ansi.in_sequence = false;
        ansi.bright = ansi.blink = false;
        screen_write_char(escape);
        return;
    }
    if (c == 13) {
        ansi.in_sequence = false;
        return;
    }
    if (ansi.sequence.size() < sequence_capacity) {
        ansi.sequence.push_back(static_cast<char>(c));
    } else if (is_final(c)) {
        ansi.sequence.back() = static_cast<char>(c);  // an overlong sequence still ends
    }
    if (!is_final(c)) return;
    ansi.in_sequence = false;
    act_on(ansi.sequence);
}
