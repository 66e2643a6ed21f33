// Keys from the caller's line and the sysop's keyboard, the sysop keys, and
// the line editors with their input stack.
//
// The caller's bytes go through the key-sequence parser: a cursor or
// function key is dropped whole (the game has no use for one), except that
// the line editors take Delete as a backspace.  Keys read ahead of the game
// (the parser's, the terminal probe's type-ahead, the keys a file display
// set aside) wait in order in the held keys, ahead of the line.
#include <algorithm>
#include <chrono>
#include <climits>
#include <deque>
#include <string>

#include "door/door.h"
#include "door_internal.h"
#include "exits.h"
#include "run_ends.h"
#include "door_settings.h"
#include "key_sequences.h"
#include "serial.h"
#include "platform/base/clock.h"
#include "platform/base/halt.h"
#include "platform/input_wait.h"
#include "platform/console/keyboard.h"
#include "platform/spy/spy_node.h"
#include "platform/console/terminal.h"
#include "platform/console/text_screen.h"

namespace {

constexpr std::size_t text_capacity = 255;

// A sysop key; returns the key the read hands the game (only after a chat).
int sysop_key(std::uint8_t scan_code) {
    switch (scan_code) {
    case scan_f1:
        toggle_help_line();
        break;
    case scan_f2:
        if (!door_state.in_chat) {
            run_sysop_chat();
            return 3;
        }
        break;
    case scan_f7:
        adjust_time(5);
        break;
    case scan_f8:
        adjust_time(-5);
        break;
    case scan_f10:
        sysop_eject();
    default:
        break;
    }
    return -1;
}

using Clock = std::chrono::steady_clock;

struct HeldKey {
    KeyEvent event;
    bool local = false;
};
std::deque<HeldKey> held_keys;
KeySequenceParser caller_keys;
Clock::time_point escape_deadline;  // when a lone ESC counts as the key
bool line_editing = false;          // a line editor reads the keys

// While a line editor reads: Delete is a backspace there.
struct LineEditing {
    LineEditing() { line_editing = true; }
    ~LineEditing() { line_editing = false; }
};

void feed_caller_byte(std::uint8_t byte) {
    bool was_pending = key_sequence_escape_pending(caller_keys);
    KeyEvent events[2];
    int count = key_sequence_feed(caller_keys, byte, events);
    for (int i = 0; i < count; ++i) held_keys.push_back({events[i], false});
    if (key_sequence_escape_pending(caller_keys) && (!was_pending || count > 0))
        escape_deadline = Clock::now() + std::chrono::milliseconds(lone_escape_wait_ms);
}

// Takes the caller's bytes until one completes a key (or none waits).
// Returns how many keys came.
std::size_t take_caller_bytes() {
    std::size_t before = held_keys.size();
    if (door_settings.local_mode) return 0;
    while (held_keys.size() == before && serial_byte_waiting()) feed_caller_byte(serial_take());
    return held_keys.size() - before;
}

// An ESC with nothing behind it for long enough is the ESC key.
void settle_lone_escape() {
    if (key_sequence_escape_pending(caller_keys) && Clock::now() >= escape_deadline)
        held_keys.push_back({key_sequence_escape_alone(caller_keys), false});
}

// Nothing can follow an ESC on a line that is gone: it was a key of its own,
// typed before the hang-up.
void settle_escape_before_hang_up() {
    if (!key_sequence_escape_pending(caller_keys) || door_settings.local_mode) return;
    if (hangup_signalled || (!serial_byte_waiting() && !serial_carrier()))
        held_keys.push_back({key_sequence_escape_alone(caller_keys), false});
}

// Milliseconds until a pending ESC counts alone; -1 when none waits.
int lone_escape_wait() {
    if (!key_sequence_escape_pending(caller_keys)) return -1;
    auto left = std::chrono::ceil<std::chrono::milliseconds>(escape_deadline - Clock::now()).count();
    return static_cast<int>(std::clamp<long long>(left, 0, lone_escape_wait_ms));
}

// The code a held key hands the game; -1 for a key sequence it cannot use.
int usable_code(const KeyEvent& event) {
    if (!event.named) return event.code;
    if (line_editing && event.name == KeyName::delete_key) return 8;
    return -1;
}

// Drops the key sequences at the front that nobody can use.
void drop_unusable_keys() {
    while (!held_keys.empty() && usable_code(held_keys.front().event) < 0) held_keys.pop_front();
}

// The line editors take Backspace as BS or DEL, whichever the terminal sends.
std::uint8_t filtered_key() {
    std::uint8_t key = door_read_key();
    if (key == 127) return 8;
    if (key == 8 || key == 9 || key == 13 || (key >= 32 && key <= 126)) return key;
    return '.';
}

std::string take_from_stack() {
    std::string& stack = door_state.input_stack;
    std::size_t semicolon = stack.find(';');
    std::string result = stack.substr(0, semicolon);
    stack = semicolon == std::string::npos ? "" : stack.substr(semicolon + 1);
    return result;
}

// A typed line holding a semicolon answers this prompt and the next ones.
std::string stack_typed_line(const std::string& text) {
    if (!door_state.stacking_enabled || text.find(';') == std::string::npos) return text;
    door_state.input_stack = text;
    return take_from_stack();
}

// Backspace takes the last character off on both sides, and does nothing
// on an empty text.  True when the key was a backspace.
bool handle_backspace(std::uint8_t key, std::string& text) {
    if (key != 8) return false;
    if (!text.empty()) {
        text.pop_back();
        door_write("\b \b");
    }
    return true;
}

}  // namespace

