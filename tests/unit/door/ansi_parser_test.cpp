// The local ANSI interpreter's parser alone: bytes in, the actions it emits
// recorded as text.
#include <gtest/gtest.h>

#include <string>

#include "door/ansi_parser.h"

namespace {

// Printed bytes as themselves, every other action in braces.
struct Recorder final : AnsiSink {
    std::string log;
    // Runs inside feed(), so text reaches the log in the order of the bytes that caused it. The
    // '|' marks in the cases depend on this to show what came out before a pause.
    void act(const AnsiAction& a) override {
        // Column before row: the parameters 5;10 of a position arrive as first 10 and second 5, so
        // the log reads {to 10,5}.
        auto numbers = [&] { return " " + std::to_string(a.first) + "," + std::to_string(a.second) + "}"; };
        switch (a.kind) {
        // CR, LF, BEL and BS arrive as prints too and go in raw, so the expected text holds the
        // same control bytes.
        case AnsiActionKind::print: log.push_back(static_cast<char>(a.first)); break;
        case AnsiActionKind::tab: log += "{tab}"; break;
        case AnsiActionKind::clear_screen: log += "{clear}"; break;
        case AnsiActionKind::cursor_move: log += "{move" + numbers(); break;
        case AnsiActionKind::cursor_to: log += "{to" + numbers(); break;
        case AnsiActionKind::clear_to_end_of_line: log += "{eol}"; break;
        case AnsiActionKind::save_cursor: log += "{save}"; break;
        case AnsiActionKind::restore_cursor: log += "{restore}"; break;
        // The number is a PC colour, not the ANSI one: 31 gives 4, bright adds 8 and blink 16, so
        // 1;5;31 logs 4 + 8 + 16 = 28.
        case AnsiActionKind::foreground: log += "{fg " + std::to_string(a.first) + "}"; break;
        case AnsiActionKind::background: log += "{bg " + std::to_string(a.first) + "}"; break;
        }
    }
};

// Sizes the overlong cases. After the '[' 253 bytes are kept: 251 semicolons and the two digits of
// 31 just fit. With 252 the last digit falls off, 31 is not read, and the log shows 15, the
// starting 7 made bright, in place of 12.
std::string repeat(const char* piece, int times) {
    std::string text;
    for (int i = 0; i < times; ++i) text += piece;
    return text;
}

TEST(AnsiParser, BytesAndTheirActions) {
    struct Case {
        const char* what;
        std::string bytes;    // a '|' is not fed: it marks where the feeding pauses
        std::string actions;  // the '|' comes back where nothing was emitted yet
    };
    // Literals are split where a letter that is also a hex digit follows a hex escape: "\x0ea"
    // would be one escape, not byte 14 and an 'a'.
    const Case cases[] = {
        {"plain text and the screen's own controls", "Hi\r\n\a\b", "Hi\r\n\a\b"},
        {"form feed and tab", "\f\t", "{clear}{tab}"},
        // Each final byte.
        {"up", "\x1b[2A", "{move 0,-2}"},
        {"down", "\x1b[3B", "{move 0,3}"},
        {"right", "\x1b[4C", "{move 4,0}"},
        {"left", "\x1b[5D", "{move -5,0}"},
        {"position H: row;column", "\x1b[5;10H", "{to 10,5}"},
        {"position f", "\x1b[7;3f", "{to 3,7}"},
        {"colours", "\x1b[1;31m", "{fg 12}"},
        {"J reads as m: 2 clears", "\x1b[2J", "{clear}{fg 7}"},
        {"clear to the line's end K", "\x1b[K", "{eol}"},
        {"clear to the line's end k", "\x1b[k", "{eol}"},
        {"save and restore", "\x1b[s\x1b[u", "{save}{restore}"},
        {"14 shows the sequence and a line break", "\x1b[3\x0e" "a", "[3\x0e\r\na"},
        // Missing and extra parameters.
        {"a missing count is 1", "\x1b[A\x1b[;C", "{move 0,-1}{move 1,0}"},
        {"a missing position is 1;1", "\x1b[H\x1b[5H\x1b[;7f", "{to 1,1}{to 1,5}{to 7,1}"},
        {"no number at all: 1, bright", "\x1b[m", "{fg 15}"},
        {"extra parameters are not read", "\x1b[2;3;4A\x1b[5;10;99H", "{move 0,-2}{to 10,5}"},
        {"two digits at most", "\x1b[123C", "{move 12,0}"},
        {"a number ends at a byte other than a digit", "\x1b[1x5C\x1b[x5C", "{move 1,0}{move 1,0}"},
        // The colours.
        {"reset", "\x1b[0m", "{fg 7}{bg 0}"},
        {"reset with a background", "\x1b[0;44m", "{bg 1}{fg 7}"},
        {"reset with a foreground", "\x1b[0;36m", "{fg 3}{bg 0}"},
        {"blinking", "\x1b[5;33m", "{fg 22}"},
        {"bright, blink and background", "\x1b[1;5;31;44m", "{fg 28}{bg 1}"},
        {"bright after the foreground counts from the next one", "\x1b[31;1m\x1b[32m", "{fg 4}{fg 10}"},
        {"a lone 1 brightens the last colour", "\x1b[0;32m\x1b[1m", "{fg 2}{bg 0}{fg 10}"},
        {"a clear between colours comes in order", "\x1b[31;2;32m", "{fg 4}{clear}{fg 2}"},
        {"an unknown number draws the last colour", "\x1b[32m\x1b[7m", "{fg 2}{fg 2}"},
        // Cut and resumed: nothing comes out before the sequence is complete.
        {"cut after ESC", "a\x1b|[2Ab", "a|{move 0,-2}b"},
        {"cut in the parameters", "\x1b[5|;1|0H", "||{to 10,5}"},
        // Bytes that do not end a sequence, and the overlong.
        {"an unknown final byte is collected", "\x1b[2Xz\x1b[3Cc", "{move 2,0}c"},
        {"LF and ESC inside a sequence are collected", "\x1b[2\n\x1b[3A", "{move 0,-2}"},
        {"all of a long parameter list is read", "\x1b[" + repeat("1;", 125) + "31m", "{fg 12}"},
        // Each empty parameter is a 1: bright.
        {"the last parameter that fits", "\x1b[" + repeat(";", 251) + "31m", "{fg 12}"},
        {"beyond the kept bytes parameters are lost", "\x1b[" + repeat(";", 252) + "31m", "{fg 15}"},
        {"an overlong sequence shown cut", "\x1b[" + repeat("x", 300) + "\x0e",
         "[" + repeat("x", 253) + "\x0e\r\n"},
        // Bytes that abort a sequence.
        {"CR drops a sequence", "\x1b[12\rt", "t"},
        {"ESC without '[' shows, the next byte is lost", "\x1bXab", "\x1b" "ab"},
        {"ESC ESC: the second is lost", "\x1b\x1b[2A", "\x1b[2A"},
        {"a lone ESC turns bright and blink off", "\x1b[1;5m\x1bX\x1b[32m", "{fg 31}\x1b{fg 2}"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A new recorder and parser for each case, because bright, blink and the last colour carry
        // over from one sequence to the next. The bare ESC [ m case counts on it: the starting
        // colour 7 plus 8 gives 15.
        Recorder recorder;
        AnsiParser parser(recorder);
        for (char byte : c.bytes) {
            // The mark goes straight into the log and the parser is not told of it, so a case
            // can't feed a real '|'.
            if (byte == '|')
                recorder.log += '|';
            else
                parser.feed(static_cast<std::uint8_t>(byte));
        }
        EXPECT_EQ(recorder.log, c.actions);
        // A matching log is not enough: a half-read sequence emits nothing and would go unnoticed,
        // so each case must also end outside one.
        EXPECT_EQ(parser.state, AnsiState::ground);
    }
}

}  // namespace
