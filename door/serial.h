// The serial transport as the door runtime sees it: six operations over the
// chosen driver (internal UART, FOSSIL or DigiBoard), plus the driver's
// identification text and discarding output.  The internal UART serves a
// serial device; on a line with no UART behind it (SOCKET, STDIO) the
// whole-text driver (drivers/stream_driver.h) stands in its place.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "platform/lines/line.h"

#include "send_result.h"

// In the order of the drivers' table of operations (door/serial.cpp).
enum class SerialDriver : std::uint8_t { internal_uart, fossil, digiboard, whole_text };

void serial_reset();                        // program start: all ports closed
// internal_uart on a caller's line that is no serial device selects
// whole_text.
void serial_select(SerialDriver driver);
SerialDriver serial_selected();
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
// The output of the port the whole-text driver has open, or nullptr.
extern LineOutput* serial_whole_text_output;
extern int serial_whole_text_port;
// Copies a text into the line's buffer, which has room for it; most texts
// are a few bytes, and those of up to 32 (a line, a hotkey with its
// colours) are copied here without a call.
[[gnu::always_inline]] inline void serial_copy(std::uint8_t* to, std::string_view text) {
    std::size_t n = text.size();
    const char* from = text.data();
    if (n > 16 && n <= 32) {
        unsigned char head[16], tail[16];
        std::memcpy(head, from, 16);
        std::memcpy(tail, from + n - 16, 16);
        std::memcpy(to, head, 16);
        std::memcpy(to + n - 16, tail, 16);
    } else if (n >= 8 && n <= 16) {
        std::uint64_t head, tail;
        std::memcpy(&head, from, 8);
        std::memcpy(&tail, from + n - 8, 8);
        std::memcpy(to, &head, 8);
        std::memcpy(to + n - 8, &tail, 8);
    } else if (n >= 4 && n < 8) {
        std::uint32_t head, tail;
        std::memcpy(&head, from, 4);
        std::memcpy(&tail, from + n - 4, 4);
        std::memcpy(to, &head, 4);
        std::memcpy(to + n - 4, &tail, 4);
    } else if (n < 4) {
        if (n > 0) to[0] = static_cast<std::uint8_t>(from[0]);
        if (n > 1) to[n - 1] = static_cast<std::uint8_t>(from[n - 1]);
        if (n > 2) to[1] = static_cast<std::uint8_t>(from[1]);
    } else {
        std::memcpy(to, from, n);
    }
}

// How long a text serial_queue_text takes now with no flush: 0 unless the
// whole-text driver has the port, with the carrier and clear to send.
inline std::size_t serial_queue_room() {
    LineOutput* out = serial_whole_text_output;
    if (out == nullptr || out->count >= line_buffer_size ||
        line_output_signals(*out, serial_whole_text_port) != (line_signal_carrier | line_signal_clear_to_send))
        return 0;
    return line_buffer_size - out->count - 1;
}
// The whole-text driver's usual case taken inline: the carrier and clear to
// send both there and room in the line's buffer beyond the text, so that
// queueing it cannot fill the buffer.  The parts go in as one text after one
// look at the line.  False, with nothing done, when that does not hold: the
// caller then takes serial_send_text, which answers every case.
[[gnu::always_inline]] inline bool serial_queue_text(std::string_view first, std::string_view second = {}) {
    std::size_t room = serial_queue_room();
    if (room == 0 || first.size() + second.size() > room) return false;
    LineOutput* out = serial_whole_text_output;
    std::size_t count = out->count;
    std::uint8_t* to = out->bytes.data() + count;
    serial_copy(to, first);
    serial_copy(to + first.size(), second);
    out->count = count + first.size() + second.size();
    return true;
}
bool serial_byte_waiting();
// The whole-text driver has the port, and serial_byte_waiting() is known to
// be false until the line is flushed or a delay runs.
bool serial_known_empty();
std::uint8_t serial_take();
bool serial_carrier();
void serial_drain();
void serial_discard();
void serial_close();
