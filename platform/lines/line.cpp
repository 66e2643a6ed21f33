// The comm ports' lines: backends, the output buffers, the bounded send and
// the standard input/output backend.
#include "platform/lines/line.h"

#include <poll.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <climits>
#include <cerrno>
#include <string>
#include <vector>

#include "platform/base/clock.h"
#include "platform/base/halt.h"

// Zero at load, not set by a constructor: a port's buffer is touched only
// when the port is used.
constinit std::array<LineOutput, line_ports> line_outputs{};

namespace {

struct Port {
    std::unique_ptr<LineBackend> backend;
    // Output waiting for the next flush point: line_outputs[n], a fixed
    // buffer, so a byte costs a store.
    LineOutput* out = nullptr;
    // What one receive call brought in and the devices have not taken yet
    // (the buffer last: a port's fields share a page with its first bytes).
    std::size_t input_start = 0;
    std::size_t input_end = 0;
    // The last look at the line found nothing, or took all there was.  The
    // devices ask for a byte far more often than bytes can come (a file
    // display asks before every byte it sends), so that look stands until
    // the line can have input again: a wait that saw its descriptor
    // readable, output that went out (the caller may be answering it), a
    // delay, a hang-up signal.  Until then a look costs no system call.  No
    // wait is ever spared by it: a wait polls the descriptor itself.
    bool quiet = false;
    long delays_at_look = 0;
    bool through_descriptor = false;  // the backend's input_through_descriptor()
    std::array<std::uint8_t, line_input_size> input{};
};

void forget_input(Port& p) {
    p.input_start = p.input_end = 0;
    p.quiet = false;
}
std::array<Port, line_ports> ports = {{{nullptr, &line_outputs[0]},
                                       {nullptr, &line_outputs[1]},
                                       {nullptr, &line_outputs[2]},
                                       {nullptr, &line_outputs[3]}}};
static_assert(line_ports == 4);

Port* port_at(int port) {
    if (port < 1 || port > line_ports) return nullptr;
    return &ports[static_cast<std::size_t>(port - 1)];
}

class StdioBackend : public LineBackend {
public:
    explicit StdioBackend(bool input_may_be_terminal) {
        signals_follow_link = true;
        if (input_may_be_terminal && ::tcgetattr(STDIN_FILENO, &saved_) == 0) {
            termios raw = saved_;
            ::cfmakeraw(&raw);
            raw_mode_ = ::tcsetattr(STDIN_FILENO, TCSANOW, &raw) == 0;
        }
    }
    ~StdioBackend() override { close(); }

    // A socket (the node server's browser callers get one) is asked without
    // a wait in one call; anything else, which may be in blocking mode and
    // shared with whoever started us, is read only once poll found input.
    std::size_t receive(std::uint8_t* buffer, std::size_t capacity) override {
        if (end_of_input_ || capacity == 0) return 0;
        ssize_t n = -1;
        if (!input_not_socket_) {
            n = ::recv(STDIN_FILENO, buffer, capacity, MSG_DONTWAIT);
            if (n < 0 && errno == ENOTSOCK) input_not_socket_ = true;
            else if (n < 0 && would_block(errno)) return 0;
        }
        if (input_not_socket_) {
            pollfd input{STDIN_FILENO, POLLIN, 0};
            if (::poll(&input, 1, 0) <= 0) return 0;
            n = ::read(STDIN_FILENO, buffer, capacity);
        }
        drained = n > 0 && static_cast<std::size_t>(n) < capacity;
        if (n > 0) return static_cast<std::size_t>(n);
        if (n == 0 || (errno != EINTR && errno != EAGAIN)) end_of_input_ = true;
        link_up = !end_of_input_ && !output_broken_;
        return 0;
    }
    bool transmit(const std::uint8_t* bytes, std::size_t count) override {
        if (output_broken_) return false;
        if (!send_bounded_learning(STDOUT_FILENO, bytes, count, line_send_bound_ms, output_not_socket_))
            output_broken_ = true;
        link_up = !end_of_input_ && !output_broken_;
        return !output_broken_;
    }
    bool carrier() override { return !end_of_input_ && !output_broken_ && !hangup_signalled; }
    int wait_fd() override { return end_of_input_ ? -1 : STDIN_FILENO; }
    bool input_through_descriptor() override { return true; }
    void close() override {
        if (raw_mode_) ::tcsetattr(STDIN_FILENO, TCSANOW, &saved_);
        raw_mode_ = false;
    }

private:
    bool end_of_input_ = false;
    bool output_broken_ = false;
    bool input_not_socket_ = false;  // learnt from the first look
    bool output_not_socket_ = false;  // learnt from the first send
    bool raw_mode_ = false;
    termios saved_{};
};

}  // namespace

