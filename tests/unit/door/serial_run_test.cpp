// Runs of bytes through the internal UART driver, and the emulated bus's
// shortcuts under them: the address table of the UARTs, the interrupt lines
// gathered when looked at, and the line's fixed output buffer.
#include <gtest/gtest.h>

#include <string>

#include "door/drivers/uart_driver.h"
#include "platform/base/clock.h"
#include "platform/base/halt.h"
#include "platform/lines/line.h"
#include "platform/pc/hardware.h"
#include "platform/pc/pic8259.h"
#include "platform/pc/power_on.h"
#include "platform/pc/uart8250.h"
#include "tests/support/scripted_line.h"

namespace {

constexpr std::uint16_t com1 = 0x3F8;

class SerialRun : public ::testing::Test {
protected:
    void SetUp() override {
        halt_throws = true;
        line_detach_all();
        pc_power_on();
        uart_reset();
        freeze_clock(2024, 3, 5, 12, 0, 0);
        script = ScriptedLine{};
        script.hold_carrier = true;
        line_attach(1, make_scripted_backend(script));
    }
    void TearDown() override {
        for (int port = 1; port <= 4; ++port) uart_close(port);
        line_detach_all();
        pc_power_on();
        uart_reset();
        unfreeze_clock();
        halt_throws = false;
    }