// A cursor key does not count: the display it would pause would then wait
// for a key nobody typed.
bool key_waiting() {
    take_caller_bytes();
    settle_lone_escape();
    drop_unusable_keys();
    if (!held_keys.empty()) return true;
    return keyboard_pressed() || spy_node_key_waiting();
}

// A sysop terminal is read at every check, and so is a line whose driver
// cannot tell that nothing can have come.
bool key_checks_settled() {
    if (!held_keys.empty() || key_sequence_escape_pending(caller_keys)) return false;
    if (keyboard_queued() || terminal_attached() || spy_node_key_waiting()) return false;
    return door_settings.local_mode || serial_known_empty();
}

void reset_key_input() {
    held_keys.clear();
    caller_keys = KeySequenceParser{};
    line_editing = false;
}

void return_caller_bytes(std::string_view bytes) {
    for (char c : bytes) feed_caller_byte(static_cast<std::uint8_t>(c));
}

void door_unread_keys(std::string_view keys) {
    for (std::size_t i = keys.size(); i-- > 0;) {
        KeyEvent event;
        event.code = static_cast<std::uint8_t>(keys[i]);
        held_keys.push_front({event, false});
    }
}

void watch_carrier() {
    if (hangup_signalled) carrier_loss_exit();
    if (!door_settings.local_mode && !serial_carrier()) carrier_loss_exit();
}

