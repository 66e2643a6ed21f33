// The internal UART driver: ring buffers, open and close, the rate, and the
// interrupt handler.
#include "drivers/uart_driver.h"

#include <algorithm>
#include <memory>

#include "serial_wait.h"
#include "platform/lines/line.h"
#include "platform/pc/hardware.h"
#include "platform/pc/pic8259.h"
#include "platform/pc/uart8250.h"

namespace {

struct Ring {
    std::unique_ptr<std::uint8_t[]> bytes;
    std::size_t head = 0;  // where the next byte goes
    std::size_t tail = 0;  // where the next byte comes from
    std::size_t count = 0;

    bool full() const { return count == uart_buffer_size; }
    void put(std::uint8_t byte) {
        bytes[head] = byte;
        head = (head + 1) % uart_buffer_size;
        ++count;
    }
    std::uint8_t get() {
        std::uint8_t byte = bytes[tail];
        tail = (tail + 1) % uart_buffer_size;
        --count;
        return byte;
    }
    void clear() { head = tail = count = 0; }
};

struct Port {
    bool open = false;
    Ring receive;
    Ring transmit;
    std::uint8_t status = uart_receive_empty | uart_transmit_empty;
    std::uint8_t saved_interrupt_enable = 0;
};

PortTable port_table = standard_port_table;
Port ports[4];

// The vector each interrupt line had before the driver took it.
struct SavedVector {
    bool saved = false;
    InterruptHandler handler = nullptr;
};
SavedVector saved_vectors[16];

Port* port_at(int port) { return port >= 1 && port <= 4 ? &ports[port - 1] : nullptr; }
Port* open_port_at(int port) {
    Port* p = port_at(port);
    return p != nullptr && p->open ? p : nullptr;
}
std::uint16_t base_of(int port) { return port_table[port - 1].base; }
int line_of(int port) { return port_table[port - 1].irq; }

void set_status(Port& p, std::uint8_t bit, bool on) {
    p.status = static_cast<std::uint8_t>(on ? p.status | bit : p.status & ~bit);
}

void update_status(Port& p) {
    constexpr std::uint8_t buffer_bits = uart_receive_empty | uart_receive_full | uart_transmit_empty | uart_transmit_full;
    std::uint8_t bits = static_cast<std::uint8_t>((p.receive.count == 0 ? uart_receive_empty : 0) |
                                                  (p.receive.full() ? uart_receive_full : 0) |
                                                  (p.transmit.count == 0 ? uart_transmit_empty : 0) |
                                                  (p.transmit.full() ? uart_transmit_full : 0));
    p.status = static_cast<std::uint8_t>((p.status & ~buffer_bits) | bits);
}

// The open ports in order, for the handler's rounds.
int open_ports[4];
int open_count = 0;

void note_open_ports() {
    open_count = 0;
    for (int port = 1; port <= 4; ++port)
        if (ports[port - 1].open) open_ports[open_count++] = port;
}

bool line_used_by_another(int port) {
    for (int other = 1; other <= 4; ++other)
        if (other != port && ports[other - 1].open && line_of(other) == line_of(port)) return true;
    return false;
}

void clear_pending_conditions(std::uint16_t base) {
    inb(base + uart_modem_status);
    inb(base + uart_line_status);
    inb(base + uart_data);
    inb(base + uart_interrupt_id);
}

void transmit_interrupt(std::uint16_t base, bool on) {
    std::uint8_t enable = inb(base + uart_interrupt_enable);
    enable = static_cast<std::uint8_t>(on ? enable | ier_transmit_empty : enable & ~ier_transmit_empty);
    outb(base + uart_interrupt_enable, enable);
}

// One pending condition of one port, as the identification register names it.
void serve(Port& p, std::uint16_t base, std::uint8_t id) {
    switch (id & 0x06) {
    case iir_received: {
        std::uint8_t byte = inb(base + uart_data);
        if (p.receive.full())
            set_status(p, uart_received_lost, true);
        else
            p.receive.put(byte);
        break;
    }
    case iir_transmit_empty:
        if (p.transmit.count > 0)
            outb(base + uart_data, p.transmit.get());
        else
            transmit_interrupt(base, false);
        break;
    case iir_modem_status:
        inb(base + uart_modem_status);
        if (p.transmit.count > 0) transmit_interrupt(base, true);
        break;
    case iir_line_status:
        inb(base + uart_line_status);
        if (p.transmit.count > 0) transmit_interrupt(base, true);
        break;
    }
}

}  // namespace

