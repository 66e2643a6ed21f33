// Text and colour to both sides: the caller's terminal gets the bytes and the
// shortest ANSI colour sequence from the colours it already shows; the local
// screen follows in step.
//
// With the local screen off nothing is drawn locally, but the local cursor
// still moves as the text would move it (backspaces and line ends included),
// because the line editors place their boxes from the local cursor and the
// caller's screen must line up with them.  On the window's last row it stays
// there rather than scroll the local-screen-off banner away.
#include <algorithm>
#include <cstring>
#include <iterator>
#include <string>

#include "door/door.h"
#include "door_internal.h"
#include "run_ends.h"
#include "door_settings.h"
#include "run_log.h"
#include "serial.h"
#include "platform/lines/line.h"
#include "platform/console/text_screen.h"

namespace {

// ANSI colour codes by PC colour 0-7.
constexpr int foreground_code[8] = {30, 34, 32, 36, 31, 35, 33, 37};
constexpr int background_code[8] = {40, 44, 42, 46, 41, 45, 43, 47};

// Colour groups: which of bright (1) and blink (5) the terminal has on.
enum Group { plain = 0, bright = 1, blinking = 2, bright_blinking = 3 };

// What goes in front of the colour code to get from the current group to the
// new one; a "0;" prefix resets everything, the background included.
struct Prefix {
    char text[5];  // four at most, and the string's end
    std::uint8_t length;
};
constexpr Prefix group_prefix[4][4] = {
    // current: plain      bright          blinking        bright blinking
    {{"", 0}, {"0;", 2}, {"0;", 2}, {"0;", 2}},                 // to plain
    {{"1;", 2}, {"", 0}, {"0;1;", 4}, {"0;1;", 4}},             // to bright
    {{"5;", 2}, {"0;5;", 4}, {"", 0}, {"0;5;", 4}},             // to blinking
    {{"1;5;", 4}, {"5;", 2}, {"1;", 2}, {"", 0}},               // to bright blinking
};

Group group_of(int foreground) { return static_cast<Group>(foreground / 8); }

const Prefix& prefix_for(int to, int from) { return group_prefix[group_of(to)][group_of(from)]; }

bool resets(const Prefix& prefix) { return prefix.text[0] == '0'; }

// A colour sequence built in place, without the heap and without calls:
// ESC [ then the parts.  The longest, ESC [0;5;37;47m, is 12 bytes.
class Sequence {
public:
    Sequence& add(const Prefix& prefix) {
        std::memcpy(text_ + length_, prefix.text, 4);  // all four; only `length` of them count
        length_ += prefix.length;
        return *this;
    }
    Sequence& add(char c) {
        text_[length_++] = c;
        return *this;
    }
    Sequence& add(int code) {  // an ANSI colour code, 30 to 47
        text_[length_++] = static_cast<char>('0' + code / 10);
        text_[length_++] = static_cast<char>('0' + code % 10);
        return *this;
    }
    Sequence& reset() {  // ESC [0m
        return add('0').add('m');
    }
    // Bounded by the array as well, which lets the copy into the line's
    // buffer see that the text is short.
    std::string_view view() const { return {text_, std::min(length_, sizeof text_)}; }

private:
    char text_[24] = {'\x1b', '['};
    std::size_t length_ = 2;
};

// Every foreground change's sequence, worked out once: it depends only on
// the new colour, the group of the one shown and the background.  Built by
// the same rules as Sequence above.
struct ColourSequence {
    char text[15];
    std::uint8_t length;
};

constexpr ColourSequence foreground_sequence(int to, int from_group, int background) {
    ColourSequence sequence{};
    int n = 0;
    auto add = [&](char c) { sequence.text[n++] = c; };
    auto add_code = [&](int code) {
        add(static_cast<char>('0' + code / 10));
        add(static_cast<char>('0' + code % 10));
    };
    add('\x1b');
    add('[');
    if (to == 7 && background == 0) {
        add('0');
    } else {
        const Prefix& prefix = group_prefix[to / 8][from_group];
        for (int i = 0; i < prefix.length; ++i) add(prefix.text[i]);
        add_code(foreground_code[to % 8]);
        if (prefix.text[0] == '0' && background != 0) {
            add(';');
            add_code(background_code[background]);
        }
    }
    add('m');
    sequence.length = static_cast<std::uint8_t>(n);
    return sequence;
}

struct ForegroundSequences {
    ColourSequence by[32][4][8];  // new colour, group shown, background
};

constexpr ForegroundSequences all_foreground_sequences() {
    ForegroundSequences table{};
    for (int to = 0; to < 32; ++to)
        for (int group = 0; group < 4; ++group)
            for (int background = 0; background < 8; ++background)
                table.by[to][group][background] = foreground_sequence(to, group, background);
    return table;
}

constexpr ForegroundSequences foreground_sequences = all_foreground_sequences();

std::string csi(const std::string& body) { return "\x1b[" + body; }

void draw_local_screen_off_banner() {
    std::string title = program_title.substr(0, screen_columns);
    int column = (screen_columns - static_cast<int>(title.size())) / 2;
    if (column < 1) column = 1;
    screen_goto(column, 10);
    // The last column would wrap the cursor; the title is cut to the row.
    screen_write(title.substr(0, static_cast<std::size_t>(screen_columns - column)));
    screen_goto(26, 12);
    screen_write("Local screen mode turned off.");
    screen_goto(1, 1);
}

}  // namespace

