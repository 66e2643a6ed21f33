// The driver of a line with no UART behind it: a telnet socket or standard
// input and output.  Such a line takes bytes as fast as they come, so the
// internal UART driver's work there (a wait to send, the ring, one
// interrupt per byte into the line's buffer) only ever moves each text into
// that buffer unchanged.  This driver moves it there at once.
//
// What the caller gets is what the UART driver gives on the same line:
// - the carrier is looked at once before each text (the modem status's DCD:
//   the line's carrier, none once a transmit has failed); without it nothing
//   is sent and the door's carrier-loss exit follows;
// - the bytes collect in the line's buffer and go out in one transmit per
//   flush point (every wait, the exit, a full buffer), as the UART's
//   hand-over at each flush leaves them;
// - a text that finds the carrier present but clear to send off waits for
//   it within the send bound (serial_wait.h), byte by byte as the UART's
//   wait does: a byte that finds the carrier gone is dropped, a wait past
//   the bound ends the text (timed_out);
// - a line whose transmit fails partway through a text takes no more of it,
//   and the next look at the carrier ends the run;
// - received bytes are taken one at a time from the line's input buffer,
//   with the same looks at the line as the UART's sampling makes.
#pragma once

#include <cstddef>
#include <cstdint>

#include "send_result.h"

void stream_reset();
bool stream_open(int port);  // comm port 1-4
void stream_set_rate(int port, std::int32_t rate);
SendResult stream_send(int port, std::uint8_t byte);
// The carrier test and the text in one: false, with nothing sent, when the
// carrier is not there; else *result as the bytes fared.
bool stream_send_text(int port, const std::uint8_t* bytes, std::size_t count, SendResult& result);
bool stream_byte_waiting(int port);
// No byte held, and the line known to have none until its next flush.
bool stream_known_empty(int port);
std::uint8_t stream_take(int port);  // 0 when nothing waits
bool stream_carrier(int port);
void stream_drain(int port);
void stream_discard(int port);
void stream_close(int port);
