// The UTF-8 translation around a scripted line.
#include <gtest/gtest.h>

#include <string>

#include "platform/lines/line.h"
#include "tests/support/scripted_line.h"
#include "platform/lines/line_utf8.h"

namespace {

// Puts a UTF-8 backend around a scripted one and checks both directions: CP437 bytes sent come out
// as UTF-8 in the script's output, and UTF-8 placed in the script's input is received as CP437.
// The backend keeps working on the test's own ScriptedLine, so a test can inspect it or add input
// after wrapping it. receive_all drains the line until a receive returns 0.
std::string receive_all(LineBackend& line, std::size_t capacity) {
    std::string got;
    std::uint8_t buffer[64];
    // The capacity may not exceed the 64 bytes of the buffer. A 0 means nothing to hand over for
    // now; more input can still follow.
    for (std::size_t n; (n = line.receive(buffer, capacity)) > 0;) got.append(reinterpret_cast<char*>(buffer), n);
    return got;
}

TEST(LinesUtf8, SendsBytesFrom127AsTheUtf8OfTheirCp437Character) {
    struct Case {
        const char* what;
        std::string sent;
        std::string on_the_line;
    };
    const Case cases[] = {
        {"ASCII and escape sequences pass", "\x1b[1;33mHi\r\n", "\x1b[1;33mHi\r\n"},
        {"house", "\x7F", "\xE2\x8C\x82"},
        {"e acute", "\x82", "\xC3\xA9"},
        {"box drawing", "\xB3\xC4\xDA", "\xE2\x94\x82\xE2\x94\x80\xE2\x94\x8C"},
        {"shades and block", "\xB0\xB1\xB2\xDB", "\xE2\x96\x91\xE2\x96\x92\xE2\x96\x93\xE2\x96\x88"},
        {"prompt mark", "\xAF", "\xC2\xBB"},
        {"byte 255", "\xFF", "\xC2\xA0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ScriptedLine script;
        script.hold_carrier = true;
        auto line = make_utf8_backend(make_scripted_backend(script));
        ASSERT_TRUE(line->transmit(reinterpret_cast<const std::uint8_t*>(c.sent.data()), c.sent.size()));
        EXPECT_EQ(script.output, c.on_the_line);
        // The translated bytes go out in one call, even where three bytes grow to nine.
        EXPECT_EQ(script.transmit_calls, 1);
    }
}

TEST(LinesUtf8, ReadsUtf8TypedByTheCallerAsCp437) {
    struct Case {
        const char* what;
        std::string typed;
        std::string received;
    };
    // A rejected sequence gives one dot as a whole, so E0 80 AF becomes a single dot, but C0 can't
    // lead and leaves AF a stray of its own: two dots. A lead byte that cuts a sequence short
    // still starts its own character.
    const Case cases[] = {
        {"ASCII and DEL pass", "Ab\r\x7F\x1b", "Ab\r\x7F\x1b"},
        {"e acute", "\xC3\xA9", "\x82"},
        {"pound sign", "\xC2\xA3", "\x9C"},
        {"box drawing", "\xE2\x94\x82", "\xB3"},
        {"not in CP437", "\xE2\x82\xAC" "x", ".x"},
        {"emoji", "\xF0\x9F\x98\x80" "x", ".x"},
        {"stray continuation byte", "\x80" "a", ".a"},
        {"cut short by ASCII", "\xC3" "a", ".a"},
        {"cut short by another lead byte", "\xE2\x94\xC3\xA9", ".\x82"},
        {"overlong slash", "\xC0\xAF", ".."},
        {"overlong three-byte", "\xE0\x80\xAF", "."},
        {"surrogate", "\xED\xA0\x80", "."},
        {"past U+10FFFF", "\xF4\x90\x80\x80", "."},
        {"invalid lead", "\xFF\xFE", ".."},
    };
    // With capacity 1 a multi-byte character must be put together correctly even when the caller
    // takes one byte at a time.
    for (std::size_t capacity : {std::size_t{1}, std::size_t{64}}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.what) + ", capacity " + std::to_string(capacity));
            ScriptedLine script;
            script.hold_carrier = true;
            script.input = c.typed;
            auto line = make_utf8_backend(make_scripted_backend(script));
            EXPECT_EQ(receive_all(*line, capacity), c.received);
        }
    }
}

TEST(LinesUtf8, ASequenceSplitBetweenReadsWaitsForItsRest) {
    ScriptedLine script;
    script.hold_carrier = true;
    script.input = "\xE2\x94";
    auto line = make_utf8_backend(make_scripted_backend(script));
    EXPECT_EQ(receive_all(*line, 64), "");
    script.input += "\x82" "z";
    EXPECT_EQ(receive_all(*line, 64), "\xB3z");
}

TEST(LinesUtf8, CarrierAndWaitComeFromTheLineInside) {
    ScriptedLine script;
    auto line = make_utf8_backend(make_scripted_backend(script));
    EXPECT_EQ(line->wait_fd(), -1);
    EXPECT_FALSE(line->carrier());  // the script is used up
}

}  // namespace