// A byte the carrier's loss dropped leaves the end to the next look at the
// line; a send that timed out cannot go on.
namespace {

// Every case the usual one (serial_queue_text) does not take.
[[gnu::noinline]] void send_through_driver(std::string_view bytes) {
    SendResult result = SendResult::sent;
    if (!serial_send_text(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size(), result))
        carrier_loss_exit();
    if (result == SendResult::timed_out) {
        run_log_event("a send reached its bound: the caller took nothing for " +
                      std::to_string(line_send_bound_ms / 1000) + " seconds");
        carrier_loss_exit();
    }
}

// The caller's side of a text, the usual case inline.
[[gnu::always_inline]] inline void to_caller(std::string_view bytes) {
    if (!door_settings.local_mode && !serial_queue_text(bytes)) send_through_driver(bytes);
}

}  // namespace

void send_text(std::string_view bytes) { to_caller(bytes); }

void local_write(std::string_view text) {
    if (door_settings.local_screen_off) {
        screen_advance_cursor(text);
    } else if (door_state.file_display) {
        local_ansi_feed_text(text);
    } else {
        screen_write(text);
    }
}

void local_line_break() {
    if (door_settings.local_screen_off)
        screen_advance_cursor("\r\n");
    else
        screen_new_line();
}

void local_set_foreground(int colour) {
    if (door_settings.local_colour) screen_text_colour(colour);
}

void local_set_background(int colour) {
    if (door_settings.local_colour) screen_text_background(colour);
}

void door_write(std::string_view text) {
    to_caller(text);
    if (door_settings.local_screen_off || door_state.file_display)
        local_write(text);
    else
        screen_write(text);
}

void door_write_line(std::string_view text) {
    // One run with its line end; the buffer is kept, so a line costs no
    // allocation once the longest has been seen.
    if (!door_settings.local_mode && !serial_queue_text(text, "\r\n")) {
        static std::string line;
        line.assign(text);
        line += "\r\n";
        send_through_driver(line);
    }
    if (door_settings.local_screen_off || door_state.file_display) {
        local_write(text);
        local_line_break();
    } else {
        screen_write(text);
        screen_new_line();
    }
}

void door_write_char(char character) { door_write(std::string_view(&character, 1)); }

// ESC [2J homes the cursor on a BBS's ANSI terminal but not on the xterm
// family that many telnet callers use today; the ESC [H after it makes both
// start the next screen at the top.
void door_clear_screen() {
    to_caller("\x1b[2J\x1b[H");
    if (door_settings.local_screen_off) {
        local_set_foreground(door_settings.status_foreground);
        local_set_background(door_settings.status_background);
        screen_clear_window();
        draw_local_screen_off_banner();
    } else {
        screen_clear_window();
    }
}

// Only text is kept off a switched-off local screen; a clear to the line's
// end still acts on it.
void door_clear_to_eol() {
    send_text(csi("K"));
    screen_clear_to_eol();
}

void door_goto_xy(int column, int row) {
    screen_goto(column, row);
    send_text(csi(std::to_string(row) + ";" + std::to_string(column) + "f"));
}

void door_set_foreground(int colour) {
    DoorState& s = door_state;
    if (colour < 0 || colour >= 32 || colour == s.current_foreground) return;
    if (!door_settings.local_screen_off) local_set_foreground(colour);
    if (!door_settings.local_mode) {
        const ColourSequence& sequence =
            foreground_sequences.by[colour][group_of(s.current_foreground)][s.current_background & 7];
        to_caller({sequence.text, sequence.length});
    }
    s.current_foreground = colour;
}

void door_set_background(int colour) {
    DoorState& s = door_state;
    if (colour < 0 || colour > 7 || colour == s.current_background) return;
    if (!door_settings.local_screen_off) local_set_background(colour);
    s.current_background = colour;
    if (door_settings.local_mode) return;
    Sequence sequence;
    if (s.current_foreground == 7 && colour == 0)
        sequence.reset();
    else
        sequence.add(background_code[colour]).add('m');
    to_caller(sequence.view());
}