// The status bytes follow the buffers once the handler is done: nobody can
// look at them while it runs.
void uart_interrupt_handler() {
    // Until no open port has an interrupt pending (bounded: a device that
    // never clears must not hold the program).  With one port open, as in
    // every visit, its rounds are one look at it each.
    if (open_count == 1) {
        int port = open_ports[0];
        Port& p = ports[port - 1];
        std::uint16_t base = base_of(port);
        for (int round = 0; round < 4096; ++round) {
            std::uint8_t id = inb(base + uart_interrupt_id);
            if (id & iir_none) break;
            if ((id & 0x06) == iir_transmit_empty && p.transmit.count > 0)
                outb(base + uart_data, p.transmit.get());  // the usual case, written out here
            else
                serve(p, base, id);
        }
    }
    for (int round = 0; round < 4096 && open_count > 1; ++round) {
        bool served = false;
        for (int n = 0; n < open_count; ++n) {
            int port = open_ports[n];
            std::uint16_t base = base_of(port);
            std::uint8_t id = inb(base + uart_interrupt_id);
            if (id & iir_none) continue;
            serve(ports[port - 1], base, id);
            served = true;
        }
        if (!served) break;
    }
    bool second_controller = false;
    for (int n = 0; n < open_count; ++n) {
        update_status(ports[open_ports[n] - 1]);
        if (line_of(open_ports[n]) >= 8) second_controller = true;
    }
    if (second_controller) outb(pic2_command_port, pic_end_of_interrupt);
    outb(pic1_command_port, pic_end_of_interrupt);
}

void uart_reset() {
    disable_interrupts();
    for (Port& p : ports) p = Port{};
    for (SavedVector& v : saved_vectors) v = SavedVector{};
    port_table = standard_port_table;
    note_open_ports();
    line_set_flush_hook(uart_hand_over);
    enable_interrupts();
}

void uart_set_port_table(std::span<const PortAddress, 4> table) {
    std::copy(table.begin(), table.end(), port_table.begin());
}

bool uart_open(int port) {
    Port* p = port_at(port);
    if (p == nullptr || line_of(port) > 15) return false;
    if (p->open) return true;
    std::uint16_t base = base_of(port);
    int line = line_of(port);

    disable_interrupts();
    p->saved_interrupt_enable = inb(base + uart_interrupt_enable);
    outb(base + uart_interrupt_enable, uart_open_interrupts);
    clear_pending_conditions(base);

    std::uint8_t vector = pic_vector_of_line(line);
    if (get_interrupt_vector(vector) != uart_interrupt_handler) {
        saved_vectors[line] = {true, get_interrupt_vector(vector)};
        set_interrupt_vector(vector, uart_interrupt_handler);
    }
    if (line < 8) {
        outb(pic1_mask_port, static_cast<std::uint8_t>(inb(pic1_mask_port) & ~(1u << line)));
    } else {
        outb(pic1_mask_port, static_cast<std::uint8_t>(inb(pic1_mask_port) & ~(1u << pic_cascade_line)));
        outb(pic2_mask_port, static_cast<std::uint8_t>(inb(pic2_mask_port) & ~(1u << (line - 8))));
    }

    outb(base + uart_modem_control, uart_modem_control_on);
    p->receive = Ring{std::make_unique<std::uint8_t[]>(uart_buffer_size)};
    p->transmit = Ring{std::make_unique<std::uint8_t[]>(uart_buffer_size)};
    p->status = uart_receive_empty | uart_transmit_empty;
    p->open = true;
    note_open_ports();
    enable_interrupts();
    return true;
}

std::uint16_t uart_divisor(std::int32_t rate) {
    if (rate < 300) rate = 300;
    if (rate > 115200) rate = 115200;
    return static_cast<std::uint16_t>((115200 + rate / 2) / rate);
}