namespace {

// With the status line off the poll counter is never set back: it runs
// through all its 65536 values, and a whole round of them holds 327 polls
// that give up a time slice.
constexpr long long counter_round = 65536;
constexpr long long slices_per_counter_round = 327;
constexpr long long refresh_period = 1001;  // polls from one status refresh to the next

// The polls that `elapsed` milliseconds stand for: every hundredth gives up
// a time slice, and with the status line on the first and then every
// 1001st refreshes it and checks the time limit.
void count_polls(std::int16_t& polls, long long elapsed, TimeOfDayOnce& time) {
    if (!door_settings.status_line_on && elapsed > counter_round) {
        long long rounds = elapsed / counter_round;
        for (long long i = 0; i < rounds * slices_per_counter_round; ++i) give_up_time_slice();
        elapsed -= rounds * counter_round;
    }
    for (long long i = 0; i < elapsed; ++i) {
        if (polls % 100 == 99) give_up_time_slice();
        polls = static_cast<std::int16_t>(polls + 1);
        if (door_settings.status_line_on) {
            if (polls == 1) status_refresh(time);
            if (polls > 1000) polls = 0;
        }
    }
}

// Whether anyone can see the status line: the sysop at the terminal, or a
// spy viewer.  A new viewer makes the wait bring it up to date first.
bool status_line_seen() { return terminal_attached() || spy_node_viewer_count() > 0; }

// Milliseconds from `now` until the elapsed time next reaches a whole
// minute: only then can the minutes left drop, and the time limit end the
// call.
long long until_next_minute(const DosTime& now, long elapsed) {
    long into_minute = elapsed % 60;
    if (into_minute < 0) into_minute += 60;
    return (59 - into_minute) * 1000LL + (100 - now.hundredths) * 10LL;
}

// How long the wait may sleep before a counted poll has something to do
// that anyone can see: the next status refresh while the status line is in
// sight; out of sight, the first refresh (in the same rhythm) that can meet
// the time limit; with the status line off, or no time limit, nothing.  A
// time slice gives nothing up while the process sleeps, so the ones that
// fall in a sleep are given when it ends.  Keys, hang-ups and new viewers
// cut every sleep short.
int sleep_until_due(std::int16_t polls, TimeOfDayOnce& time) {
    if (!door_settings.status_line_on) return -1;
    long long until_refresh = polls == 0 ? 1 : 1002 - polls;
    if (status_line_seen()) return static_cast<int>(until_refresh);
    if (!door_state.time_check) return -1;
    // One look at the clock for both, shared with the refresh just before:
    // every wait makes it.
    const DosTime& now = time.now();
    long elapsed = door_elapsed_seconds_at(now);
    long minutes_left = door_settings.minutes_allowed + door_state.time_adjustment - elapsed / 60;
    if (minutes_left < door_state.timeout_threshold) return static_cast<int>(until_refresh);  // due now
    long long beyond = until_next_minute(now, elapsed) - until_refresh;
    long long periods = beyond > 0 ? (beyond + refresh_period - 1) / refresh_period : 0;
    return static_cast<int>(std::min<long long>(until_refresh + periods * refresh_period, INT_MAX));
}

void bring_status_line_up_to_date() {
    if (door_settings.status_line_on) status_refresh();
}

// The hook is the wait's own: it goes when the wait ends, however it ends.
struct NewViewerHook {
    NewViewerHook() { spy_before_new_viewer = bring_status_line_up_to_date; }
    ~NewViewerHook() { spy_before_new_viewer = nullptr; }
};

}  // namespace

// The wait counts polls as if it polled once a millisecond, and blocks
// between the polls that matter: idle, the node wakes once a second for the
// status line's clock while someone can see it, once a minute for the time
// limit while nobody can, and with the status line off only for input or a
// hang-up.
std::uint8_t wait_for_key() {
    std::int16_t polls = 0;
    // Counted on a fine clock, the part of a millisecond left over kept: a
    // sleep of n milliseconds always counts n polls, so the one that should
    // bring the next refresh does.  The count starts at the first look that
    // finds nothing, which reads the clock anyway.
    Clock::time_point counted_until;
    bool counting = false;
    for (;;) {
        // Keys read ahead come first, before the line is looked at: a
        // caller's last ESC counts even when the hang-up follows it.
        settle_lone_escape();
        settle_escape_before_hang_up();
        drop_unusable_keys();
        if (!held_keys.empty()) {
            HeldKey held = held_keys.front();
            held_keys.pop_front();
            door_state.last_key_was_local = held.local;
            return static_cast<std::uint8_t>(usable_code(held.event));
        }

        int key = -1;
        bool local = false;
        watch_carrier();
        std::size_t remote = take_caller_bytes();
        if (keyboard_pressed()) {
            // A local key replaces a remote key taken in the same poll.
            std::uint8_t local_key = keyboard_read();
            key = local_key == 0 ? sysop_key(keyboard_read()) : local_key;
            local = key >= 0;
            if (local && remote > 0) held_keys.erase(held_keys.end() - static_cast<std::ptrdiff_t>(remote));
        } else if (remote == 0 && spy_node_key_waiting()) {
            // A viewer's key: a local key, but it never takes a caller's byte's place.
            SpyKey viewer_key = spy_node_take_key();
            key = viewer_key.extended ? sysop_key(viewer_key.code) : viewer_key.code;
            local = key >= 0;
        }
        if (key >= 0) {
            door_state.last_key_was_local = local;
            return static_cast<std::uint8_t>(key);
        }
        if (remote > 0) continue;

        Clock::time_point now = Clock::now();
        if (!counting) counted_until = now;
        counting = true;
        long long elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(now - counted_until).count();
        if (elapsed < 1) {
            elapsed = 1;  // every poll counts, however fast
            counted_until = now;
        } else {
            counted_until += std::chrono::milliseconds(elapsed);
        }
        TimeOfDayOnce time;
        count_polls(polls, elapsed, time);
        NewViewerHook hook;
        int sleep = sleep_until_due(polls, time);
        int escape_wait = lone_escape_wait();
        if (escape_wait >= 0 && (sleep < 0 || escape_wait < sleep)) sleep = escape_wait;
        wait_for_input(sleep, now);  // the sleep counted from the clock's reading above
    }
}