void door_set_colour(int foreground, int background) {
    DoorState& s = door_state;
    if (foreground < 0 || foreground >= 32 || background < 0 || background > 7) return;
    bool foreground_differs = foreground != s.current_foreground;
    bool background_differs = background != s.current_background;
    if (!foreground_differs && !background_differs) return;
    if (!background_differs) {
        door_set_foreground(foreground);
        return;
    }
    if (!foreground_differs) {
        door_set_background(background);
        return;
    }

    if (!door_settings.local_screen_off) {
        local_set_foreground(foreground);
        local_set_background(background);
    }
    if (!door_settings.local_mode) {
        Sequence sequence;
        if (foreground == 7 && background == 0) {
            sequence.reset();
        } else {
            const Prefix& prefix = prefix_for(foreground, s.current_foreground);
            sequence.add(prefix).add(foreground_code[foreground % 8]);
            if (!(resets(prefix) && background == 0)) sequence.add(';').add(background_code[background]);
            sequence.add('m');
        }
        to_caller(sequence.view());
    }
    s.current_foreground = foreground;
    s.current_background = background;
}

namespace {

// How three characters of given colours go out from a given colour: the
// bytes with the characters' places in them, and the local attributes.  A
// menu asks the same colours at each of its hotkeys, from the same colour,
// so the last one is kept and only the characters are put in.
struct ThreeLayout {
    int foregrounds[3] = {-1, -1, -1};
    int after = -1;
    int shown = -1;
    std::uint8_t attribute = 0;
    bool local_colour = false;
    char bytes[4 * sizeof(ColourSequence::text) + 3];
    std::size_t count = 0;
    std::size_t at[3] = {};
    std::uint8_t attributes[3] = {};
    std::uint8_t attribute_after = 0;
};
ThreeLayout last_three;

bool same_request(const ThreeLayout& l, const int (&foregrounds)[3], int after, int shown, std::uint8_t attribute) {
    return l.foregrounds[0] == foregrounds[0] && l.foregrounds[1] == foregrounds[1] &&
           l.foregrounds[2] == foregrounds[2] && l.after == after && l.shown == shown && l.attribute == attribute &&
           l.local_colour == door_settings.local_colour;
}

// The layout worked out; false when a colour is out of range.
bool lay_out_three(ThreeLayout& l, const int (&foregrounds)[3], int after, int shown, std::uint8_t attribute) {
    if (after < 0 || after >= 32) return false;
    for (int colour : foregrounds)
        if (colour < 0 || colour >= 32) return false;
    l.count = 0;
    int current = shown;
    std::uint8_t local = attribute;
    // The local attribute follows each change as screen_text_colour makes it.
    auto change_to = [&](int colour) {
        if (colour == current) return;
        const ColourSequence& sequence = foreground_sequences.by[colour][group_of(current)][0];
        std::memcpy(l.bytes + l.count, sequence.text, sizeof sequence.text);  // all; `length` of them count
        l.count += sequence.length;
        current = colour;
        if (door_settings.local_colour) local = attribute_with_colour(local, colour);
    };
    for (int i = 0; i < 3; ++i) {
        change_to(foregrounds[i]);
        l.at[i] = l.count++;
        l.attributes[i] = local;
    }
    change_to(after);
    std::copy(std::begin(foregrounds), std::end(foregrounds), l.foregrounds);
    l.after = after;
    l.shown = shown;
    l.attribute = attribute;
    l.local_colour = door_settings.local_colour;
    l.attribute_after = local;
    return true;
}

// The usual case of door_write_three: the colour changes on black, all
// three on the row, the line taking the bytes at once; false with nothing
// done otherwise.
bool write_three_at_once(const char (&text)[3], const int (&foregrounds)[3], int after) {
    DoorState& s = door_state;
    if (door_settings.local_mode || door_settings.local_screen_off || s.file_display || s.current_background != 0)
        return false;
    int column = text_screen.cursor_column;
    if (column < 1 || 3 > screen_columns - column) return false;
    for (char c : text)
        if (static_cast<std::uint8_t>(c) < 14) return false;
    ThreeLayout& l = last_three;
    if (!same_request(l, foregrounds, after, s.current_foreground, text_screen.attribute) &&
        !lay_out_three(l, foregrounds, after, s.current_foreground, text_screen.attribute)) {
        l = ThreeLayout{};
        return false;
    }
    for (int i = 0; i < 3; ++i) l.bytes[l.at[i]] = text[i];
    if (!serial_queue_text({l.bytes, l.count})) return false;

    ScreenCell* cells = text_screen.cells[text_screen.cursor_row - 1] + (column - 1);
    for (int i = 0; i < 3; ++i) cells[i] = {static_cast<std::uint8_t>(text[i]), l.attributes[i]};
    text_screen.attribute = l.attribute_after;
    text_screen.cursor_column = column + 3;
    ++text_screen.changes;
    s.current_foreground = after;
    return true;
}

}  // namespace

void door_write_three(const char (&text)[3], const int (&foregrounds)[3], int after) {
    if (write_three_at_once(text, foregrounds, after)) return;
    for (int i = 0; i < 3; ++i) {
        door_set_colour(foregrounds[i], 0);
        door_write(std::string_view(&text[i], 1));
    }
    door_set_colour(after, 0);
}
