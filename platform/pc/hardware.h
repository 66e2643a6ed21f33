// The emulated PC's bus behind the serial drivers: port I/O into the
// devices, the processor's interrupt flag and the interrupt vector table.
//
// There is one thread.  An interrupt reaches its handler only at defined
// points: whenever the program touches this layer (inb, outb,
// enable_interrupts) and in hardware_service(), which the waits call.  It is
// delivered when a device raises its line, the line is unmasked at the
// controller(s), no line of higher priority is in service and interrupts are
// enabled.  The handler runs with interrupts disabled, as after the
// processor's acknowledge, and they are enabled again when it returns.
//
// The serial lines' bytes come in at hardware_service(): each UART whose
// modem control register has DTR on takes the next byte its line has
// received, raising its interrupt.
#pragma once

#include <cstdint>

#include "platform/pc/pic8259.h"
#include "platform/pc/uart8250.h"

using InterruptHandler = void (*)();

// The bus's state behind its fast path: every port access and every
// delivery point looks at it, so it is read inline here and kept by the
// devices as they change.
extern bool bus_interrupt_flag;
extern std::uint16_t bus_raised_lines;    // bit n while a device holds line n high, as last gathered
extern bool bus_lines_stale;              // a device changed: bus_raised_lines is to be gathered again
extern std::uint16_t bus_unmasked_lines;  // bit n while the controllers let line n through

// The devices behind the ports: the UARTs (never mapped onto the
// controllers' ports), the controllers, and FFh where nothing answers.
inline std::uint8_t bus_read(std::uint16_t port) {
    if (Uart8250* u = uart8250_at(port)) return uart8250_read(u, port);
    return pic_claims(port) ? pic_read(port) : 0xFF;
}

inline void bus_write(std::uint16_t port, std::uint8_t value) {
    if (Uart8250* u = uart8250_at(port))
        uart8250_write(u, port, value);
    else if (pic_claims(port))
        pic_write(port, value);
}

void bus_deliver_pending();

// A delivery point: with interrupts off, or no device changed and nothing
// raised and unmasked, it costs a test.
inline void bus_delivery_point() {
    if (bus_interrupt_flag && (bus_lines_stale || (bus_raised_lines & bus_unmasked_lines) != 0))
        bus_deliver_pending();
}

[[gnu::always_inline]] inline std::uint8_t inb(std::uint16_t port) {
    std::uint8_t value = bus_read(port);
    bus_delivery_point();
    return value;
}

[[gnu::always_inline]] inline void outb(std::uint16_t port, std::uint8_t value) {
    bus_write(port, value);
    bus_delivery_point();
}

inline void disable_interrupts() { bus_interrupt_flag = false; }  // cli

inline void enable_interrupts() {  // sti; what is pending is delivered at once
    bus_interrupt_flag = true;
    bus_delivery_point();
}

inline bool interrupts_enabled() { return bus_interrupt_flag; }

InterruptHandler get_interrupt_vector(std::uint8_t vector);
void set_interrupt_vector(std::uint8_t vector, InterruptHandler handler);

// The default handler of the hardware lines at power-on: like the BIOS's, it
// masks a line that nobody serves and ends its interrupt.
void unexpected_interrupt();

// The lines are sampled (modem status, received bytes) and pending
// interrupts delivered.  Called by the waits, and by a driver that finds its
// receive buffer empty.
void hardware_service();

// Power-on of the bus: every hardware line's vector on the default handler,
// the others empty, interrupts enabled (pc_power_on powers the devices).
void bus_power_on();
