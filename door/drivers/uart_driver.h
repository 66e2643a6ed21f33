// The runtime's own interrupt-driven driver for an 8250-family UART.
//
// Per port: receive and transmit ring buffers of 2048 bytes, taken from the
// heap at open and given back at close, and a status byte.  The interrupt
// handler and the main program share them; the main program changes them
// only with interrupts disabled.  No flow control: RTS stays on, and sending
// only waits for clear to send and the transmit holding register.
//
// Where it departs from the plain reading of its description, and why:
// - The previous interrupt vector is saved (and the handler installed) only
//   when the vector is not already this driver's handler, so a second port
//   on the same line can never make the handler its own "previous" vector.
// - An interrupt line above 15 cannot be served: such a port fails to open.
// - Sent bytes do not go out one at a time behind each wait: a send waits for
//   clear to send and the empty holding register, queues its bytes, and
//   leaves the transmit interrupt off until the buffer is full, the line is
//   flushed (every wait flushes it) or the output is drained.  The handler
//   then writes the buffer out, one byte per transmit-empty interrupt, so a
//   screen costs one round of the handler rather than one for every piece
//   of text; each flush point still sends everything written before it.
// - The waits to send and to drain are bounded (serial_wait.h); a send that
//   passes the bound reports it (send_result.h) and leaves the run to its
//   caller, a drain throws the output away and returns.  A drain also stops
//   when the carrier is gone, since nothing can reach the caller then.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "send_result.h"
#include "platform/pc/com_ports.h"

constexpr std::size_t uart_buffer_size = 2048;

// The status byte.
constexpr std::uint8_t uart_receive_empty = 1;
constexpr std::uint8_t uart_receive_full = 2;
constexpr std::uint8_t uart_transmit_empty = 4;
constexpr std::uint8_t uart_transmit_full = 8;
constexpr std::uint8_t uart_received_lost = 16;
constexpr std::uint8_t uart_transmit_overflow = 32;

// The register values the driver programs.
constexpr std::uint8_t uart_open_interrupts = 0x0D;  // received, line status, modem status
constexpr std::uint8_t uart_modem_control_on = 0x0B; // DTR, RTS, OUT2
constexpr std::uint8_t uart_eight_n_one = 0x03;

// Program start: every port closed, buffers given back, no vector saved,
// the standard port table.
void uart_reset();
void uart_set_port_table(std::span<const PortAddress, 4> table);

// Opens comm port 1-4 (an open port stays as it is); false outside 1-4.
bool uart_open(int port);
// Also empties both buffers and clears the status byte's lost and overflow
// bits.
void uart_set_rate(int port, std::int32_t rate);
SendResult uart_send(int port, std::uint8_t byte);
// A run of bytes: each stretch that fits the transmit buffer is queued at
// once after one wait to send.  The handler writes the buffer out byte by
// byte when it is full, at every flush of the line (uart_hand_over, hooked
// on the line's flushes) and when the output is drained.
// Each byte that finds the carrier gone is dropped (carrier_gone then).
SendResult uart_send_run(int port, const std::uint8_t* bytes, std::size_t count);
// The carrier test and the run in one: false, with nothing sent, when the
// carrier is not there; else *result as uart_send_run reports it.
bool uart_send_text(int port, const std::uint8_t* bytes, std::size_t count, SendResult& result);
// Turns the transmit interrupt on for every open port with bytes queued.
void uart_hand_over();
bool uart_byte_waiting(int port);
std::uint8_t uart_take(int port);  // 0 when nothing waits
bool uart_carrier(int port);
void uart_drain(int port);
void uart_discard(int port);
void uart_close(int port);

bool uart_is_open(int port);
std::uint8_t uart_status(int port);
// How many received bytes the buffer holds, read without touching the
// hardware (tests look at it with interrupts disabled).
std::size_t uart_received_count(int port);

// 115200 / rate rounded, the rate held to 300..115200.
std::uint16_t uart_divisor(std::int32_t rate);

// The handler the driver installs on its ports' interrupt lines.
void uart_interrupt_handler();
