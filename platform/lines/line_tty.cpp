// The caller's line as a serial tty device.
//
// The device is opened without waiting for carrier (O_NONBLOCK) and stays
// non-blocking; with VMIN 1 a read of an idle line says EAGAIN, so a read
// of 0 bytes can only mean the line was hung up.  Without modem signals the
// line is CLOCAL; with them, a dropped DCD hangs the tty up as well, and a
// hung-up tty polls readable: a wait hears the drop at once, so an idle line
// needs no periodic look at the modem lines.  They are asked at most every
// few milliseconds: the drivers test carrier and clear to send for every
// byte they send.
#include "platform/lines/line_tty.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "platform/base/clock.h"
#include "platform/base/halt.h"

namespace {

struct RateCode {
    long rate;
    speed_t code;
};
constexpr RateCode rate_table[] = {
    {300, B300},       {600, B600},       {1200, B1200},     {2400, B2400},
    {4800, B4800},     {9600, B9600},     {19200, B19200},   {38400, B38400},
    {57600, B57600},   {115200, B115200}, {230400, B230400}, {460800, B460800},
};

// The standard rate nearest to the one asked for.
speed_t nearest_rate(long rate) {
    const RateCode* best = &rate_table[0];
    for (const RateCode& r : rate_table)
        if (std::labs(r.rate - rate) < std::labs(best->rate - rate)) best = &r;
    return best->code;
}

constexpr long modem_cache_ms = 5;

class TtyBackend : public LineBackend {
public:
    TtyBackend(int fd, const termios& saved, bool no_modem_signals, int send_bound_ms)
        : fd_(fd), saved_(saved), no_modem_signals_(no_modem_signals), send_bound_ms_(send_bound_ms) {}
    ~TtyBackend() override { close(); }

    std::size_t receive(std::uint8_t* buffer, std::size_t capacity) override {
        if (fd_ < 0 || capacity == 0) return 0;
        ssize_t n = ::read(fd_, buffer, capacity);
        drained = n > 0 && static_cast<std::size_t>(n) < capacity;
        if (n > 0) return static_cast<std::size_t>(n);
        if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) gone_ = true;
        return 0;
    }

    bool transmit(const std::uint8_t* bytes, std::size_t count) override {
        if (fd_ < 0 || gone_) return false;
        if (!send_bounded(fd_, bytes, count, send_bound_ms_, true)) gone_ = true;
        return !gone_;
    }

    bool carrier() override {
        if (fd_ < 0 || gone_ || hangup_signalled) return false;
        return no_modem_signals_ || (modem_lines() & TIOCM_CAR) != 0;
    }

    bool clear_to_send() override {
        if (fd_ < 0 || gone_ || hangup_signalled) return false;
        return no_modem_signals_ || (modem_lines() & TIOCM_CTS) != 0;
    }

    int wait_fd() override { return fd_ >= 0 && !gone_ ? fd_ : -1; }
    bool input_through_descriptor() override { return true; }

    void set_rate(long bits_per_second) override {
        if (fd_ < 0 || bits_per_second <= 0) return;
        termios settings{};
        if (::tcgetattr(fd_, &settings) != 0) return;
        speed_t code = nearest_rate(bits_per_second);
        ::cfsetispeed(&settings, code);
        ::cfsetospeed(&settings, code);
        ::tcsetattr(fd_, TCSANOW, &settings);
    }

    // Lets what the device still holds go out (within the send bound), then
    // gives the device back as it was found.
    void close() override {
        if (fd_ < 0) return;
        if (!gone_) drain_output();
        ::tcsetattr(fd_, TCSANOW, &saved_);
        ::close(fd_);
        fd_ = -1;
    }

private:
    int modem_lines() {
        long long now = monotonic_ms();
        if (now - lines_read_at_ >= modem_cache_ms) {
            int lines = 0;
            lines_ = ::ioctl(fd_, TIOCMGET, &lines) == 0 ? lines : 0;
            lines_read_at_ = now;
        }
        return lines_;
    }

    void drain_output() {
        int queued = 0;
        int last = -1;
        long long deadline = monotonic_ms() + send_bound_ms_;
        while (::ioctl(fd_, TIOCOUTQ, &queued) == 0 && queued > 0 && monotonic_ms() < deadline) {
            if (queued != last) deadline = monotonic_ms() + send_bound_ms_;
            last = queued;
            ::poll(nullptr, 0, 10);
        }
    }

    int fd_;
    termios saved_;
    bool no_modem_signals_;
    int send_bound_ms_;
    bool gone_ = false;
    int lines_ = 0;
    long long lines_read_at_ = -1000;
};

}  // namespace

std::unique_ptr<LineBackend> make_tty_backend(const std::string& device_path, bool no_modem_signals,
                                              int send_bound_ms) {
    std::string reason;
    return open_tty_backend(device_path, no_modem_signals, reason, send_bound_ms);
}

std::unique_ptr<LineBackend> open_tty_backend(const std::string& device_path, bool no_modem_signals,
                                              std::string& reason, int send_bound_ms) {
    int fd = ::open(device_path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        reason = std::strerror(errno);
        return nullptr;
    }
    termios saved{};
    if (::tcgetattr(fd, &saved) != 0) {
        reason = errno == ENOTTY ? "it is not a terminal" : std::strerror(errno);
        ::close(fd);
        return nullptr;
    }
    termios raw = saved;
    ::cfmakeraw(&raw);
    raw.c_iflag &= ~static_cast<tcflag_t>(IXON | IXOFF | IXANY);
    raw.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB | CSTOPB | CRTSCTS | HUPCL | CLOCAL);
    raw.c_cflag |= CS8 | CREAD;
    if (no_modem_signals) raw.c_cflag |= CLOCAL;
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    if (::tcsetattr(fd, TCSANOW, &raw) != 0) {
        reason = std::strerror(errno);
        ::close(fd);
        return nullptr;
    }
    return std::make_unique<TtyBackend>(fd, saved, no_modem_signals, send_bound_ms);
}

std::string default_tty_device(int port) { return "/dev/ttyS" + std::to_string(port - 1); }