void uart_set_rate(int port, std::int32_t rate) {
    Port* p = open_port_at(port);
    if (p == nullptr) return;
    std::uint16_t base = base_of(port);
    std::uint16_t divisor = uart_divisor(rate);
    disable_interrupts();
    outb(base + uart_line_control, uart_eight_n_one);
    outb(base + uart_line_control, uart_eight_n_one | lcr_divisor_latch);
    outb(base + uart_data, static_cast<std::uint8_t>(divisor & 0xFF));
    outb(base + uart_interrupt_enable, static_cast<std::uint8_t>(divisor >> 8));
    outb(base + uart_line_control, uart_eight_n_one);
    outb(base + uart_modem_control, uart_modem_control_on);
    p->receive.clear();
    p->transmit.clear();
    p->status = uart_receive_empty | uart_transmit_empty;
    if (line_of(port) >= 8) outb(pic2_command_port, pic_end_of_interrupt);
    outb(pic1_command_port, pic_end_of_interrupt);
    enable_interrupts();
}

namespace {

// Waits until CTS is on and the transmit holding register is empty; the
// first look may use a reading of the modem status just taken.
SendResult wait_to_send(int port, std::uint16_t base, int modem_just_read = -1) {
    SendWait wait;
    for (;;) {
        std::uint8_t modem = modem_just_read >= 0 ? static_cast<std::uint8_t>(modem_just_read)
                                                  : inb(base + uart_modem_status);
        modem_just_read = -1;
        if ((modem & msr_cts) && (inb(base + uart_line_status) & lsr_transmit_empty)) return SendResult::sent;
        if (!(modem & msr_dcd)) return SendResult::carrier_gone;
        if (!send_wait_step(wait, port)) return SendResult::timed_out;
    }
}

}  // namespace

SendResult uart_send(int port, std::uint8_t byte) { return uart_send_run(port, &byte, 1); }

// Each stretch of the run is queued with interrupts off right after the wait
// found CTS on and the holding register empty: with interrupts off nothing
// writes the register nor moves the line, so that holds for every byte of
// the stretch.  The bytes then wait in the ring with the transmit interrupt
// off until the ring is full or the line is flushed (uart_hand_over): the
// handler writes them out, one per transmit-empty interrupt, in one go
// rather than once for every piece of text.  After a full ring the next
// wait comes after the handler has had its turn.
namespace {

// Queues a stretch in the transmit ring, which has room for it, with
// interrupts off; a ring it fills is handed to the handler at once.
[[gnu::always_inline]] inline void queue_stretch(Port& p, std::uint16_t base, const std::uint8_t* bytes,
                                                 std::size_t count) {
    Ring& ring = p.transmit;
    std::size_t head = ring.head;
    std::uint8_t* to = ring.bytes.get();
    if (count <= 16 && head + count <= uart_buffer_size) {
        for (std::size_t i = 0; i < count; ++i) to[head + i] = bytes[i];  // most texts are a few bytes
    } else {
        std::size_t first = std::min(count, uart_buffer_size - head);
        std::copy_n(bytes, first, to + head);
        std::copy_n(bytes + first, count - first, to);
    }
    ring.head = (head + count) % uart_buffer_size;
    ring.count += count;
    update_status(p);
    if (ring.full()) transmit_interrupt(base, true);
}

SendResult send_run(int port, const std::uint8_t* bytes, std::size_t count, int modem_just_read) {
    Port* p = open_port_at(port);
    if (p == nullptr) return SendResult::sent;
    std::uint16_t base = base_of(port);
    std::size_t done = 0;
    SendResult result = SendResult::sent;
    while (done < count) {
        SendResult ready = wait_to_send(port, base, modem_just_read);
        modem_just_read = -1;
        if (ready == SendResult::timed_out) return ready;
        if (ready == SendResult::carrier_gone) {
            result = ready;  // this byte is dropped; the next waits on its own
            ++done;
            continue;
        }
        disable_interrupts();
        Ring& ring = p->transmit;
        if (ring.full()) {
            set_status(*p, uart_transmit_overflow, true);
            ++done;  // the byte is lost, as it would be one at a time
        }
        std::size_t stretch = std::min(count - done, uart_buffer_size - ring.count);
        queue_stretch(*p, base, bytes + done, stretch);
        done += stretch;
        enable_interrupts();
    }
    return result;
}

}  // namespace

SendResult uart_send_run(int port, const std::uint8_t* bytes, std::size_t count) {
    return send_run(port, bytes, count, -1);
}

