// The emulated PC's bus: decoding port I/O, the interrupt flag and vector
// table, and delivering interrupts at the defined points.
#include "platform/pc/hardware.h"

#include <array>

#include "platform/pc/pic8259.h"
#include "platform/pc/uart8250.h"

bool bus_interrupt_flag = true;
std::uint16_t bus_raised_lines = 0;
bool bus_lines_stale = false;
std::uint16_t bus_unmasked_lines = 0;

namespace {

std::array<InterruptHandler, 256> vectors{};

// A handler that never clears its device's condition must not hold the
// program: one delivery point hands out at most this many interrupts.
constexpr int deliveries_per_point = 256;

}  // namespace

void bus_deliver_pending() {
    for (int n = 0; n < deliveries_per_point && bus_interrupt_flag; ++n) {
        std::uint16_t raised = uart8250_line_levels();
        if ((raised & bus_unmasked_lines) == 0) return;
        int vector = pic_acknowledge(raised);
        if (vector < 0) return;
        InterruptHandler handler = vectors[static_cast<std::size_t>(vector)];
        bus_interrupt_flag = false;
        if (handler != nullptr)
            handler();
        else
            unexpected_interrupt();
        bus_interrupt_flag = true;  // the return from interrupt restores the flag
    }
}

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
    uart8250_sample_lines(bus_delivery_point);
    bus_delivery_point();
}

void bus_power_on() {
    vectors.fill(nullptr);
    for (int line = 0; line < 16; ++line) vectors[pic_vector_of_line(line)] = unexpected_interrupt;
    bus_interrupt_flag = true;
}