std::uint8_t door_read_key() {
    for (;;) {
        std::uint8_t key = wait_for_key();
        if (key != 0 && key != 1 && key != 14) return key;
    }
}

std::string door_read_line() {
    std::string text = take_from_stack();
    if (!text.empty()) {
        door_write(text);
    } else {
        LineEditing editing;
        for (std::uint8_t key = filtered_key(); key != 13; key = filtered_key()) {
            if (handle_backspace(key, text)) continue;
            if (text.size() < text_capacity) text.push_back(static_cast<char>(key));
            door_write_char(static_cast<char>(key));
        }
        text = stack_typed_line(text);
    }
    door_write_line("");
    return text;
}

std::string door_read_field(int max_length, bool /*highlight*/) {
    std::size_t maximum = static_cast<std::size_t>(std::max(1, std::min(max_length, 255)));
    bool box = door_settings.field_highlight;
    int foreground_before = door_state.current_foreground;

    std::string text = take_from_stack();
    if (!text.empty()) {
        door_set_foreground(15);
        if (text.size() > maximum) text.resize(maximum);
        door_write(text);
        door_set_foreground(foreground_before);
        door_write_line("");
        return text;
    }

    int background_before = door_state.current_background;
    int field_column = 0;
    if (box) {
        door_set_foreground(7);
        door_set_background(1);
        door_write(std::string(maximum, ' '));
        door_write(std::string(maximum, '\b'));
        field_column = screen_where_column();
    }
    LineEditing editing;
    for (std::uint8_t key = filtered_key(); key != 13; key = filtered_key()) {
        if (handle_backspace(key, text)) continue;
        if (text.size() < maximum) {
            text.push_back(static_cast<char>(key));
            door_write_char(static_cast<char>(key));
        }
        if (text.size() > 200) text.erase(0, 1);
    }
    if (box) {
        door_set_foreground(15);
        door_set_background(background_before);
        // Counted moves rather than loops on the cursor: a field that runs
        // past column 80 wraps, and the cursor never reaches its target.
        int back = screen_where_column() - field_column;
        if (back > 0) door_write(std::string(static_cast<std::size_t>(back), '\b'));
        door_write(text);
        int blanks = field_column + static_cast<int>(maximum) - screen_where_column();
        if (blanks > 0) door_write(std::string(static_cast<std::size_t>(blanks), ' '));
        door_set_foreground(foreground_before);
    }
    door_write_line("");
    if (text.find(';') != std::string::npos) {
        door_state.input_stack = text;
        text = take_from_stack();
        if (text.size() > maximum) text.resize(maximum);
    }
    return text;
}

std::int32_t door_parse_number(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size() && text[i] == ' ') ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    bool hexadecimal = i < text.size() && text[i] == '$';
    if (hexadecimal) ++i;
    if (i >= text.size()) return 0;
    std::uint64_t value = 0;
    for (; i < text.size(); ++i) {
        char c = text[i];
        int digit;
        if (c >= '0' && c <= '9')
            digit = c - '0';
        else if (hexadecimal && c >= 'A' && c <= 'F')
            digit = c - 'A' + 10;
        else if (hexadecimal && c >= 'a' && c <= 'f')
            digit = c - 'a' + 10;
        else
            return 0;
        value = value * (hexadecimal ? 16 : 10) + static_cast<std::uint64_t>(digit);
        if (hexadecimal ? value > 0xFFFFFFFFull : value > 2147483648ull) return 0;
    }
    if (!hexadecimal && !negative && value > 2147483647ull) return 0;
    std::uint32_t bits = static_cast<std::uint32_t>(value);
    if (negative) bits = 0u - bits;
    return static_cast<std::int32_t>(bits);
}

std::int16_t door_read_number() {
    return static_cast<std::int16_t>(static_cast<std::uint16_t>(door_parse_number(door_read_line()) & 0xFFFF));
}
