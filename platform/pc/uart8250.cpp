// The 8250 UARTs: registers, interrupt conditions and the line behind each.
#include "platform/pc/uart8250.h"

#include <algorithm>
#include <iterator>

#include "platform/lines/line.h"
#include "platform/pc/hardware.h"
#include "platform/pc/com_ports.h"

Uart8250 uart8250_units[uart8250_count] = {
    {1, &line_outputs[0]}, {2, &line_outputs[1]}, {3, &line_outputs[2]}, {4, &line_outputs[3]}};
alignas(4096) std::uint8_t uart8250_number_at_address[0x10000] = {};

namespace {

using Uart = Uart8250;

static_assert(standard_port_table.size() == uart8250_count);

// Where each UART was last mapped: only these entries are cleared again.
std::uint16_t mapped_bases[uart8250_count] = {};

void map_addresses() {
    for (std::uint16_t base : mapped_bases)
        for (unsigned offset = 0; offset < 8 && base + offset < 0x10000; ++offset) uart8250_number_at_address[base + offset] = 0;
    // The first UART at an address answers there; the interrupt
    // controllers keep their own ports.
    for (int n = uart8250_count - 1; n >= 0; --n) {
        std::uint16_t base = uart8250_units[n].base;
        mapped_bases[n] = base;
        for (unsigned offset = 0; offset < 8 && base + offset < 0x10000; ++offset)
            if (!pic_claims(static_cast<std::uint16_t>(base + offset))) uart8250_number_at_address[base + offset] = static_cast<std::uint8_t>(n + 1);
    }
}

int comm_port_of(const Uart& u) { return u.comm_port; }

bool divisor_latch(const Uart& u) { return (u.line_control & lcr_divisor_latch) != 0; }

// The line's status bits as the modem status register shows them.
std::uint8_t live_modem_lines(const Uart& u) {
    std::uint8_t signals = line_output_signals(*u.output, u.comm_port);
    std::uint8_t lines = 0;
    if (signals & line_signal_carrier) lines |= msr_dcd | msr_dsr;
    if (signals & line_signal_clear_to_send) lines |= msr_cts;
    return lines;
}

// True when the deltas moved.
bool take_modem_lines(Uart& u, std::uint8_t lines) {
    std::uint8_t changed = static_cast<std::uint8_t>(lines ^ u.modem_lines);
    std::uint8_t deltas_before = u.modem_deltas;
    if (u.modem_sampled) {
        if (changed & msr_cts) u.modem_deltas |= 0x01;
        if (changed & msr_dsr) u.modem_deltas |= 0x02;
        if (changed & msr_dcd) u.modem_deltas |= 0x08;
    }
    u.modem_lines = lines;
    u.modem_sampled = true;
    return u.modem_deltas != deltas_before;
}

bool sample_modem(Uart& u) { return take_modem_lines(u, live_modem_lines(u)); }

// The holding register's byte goes out on the line unless the line has
// failed; it is empty again as soon as the line has it.  True when it went.
bool try_transmit(Uart& u) {
    if (!u.holding_full) return false;
    if (!line_output_put(*u.output, comm_port_of(u), u.transmit_holding)) return false;
    u.holding_full = false;
    u.transmit_interrupt = true;
    return true;
}

bool drives_line(const Uart& u) {
    return (u.modem_control & mcr_out2) && u.line < 16 && u.enabled_pending != 0;
}

void update_line(Uart& u) { uart8250_note_change(u); }

void write_interrupt_enable(Uart& u, std::uint8_t value) {
    std::uint8_t before = u.interrupt_enable;
    u.interrupt_enable = static_cast<std::uint8_t>(value & 0x0F);
    // Turning the transmit interrupt on with the register empty raises it.
    if (!(before & ier_transmit_empty) && (u.interrupt_enable & ier_transmit_empty) && !u.holding_full)
        u.transmit_interrupt = true;
}

void write_line_control(Uart& u, std::uint8_t value) {
    bool latch_closed = divisor_latch(u) && !(value & lcr_divisor_latch);
    u.line_control = value;
    if (latch_closed && u.divisor != 0)
        if (LineBackend* backend = line_backend(comm_port_of(u))) backend->set_rate(115200L / u.divisor);
}

// The registers whose access changes what the UART has pending follow it
// with its interrupt line; the others are plain reads and writes.
}  // namespace

