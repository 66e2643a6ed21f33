// The internal UART driver over the emulated 8250s and 8259s: the register
// values, the rate, vectors and masks, the ring buffers and their status
// bits, and the bounded waits to send.
#include <gtest/gtest.h>

#include <string>

#include "door/serial_wait.h"
#include "door/drivers/uart_driver.h"
#include "platform/base/clock.h"
#include "platform/base/halt.h"
#include "platform/lines/line.h"
#include "platform/pc/hardware.h"
#include "platform/pc/pic8259.h"
#include "platform/pc/power_on.h"
#include "platform/pc/uart8250.h"
#include "tests/support/serial_doubles.h"
#include "tests/support/scripted_line.h"

namespace {

// The base address of the first UART. The registers are reached as offsets from it, and the same
// base stands in the first row of the port tables that the tests below pass to the driver.
constexpr std::uint16_t com1 = 0x3F8;

// A line whose modem signals the test sets.
struct SignalLine : LineBackend {
    // Neither signal affects transmit below, which takes whatever it is given. An empty output
    // with cts_on false therefore shows that the driver itself held the byte back, not that the
    // line refused it.
    bool carrier_on = true;
    bool cts_on = true;
    std::string output;
    std::size_t receive(std::uint8_t*, std::size_t) override { return 0; }
    bool transmit(const std::uint8_t* bytes, std::size_t count) override {
        output.append(reinterpret_cast<const char*>(bytes), count);
        return true;
    }
    bool carrier() override { return carrier_on; }
    bool clear_to_send() override { return cts_on; }
    int wait_fd() override { return -1; }
};

int test_handler_calls = 0;
void test_previous_handler() { ++test_handler_calls; }

class SerialUart : public ::testing::Test {
protected:
    // The old lines are detached before the hardware is powered on and the driver reset, and port
    // 1 gets its line last, so no test starts with a line or register value of the one before. The
    // backend works on the fixture's script in place: tests set script.input and script.carrier
    // after this attach and read script.output back. With halt_throws on, a halt comes out as an
    // exception the test can report.
    void SetUp() override {
        halt_throws = true;
        reset_exit_handlers();
        line_detach_all();
        pc_power_on();
        uart_reset();
        freeze_clock(2024, 3, 5, 12, 0, 0);
        script = ScriptedLine{};
        script.hold_carrier = true;
        line = attach_rate_recording(1, make_scripted_backend(script));
    }
    // The ports are closed while their lines and the programmed registers are still there, and
    // only then is the hardware put back. halt_throws goes off last, so that a halt during the
    // cleanup still throws.
    void TearDown() override {
        for (int port = 1; port <= 4; ++port) uart_close(port);
        line_detach_all();
        pc_power_on();
        uart_reset();
        reset_exit_handlers();
        unfreeze_clock();
        halt_throws = false;
    }

    // While the latch bit is set, the data and interrupt enable addresses give the low and high
    // byte of the divisor instead. A divisor of 384 reads as low 0x80 and high 1, and 1 << 8 |
    // 0x80 is 384 again. The old control value must go back, or later accesses to those two
    // registers would reach the divisor.
    static int divisor_latched(std::uint16_t base) {
        std::uint8_t control = inb(base + uart_line_control);
        outb(base + uart_line_control, control | lcr_divisor_latch);
        std::uint8_t low = inb(base + uart_data);
        std::uint8_t high = inb(base + uart_interrupt_enable);
        outb(base + uart_line_control, control);
        return high << 8 | low;
    }

    static bool line_masked(int line) {
        return line < 8 ? (inb(pic1_mask_port) >> line) & 1 : (inb(pic2_mask_port) >> (line - 8)) & 1;
    }

    // Received bytes the line has: each sample brings one.
    static void sample(int times) {
        for (int n = 0; n < times; ++n) hardware_service();
    }