ssize_t send_some(int fd, const std::uint8_t* bytes, std::size_t count, bool& not_socket) {
    if (!not_socket) {
        ssize_t n = ::send(fd, bytes, count, MSG_DONTWAIT | MSG_NOSIGNAL);
        if (n >= 0 || errno != ENOTSOCK) return n;
        not_socket = true;
    }
    // The descriptor may be in blocking mode (it is shared with whoever
    // started us): at most PIPE_BUF bytes, and only once poll has found
    // room, can then never block.
    pollfd room{fd, POLLOUT, 0};
    int ready = ::poll(&room, 1, 0);
    if (ready < 0) return -1;
    if (ready == 0 || !(room.revents & POLLOUT)) {
        errno = (room.revents & (POLLERR | POLLNVAL)) ? EPIPE : EAGAIN;
        return -1;
    }
    return ::write(fd, bytes, std::min<std::size_t>(count, PIPE_BUF));
}

bool send_bounded(int fd, const std::uint8_t* bytes, std::size_t count, int send_bound_ms, bool not_socket) {
    return send_bounded_learning(fd, bytes, count, send_bound_ms, not_socket);
}

bool send_bounded_learning(int fd, const std::uint8_t* bytes, std::size_t count, int send_bound_ms,
                           bool& not_socket) {
    std::size_t done = 0;
    // The bound runs from the first look that finds no room after the last
    // progress: a send that goes at once, as nearly every one does, reads no
    // clock.
    long long deadline = -1;
    while (done < count) {
        ssize_t n = send_some(fd, bytes + done, count - done, not_socket);
        if (n > 0) {
            done += static_cast<std::size_t>(n);
            deadline = -1;  // progress restarts the bound
            continue;
        }
        if (n < 0 && !would_block(errno)) return false;
        if (hangup_signalled) return false;
        long long now = monotonic_ms();
        if (deadline < 0) deadline = now + send_bound_ms;
        long long left = deadline - now;
        if (left <= 0) return false;
        pollfd room{fd, POLLOUT, 0};
        int ready = ::poll(&room, 1, static_cast<int>(std::min<long long>(left, INT_MAX)));
        if (ready < 0 && errno != EINTR) return false;
        if (ready > 0 && (room.revents & (POLLERR | POLLNVAL))) return false;
        // POLLHUP alone: the next send tells whether the peer still reads.
    }
    return true;
}

namespace {
unsigned long attachments = 0;
unsigned ports_attached = 0;  // a bit for each port attached since the last detach of all
}  // namespace

unsigned long line_attachments() { return attachments; }

void line_attach(int port, std::unique_ptr<LineBackend> backend) {
    Port* p = port_at(port);
    if (p == nullptr) return;
    ++attachments;
    ports_attached |= 1u << (port - 1);
    if (p->backend) p->backend->close();
    p->backend = std::move(backend);
    p->out->count = 0;
    p->out->attached = p->backend != nullptr;
    p->out->backend = p->backend.get();
    p->out->failed = false;
    p->through_descriptor = p->backend && p->backend->input_through_descriptor();
    forget_input(*p);
}

LineBackend* line_backend(int port) {
    Port* p = port_at(port);
    return p == nullptr ? nullptr : p->backend.get();
}

// Only the ports ever attached are set back: each of the others lies on
// pages of its own that nothing has touched, and the exit need not either.
void line_detach_all() {
    ++attachments;
    for (std::size_t i = 0; i < line_ports; ++i) {
        if (!(ports_attached & (1u << i))) continue;
        Port& p = ports[i];
        if (p.backend) p.backend->close();
        p.backend.reset();
        forget_input(p);
        LineOutput& out = line_outputs[i];
        out.count = 0;
        out.attached = false;
        out.backend = nullptr;
        out.failed = false;
    }
    ports_attached = 0;
}

void line_put(int port, std::uint8_t byte) {
    Port* p = port_at(port);
    if (p == nullptr || !p->backend) return;
    p->out->bytes[p->out->count++] = byte;
    if (p->out->count == line_buffer_size) line_flush(port);
}

