// The caller's line: what stands behind a comm port.
//
// A backend moves bytes to and from the caller (standard input/output, a
// telnet socket, a serial tty) and tells whether the carrier and clear to
// send are present.  Output collects in the port's buffer and reaches the
// backend in one transmit call per flush point: every wait, the exit, and a
// full buffer.
#pragma once

#include <sys/types.h>

#include <csignal>

#include <array>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

extern volatile std::sig_atomic_t hangup_signalled;  // platform/halt.h

struct LineBackend {
    virtual ~LineBackend() = default;
    // Takes what has arrived, never blocks; 0 when nothing waits.
    virtual std::size_t receive(std::uint8_t* buffer, std::size_t capacity) = 0;
    // Sends all the bytes (blocking only while the line accepts them, within
    // the send bound); false when the line is gone or the bound ran out.
    virtual bool transmit(const std::uint8_t* bytes, std::size_t count) = 0;
    virtual bool carrier() = 0;
    virtual bool clear_to_send() { return carrier(); }
    // A descriptor that becomes readable when bytes arrive; -1 for none.
    virtual int wait_fd() = 0;
    // What the last wait saw on wait_fd(): a backend may skip looking for
    // input until its descriptor has become readable.
    virtual void note_wait(bool /*readable*/) {}
    // Input that a wait must not block on (a backend without a descriptor).
    virtual bool ready_now() { return false; }
    // True when input reaches the backend only through wait_fd() becoming
    // readable, so that a look that found nothing holds until then.
    virtual bool input_through_descriptor() { return false; }
    virtual void set_rate(long /*bits_per_second*/) {}
    virtual void close() {}

    // A backend whose carrier and clear to send both mean "the link is up
    // and no hang-up signal came" sets signals_follow_link and keeps link_up
    // as the link goes: the UART reads its modem status at every text, and
    // then reads it without a call into the backend.
    bool signals_follow_link = false;
    bool link_up = true;
    // Set by a receive that took fewer bytes than it asked its descriptor
    // for: nothing more was there, so the next look can wait for the
    // descriptor to become readable.
    bool drained = false;
};

constexpr int line_ports = 4;  // COM1 to COM4
// How long a send may make no progress before the line counts as gone: a
// caller who stops reading must not hold the node.
constexpr int line_send_bound_ms = 30000;
constexpr std::size_t line_buffer_size = 64 * 1024;
constexpr std::size_t line_input_size = 4096;  // taken from the line in one call

// Puts a backend behind comm port 1-4 (replacing any before it).
void line_attach(int port, std::unique_ptr<LineBackend> backend);
LineBackend* line_backend(int port);
void line_detach_all();
// Counts the attachments and detachments: a wait that keeps the lines'
// descriptors from one wait to the next looks at it, since a descriptor
// closed and opened again can come back under the same number.
unsigned long line_attachments();

// Output through the port's buffer.
void line_put(int port, std::uint8_t byte);
void line_flush(int port);      // one transmit call for what has collected

// A port's output buffer, in the open so that a device's byte costs a few
// instructions inline.
struct LineOutput {
    std::size_t count = 0;
    bool attached = false;  // a backend is behind the port
    bool failed = false;    // the last transmit failed
    LineBackend* backend = nullptr;  // the port's, while attached
    // Last: the fields share a page with the first bytes, the only page a
    // short screen touches.
    std::array<std::uint8_t, line_buffer_size> bytes;
};
extern std::array<LineOutput, line_ports> line_outputs;

// line_put unless the line has failed (false then): what a device does with
// each byte it sends.
// The same for a device that holds its port's buffer.
inline bool line_output_put(LineOutput& out, int port, std::uint8_t byte) {
    if (out.failed) return false;
    if (!out.attached) return true;
    std::size_t count = out.count;
    out.bytes[count++] = byte;
    out.count = count;
    if (count == line_buffer_size) line_flush(port);
    return true;
}
// A run of bytes the same way, copied in as few stretches as the buffer
// allows: each time it fills, it is flushed as a byte's put would flush it,
// so the transmits fall where they would fall byte by byte.  What is left
// once the line has failed is dropped (false then).
bool line_output_put_run(LineOutput& out, int port, const std::uint8_t* bytes, std::size_t count);
inline bool line_put_unless_failed(int port, std::uint8_t byte) {
    if (port < 1 || port > line_ports) return false;
    return line_output_put(line_outputs[static_cast<std::size_t>(port - 1)], port, byte);
}
// Called at every flush before anything is transmitted: a driver that holds
// bytes back hands them to the lines there.
void line_set_flush_hook(void (*hook)());
void line_flush_all();
void line_discard(int port);    // drops what has not been transmitted
std::size_t line_pending(int port);  // after the hand-over of what a device holds back
// True when the last transmit failed (line gone, send bound passed).
bool line_failed(int port);

// Input: what the line has is taken in one receive call and handed out
// from the port's input buffer.
std::size_t line_receive(int port, std::uint8_t* buffer, std::size_t capacity);
bool line_input_held(int port);  // bytes received that nobody has taken yet
// Nothing held, and a look now is known to find nothing, as will every look
// until the line is flushed or a delay runs.
bool line_known_empty(int port);
// What a wait that polled the port's descriptor saw: readable (or cut
// short) or quiet.  After a look that found nothing, the next looks cost no
// system call until the line can have input again.
void line_note_wait(int port, bool readable);
bool line_carrier(int port);
bool line_clear_to_send(int port);
// Both in one look, as the UART's modem status takes them.
constexpr std::uint8_t line_signal_carrier = 1;
constexpr std::uint8_t line_signal_clear_to_send = 2;
std::uint8_t line_signals(int port);
// The same for a device that holds its port's buffer, inline when the
// backend keeps its link's state.
inline std::uint8_t line_output_signals(const LineOutput& out, int port) {
    if (!out.attached || out.failed) return 0;
    if (!out.backend->signals_follow_link) return line_signals(port);
    return out.backend->link_up && !hangup_signalled ? line_signal_carrier | line_signal_clear_to_send : 0;
}

// Sends everything on fd in as few calls as the peer allows (one when there
// is room), waiting with poll for room; false when the peer is gone, a
// hang-up signal came, or nothing moved for send_bound_ms.  Never raises
// SIGPIPE and never blocks past the bound, also on a pipe or terminal in
// blocking mode (it may be shared with whoever started us).
// A caller who knows fd is no socket says so: it is then only written.
bool send_bounded(int fd, const std::uint8_t* bytes, std::size_t count, int send_bound_ms = line_send_bound_ms,
                  bool not_socket = false);
// The same, for a caller that learns what fd is: `not_socket` is set when a
// send finds fd is no socket, and the later sends only write.
bool send_bounded_learning(int fd, const std::uint8_t* bytes, std::size_t count, int send_bound_ms,
                           bool& not_socket);

// An errno that means "not now" (no room or nothing there yet, or a signal),
// not a line that is gone.
inline bool would_block(int error) { return error == EAGAIN || error == EWOULDBLOCK || error == EINTR; }

// One non-blocking attempt of send_bounded: send(2) on a socket, write(2)
// of at most PIPE_BUF bytes once poll finds room on anything else
// (not_socket remembers which).  -1 with EAGAIN when there is no room.
ssize_t send_some(int fd, const std::uint8_t* bytes, std::size_t count, bool& not_socket);

// Standard input and output as the caller's line, raw bytes; carrier while
// both are open.
// `input_may_be_terminal` false: the caller has just found standard input
// to be no terminal, and it is not asked again.
std::unique_ptr<LineBackend> make_stdio_backend(bool input_may_be_terminal = true);