    ScriptedLine script;
    RateRecordingLine* line = nullptr;  // COM1, the rate the UART set
};

TEST_F(SerialUart, OpenRateAndCloseProgramTheRegisters) {
    EXPECT_TRUE(line_masked(4));
    EXPECT_EQ(get_interrupt_vector(0x0C), unexpected_interrupt);
    // A value other than zero and other than what the driver programs, so the check after
    // uart_close can tell a restored register from one merely cleared.
    outb(com1 + uart_interrupt_enable, 0x02);  // what the UART had before

    ASSERT_TRUE(uart_open(1));
    // Bits 0, 2 and 3: received data, line status and modem status. Bit 1, transmit empty, is left
    // out because there is nothing to send yet.
    EXPECT_EQ(inb(com1 + uart_interrupt_enable), 0x0D);
    // DTR, RTS and OUT2. On a PC the UART's interrupt reaches the controller only with OUT2 on.
    EXPECT_EQ(inb(com1 + uart_modem_control), 0x0B);
    EXPECT_EQ(get_interrupt_vector(0x0C), uart_interrupt_handler);
    EXPECT_FALSE(line_masked(4));
    EXPECT_EQ(uart_status(1), uart_receive_empty | uart_transmit_empty);

    uart_set_rate(1, 2400);
    EXPECT_EQ(inb(com1 + uart_line_control), 0x03);  // the latch bit cleared again
    // 115200 / 2400 = 48.
    EXPECT_EQ(divisor_latched(com1), 48);
    EXPECT_EQ(line->rate, 2400);
    EXPECT_EQ(inb(com1 + uart_modem_control), 0x0B);

    uart_close(1);
    EXPECT_FALSE(uart_is_open(1));
    EXPECT_EQ(inb(com1 + uart_interrupt_enable), 0x02);
    EXPECT_EQ(inb(com1 + uart_modem_control), 0x0B);  // DTR stays on
    EXPECT_TRUE(line_masked(4));
    EXPECT_EQ(get_interrupt_vector(0x0C), unexpected_interrupt);
}

TEST_F(SerialUart, DivisorIsTheRoundedQuotientOfAHeldRate) {
    struct Case {
        std::int32_t rate;
        std::uint16_t divisor;
    };
    // The divisor is 115200 over the rate, rounded to the nearest: 76800 gives 1.5 and so 2, 31250
    // gives 3.69 and so 4, where truncation would give 1 and 3. Rates under 300, zero and negative
    // ones included, count as 300 and give 384; rates above 115200 give 1, so the divisor is never
    // 0.
    const Case cases[] = {
        {300, 384},  {1200, 96},  {2400, 48},    {9600, 12},   {19200, 6},   {38400, 3},
        {57600, 2},  {115200, 1}, {14400, 8},    {76800, 2},   {56000, 2},   {31250, 4},
        {299, 384},  {0, 384},    {-9600, 384},  {230400, 1},  {2147483647, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rate);
        EXPECT_EQ(uart_divisor(c.rate), c.divisor);
    }
    ASSERT_TRUE(uart_open(1));
    uart_set_rate(1, 57600);
    EXPECT_EQ(divisor_latched(com1), 2);
    // Unheld, a rate of 50 would latch 2304; the 384 read back shows that uart_set_rate applies
    // the same lower limit.
    uart_set_rate(1, 50);
    EXPECT_EQ(divisor_latched(com1), 384);
}

TEST_F(SerialUart, LinesAboveSevenGoThroughTheSecondController) {
    PortAddress table[4] = {{0x3F8, 4}, {0x2F8, 3}, {0x3E8, 10}, {0x2E8, 3}};
    uart_set_port_table(table);
    uart8250_wire(3, 0x3E8, 10);
    InterruptHandler before = get_interrupt_vector(0x72);
    std::uint8_t first_mask = inb(pic1_mask_port);

    ASSERT_TRUE(uart_open(3));
    EXPECT_EQ(get_interrupt_vector(0x72), uart_interrupt_handler);
    EXPECT_FALSE(line_masked(10));
    EXPECT_FALSE(line_masked(pic_cascade_line));

    // A byte on COM3 arrives through both controllers.
    ScriptedLine com3_script;
    com3_script.input = "z";
    com3_script.hold_carrier = true;
    line_attach(3, make_scripted_backend(com3_script));
    hardware_service();
    EXPECT_EQ(uart_received_count(3), 1u);
    EXPECT_EQ(uart_take(3), 'z');

    uart_close(3);
    EXPECT_TRUE(line_masked(10));
    EXPECT_EQ(inb(pic1_mask_port), first_mask & ~(1u << pic_cascade_line));  // the cascade stays open
    EXPECT_EQ(get_interrupt_vector(0x72), before);
}

TEST_F(SerialUart, TwoPortsOnOneLineShareTheVectorAndTheMask) {
    // A handler of its own on the vector makes the one restored at the end distinguishable from
    // the default handler.
    set_interrupt_vector(0x0C, test_previous_handler);
    ScriptedLine com3_script;
    com3_script.input = "3";
    com3_script.hold_carrier = true;
    line_attach(3, make_scripted_backend(com3_script));

    ASSERT_TRUE(uart_open(1));
    ASSERT_TRUE(uart_open(3));  // the vector is already the handler: not saved again
    EXPECT_EQ(get_interrupt_vector(0x0C), uart_interrupt_handler);

    uart_close(1);
    EXPECT_FALSE(line_masked(4));  // COM3 still uses line 4
    EXPECT_EQ(get_interrupt_vector(0x0C), uart_interrupt_handler);
    hardware_service();
    EXPECT_EQ(uart_received_count(3), 1u);

    uart_close(3);
    EXPECT_TRUE(line_masked(4));
    // Had the second open saved the vector again, it would have saved uart_interrupt_handler, and
    // the last close would put that back instead of the earlier handler.
    EXPECT_EQ(get_interrupt_vector(0x0C), test_previous_handler);
}

TEST_F(SerialUart, AnOpenPortStaysAsItIs) {
    script.input = "ab";
    ASSERT_TRUE(uart_open(1));
    hardware_service();
    ASSERT_EQ(uart_received_count(1), 1u);
    // The second open reports success but must not empty the buffers: the byte received before it
    // is still counted.
    EXPECT_TRUE(uart_open(1));
    EXPECT_EQ(uart_received_count(1), 1u);
}

TEST_F(SerialUart, ReceivedBytesComeThroughTheInterrupt) {
    script.input = "Hi!";
    ASSERT_TRUE(uart_open(1));
    // The rate is set before the first byte is taken because uart_set_rate empties the buffers. No
    // hardware_service call follows: the driver's own looks let the bytes in.
    uart_set_rate(1, 38400);
    std::string taken;
    while (uart_byte_waiting(1)) taken.push_back(static_cast<char>(uart_take(1)));
    EXPECT_EQ(taken, "Hi!");
    EXPECT_EQ(uart_status(1) & uart_receive_empty, uart_receive_empty);
    // An empty buffer gives 0, which a received zero byte would give too, so a caller has to ask
    // uart_byte_waiting first.
    EXPECT_EQ(uart_take(1), 0);
}

TEST_F(SerialUart, NoInterruptWhileInterruptsAreDisabledOrTheLineIsMasked) {
    script.input = "ab";
    ASSERT_TRUE(uart_open(1));

    disable_interrupts();
    hardware_service();
    hardware_service();
    // The first byte sits in the UART's receive register and the second cannot follow it until
    // that is read. The status speaks of the driver's ring buffer, which is still empty.
    EXPECT_EQ(uart_received_count(1), 0u);
    EXPECT_TRUE(uart_status(1) & uart_receive_empty);
    EXPECT_TRUE(line_input_held(1));  // the second byte waits in the line's input, not lost
    enable_interrupts();
    EXPECT_EQ(uart_received_count(1), 1u);

    // Bit 4 is the UART's line. The interrupt raised meanwhile stays pending, so masking delays
    // the byte without losing it.
    outb(pic1_mask_port, inb(pic1_mask_port) | 0x10);
    hardware_service();
    EXPECT_EQ(uart_received_count(1), 1u);
    outb(pic1_mask_port, inb(pic1_mask_port) & ~0x10);  // delivered at the unmasking write
    EXPECT_EQ(uart_received_count(1), 2u);
    EXPECT_EQ(uart_take(1), 'a');
    EXPECT_EQ(uart_take(1), 'b');
}

TEST_F(SerialUart, AFullReceiveBufferLosesTheByteAndSaysSo) {
    script.input = std::string(uart_buffer_size, 'x') + "yz";
    ASSERT_TRUE(uart_open(1));
    // One sample short of full sets neither flag, the next sets only the full flag, and the two
    // after it bring 'y' and 'z', which find no room: the count stays and the lost flag appears.
    sample(static_cast<int>(uart_buffer_size) - 1);
    EXPECT_EQ(uart_status(1) & (uart_receive_full | uart_received_lost), 0);
    sample(1);
    EXPECT_EQ(uart_received_count(1), uart_buffer_size);
    EXPECT_EQ(uart_status(1) & (uart_receive_full | uart_received_lost), uart_receive_full);
    sample(2);
    EXPECT_EQ(uart_received_count(1), uart_buffer_size);
    EXPECT_TRUE(uart_status(1) & uart_received_lost);

    EXPECT_EQ(uart_take(1), 'x');
    EXPECT_FALSE(uart_status(1) & uart_receive_full);
    EXPECT_TRUE(uart_status(1) & uart_received_lost);  // stays until the buffers are emptied
    uart_set_rate(1, 9600);
    EXPECT_EQ(uart_received_count(1), 0u);
    EXPECT_EQ(uart_status(1), uart_receive_empty | uart_transmit_empty);
}

TEST_F(SerialUart, SentBytesGoOutAndTheTransmitInterruptTurnsOff) {
    ASSERT_TRUE(uart_open(1));
    uart_set_rate(1, 19200);
    // The \xFF shows that a byte above 0x7F passes through the cast and the ring buffer unchanged.
    for (char c : std::string("Hello\xFF")) uart_send(1, static_cast<std::uint8_t>(c));
    uart_drain(1);
    line_flush(1);
    EXPECT_EQ(script.output, "Hello\xFF");
    EXPECT_EQ(inb(com1 + uart_interrupt_enable) & ier_transmit_empty, 0);
    EXPECT_TRUE(uart_status(1) & uart_transmit_empty);
}

TEST_F(SerialUart, TheTransmitBufferHoldsWhatTheHandlerCannotWrite) {
    ASSERT_TRUE(uart_open(1));
    outb(pic1_mask_port, inb(pic1_mask_port) | 0x10);  // the handler cannot run
    for (std::size_t n = 0; n < uart_buffer_size; ++n) uart_send(1, 'q');
    // Exactly uart_buffer_size bytes fit: the last slot is used and full does not yet mean
    // overflow. The next byte is dropped, not the oldest, so the output below holds every 'q' and
    // no 'r'.
    EXPECT_EQ(uart_status(1) & (uart_transmit_full | uart_transmit_overflow), uart_transmit_full);
    uart_send(1, 'r');
    EXPECT_TRUE(uart_status(1) & uart_transmit_overflow);
    outb(pic1_mask_port, inb(pic1_mask_port) & ~0x10);
    line_flush(1);
    EXPECT_EQ(script.output, std::string(uart_buffer_size, 'q'));
}

TEST_F(SerialUart, CarrierFollowsTheLine) {
    ASSERT_TRUE(uart_open(1));
    EXPECT_TRUE(uart_carrier(1));
    script.carrier = false;
    EXPECT_FALSE(uart_carrier(1));
}

TEST_F(SerialUart, PortsOutsideOneToFourDoNothing) {
    for (int port : {0, 5, -1, 255}) {
        SCOPED_TRACE(port);
        EXPECT_FALSE(uart_open(port));
        EXPECT_FALSE(uart_byte_waiting(port));
        EXPECT_EQ(uart_take(port), 0);
        EXPECT_FALSE(uart_carrier(port));
        // Not even the empty bits are set, unlike an open idle port, whose status has both.
        EXPECT_EQ(uart_status(port), 0);
        uart_send(port, 'x');
        uart_set_rate(port, 2400);
        uart_drain(port);
        uart_close(port);
    }
    PortAddress table[4] = {{0x3F8, 16}, {0x2F8, 3}, {0x3E8, 4}, {0x2E8, 3}};
    uart_set_port_table(table);
    EXPECT_FALSE(uart_open(1));  // no controller serves line 16
}

TEST_F(SerialUart, WithoutClearToSendTheSendTimesOut) {
    auto owned = std::make_unique<SignalLine>();
    SignalLine* signals = owned.get();
    signals->cts_on = false;
    line_attach(1, std::move(owned));
    ASSERT_TRUE(uart_open(1));
    long delays_before = delay_calls;
    DosTime start = get_time();
    EXPECT_EQ(uart_send(1, 'x'), SendResult::timed_out);  // the run is its caller's to end
    DosTime end = get_time();
    // The frozen clock starts at 12:00:00 and about thirty seconds pass, so minutes and seconds
    // are enough and the hour cannot roll over.
    int waited = (end.minute * 60 + end.second) - (start.minute * 60 + start.second);
    EXPECT_GE(waited, 29);
    EXPECT_LE(waited, 31);
    // It slept in steps rather than spinning.
    EXPECT_EQ(delay_calls - delays_before, line_send_bound_ms / serial_wait_step_ms);
    EXPECT_EQ(signals->output, "");
}

TEST_F(SerialUart, ALostCarrierDropsTheByteWhileWaitingToSend) {
    auto owned = std::make_unique<SignalLine>();
    SignalLine* signals = owned.get();
    line_attach(1, std::move(owned));
    ASSERT_TRUE(uart_open(1));
    signals->cts_on = false;
    signals->carrier_on = false;
    long delays_before = delay_calls;
    EXPECT_EQ(uart_send(1, 'x'), SendResult::carrier_gone);
    // The carrier is looked at before the first sleep, so a caller who has gone costs no delay at
    // all.
    EXPECT_EQ(delay_calls, delays_before);
    EXPECT_EQ(uart_status(1) & uart_transmit_empty, uart_transmit_empty);
    signals->cts_on = true;
    signals->carrier_on = true;
    // Sending works again once the signals return, and the output holds only 'y': the dropped 'x'
    // was not kept for later.
    EXPECT_EQ(uart_send(1, 'y'), SendResult::sent);
    line_flush(1);
    EXPECT_EQ(signals->output, "y");
}

TEST_F(SerialUart, ADrainThatCannotFinishGivesUpAfterTheBound) {
    ASSERT_TRUE(uart_open(1));
    outb(pic1_mask_port, inb(pic1_mask_port) | 0x10);
    uart_send(1, 'a');
    uart_send(1, 'b');
    DosTime start = get_time();
    uart_drain(1);  // returns, no halt
    DosTime end = get_time();
    EXPECT_GE((end.minute * 60 + end.second) - (start.minute * 60 + start.second), 29);
    // Giving up also empties the transmit buffer. Otherwise unmasking the line below would let the
    // handler send the two old bytes.
    EXPECT_TRUE(uart_status(1) & uart_transmit_empty);
    outb(pic1_mask_port, inb(pic1_mask_port) & ~0x10);
    line_flush(1);
    EXPECT_EQ(script.output, "");
}

TEST_F(SerialUart, ADrainStopsAtOnceWhenTheCallerIsGone) {
    ASSERT_TRUE(uart_open(1));
    outb(pic1_mask_port, inb(pic1_mask_port) | 0x10);
    uart_send(1, 'a');
    script.carrier = false;
    long delays_before = delay_calls;
    uart_drain(1);
    EXPECT_EQ(delay_calls, delays_before);
    EXPECT_TRUE(uart_status(1) & uart_transmit_empty);
}

TEST_F(SerialUart, AHandlerlessLineIsMaskedByTheDefaultHandler) {
    // The UART raises line 4 with nobody on the vector.
    outb(pic1_mask_port, inb(pic1_mask_port) & ~0x10);
    outb(com1 + uart_modem_control, 0x0B);
    // Bit 3 of the 0x0B written above lets the UART's interrupt through. The default handler has
    // to mask the line, or the still empty register could raise it again.
    outb(com1 + uart_interrupt_enable, ier_transmit_empty);  // raised at once: the register is empty
    EXPECT_TRUE(line_masked(4));
    outb(pic1_command_port, 0x0B);  // read the in-service register
    // Nothing is left in service, so the default handler has also ended the interrupt; a bit left
    // set would block this line and those of lower priority.
    EXPECT_EQ(inb(pic1_command_port), 0);
    // Makes reads of the command port give the request register again.
    outb(pic1_command_port, 0x0A);
}

}  // namespace