std::uint8_t uart8250_read_register(Uart8250& u, std::uint16_t offset) {
    switch (offset) {
    case uart_data:
        if (divisor_latch(u)) return static_cast<std::uint8_t>(u.divisor & 0xFF);
        u.data_ready = false;
        update_line(u);
        return u.receive_buffer;
    case uart_interrupt_enable:
        if (divisor_latch(u)) return static_cast<std::uint8_t>(u.divisor >> 8);
        return u.interrupt_enable;
    case uart_interrupt_id: return uart8250_read_interrupt_id(u);
    case uart_line_control: return u.line_control;
    case uart_modem_control: return u.modem_control;
    case uart_line_status: return uart8250_line_status(u);
    case uart_modem_status: {
        // Only deltas that were pending before the read can have held the
        // line: those the sample brings are cleared by this same read.
        bool deltas_pending = u.modem_deltas != 0;
        sample_modem(u);
        std::uint8_t status = static_cast<std::uint8_t>(u.modem_lines | u.modem_deltas);
        u.modem_deltas = 0;
        if (deltas_pending) update_line(u);
        return status;
    }
    default: return u.scratch;
    }
}

void uart8250_write_register(Uart8250& u, std::uint16_t offset, std::uint8_t value) {
    switch (offset) {
    case uart_data:
        if (divisor_latch(u)) {
            u.divisor = static_cast<std::uint16_t>((u.divisor & 0xFF00) | value);
            return;
        }
        uart8250_write_transmit_holding(u, value);
        return;
    case uart_interrupt_enable:
        if (divisor_latch(u)) {
            u.divisor = static_cast<std::uint16_t>((u.divisor & 0x00FF) | (value << 8));
            return;
        }
        write_interrupt_enable(u, value);
        update_line(u);
        return;
    case uart_interrupt_id: return;  // FIFO control: the FIFOs stay off
    case uart_line_control: write_line_control(u, value); return;
    case uart_modem_control:
        u.modem_control = static_cast<std::uint8_t>(value & 0x1F);
        update_line(u);  // OUT2 gates the line
        return;
    case uart_line_status:
    case uart_modem_status: return;
    default: u.scratch = value; return;
    }
}


void uart8250_power_on() {
    for (int n = 0; n < uart8250_count; ++n) {
        uart8250_units[n] = Uart{};
        uart8250_units[n].comm_port = n + 1;
        uart8250_units[n].output = &line_outputs[static_cast<std::size_t>(n)];
        uart8250_units[n].base = standard_port_table[n].base;
        uart8250_units[n].line = standard_port_table[n].irq;
    }
    bus_lines_stale = true;
    map_addresses();
}

void uart8250_wire(int comm_port, std::uint16_t base, std::uint8_t line) {
    if (comm_port < 1 || comm_port > uart8250_count) return;
    Uart& u = uart8250_units[comm_port - 1];
    u.base = base;
    u.line = line;
    update_line(u);
    map_addresses();
}

std::uint16_t uart8250_line_levels() {
    if (bus_lines_stale) {
        std::uint16_t levels = 0;
        for (const Uart& u : uart8250_units)
            if (drives_line(u)) levels = static_cast<std::uint16_t>(levels | (1u << u.line));
        bus_raised_lines = levels;
        bus_lines_stale = false;
    }
    return bus_raised_lines;
}

void uart8250_sample_lines(void (*deliver)()) {
    for (Uart& u : uart8250_units) {
        if (!(u.modem_control & mcr_dtr)) continue;
        int port = comm_port_of(u);
        if (!u.output->attached) continue;
        // A sample that changed nothing leaves the interrupt lines as they
        // are: a file display samples before every byte it sends.
        bool modem_moved = sample_modem(u);
        bool sent_held = try_transmit(u);
        if (modem_moved || sent_held) update_line(u);
        deliver();
        // One byte a sample, and only into an empty register.
        std::uint8_t byte = 0;
        if (!u.data_ready && line_receive(port, &byte, 1) == 1) {
            u.receive_buffer = byte;
            u.data_ready = true;
            update_line(u);
            deliver();
        }
    }
}
