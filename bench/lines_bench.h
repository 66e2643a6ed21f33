// What the caller's-line benchmarks share: a demo host directory, the node
// server as a child, telnet callers on loopback, and CPU readings of a
// process.  Every wait is bounded.
#pragma once

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <dirent.h>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "bench/support/bench_support.h"
#include "tools/host_standin.h"
#include "tools/node_server_launch.h"

namespace lines_bench {

// Sets the stage for a benchmark: a temporary host directory, a server launched on it, callers
// that log in by name, and a walk through /proc from the server to its child processes. make_demo
// has to run first, because the server starts on demo.host and plain_names reads the player file
// there. A Caller gathers what it receives in one string and moves a mark through it, so
// successive waits match successive text. Times come from the steady clock in milliseconds, so a
// change of the wall clock cannot upset a deadline or a measurement.
inline double now_ms() {
    using namespace std::chrono;
    return duration<double, std::milli>(steady_clock::now().time_since_epoch()).count();
}

inline std::string program(const std::string& name) { return std::string(CASTLE_BIN_DIR) + "/" + name; }

struct Demo {
    std::filesystem::path root, host, castle;
    // An empty root means make_demo never filled it, and nothing is removed. With the error code a
    // failed removal does not throw out of the destructor.
    ~Demo() {
        std::error_code ignored;
        if (!root.empty()) std::filesystem::remove_all(root, ignored);
    }
};

// A host and a castle directory under a fresh temporary directory.
inline void make_demo(Demo& demo, HostSetup setup) {
    // mkdtemp writes the chosen name over the six X's in place, so it needs a writable string.
    std::string pattern = (std::filesystem::temp_directory_path() / "lines_bench_XXXXXX").string();
    demo.root = ::mkdtemp(pattern.data());
    // setup is a copy, so the caller's own HostSetup does not receive these paths; they are to be
    // read from demo.
    demo.host = setup.host_dir = demo.root / "host";
    demo.castle = setup.castle_dir = demo.root / "castle";
    make_castle_directory(setup.castle_dir);
    make_host_directory(setup);
}

// The player names a caller can type (plain, no empty slots).
inline std::vector<std::string> plain_names(const std::filesystem::path& player_file) {
    std::vector<std::string> names;
    for (const PlayerRecord& p : read_player_file(player_file)) {
        std::string plain;
        // A backtick is dropped together with the character after it: "`2Ann" becomes "Ann". A
        // backtick at the very end just ends the loop.
        for (std::size_t i = 0; i < p.name.size(); ++i)
            if (p.name[i] == '`') ++i;
            else plain += p.name[i];
        if (plain != "X" && !plain.empty()) names.push_back(plain);
    }
    return names;
}

using Server = LaunchedServer;

inline Server start_node_server(const std::filesystem::path& host, int max_nodes) {
    return launch_node_server(program("node_server"), host, {"-n", std::to_string(max_nodes)});
}

// Asks with SIGTERM, checks about every 20 ms for up to 10 seconds, then kills and reaps. A pid of
// zero or below returns at once, and the pid is set to -1 at the end, so a second call does
// nothing.
inline void stop_node_server(Server& server) {
    if (server.pid <= 0) return;
    ::kill(server.pid, SIGTERM);
    double deadline = now_ms() + 10000;
    while (::waitpid(server.pid, nullptr, WNOHANG) == 0) {
        if (now_ms() > deadline) {
            ::kill(server.pid, SIGKILL);
            ::waitpid(server.pid, nullptr, 0);
            break;
        }
        ::poll(nullptr, 0, 20);
    }
    server.pid = -1;
}

// A telnet caller on loopback.  It answers no option requests (the server
// offers; it needs no answer).
class Caller {
public:
    explicit Caller(int port, int receive_buffer = 0) {
        fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        // The buffer size is set before connect because TCP settles its window scale during the
        // handshake. Zero keeps the system's default.
        if (receive_buffer > 0) ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &receive_buffer, sizeof receive_buffer);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(static_cast<std::uint16_t>(port));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        connected = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    }
    ~Caller() {
        if (fd >= 0) ::close(fd);
    }
    // A copy would close the same descriptor a second time.
    Caller(const Caller&) = delete;
    Caller& operator=(const Caller&) = delete;

    // Reads until text has arrived after the mark; the time the last byte
    // of it arrived is last_arrival.
    bool expect(const std::string& text, int timeout_ms = 10000) {
        double deadline = now_ms() + timeout_ms;
        for (;;) {
            // The search comes before any read, so text that arrived along with an earlier match
            // is found without waiting, and text before the mark is not matched twice.
            std::size_t found = output.find(text, mark);
            if (found != std::string::npos) {
                mark = found + text.size();
                return true;
            }
            double left = deadline - now_ms();
            // Tested after the search, so text that came in just before the server closed the line
            // still counts.
            if (left <= 0 || closed) return false;
            pollfd p{fd, POLLIN, 0};
            // Waits in slices of at most 101 ms. The added 1 keeps a remainder such as 0.4 ms from
            // becoming a zero timeout and a busy loop.
            if (::poll(&p, 1, static_cast<int>(std::min(left, 100.0)) + 1) <= 0) continue;
            char buffer[16384];
            ssize_t n = ::recv(fd, buffer, sizeof buffer, MSG_DONTWAIT);
            if (n > 0) {
                output.append(buffer, static_cast<std::size_t>(n));
                last_arrival = now_ms();
            } else if (n == 0) {
                closed = true;
            }
        }
    }
    // MSG_NOSIGNAL turns a write to a closed line into an error instead of a SIGPIPE that would
    // end the benchmark.
    void send(const std::string& bytes) { ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL); }
    // Logs in with the name and waits for the grounds menu.
    bool enter_grounds(const std::string& name) {
        if (!expect("Your warrior's name: ")) return false;
        send(name + "\r");
        if (!expect("press a key", 15000)) return false;
        send(" ");
        return expect("Your choice, sire :", 15000);
    }

    int fd = -1;
    bool connected = false;
    bool closed = false;
    std::string output;
    // Offset in output just past the last matched text; expect moves it only on success.
    std::size_t mark = 0;
    double last_arrival = 0;
};

inline pid_t parent_of(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), {});
    // The command name stands in parentheses and may itself hold spaces or a ')', so the last one
    // is sought. From "12 (a) b) S 7" the text after it and the space is "S 7": the state, then
    // the parent.
    std::size_t paren = text.rfind(')');
    if (paren == std::string::npos) return -1;
    std::istringstream fields(text.substr(paren + 2));
    std::string state;
    pid_t parent = -1;
    fields >> state >> parent;
    return parent;
}

// The processes whose parent is pid.
inline std::vector<pid_t> children_of(pid_t pid) {
    std::vector<pid_t> children;
    if (DIR* proc = ::opendir("/proc")) {
        while (dirent* entry = ::readdir(proc)) {
            // Names that are not numbers, such as "self", give 0 and are passed over.
            pid_t candidate = static_cast<pid_t>(std::atoi(entry->d_name));
            if (candidate > 0 && parent_of(candidate) == pid) children.push_back(candidate);
        }
        ::closedir(proc);
    }
    return children;
}

inline double median(std::vector<double> values) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    // With an even count this is the upper of the two middle values: index 2 of 4.
    return values[values.size() / 2];
}

inline double percentile(std::vector<double> values, double p) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    // For 300 values, p = 90 picks index 270. p = 100 would give index 300, and the clamp brings
    // it to 299, the largest value.
    return values[std::min(values.size() - 1, static_cast<std::size_t>(p / 100.0 * static_cast<double>(values.size())))];
}

}  // namespace lines_bench
