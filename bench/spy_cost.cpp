// What castle-spy costs a node: its CPU time and write system calls per
// drawing of the grounds menu with no viewer, one and four (viewers that
// read everything at once).
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "bench/support/bench_figure.h"
#include "bench/support/bench_support.h"
#include "platform/input_wait.h"
#include "platform/spy/spy_directory.h"
#include "platform/spy/spy_node.h"
#include "platform/spy/spy_protocol.h"
#include "platform/console/text_screen.h"

namespace {

// Both measurements loop this many times, but a pass in measure draws two screens while a pass in
// measure_flush draws one.
constexpr int screens = 300;

// Returns a connected socket with the hello already written, which the caller must close, or -1.
// The address starts zeroed and the copy stops a byte short, so sun_path keeps its terminating
// zero; a longer path is cut.
int connect_viewer(const std::string& path) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
    int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        return -1;
    }
    if (::write(fd, spy_hello, sizeof spy_hello) != sizeof spy_hello) return -1;
    return fd;
}

// Takes what has already arrived and never waits: for each viewer the reading ends at the first
// recv that gives no bytes. Calling it after each screen keeps the viewers' receive buffers from
// filling up.
long long drain(const std::vector<int>& viewers) {
    long long bytes = 0;
    char buffer[65536];
    for (int fd : viewers)
        for (ssize_t got; (got = ::recv(fd, buffer, sizeof buffer, MSG_DONTWAIT)) > 0;) bytes += got;
    return bytes;
}

// Averages over the screens drawn; the bytes are those of one viewer, not the sum over all of
// them.
struct Cost {
    double cpu_ms_per_screen;
    double writes_per_screen;
    double viewer_bytes_per_screen;
};

bool measure(int viewer_count, Cost& cost) {
    auto host = make_bench_host(5, 8);
    CastleChild castle = start_castle(host);
    if (!read_until(castle, "\x1b[2J", 5000)) return false;
    send_keys(castle, "x");
    if (!read_until(castle, "Your choice, sire :", 5000)) return false;
    std::string fault;
    std::string path = spy_socket_path(spy_directory(host.string(), false, fault), 1);
    std::vector<int> viewers;
    for (int i = 0; i < viewer_count; ++i) {
        int fd = connect_viewer(path);
        if (fd < 0) return false;
        viewers.push_back(fd);
    }
    // The viewers' whole screens go out at the next wait.
    send_keys(castle, "H");
    if (!read_until(castle, "What will you do : ", 5000)) return false;
    send_keys(castle, "\r");
    if (!read_until(castle, "Your choice, sire :", 5000)) return false;
    // Throws away what attaching brought, so that the bytes counted below come from the measured
    // rounds.
    drain(viewers);

    // The counters are read after the viewers have attached and again before they close, which
    // leaves start-up, attaching and hanging up out of the difference.
    long long ticks_before = cpu_ticks(castle.pid), writes_before = write_calls(castle.pid), bytes = 0;
    for (int i = 0; i < screens; ++i) {
        send_keys(castle, "H");
        if (!read_until(castle, "What will you do : ", 5000)) return false;
        send_keys(castle, "\r");
        if (!read_until(castle, "Your choice, sire :", 5000)) return false;
        bytes += drain(viewers);
    }
    long long ticks_after = cpu_ticks(castle.pid), writes_after = write_calls(castle.pid);
    for (int fd : viewers) ::close(fd);
    send_keys(castle, "Lk");
    finish_castle(castle);
    std::filesystem::remove_all(host);
    long tick = ::sysconf(_SC_CLK_TCK);
    int drawn = screens * 2;  // the priest's and the grounds
    // Clock ticks become milliseconds: at 100 ticks a second, 30 ticks over 600 screens give 1000
    // * 30 / 100 / 600 = 0.5 ms. A single tick is then worth about 0.017 ms, the finest step this
    // figure can show.
    cost.cpu_ms_per_screen = 1000.0 * static_cast<double>(ticks_after - ticks_before) / static_cast<double>(tick) / drawn;
    cost.writes_per_screen = static_cast<double>(writes_after - writes_before) / drawn;
    // With no viewers the division would be by zero, so the figure is set to 0.
    cost.viewer_bytes_per_screen = viewer_count == 0 ? 0 : static_cast<double>(bytes) / viewer_count / drawn;
    return true;
}

