// What the soak and the hostile callers share: the node server as a child
// whose log is kept, and a telnet caller on loopback that sees the plain text
// of its screens (escape sequences and telnet commands taken out).  Every
// wait is bounded.
#pragma once

#include "tests/support/launcher.h"
#include "tools/node_server_launch.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

namespace soak {

inline double now_ms() {
    using namespace std::chrono;
    return duration<double, std::milli>(steady_clock::now().time_since_epoch()).count();
}

// The last local midnight on now_ms()'s clock.
inline double local_midnight_ms() {
    std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    return now_ms() - 1000.0 * (local.tm_hour * 3600 + local.tm_min * 60 + local.tm_sec);
}

// The node server with its standard error in a log file, so the test can
// read how each node ended.
struct LoggedServer {
    pid_t pid = -1;
    int port = 0;

    LoggedServer(const std::string& program, const std::filesystem::path& host_dir,
                 const std::filesystem::path& log_file, const std::vector<std::string>& options) {
        LaunchedServer server =
            launch_node_server(program, host_dir, options, launcher_words(), scaled_ms(10000), log_file);
        pid = server.pid;
        port = server.port;
    }
    ~LoggedServer() { stop(); }

    // SIGTERM, then the exit code; -1 when it had to be killed.
    int stop(int timeout_ms = 20000) { return stop_program(pid, timeout_ms); }
};

// The bytes a terminal would show as text: CSI and other escape sequences
// and telnet commands removed, the rest kept as it came.
class PlainText {
public:
    void feed(const char* bytes, std::size_t n) {
        for (std::size_t i = 0; i < n; ++i) take(static_cast<std::uint8_t>(bytes[i]));
    }
    std::string text;

private:
    void take(std::uint8_t c) {
        switch (state_) {
        case State::text:
            if (c == 0x1b) state_ = State::escape;
            else if (c == 255) state_ = State::telnet;
            else text += static_cast<char>(c);
            return;
        case State::escape:
            state_ = c == '[' ? State::csi : State::text;
            csi_length_ = 0;
            return;
        case State::csi:
            // ESC [ ! (the RIP probe) has nothing behind it.
            if (c == '!' && csi_length_ == 0) state_ = State::text;
            else if (c >= 0x40 && c <= 0x7e) state_ = State::text;
            else if (c < 0x20 || c > 0x7e) state_ = State::text;
            ++csi_length_;
            return;
        case State::telnet:
            if (c == 255) {
                text += static_cast<char>(c);
                state_ = State::text;
            } else if (c >= 251 && c <= 254) state_ = State::telnet_option;
            else if (c == 250) state_ = State::subnegotiation;
            else state_ = State::text;
            return;
        case State::telnet_option: state_ = State::text; return;
        case State::subnegotiation:
            if (c == 255) state_ = State::subnegotiation_iac;
            return;
        case State::subnegotiation_iac: state_ = c == 240 ? State::text : State::subnegotiation; return;
        }
    }
    enum class State { text, escape, csi, telnet, telnet_option, subnegotiation, subnegotiation_iac };
    State state_ = State::text;
    int csi_length_ = 0;
};

// A telnet caller on loopback; it answers no option requests.
class Caller {
public:
    explicit Caller(int port) {
        fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(static_cast<std::uint16_t>(port));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        connected = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    }
    ~Caller() { hang_up(); }
    Caller(const Caller&) = delete;
    Caller& operator=(const Caller&) = delete;

    // Reads what has come within timeout_ms (at most); false once closed.
    bool read_some(int timeout_ms) {
        if (closed) return false;
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, timeout_ms) <= 0) return true;
        char buffer[16384];
        ssize_t n = ::recv(fd, buffer, sizeof buffer, MSG_DONTWAIT);
        if (n > 0) {
            raw.append(buffer, static_cast<std::size_t>(n));
            plain.feed(buffer, static_cast<std::size_t>(n));
        } else if (n == 0 || (errno != EAGAIN && errno != EINTR)) {
            closed = true;
        }
        return !closed;
    }
    // Waits until the plain text shows `text` after the mark; moves the mark
    // behind it.
    bool expect(const std::string& text, int timeout_ms) {
        double deadline = now_ms() + timeout_ms;
        for (;;) {
            std::size_t found = plain.text.find(text, mark);
            if (found != std::string::npos) {
                mark = found + text.size();
                return true;
            }
            double left = deadline - now_ms();
            if (left <= 0 || !read_some(static_cast<int>(std::min(left, 200.0)) + 1)) return false;
        }
    }
    bool expect_raw(const std::string& bytes, int timeout_ms) {
        double deadline = now_ms() + timeout_ms;
        while (raw.find(bytes, raw_mark) == std::string::npos) {
            double left = deadline - now_ms();
            if (left <= 0 || !read_some(static_cast<int>(std::min(left, 200.0)) + 1)) return false;
        }
        raw_mark = raw.find(bytes, raw_mark) + bytes.size();
        return true;
    }
    bool closed_by_server(int timeout_ms) {
        double deadline = now_ms() + timeout_ms;
        while (!closed && now_ms() < deadline) read_some(100);
        return closed;
    }
    void send(const std::string& bytes) {
        if (fd >= 0) ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    }
    void hang_up() {
        if (fd >= 0) ::close(fd);
        fd = -1;
    }
    // The plain text behind the mark, for a failure's message.
    std::string tail(std::size_t length = 600) const {
        std::size_t from = plain.text.size() > length ? plain.text.size() - length : 0;
        return plain.text.substr(from);
    }

    int fd = -1;
    bool connected = false;
    bool closed = false;
    std::string raw;
    std::size_t raw_mark = 0;
    PlainText plain;
    std::size_t mark = 0;
};

}  // namespace soak