bool line_output_put_run(LineOutput& out, int port, const std::uint8_t* bytes, std::size_t count) {
    while (count > 0) {
        if (out.failed) return false;
        if (!out.attached) return true;
        std::size_t stretch = std::min(count, line_buffer_size - out.count);
        std::copy_n(bytes, stretch, out.bytes.data() + out.count);
        out.count += stretch;
        bytes += stretch;
        count -= stretch;
        if (out.count == line_buffer_size) line_flush(port);
    }
    return !out.failed;
}

namespace {

void (*before_flush)() = nullptr;
bool handing_over = false;

// What a device still holds for its line is handed over first, so each
// flush point sends everything the program has written.
void hand_over() {
    if (before_flush == nullptr || handing_over) return;
    struct Guard {
        Guard() { handing_over = true; }
        ~Guard() { handing_over = false; }
    } guard;
    before_flush();
}

}  // namespace

void line_set_flush_hook(void (*hook)()) { before_flush = hook; }

void line_flush(int port) {
    hand_over();
    Port* p = port_at(port);
    if (p == nullptr || !p->backend || p->out->count == 0) return;
    if (!p->backend->transmit(p->out->bytes.data(), p->out->count)) p->out->failed = true;
    p->out->count = 0;
    p->quiet = false;  // the caller may answer what went out
}

void line_flush_all() {
    for (int port = 1; port <= line_ports; ++port) line_flush(port);
}

void line_discard(int port) {
    Port* p = port_at(port);
    if (p != nullptr) p->out->count = 0;
}

std::size_t line_pending(int port) {
    hand_over();
    Port* p = port_at(port);
    return p == nullptr ? 0 : p->out->count;
}

bool line_failed(int port) {
    Port* p = port_at(port);
    return p != nullptr && p->out->failed;
}

namespace {

bool known_empty(const Port& p) {
    return p.quiet && p.through_descriptor && !hangup_signalled && p.delays_at_look == delay_calls;
}

void note_found_nothing(Port& p) {
    p.quiet = true;
    p.delays_at_look = delay_calls;
}

// The devices take a byte at a time; the line is asked for all it has.
[[gnu::noinline]] std::size_t take_input(Port* p, std::uint8_t* buffer, std::size_t capacity) {
    if (p->input_start == p->input_end) {
        p->input_start = 0;
        p->input_end = p->backend->receive(p->input.data(), p->input.size());
        if (p->input_end == 0 || p->backend->drained) note_found_nothing(*p);
        else p->quiet = false;
    }
    std::size_t n = std::min(capacity, p->input_end - p->input_start);
    std::copy_n(p->input.begin() + static_cast<std::ptrdiff_t>(p->input_start), n, buffer);
    p->input_start += n;
    return n;
}

}  // namespace

// A look that is known to find nothing costs a few tests: a file display
// makes one before every byte it sends.
std::size_t line_receive(int port, std::uint8_t* buffer, std::size_t capacity) {
    Port* p = port_at(port);
    if (p == nullptr || !p->backend || capacity == 0) return 0;
    if (p->input_start == p->input_end && known_empty(*p)) return 0;
    return take_input(p, buffer, capacity);
}

bool line_known_empty(int port) {
    Port* p = port_at(port);
    return p != nullptr && p->backend && p->input_start == p->input_end && known_empty(*p);
}

bool line_input_held(int port) {
    Port* p = port_at(port);
    return p != nullptr && p->input_start != p->input_end;
}

void line_note_wait(int port, bool readable) {
    Port* p = port_at(port);
    if (p == nullptr || !p->backend) return;
    p->backend->note_wait(readable);
    if (readable) p->quiet = false;
    else note_found_nothing(*p);
}

bool line_carrier(int port) {
    Port* p = port_at(port);
    return p != nullptr && p->backend && !p->out->failed && p->backend->carrier();
}

bool line_clear_to_send(int port) {
    Port* p = port_at(port);
    return p != nullptr && p->backend && !p->out->failed && p->backend->clear_to_send();
}

std::uint8_t line_signals(int port) {
    Port* p = port_at(port);
    if (p == nullptr || !p->backend || p->out->failed) return 0;
    if (p->backend->signals_follow_link)
        return p->backend->link_up && !hangup_signalled ? line_signal_carrier | line_signal_clear_to_send : 0;
    return static_cast<std::uint8_t>((p->backend->carrier() ? line_signal_carrier : 0) |
                                     (p->backend->clear_to_send() ? line_signal_clear_to_send : 0));
}

std::unique_ptr<LineBackend> make_stdio_backend(bool input_may_be_terminal) {
    return std::make_unique<StdioBackend>(input_may_be_terminal);
}
