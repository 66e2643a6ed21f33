// The serial transport as the door runtime sees it: six operations over the
// chosen driver (internal UART, FOSSIL or DigiBoard), plus the driver's
// identification text and discarding output.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "send_result.h"

// In the order of the drivers' table of operations (door/serial.cpp).
enum class SerialDriver : std::uint8_t { internal_uart, fossil, digiboard };

void serial_reset();                        // program start: all ports closed
void serial_select(SerialDriver driver);
std::string serial_identification();        // FOSSIL and DigiBoard
bool serial_open_port(int port);            // comm port 1-4; false when it fails
void serial_set_rate(std::int32_t rate);
// A send that timed out has thrown away what waits to go out; the caller
// decides what becomes of the run.
SendResult serial_send(std::uint8_t byte);
// serial_carrier() and, when it holds, the bytes sent as a run (the driver
// takes them in bulk, and may take both from one look at the line): false
// when there is no carrier and nothing was sent.  A run that timed out has
// thrown away what waits to go out, as a byte's send.
bool serial_send_text(const std::uint8_t* bytes, std::size_t count, SendResult& result);
bool serial_byte_waiting();
std::uint8_t serial_take();
bool serial_carrier();
void serial_drain();
void serial_discard();
void serial_close();
