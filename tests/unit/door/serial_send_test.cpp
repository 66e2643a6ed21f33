// Sends that cannot go on, through each driver as the door sends text.
//
// Only the internal UART, and the whole-text driver that stands in for it on
// a line with no UART, wait for clear to send: without it the wait passes
// its bound and the run ends as on carrier loss.  A caller who hangs
// up while the door waits, or a line that fails in the middle of a text,
// loses the rest of the text; the sysop still sees it, and the next look at
// the line ends the run.
#include <memory>
#include <string>

#include "door/serial.h"
#include "platform/base/clock.h"
#include "tests/support/output_fixture.h"

namespace {

// A caller's line whose signals and reading the test sets.
struct StalledLine : LineBackend {
    bool carrier_on = true;
    bool cts_on = true;
    bool takes = true;  // false: the caller has stopped reading
    std::string received;
    std::size_t receive(std::uint8_t*, std::size_t) override { return 0; }
    bool transmit(const std::uint8_t* bytes, std::size_t count) override {
        if (takes) received.append(reinterpret_cast<const char*>(bytes), count);
        return takes;
    }
    bool carrier() override { return carrier_on; }
    bool clear_to_send() override { return cts_on; }
    int wait_fd() override { return -1; }
};

StalledLine* stalled = nullptr;
void hang_up() { stalled->carrier_on = false; }

const char* const carrier_dropped = "Carrier Dropped, returning to BBS.";

struct DriverCase {
    const char* what;
    SerialDriver driver;
};
constexpr DriverCase drivers[] = {
    {"internal UART", SerialDriver::internal_uart},
    {"FOSSIL", SerialDriver::fossil},
    {"DigiBoard", SerialDriver::digiboard},
    {"whole text", SerialDriver::whole_text},
};
bool waits_for_clear_to_send(SerialDriver driver) {
    return driver == SerialDriver::internal_uart || driver == SerialDriver::whole_text;
}

class SerialSend : public OutputFixture {
protected:
    void SetUp() override {
        OutputFixture::SetUp();
        freeze_clock(2024, 3, 5, 12, 0, 0);
    }
    void TearDown() override {
        stalled = nullptr;
        unfreeze_clock();
        OutputFixture::TearDown();
    }

    // A fresh door on COM1 through the driver, "x" already sent.
    void open_through(SerialDriver driver) {
        reset_exit_handlers();
        screen_reset();
        screen_set_window(1, 24);
        door_state = DoorState{};
        auto owned = std::make_unique<StalledLine>();
        stalled = owned.get();
        line_attach(1, std::move(owned));
        serial_reset();
        serial_select(driver);
        ASSERT_TRUE(serial_open_port(1));
        door_state.port_opened = true;
        door_write("x");
        line_flush_all();
        ASSERT_EQ(stalled->received, "x");
    }

    // The exit code of the halt inside body, -1 when it returns.
    template <typename Body>
    static int halt_code(Body body) {
        try {
            body();
        } catch (const ProgramHalt& halted) {
            return halted.exit_code;
        }
        return -1;
    }
};

TEST_F(SerialSend, WithoutClearToSendOnlyTheInternalUartWaitsAndThenEndsTheRun) {
    for (const DriverCase& c : drivers) {
        SCOPED_TRACE(c.what);
        open_through(c.driver);
        bool waits = waits_for_clear_to_send(c.driver);
        stalled->cts_on = false;
        long long before = delay_calls;
        int code = halt_code([] { door_write("ab"); });
        line_flush_all();
        if (waits) {
            EXPECT_EQ(code, 0);
            EXPECT_GE(delay_calls - before, 2999);
            EXPECT_EQ(row_text(1), "x");
            EXPECT_EQ(row_text(2), carrier_dropped);
            EXPECT_EQ(stalled->received, "x");
            EXPECT_EQ(line_pending(1), 0u);
        } else {
            EXPECT_EQ(code, -1);
            EXPECT_EQ(row_text(1), "xab");
            EXPECT_EQ(stalled->received, "xab");
        }
    }
}

TEST_F(SerialSend, AHangUpWhileTheUartWaitsDropsTheTextAndTheNextLookEndsTheRun) {
    for (const DriverCase& c : drivers) {
        if (!waits_for_clear_to_send(c.driver)) continue;
        SCOPED_TRACE(c.what);
        open_through(c.driver);
        stalled->cts_on = false;
        delay_watch = hang_up;
        EXPECT_EQ(halt_code([] { door_write("ab"); }), -1);
        delay_watch = nullptr;
        EXPECT_EQ(row_text(1), "xab");  // the sysop still sees the text
        EXPECT_EQ(halt_code([] { watch_carrier(); }), 0);
        EXPECT_EQ(row_text(2), carrier_dropped);
        line_flush_all();
        EXPECT_EQ(stalled->received, "x");
    }
}

TEST_F(SerialSend, ALineThatFailsInTheMiddleOfATextDropsTheRestAndTheNextLookEndsTheRun) {
    // Longer than the line's buffer, so the line is flushed, and fails,
    // while the text is being sent.
    const std::string text(line_buffer_size + 3, 'y');
    for (const DriverCase& c : drivers) {
        SCOPED_TRACE(c.what);
        open_through(c.driver);
        stalled->takes = false;
        EXPECT_EQ(halt_code([&] { door_write(text); }), -1);
        EXPECT_EQ(row_text(24), std::string((1 + text.size()) % screen_columns, 'y'));  // the sysop sees it all
        EXPECT_EQ(halt_code([] { watch_carrier(); }), 0);
        stalled->takes = true;
        line_flush_all();
        EXPECT_EQ(stalled->received, "x");
    }
}

}  // namespace
