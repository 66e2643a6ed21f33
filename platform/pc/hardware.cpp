// The emulated PC's bus: decoding port I/O, the interrupt flag and vector
// table, and delivering interrupts at the defined points.
#include "platform/pc/hardware.h"

#include <array>

#include "platform/pc/pic8259.h"
#include "platform/pc/uart8250.h"

namespace {

std::array<InterruptHandler, 256> vectors{};
bool interrupt_flag = true;

// A handler that never clears its device's condition must not hold the
// program: one delivery point hands out at most this many interrupts.
constexpr int deliveries_per_point = 256;

void deliver_pending() {
    for (int n = 0; n < deliveries_per_point && interrupt_flag; ++n) {
        int vector = pic_acknowledge(uart8250_line_levels());
        if (vector < 0) return;
        InterruptHandler handler = vectors[static_cast<std::size_t>(vector)];
        interrupt_flag = false;
        if (handler != nullptr)
            handler();
        else
            unexpected_interrupt();
        interrupt_flag = true;  // the return from interrupt restores the flag
    }
}

}  // namespace

// What the controllers do not claim goes to the UARTs, which read FFh where
// none answers.
std::uint8_t inb(std::uint16_t port) {
    std::uint8_t value = pic_claims(port) ? pic_read(port) : uart8250_read(port);
    deliver_pending();
    return value;
}

void outb(std::uint16_t port, std::uint8_t value) {
    if (pic_claims(port))
        pic_write(port, value);
    else
        uart8250_write(port, value);
    deliver_pending();
}

void disable_interrupts() { interrupt_flag = false; }

void enable_interrupts() {
    interrupt_flag = true;
    deliver_pending();
}

bool interrupts_enabled() { return interrupt_flag; }

InterruptHandler get_interrupt_vector(std::uint8_t vector) { return vectors[vector]; }

void set_interrupt_vector(std::uint8_t vector, InterruptHandler handler) { vectors[vector] = handler; }

void unexpected_interrupt() {
    int line = pic_line_in_service();
    if (line < 0) return;
    if (line >= 8) {
        pic_write(pic2_mask_port, static_cast<std::uint8_t>(pic_read(pic2_mask_port) | (1u << (line - 8))));
        pic_write(pic2_command_port, pic_end_of_interrupt);
    } else {
        pic_write(pic1_mask_port, static_cast<std::uint8_t>(pic_read(pic1_mask_port) | (1u << line)));
    }
    pic_write(pic1_command_port, pic_end_of_interrupt);
}

void hardware_service() {
    uart8250_sample_lines(deliver_pending);
    deliver_pending();
}

void bus_power_on() {
    vectors.fill(nullptr);
    for (int line = 0; line < 16; ++line) vectors[pic_vector_of_line(line)] = unexpected_interrupt;
    interrupt_flag = true;
}