// The carrier's reading of the modem status is also the first look of the
// wait to send: nothing can move the line between the two.  A text that
// finds CTS on, the holding register empty and room in the ring, as nearly
// every text does, is queued in one stretch here; the handler only ever
// makes more room meanwhile.
bool uart_send_text(int port, const std::uint8_t* bytes, std::size_t count, SendResult& result) {
    if (port_at(port) == nullptr) return false;
    std::uint16_t base = base_of(port);
    std::uint8_t modem = inb(base + uart_modem_status);
    if (!(modem & msr_dcd)) return false;
    Port* p = open_port_at(port);
    if (p != nullptr && (modem & msr_cts) && count <= uart_buffer_size - p->transmit.count &&
        (inb(base + uart_line_status) & lsr_transmit_empty)) {
        disable_interrupts();
        queue_stretch(*p, base, bytes, count);
        enable_interrupts();
        result = SendResult::sent;
        return true;
    }
    result = send_run(port, bytes, count, modem);
    return true;
}

void uart_hand_over() {
    bool enabled = interrupts_enabled();
    for (int n = 0; n < open_count; ++n) {
        Port& p = ports[open_ports[n] - 1];
        if (p.transmit.count == 0) continue;
        disable_interrupts();
        std::uint16_t base = base_of(open_ports[n]);
        if (!(inb(base + uart_interrupt_enable) & ier_transmit_empty)) transmit_interrupt(base, true);
        if (enabled) enable_interrupts();
    }
}

bool uart_byte_waiting(int port) {
    Port* p = open_port_at(port);
    if (p == nullptr) return false;
    disable_interrupts();
    bool waiting = p->receive.count > 0;
    enable_interrupts();
    if (waiting) return true;
    // Nothing yet: let the line bring what it has.
    hardware_service();
    disable_interrupts();
    waiting = p->receive.count > 0;
    enable_interrupts();
    return waiting;
}

std::uint8_t uart_take(int port) {
    Port* p = open_port_at(port);
    if (p == nullptr) return 0;
    disable_interrupts();
    std::uint8_t byte = 0;
    if (p->receive.count > 0) byte = p->receive.get();
    update_status(*p);
    enable_interrupts();
    return byte;
}

bool uart_carrier(int port) {
    if (port_at(port) == nullptr) return false;
    return (inb(base_of(port) + uart_modem_status) & msr_dcd) != 0;
}

void uart_drain(int port) {
    Port* p = open_port_at(port);
    if (p == nullptr) return;
    std::uint16_t base = base_of(port);
    SendWait wait;
    uart_hand_over();
    std::size_t left = p->transmit.count;
    for (;;) {
        disable_interrupts();
        bool busy = p->transmit.count > 0 || (inb(base + uart_interrupt_enable) & ier_transmit_empty);
        enable_interrupts();
        if (!busy) return;
        if (!uart_carrier(port)) break;
        if (p->transmit.count < left) {
            left = p->transmit.count;
            send_wait_progress(wait);
        }
        if (!send_wait_step(wait, port)) break;
    }
    uart_discard(port);
}

void uart_discard(int port) {
    Port* p = open_port_at(port);
    if (p == nullptr) return;
    disable_interrupts();
    p->transmit.clear();
    update_status(*p);
    enable_interrupts();
}

void uart_close(int port) {
    Port* p = open_port_at(port);
    if (p == nullptr) return;
    std::uint16_t base = base_of(port);
    int line = line_of(port);
    disable_interrupts();
    outb(base + uart_interrupt_enable, p->saved_interrupt_enable);
    if (!line_used_by_another(port)) {
        if (line < 8)
            outb(pic1_mask_port, static_cast<std::uint8_t>(inb(pic1_mask_port) | (1u << line)));
        else
            outb(pic2_mask_port, static_cast<std::uint8_t>(inb(pic2_mask_port) | (1u << (line - 8))));
        if (saved_vectors[line].saved) {
            set_interrupt_vector(pic_vector_of_line(line), saved_vectors[line].handler);
            saved_vectors[line] = SavedVector{};
        }
    }
    clear_pending_conditions(base);
    p->receive = Ring{};
    p->transmit = Ring{};
    p->status = uart_receive_empty | uart_transmit_empty;
    p->open = false;
    note_open_ports();
    enable_interrupts();
}

bool uart_is_open(int port) { return open_port_at(port) != nullptr; }

std::uint8_t uart_status(int port) {
    Port* p = port_at(port);
    return p == nullptr ? 0 : p->status;
}

std::size_t uart_received_count(int port) {
    Port* p = open_port_at(port);
    return p == nullptr ? 0 : p->receive.count;
}
