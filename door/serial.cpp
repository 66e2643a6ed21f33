// The serial operations, forwarded straight to the comm port's line.
#include "door/serial.h"

#include "platform/line.h"

namespace {
SerialDriver selected = SerialDriver::internal_uart;
int open_port = 0;
std::uint8_t lookahead = 0;
bool has_lookahead = false;
}  // namespace

void serial_reset() {
    open_port = 0;
    has_lookahead = false;
}
void serial_select(SerialDriver driver) { selected = driver; }
std::string serial_identification() { return selected == SerialDriver::internal_uart ? "" : "Line driver"; }

bool serial_open_port(int port) {
    if (port < 1 || port > line_ports || line_backend(port) == nullptr) return false;
    open_port = port;
    return true;
}

void serial_set_rate(std::int32_t rate) {
    if (LineBackend* backend = line_backend(open_port)) backend->set_rate(rate);
}

void serial_send(std::uint8_t byte) { line_put(open_port, byte); }

bool serial_byte_waiting() {
    if (!has_lookahead && line_receive(open_port, &lookahead, 1) == 1) has_lookahead = true;
    return has_lookahead;
}

std::uint8_t serial_take() {
    if (!serial_byte_waiting()) return 0;
    has_lookahead = false;
    return lookahead;
}
bool serial_carrier() { return line_carrier(open_port); }
void serial_drain() { line_flush(open_port); }
void serial_discard() { line_discard(open_port); }

void serial_close() {
    line_flush(open_port);
    open_port = 0;
}
