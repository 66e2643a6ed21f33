// The 8250 UARTs of the emulated PC, one per comm port, with the port's line
// behind each.
//
// Registers from the base address: 0 receive buffer / transmit holding (the
// divisor's low byte with the divisor-latch bit set), 1 interrupt enable (the
// divisor's high byte), 2 interrupt identification (a write goes to a 16550's
// FIFO control and is ignored: the FIFOs stay off), 3 line control, 4 modem
// control, 5 line status, 6 modem status, 7 scratch.
//
// The line side is the comm port's backend (platform/line.h).  A byte
// written to the transmit holding register goes to line_put and the register
// is empty again at once; only while the line has failed does the byte stay
// in it.  Received bytes come from line_receive, one each time
// hardware_service() samples the lines and only into an empty receive
// buffer register, so a caller's bytes wait in the line rather than being
// lost at the UART; the receive ring of the driver is where bytes are lost
// when the program leaves them unread.  The modem status follows
// line_carrier (DCD, DSR) and line_clear_to_send (CTS) at every read of the
// register and at every sample, which raise the modem-status interrupt on a
// change.
// The interrupt line is driven when an enabled condition is pending and OUT2
// is on, as on the PC.  A new divisor sets the line's rate (115200 /
// divisor).
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/lines/line.h"

constexpr int uart8250_count = 4;

// Register offsets and bits the drivers use.
constexpr std::uint16_t uart_data = 0;
constexpr std::uint16_t uart_interrupt_enable = 1;
constexpr std::uint16_t uart_interrupt_id = 2;
constexpr std::uint16_t uart_line_control = 3;
constexpr std::uint16_t uart_modem_control = 4;
constexpr std::uint16_t uart_line_status = 5;
constexpr std::uint16_t uart_modem_status = 6;
constexpr std::uint16_t uart_scratch = 7;

constexpr std::uint8_t ier_received = 0x01;
constexpr std::uint8_t ier_transmit_empty = 0x02;
constexpr std::uint8_t ier_line_status = 0x04;
constexpr std::uint8_t ier_modem_status = 0x08;

constexpr std::uint8_t iir_none = 0x01;
constexpr std::uint8_t iir_modem_status = 0x00;
constexpr std::uint8_t iir_transmit_empty = 0x02;
constexpr std::uint8_t iir_received = 0x04;
constexpr std::uint8_t iir_line_status = 0x06;

constexpr std::uint8_t lcr_divisor_latch = 0x80;

constexpr std::uint8_t mcr_dtr = 0x01;
constexpr std::uint8_t mcr_rts = 0x02;
constexpr std::uint8_t mcr_out2 = 0x08;

constexpr std::uint8_t lsr_data_ready = 0x01;
constexpr std::uint8_t lsr_overrun = 0x02;
constexpr std::uint8_t lsr_transmit_empty = 0x20;
constexpr std::uint8_t lsr_idle = 0x40;

constexpr std::uint8_t msr_cts = 0x10;
constexpr std::uint8_t msr_dsr = 0x20;
constexpr std::uint8_t msr_dcd = 0x80;

// All four at power-on, wired to the standard addresses and lines.
void uart8250_power_on();

// Where COM n's UART answers and which interrupt line it drives (the machine
// is built to the sysop's port table).
void uart8250_wire(int comm_port, std::uint16_t base, std::uint8_t line);

// One UART's state.  It is in the open so that the bus reaches the two
// registers every sent byte passes through, interrupt identification and
// transmit holding, inline (below); the other registers go through
// uart8250.cpp.
struct Uart8250 {
    int comm_port = 0;  // 1-4
    LineOutput* output = nullptr;  // the port's output buffer
    std::uint16_t base = 0;
    std::uint8_t line = 0;
    std::uint8_t receive_buffer = 0;
    bool data_ready = false;
    std::uint8_t transmit_holding = 0;
    bool holding_full = false;  // only while the line has failed
    bool transmit_interrupt = false;
    std::uint8_t interrupt_enable = 0;
    std::uint8_t line_control = 0;
    std::uint8_t modem_control = 0;
    std::uint8_t modem_lines = 0;   // CTS, DSR, DCD as last sampled
    std::uint8_t modem_deltas = 0;  // the low four bits of the modem status
    bool modem_sampled = false;
    std::uint8_t scratch = 0;
    std::uint16_t divisor = 0;
    // The pending conditions the interrupt enable register lets through, at
    // its bits: kept by uart8250_note_change after every change of either.
    std::uint8_t enabled_pending = 0;
};

extern Uart8250 uart8250_units[uart8250_count];
// Which UART answers at each address, its index in uart8250_units plus
// one, 0 for none.  A byte each: the usual bases all lie in the table's
// first page, the only one a run touches.
alignas(4096) extern std::uint8_t uart8250_number_at_address[0x10000];
extern bool bus_lines_stale;  // hardware.h: a UART's interrupt line may have moved

