// A look at the caller's line that found nothing holds until the line can
// have input again, so a file display asks the line once, not per byte, and
// a key typed meanwhile is still seen once output has gone out.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "platform/base/clock.h"
#include "platform/lines/line.h"
#include "tests/support/harness.h"
#include "tests/support/output_fixture.h"

namespace {

// A line with a descriptor that counts the looks made of it; `answer` is
// typed by the caller when the first output reaches them.
struct WatchedLine : LineBackend {
    std::string waiting;
    std::string answer;
    std::string received;
    int receive_calls = 0;
    bool tells_drained = false;  // as the descriptor lines do
    std::size_t receive(std::uint8_t* buffer, std::size_t capacity) override {
        ++receive_calls;
        std::size_t n = std::min(capacity, waiting.size());
        waiting.copy(reinterpret_cast<char*>(buffer), n);
        waiting.erase(0, n);
        drained = tells_drained && n > 0 && n < capacity;
        return n;
    }
    bool transmit(const std::uint8_t* bytes, std::size_t count) override {
        received.append(reinterpret_cast<const char*>(bytes), count);
        waiting += answer;
        answer.clear();
        return true;
    }
    bool carrier() override { return true; }
    int wait_fd() override { return -1; }
    bool input_through_descriptor() override { return true; }
};

class LinesQuiet : public OutputFileFixture {
protected:
    WatchedLine& watch() {
        auto owned = std::make_unique<WatchedLine>();
        WatchedLine& line = *owned;
        line_attach(1, std::move(owned));
        return line;
    }
};

TEST_F(LinesQuiet, ALookThatFoundNothingHoldsUntilTheLineCanHaveInput) {
    WatchedLine& line = watch();
    std::uint8_t byte = 0;
    struct Step {
        const char* what;
        void (*before)();
        int calls_after;  // receive calls made so far, after the look
    };
    const Step steps[] = {
        {"the first look asks", [] {}, 1},
        {"the next is free", [] {}, 1},
        {"after a delay it asks", [] { delay_ms(1); }, 2},
        {"after a wait that saw the line readable", [] { line_note_wait(1, true); }, 3},
        {"a quiet wait counts as a look", [] { line_note_wait(1, false); }, 3},
        {"after output went out", [] { line_put(1, 'a'); line_flush(1); }, 4},
        {"output only collected is no reason", [] { line_put(1, 'b'); }, 4},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.what);
        s.before();
        EXPECT_EQ(line_receive(1, &byte, 1), 0u);
        EXPECT_EQ(line.receive_calls, s.calls_after);
    }
}

TEST_F(LinesQuiet, ALookThatTookAllThereWasHoldsAndOneThatFilledTheBufferDoesNot) {
    WatchedLine& line = watch();
    line.tells_drained = true;
    std::uint8_t byte = 0;
    {
        SCOPED_TRACE("a key: taken in one look, and the next look is free");
        line.waiting = "H";
        EXPECT_EQ(line_receive(1, &byte, 1), 1u);
        EXPECT_EQ(line_receive(1, &byte, 1), 0u);
        EXPECT_EQ(line.receive_calls, 1);
    }
    {
        SCOPED_TRACE("more than one look takes: asked again for the rest");
        line_note_wait(1, true);
        line.waiting = std::string(line_input_size + 1, 'x');
        std::string taken;
        while (line_receive(1, &byte, 1) == 1) taken += static_cast<char>(byte);
        EXPECT_EQ(taken.size(), line_input_size + 1);
        EXPECT_EQ(line.receive_calls, 3);
    }
}

TEST_F(LinesQuiet, AFileDisplayAsksTheLineOnceAndSeesAKeyAfterAFlush) {
    // Longer than the line's buffer: the display flushes once on the way.
    std::string text;
    while (text.size() < line_buffer_size + 4096) text += "The castle walls stand grey and tall.\r\n";
    std::string name = write_file("LONG.TXT", text);
    {
        SCOPED_TRACE("no key");
        WatchedLine& line = watch();
        door_show_file(name);
        line_flush(1);
        EXPECT_EQ(line.received.size(), text.size());
        EXPECT_LE(line.receive_calls, 2);
    }
    {
        SCOPED_TRACE("Ctrl-C typed once the first part reached the caller");
        WatchedLine& line = watch();
        line.answer = "\x03";
        door_show_file(name);
        line_flush(1);
        EXPECT_EQ(line.received.substr(0, line_buffer_size), text.substr(0, line_buffer_size));
        EXPECT_LT(line.received.size(), line_buffer_size + 16);
        EXPECT_TRUE(line.received.ends_with("\r\n"));
        EXPECT_LE(line.receive_calls, 3);
    }
}

}  // namespace