// Counts the calling thread's CPU time only, so time spent asleep adds nothing.
double thread_cpu_us() {
    timespec now{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) * 1e6 + static_cast<double>(now.tv_nsec) / 1e3;
}

// The node's side alone, in this process: one flush point (the wait) after
// each full screen of new text; its CPU time and its sends to the viewers.
bool measure_flush(int viewer_count, double& cpu_us, double& sends) {
    // The process id in the name keeps runs going on at the same time out of each other's
    // directory.
    auto dir = std::filesystem::temp_directory_path() / ("bench_spy_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    std::string fault;
    if (!spy_node_start(dir.string(), 9, nullptr, fault)) return false;
    std::vector<int> viewers;
    for (int i = 0; i < viewer_count; ++i) viewers.push_back(connect_viewer(spy_node_socket_path()));
    // The node lives in this very process, so its viewers are taken on only while this thread is
    // in the wait; hence up to ten short waits before the count is checked.
    for (int i = 0; i < 10 && spy_node_viewer_count() < viewer_count; ++i) wait_for_input(10);
    if (spy_node_viewer_count() != viewer_count) return false;
    drain(viewers);
    double spent = 0;
    long sends_before = spy_node_sends();
    for (int i = 0; i < screens; ++i) {
        // Attribute and letters both shift with i, so every cell written differs from the screen
        // before: row 1 is all B in pass 0 and all C in pass 1.
        screen_set_attribute(static_cast<std::uint8_t>(0x10 + i % 15));
        for (int row = 1; row <= 24; ++row) {
            screen_goto(1, row);
            screen_write(std::string(79, static_cast<char>('A' + (i + row) % 26)));
        }
        // Only the wait is timed; drawing the text before it and emptying the viewers after it
        // stay outside.
        double before = thread_cpu_us();
        wait_for_input(0);
        spent += thread_cpu_us() - before;
        drain(viewers);
    }
    // Sends to all viewers together: four viewers served once per flush point make 1200 / 300 = 4.
    sends = static_cast<double>(spy_node_sends() - sends_before) / screens;
    cpu_us = spent / screens;
    for (int fd : viewers) ::close(fd);
    spy_node_stop();
    std::filesystem::remove_all(dir);
    return true;
}

}  // namespace

// Exits with 0 when the bound holds, 2 when it is exceeded and 1 when a run fails. Only the sends
// per flush point are judged; the castle's own figures are printed without a goal.
int main() {
    bool met = true;
    std::printf("the node's flush point after a full screen of new text (%d screens each):\n", screens);
    for (int viewers : {0, 1, 4}) {
        double cpu_us = 0, sends = 0;
        if (!measure_flush(viewers, cpu_us, sends)) {
            std::printf("%d viewer(s): the run failed\n", viewers);
            return 1;
        }
        std::printf("%d viewer(s): %.1f us CPU, %.2f sends (bound: one per viewer)\n", viewers, cpu_us, sends);
        print_figure("spy sends per flush point, " + std::to_string(viewers) + " viewer(s)", sends, "sends",
                     "<= " + std::to_string(viewers) + " sends", "-");
        met = met && sends <= viewers;
    }
    std::printf("a castle's grounds menu and priest's drawn in turn over its line (%d screens each):\n", screens * 2);
    for (int viewers : {0, 1, 4}) {
        Cost cost{};
        if (!measure(viewers, cost)) {
            std::printf("%d viewer(s): the run failed\n", viewers);
            return 1;
        }
        std::printf("%d viewer(s): %.3f ms CPU, %.2f write calls on the line, %.0f bytes to each viewer\n", viewers,
                    cost.cpu_ms_per_screen, cost.writes_per_screen, cost.viewer_bytes_per_screen);
        print_figure("castle CPU per screen with spy, " + std::to_string(viewers) + " viewer(s)",
                     cost.cpu_ms_per_screen, "ms", "-", "-");
    }
    return met ? 0 : 2;
}
