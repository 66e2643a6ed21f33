// The parser of the local ANSI interpreter: the bytes of a displayed file in,
// actions out.  It draws nothing and knows nothing of the screen (the actions
// are carried out in door/local_ansi.cpp), so it can be driven on its own.
//
// It reads the sequences the way the door has always drawn art locally:
// - an ESC not followed by '[' is shown as itself, swallows the byte after
//   it and turns bright and blink off;
// - after "ESC [" every byte belongs to the sequence up to a final byte; a CR
//   drops the sequence unacted;
// - parameters are split at ';', only their first two digits count, and a
//   missing one is 1;
// - m and J both select colours (2 clears the screen); a foreground takes
//   the bright and blink in force when it is read, and a sequence without a
//   foreground draws the last one again with the bright and blink now on;
// - character 14 ends a sequence that is then shown as text, from the '['
//   on, and a line break after it.
// Only the first ansi_body_capacity bytes between the '[' and the final byte
// are kept; the rest of an overlong sequence is lost.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

enum class AnsiState : std::uint8_t {
    ground,            // text
    escape,            // after ESC, waiting for '['
    control_sequence,  // after ESC [, collecting up to a final byte
};

enum class AnsiActionKind : std::uint8_t {
    print,                 // first: the byte; CR, LF, BS and BEL act as on the screen
    tab,                   // to the next tab stop
    clear_screen,
    cursor_move,           // first: columns, second: rows, both relative
    cursor_to,             // first: column, second: row
    clear_to_end_of_line,
    save_cursor,
    restore_cursor,
    foreground,            // first: PC colour 0-31 (16 and up blinking)
    background,            // first: PC colour 0-7
};

struct AnsiAction {
    AnsiActionKind kind;
    int first = 0;
    int second = 0;
    bool operator==(const AnsiAction&) const = default;
};

struct AnsiSink {
    virtual ~AnsiSink() = default;
    virtual void act(const AnsiAction& action) = 0;
    // A run of bytes to print, as many print actions in turn.
    virtual void print_text(std::string_view text) {
        for (char c : text) act({AnsiActionKind::print, static_cast<std::uint8_t>(c)});
    }
};

constexpr std::size_t ansi_body_capacity = 253;

struct AnsiParser {
    explicit AnsiParser(AnsiSink& actions) : sink(&actions) {}
    void feed(std::uint8_t byte);
    // The bytes in turn, as feed would take them; the text between
    // sequences goes to the sink as runs.
    void feed_text(std::string_view text);

    AnsiSink* sink;
    AnsiState state = AnsiState::ground;
    // The bytes between the '[' and the final byte, as many as are kept.
    std::array<std::uint8_t, ansi_body_capacity> body{};
    std::size_t body_length = 0;
    // The rendition, carried from one sequence to the next.
    bool bright = false;
    bool blink = false;
    int last_foreground = 7;  // PC colour 0-7, before bright and blink
};
