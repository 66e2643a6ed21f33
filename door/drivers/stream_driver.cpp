// The whole-text driver of a socket or standard I/O line.
#include "drivers/stream_driver.h"

#include "drivers/uart_driver.h"
#include "serial_wait.h"
#include "platform/lines/line.h"

namespace {

struct Port {
    bool open = false;
    // A byte taken from the line by a look that found one, until the door
    // takes it: the UART holds it in its receive buffer the same way.
    bool byte_held = false;
    std::uint8_t held = 0;
};

Port ports[line_ports];

Port* open_port_at(int port) {
    if (port < 1 || port > line_ports) return nullptr;
    Port* p = &ports[port - 1];
    return p->open ? p : nullptr;
}

LineOutput& output_of(int port) { return line_outputs[static_cast<std::size_t>(port - 1)]; }

std::uint8_t signals_of(int port) { return line_output_signals(output_of(port), port); }

// The rare text that finds clear to send off: byte by byte, each after a
// bounded wait for it, as the UART sends.
SendResult send_waiting(int port, const std::uint8_t* bytes, std::size_t count) {
    SendResult result = SendResult::sent;
    for (std::size_t i = 0; i < count; ++i) {
        SendWait wait;
        for (;;) {
            std::uint8_t signals = signals_of(port);
            if (!(signals & line_signal_carrier)) {
                result = SendResult::carrier_gone;  // this byte is dropped
                break;
            }
            if (signals & line_signal_clear_to_send) {
                line_output_put(output_of(port), port, bytes[i]);
                break;
            }
            if (!send_wait_step(wait, port)) return SendResult::timed_out;
        }
    }
    return result;
}

}  // namespace

void stream_reset() {
    for (Port& p : ports) p = Port{};
}

bool stream_open(int port) {
    if (port < 1 || port > line_ports) return false;
    ports[port - 1].open = true;
    return true;
}

// The rate reaches the line as the UART's divisor gives it; what was
// received and not taken is gone, as the UART empties its buffers.
void stream_set_rate(int port, std::int32_t rate) {
    Port* p = open_port_at(port);
    if (p == nullptr) return;
    p->byte_held = false;
    if (LineBackend* backend = line_backend(port)) backend->set_rate(115200L / uart_divisor(rate));
}

SendResult stream_send(int port, std::uint8_t byte) {
    SendResult result = SendResult::sent;
    if (open_port_at(port) == nullptr) return result;
    if (!stream_send_text(port, &byte, 1, result)) return SendResult::carrier_gone;
    return result;
}

bool stream_send_text(int port, const std::uint8_t* bytes, std::size_t count, SendResult& result) {
    if (port < 1 || port > line_ports) return false;
    std::uint8_t signals = signals_of(port);
    if (!(signals & line_signal_carrier)) return false;
    result = SendResult::sent;
    if (open_port_at(port) == nullptr) return true;
    if (signals & line_signal_clear_to_send)
        line_output_put_run(output_of(port), port, bytes, count);
    else
        result = send_waiting(port, bytes, count);
    return true;
}

bool stream_byte_waiting(int port) {
    Port* p = open_port_at(port);
    if (p == nullptr) return false;
    if (!p->byte_held && line_receive(port, &p->held, 1) == 1) p->byte_held = true;
    return p->byte_held;
}

bool stream_known_empty(int port) {
    Port* p = open_port_at(port);
    return p != nullptr && !p->byte_held && line_known_empty(port);
}

std::uint8_t stream_take(int port) {
    Port* p = open_port_at(port);
    if (p == nullptr || !p->byte_held) return 0;
    p->byte_held = false;
    return p->held;
}

bool stream_carrier(int port) {
    return port >= 1 && port <= line_ports && (signals_of(port) & line_signal_carrier) != 0;
}

// Nothing waits in the driver: the door's drain flushes the line itself.
void stream_drain(int) {}

void stream_discard(int) {}

void stream_close(int port) {
    if (Port* p = open_port_at(port)) *p = Port{};
}
