// The serial operations over the chosen driver: the internal UART (the
// default), FOSSIL or DigiBoard.
//
// Each program start finds the emulated machine as at power-on.  Opening a
// port through the internal UART first builds the machine to the sysop's
// port table (each comm port's UART at its base address and interrupt
// line), then closes any other port the driver still has open.  Draining
// and discarding also cover what the emulated hardware has already handed
// to the line but the line has not yet sent.
#include "door/serial.h"

#include "door/digiboard_driver.h"
#include "door/door_settings.h"
#include "door/fossil_driver.h"
#include "door/uart_driver.h"
#include "platform/line.h"
#include "platform/pc/power_on.h"
#include "platform/pc/uart8250.h"

namespace {
SerialDriver selected = SerialDriver::internal_uart;
int open_port = 0;
}  // namespace

void serial_reset() {
    pc_power_on();
    uart_reset();
    fossil_driver_reset();
    digiboard_driver_reset();
    selected = SerialDriver::internal_uart;
    open_port = 0;
}

void serial_select(SerialDriver driver) {
    selected = driver;
    if (driver == SerialDriver::fossil) fossil_select(door_settings.comm_port);
    if (driver == SerialDriver::digiboard) digiboard_select(door_settings.comm_port);
}

std::string serial_identification() {
    switch (selected) {
    case SerialDriver::fossil: return fossil_identification();
    case SerialDriver::digiboard: return digiboard_identification();
    case SerialDriver::internal_uart: break;
    }
    return "";
}

bool serial_open_port(int port) {
    bool opened = false;
    switch (selected) {
    case SerialDriver::internal_uart:
        uart_set_port_table(door_settings.port_table);
        for (int n = 1; n <= 4; ++n) {
            const PortAddress& address = door_settings.port_table[n - 1];
            if (!uart_is_open(n)) uart8250_wire(n, address.base, address.irq);
        }
        for (int other = 1; other <= 4; ++other)
            if (other != port) uart_close(other);
        opened = uart_open(port);
        break;
    case SerialDriver::fossil: opened = fossil_open(port, door_settings.fossil_set_up_outside); break;
    case SerialDriver::digiboard: opened = digiboard_open(port); break;
    }
    if (opened) open_port = port;
    return opened;
}

void serial_set_rate(std::int32_t rate) {
    switch (selected) {
    case SerialDriver::internal_uart: uart_set_rate(open_port, rate); break;
    case SerialDriver::fossil: fossil_set_rate(open_port, rate); break;
    case SerialDriver::digiboard: digiboard_set_rate(open_port, rate); break;
    }
}

void serial_send(std::uint8_t byte) {
    if (open_port == 0) return;
    switch (selected) {
    case SerialDriver::internal_uart: uart_send(open_port, byte); break;
    case SerialDriver::fossil: fossil_send(open_port, byte); break;
    case SerialDriver::digiboard: digiboard_send(open_port, byte); break;
    }
}

bool serial_byte_waiting() {
    if (open_port == 0) return false;
    switch (selected) {
    case SerialDriver::internal_uart: return uart_byte_waiting(open_port);
    case SerialDriver::fossil: return fossil_byte_waiting(open_port);
    case SerialDriver::digiboard: return digiboard_byte_waiting(open_port);
    }
    return false;
}

std::uint8_t serial_take() {
    if (!serial_byte_waiting()) return 0;
    switch (selected) {
    case SerialDriver::internal_uart: return uart_take(open_port);
    case SerialDriver::fossil: return fossil_take(open_port);
    case SerialDriver::digiboard: return digiboard_take(open_port);
    }
    return 0;
}

bool serial_carrier() {
    if (open_port == 0) return false;
    switch (selected) {
    case SerialDriver::internal_uart: return uart_carrier(open_port);
    case SerialDriver::fossil: return fossil_carrier(open_port);
    case SerialDriver::digiboard: return digiboard_carrier(open_port);
    }
    return false;
}

void serial_drain() {
    if (open_port == 0) return;
    switch (selected) {
    case SerialDriver::internal_uart: uart_drain(open_port); break;
    case SerialDriver::fossil: fossil_drain(open_port); break;
    case SerialDriver::digiboard: digiboard_drain(open_port); break;
    }
    line_flush(open_port);
}

void serial_discard() {
    if (open_port == 0) return;
    switch (selected) {
    case SerialDriver::internal_uart: uart_discard(open_port); break;
    case SerialDriver::fossil: fossil_discard(open_port); break;
    case SerialDriver::digiboard: digiboard_discard(open_port); break;
    }
    line_discard(open_port);
}

void serial_close() {
    if (open_port == 0) return;
    switch (selected) {
    case SerialDriver::internal_uart: uart_close(open_port); break;
    case SerialDriver::fossil: fossil_close(open_port); break;
    case SerialDriver::digiboard: break;  // the board's port stays as it is
    }
    open_port = 0;
}