    SendResult send(const std::string& bytes) {
        return uart_send_run(1, reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
    }

    ScriptedLine script;
};

std::string pattern(std::size_t size) {
    std::string bytes;
    for (std::size_t n = 0; n < size; ++n) bytes.push_back(static_cast<char>(n * 7 % 251));
    return bytes;
}

TEST_F(SerialRun, RunsOfAnyLengthGoOutWholeAndInOrder) {
    ASSERT_TRUE(uart_open(1));
    // Around the ring's size and across its end more than once.
    const std::size_t sizes[] = {1, 2, uart_buffer_size - 1, uart_buffer_size, uart_buffer_size + 1,
                                 5 * uart_buffer_size / 2};
    std::string expected;
    for (std::size_t size : sizes) {
        SCOPED_TRACE(size);
        std::string bytes = pattern(size);
        EXPECT_EQ(send(bytes), SendResult::sent);
        expected += bytes;
        // At the flush the handler wrote everything and turned its interrupt off.
        line_flush(1);
        EXPECT_EQ(uart_status(1), uart_receive_empty | uart_transmit_empty);
        EXPECT_EQ(inb(com1 + uart_interrupt_enable) & ier_transmit_empty, 0);
    }
    line_flush(1);
    EXPECT_EQ(script.output, expected);
}

// Runs wait in the transmit buffer with the transmit interrupt off; a flush
// of the line and a drain hand them over at once, without waiting.
TEST_F(SerialRun, QueuedRunsReachTheLineAtEveryFlushAndDrain) {
    ASSERT_TRUE(uart_open(1));
    long delays_before = delay_calls;
    EXPECT_EQ(send("first "), SendResult::sent);
    EXPECT_EQ(send("second"), SendResult::sent);
    EXPECT_EQ(inb(com1 + uart_interrupt_enable) & ier_transmit_empty, 0);
    EXPECT_EQ(uart_status(1) & uart_transmit_empty, 0);
    line_flush(1);
    EXPECT_EQ(script.output, "first second");
    EXPECT_EQ(script.transmit_calls, 1);
    EXPECT_EQ(send("third"), SendResult::sent);
    uart_drain(1);
    EXPECT_EQ(line_pending(1), 5u);
    line_flush(1);
    EXPECT_EQ(script.output, "first secondthird");
    EXPECT_EQ(uart_status(1) & uart_transmit_empty, uart_transmit_empty);
    EXPECT_EQ(delay_calls, delays_before);
}

TEST_F(SerialRun, ARunTheHandlerCannotWriteFillsTheRingAndLosesTheRest) {
    ASSERT_TRUE(uart_open(1));
    outb(pic1_mask_port, inb(pic1_mask_port) | 0x10);  // the handler cannot run
    std::string bytes = pattern(uart_buffer_size + 3);
    EXPECT_EQ(send(bytes), SendResult::sent);
    EXPECT_EQ(uart_status(1) & (uart_transmit_full | uart_transmit_overflow),
              uart_transmit_full | uart_transmit_overflow);
    outb(pic1_mask_port, inb(pic1_mask_port) & ~0x10);
    line_flush(1);
    EXPECT_EQ(script.output, bytes.substr(0, uart_buffer_size));
}

TEST_F(SerialRun, WithoutCarrierEveryByteIsDroppedAtOnce) {
    ASSERT_TRUE(uart_open(1));
    script.carrier = false;
    long delays_before = delay_calls;
    EXPECT_EQ(send("abc"), SendResult::carrier_gone);
    EXPECT_EQ(delay_calls, delays_before);
    line_flush(1);
    EXPECT_EQ(script.output, "");
    script.carrier = true;
    EXPECT_EQ(send("de"), SendResult::sent);
    line_flush(1);
    EXPECT_EQ(script.output, "de");
}

TEST_F(SerialRun, ATextIsSentOnlyWhenTheCarrierIsThere) {
    ASSERT_TRUE(uart_open(1));
    const std::uint8_t text[] = {'o', 'k'};
    SendResult result = SendResult::timed_out;
    script.carrier = false;
    EXPECT_FALSE(uart_send_text(1, text, sizeof text, result));
    script.carrier = true;
    EXPECT_TRUE(uart_send_text(1, text, sizeof text, result));
    EXPECT_EQ(result, SendResult::sent);
    EXPECT_FALSE(uart_send_text(5, text, sizeof text, result));
    line_flush(1);
    EXPECT_EQ(script.output, "ok");
}

// The UARTs' interrupt lines follow changes made with interrupts off as soon
// as the bus looks at them.
TEST_F(SerialRun, TheInterruptLinesFollowChangesMadeWithInterruptsOff) {
    disable_interrupts();
    outb(com1 + uart_modem_control, mcr_out2);
    EXPECT_EQ(uart8250_line_levels() & 0x10, 0);
    outb(com1 + uart_interrupt_enable, ier_transmit_empty);  // the register is empty: raised
    EXPECT_EQ(uart8250_line_levels() & 0x10, 0x10);
    EXPECT_EQ(inb(com1 + uart_interrupt_id), iir_transmit_empty);  // reading it clears it
    EXPECT_EQ(uart8250_line_levels() & 0x10, 0);
    outb(com1 + uart_data, 'z');  // empty again at once: raised again
    EXPECT_EQ(uart8250_line_levels() & 0x10, 0x10);
    outb(com1 + uart_modem_control, 0);  // OUT2 gates the line
    EXPECT_EQ(uart8250_line_levels() & 0x10, 0);
    enable_interrupts();
}

TEST_F(SerialRun, AUartAnswersWhereverItIsWired) {
    struct Case {
        std::uint16_t base;
    };
    const Case cases[] = {{0x280}, {0x1F1}, {0x3F8}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.base);
        pc_power_on();
        uart8250_wire(1, c.base, 4);
        outb(c.base + uart_scratch, 0x5A);
        EXPECT_EQ(inb(c.base + uart_scratch), 0x5A);
        if (c.base != com1) {
            EXPECT_EQ(inb(com1 + uart_scratch), 0xFF);  // nothing answers where it was
        }
        EXPECT_EQ(inb(c.base + 8), 0xFF);  // eight registers, no more
        // The other ports stay where they were.
        outb(0x2E8 + uart_scratch, 0x33);
        EXPECT_EQ(inb(0x2E8 + uart_scratch), 0x33);
    }
}

TEST_F(SerialRun, AFullLineBufferIsTransmittedAtOnce) {
    for (std::size_t n = 0; n < line_buffer_size + 10; ++n) line_put(1, static_cast<std::uint8_t>(n));
    EXPECT_EQ(script.transmit_calls, 1);
    EXPECT_EQ(script.output.size(), line_buffer_size);
    EXPECT_EQ(line_pending(1), 10u);
    line_flush(1);
    EXPECT_EQ(script.transmit_calls, 2);
    EXPECT_EQ(script.output.size(), line_buffer_size + 10);
    EXPECT_EQ(static_cast<std::uint8_t>(script.output.back()), static_cast<std::uint8_t>(line_buffer_size + 9));
}

}  // namespace