std::uint8_t uart8250_read_register(Uart8250& u, std::uint16_t offset);
void uart8250_write_register(Uart8250& u, std::uint16_t offset, std::uint8_t value);

inline Uart8250* uart8250_at(std::uint16_t address) {
    std::uint8_t number = uart8250_number_at_address[address];
    return number == 0 ? nullptr : &uart8250_units[number - 1];
}

// The conditions the UART has pending, each at the bit of the interrupt
// enable register that lets it interrupt.
inline std::uint8_t uart8250_pending_conditions(const Uart8250& u) {
    return static_cast<std::uint8_t>((u.data_ready ? ier_received : 0) |
                                     (u.transmit_interrupt && !u.holding_full ? ier_transmit_empty : 0) |
                                     (u.modem_deltas != 0 ? ier_modem_status : 0));
}

// After every change of the UART that may move what it has pending or its
// interrupt line: the lines are gathered again when the bus next looks at
// them, so that the accesses of a handler with interrupts off cost no more
// than the change.
inline void uart8250_note_change(Uart8250& u) {
    u.enabled_pending = static_cast<std::uint8_t>(uart8250_pending_conditions(u) & u.interrupt_enable);
    bus_lines_stale = true;
}

// The pending condition of highest priority, as the identification register
// reports it; reading it clears a transmit-empty interrupt.
inline std::uint8_t uart8250_read_interrupt_id(Uart8250& u) {
    std::uint8_t enabled = u.enabled_pending;
    if (enabled & ier_received) return iir_received;
    if (enabled & ier_transmit_empty) {
        u.transmit_interrupt = false;
        u.enabled_pending = static_cast<std::uint8_t>(enabled & ~ier_transmit_empty);
        bus_lines_stale = true;
        return iir_transmit_empty;
    }
    if (enabled & ier_modem_status) return iir_modem_status;
    return iir_none;
}

// Data ready, and the holding register (and with it the transmitter) empty.
inline std::uint8_t uart8250_line_status(const Uart8250& u) {
    return static_cast<std::uint8_t>((u.data_ready ? lsr_data_ready : 0) | (u.holding_full ? 0 : lsr_transmit_empty | lsr_idle));
}

// A byte for the transmit holding register (the divisor latch closed): it
// goes out on the line unless the line has failed, and the register is
// empty again as soon as the line has it.  Only the transmit condition
// moves.  The byte is stored last, so that nothing read before it has to
// be read again.
inline void uart8250_write_transmit_holding(Uart8250& u, std::uint8_t value) {
    LineOutput& out = *u.output;
    bus_lines_stale = true;
    if (out.failed) {
        u.transmit_holding = value;
        u.holding_full = true;
        u.transmit_interrupt = false;
        u.enabled_pending = static_cast<std::uint8_t>(u.enabled_pending & ~ier_transmit_empty);
        return;
    }
    u.holding_full = false;
    u.transmit_interrupt = true;
    u.enabled_pending = static_cast<std::uint8_t>(u.enabled_pending | (u.interrupt_enable & ier_transmit_empty));
    if (!out.attached) return;
    std::size_t count = out.count;
    out.count = count + 1;
    out.bytes[count] = value;
    if (count + 1 == line_buffer_size) line_flush(u.comm_port);
}

// A read of the UART that answers at the address.
inline std::uint8_t uart8250_read(Uart8250* u, std::uint16_t address) {
    std::uint16_t offset = static_cast<std::uint16_t>(address - u->base);
    if (offset == uart_interrupt_id) return uart8250_read_interrupt_id(*u);
    if (offset == uart_line_status) return uart8250_line_status(*u);
    // The modem status read at every text: with no change pending nor come,
    // it reads the lines as last sampled.
    if (offset == uart_modem_status && u->modem_deltas == 0 && u->modem_sampled) {
        std::uint8_t signals = line_output_signals(*u->output, u->comm_port);
        std::uint8_t lines = static_cast<std::uint8_t>(((signals & line_signal_carrier) ? msr_dcd | msr_dsr : 0) |
                                                       ((signals & line_signal_clear_to_send) ? msr_cts : 0));
        if (lines == u->modem_lines) return lines;
    }
    return uart8250_read_register(*u, offset);
}

inline void uart8250_write(Uart8250* u, std::uint16_t address, std::uint8_t value) {
    std::uint16_t offset = static_cast<std::uint16_t>(address - u->base);
    if (offset == uart_data && !(u->line_control & lcr_divisor_latch))
        uart8250_write_transmit_holding(*u, value);
    else
        uart8250_write_register(*u, offset, value);
}

// Bit n set while some UART holds interrupt line n high.  The UARTs only note
// that a line may have moved (bus_lines_stale); the lines are gathered here,
// when they are looked at.
std::uint16_t uart8250_line_levels();

// Samples every UART with DTR on: modem status, a held transmit byte, and
// one received byte, calling deliver so the handler can take it.
void uart8250_sample_lines(void (*deliver)());
