// The serial operations over the chosen driver: the internal UART (the
// default), FOSSIL or DigiBoard, each a row of one table of operations.
//
// Each program start finds the emulated machine as at power-on.  Opening a
// port through the internal UART first builds the machine to the sysop's
// port table (each comm port's UART at its base address and interrupt
// line), then closes any other port the driver still has open.  Draining
// and discarding also cover what the emulated hardware has already handed
// to the line but the line has not yet sent.
#include "serial.h"

#include <cstddef>
#include <iterator>

#include "drivers/digiboard_driver.h"
#include "door_settings.h"
#include "drivers/fossil_driver.h"
#include "line_setup.h"
#include "drivers/stream_driver.h"
#include "drivers/uart_driver.h"
#include "platform/lines/line.h"
#include "platform/pc/power_on.h"
#include "platform/pc/uart8250.h"

namespace {

// What a driver does for each operation, the port given as 1-4.
struct DriverOperations {
    void (*reset)();                // program start: nothing open, nothing known
    void (*select)(int port);       // learns the driver's identification
    std::string (*identification)();
    bool (*open)(int port);
    void (*set_rate)(int port, std::int32_t rate);
    SendResult (*send)(int port, std::uint8_t byte);
    bool (*send_text)(int port, const std::uint8_t* bytes, std::size_t count, SendResult& result);
    bool (*byte_waiting)(int port);
    std::uint8_t (*take)(int port);
    bool (*carrier)(int port);
    void (*drain)(int port);
    void (*discard)(int port);
    void (*close)(int port);
};

void nothing_to_select(int) {}
std::string no_identification() { return ""; }
void port_stays_open(int) {}  // the board's port stays as it is

bool open_internal_uart(int port) {
    uart_set_port_table(door_settings.port_table);
    for (int n = 1; n <= 4; ++n) {
        const PortAddress& address = door_settings.port_table[n - 1];
        if (!uart_is_open(n)) uart8250_wire(n, address.base, address.irq);
    }
    for (int other = 1; other <= 4; ++other)
        if (other != port) uart_close(other);
    return uart_open(port);
}

// A run through a driver that sends byte by byte: a byte the carrier's loss
// dropped leaves the next to try on its own, a time-out ends the run.
template <SendResult (*send)(int, std::uint8_t)>
SendResult send_each(int port, const std::uint8_t* bytes, std::size_t count) {
    SendResult result = SendResult::sent;
    for (std::size_t i = 0; i < count; ++i) {
        SendResult one = send(port, bytes[i]);
        if (one == SendResult::timed_out) return one;
        if (one != SendResult::sent) result = one;
    }
    return result;
}

// The carrier first, then the run: what the door does with each text.
template <bool (*carrier)(int), SendResult (*send_run)(int, const std::uint8_t*, std::size_t)>
bool carrier_then_run(int port, const std::uint8_t* bytes, std::size_t count, SendResult& result) {
    if (!carrier(port)) return false;
    result = send_run(port, bytes, count);
    return true;
}

bool open_fossil(int port) { return fossil_open(port, door_settings.fossil_set_up_outside); }

// One row per driver, in the order of SerialDriver.
constexpr DriverOperations driver_table[] = {
    // internal UART
    {uart_reset, nothing_to_select, no_identification, open_internal_uart, uart_set_rate, uart_send, uart_send_text,
     uart_byte_waiting, uart_take, uart_carrier, uart_drain, uart_discard, uart_close},
    // FOSSIL
    {fossil_driver_reset, fossil_select, fossil_identification, open_fossil, fossil_set_rate, fossil_send,
     carrier_then_run<fossil_carrier, send_each<fossil_send>>,
     fossil_byte_waiting, fossil_take, fossil_carrier, fossil_drain, fossil_discard, fossil_close},
    // DigiBoard
    {digiboard_driver_reset, digiboard_select, digiboard_identification, digiboard_open, digiboard_set_rate,
     digiboard_send, carrier_then_run<digiboard_carrier, send_each<digiboard_send>>,
     digiboard_byte_waiting, digiboard_take, digiboard_carrier, digiboard_drain, digiboard_discard,
     port_stays_open},
    // whole text, on a line with no UART behind it
    {stream_reset, nothing_to_select, no_identification, stream_open, stream_set_rate, stream_send, stream_send_text,
     stream_byte_waiting, stream_take, stream_carrier, stream_drain, stream_discard, stream_close},
};
static_assert(std::size(driver_table) == static_cast<std::size_t>(SerialDriver::whole_text) + 1);

const DriverOperations* driver = &driver_table[0];
int open_port = 0;

// The fast path of serial_queue_text follows the open port of the
// whole-text driver.
void note_whole_text_port() {
    bool whole_text = open_port != 0 && driver == &driver_table[static_cast<std::size_t>(SerialDriver::whole_text)];
    serial_whole_text_output = whole_text ? &line_outputs[static_cast<std::size_t>(open_port - 1)] : nullptr;
    serial_whole_text_port = whole_text ? open_port : 0;
}

}  // namespace

LineOutput* serial_whole_text_output = nullptr;
int serial_whole_text_port = 0;

void serial_reset() {
    pc_power_on();
    for (const DriverOperations& row : driver_table) row.reset();
    driver = &driver_table[static_cast<std::size_t>(SerialDriver::internal_uart)];
    open_port = 0;
    note_whole_text_port();
}

// A socket or standard I/O line takes every byte at once: the UART's
// interrupts would only copy each text into the line's buffer byte by byte.
void serial_select(SerialDriver chosen) {
    if (chosen == SerialDriver::internal_uart && door_settings.line_kind != LineKind::serial_device)
        chosen = SerialDriver::whole_text;
    driver = &driver_table[static_cast<std::size_t>(chosen)];
    note_whole_text_port();
    driver->select(caller_line_port());
}

SerialDriver serial_selected() { return static_cast<SerialDriver>(driver - driver_table); }

std::string serial_identification() { return driver->identification(); }

bool serial_open_port(int port) {
    bool opened = driver->open(port);
    if (opened) open_port = port;
    note_whole_text_port();
    return opened;
}

void serial_set_rate(std::int32_t rate) { driver->set_rate(open_port, rate); }

SendResult serial_send(std::uint8_t byte) {
    if (open_port == 0) return SendResult::sent;
    SendResult result = driver->send(open_port, byte);
    // Nothing more can reach the caller.
    if (result == SendResult::timed_out) serial_discard();
    return result;
}

bool serial_send_text(const std::uint8_t* bytes, std::size_t count, SendResult& result) {
    result = SendResult::sent;
    if (open_port == 0 || !driver->send_text(open_port, bytes, count, result)) return false;
    if (result == SendResult::timed_out) serial_discard();
    return true;
}

bool serial_byte_waiting() { return open_port != 0 && driver->byte_waiting(open_port); }

bool serial_known_empty() {
    return serial_whole_text_output != nullptr && stream_known_empty(serial_whole_text_port);
}

std::uint8_t serial_take() {
    if (!serial_byte_waiting()) return 0;
    return driver->take(open_port);
}

bool serial_carrier() { return open_port != 0 && driver->carrier(open_port); }

void serial_drain() {
    if (open_port == 0) return;
    driver->drain(open_port);
    line_flush(open_port);
}

void serial_discard() {
    if (open_port == 0) return;
    driver->discard(open_port);
    line_discard(open_port);
}

void serial_close() {
    if (open_port == 0) return;
    driver->close(open_port);
    open_port = 0;
    note_whole_text_port();
}
