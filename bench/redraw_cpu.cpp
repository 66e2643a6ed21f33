// The CPU one redraw of the grounds menu costs the castle on the telnet
// socket line: the castle is driven into the priest's (H) and back out
// (Enter) many times, and the process's on-CPU time of the Enter step alone
// (the key, the redraw and its write) is read from /proc/PID/schedstat once
// the castle sleeps in its wait again.  The plain door, fed the very bytes
// the castle sent, is measured the same way over the same kind of line.
//
//   bench_redraw_cpu [ROUNDS]
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "bench/support/bench_figure.h"
#include "bench/support/bench_support.h"

namespace fs = std::filesystem;

namespace {

constexpr double goal_us = 20.0;
const std::string grounds_prompt = "Your choice, sire :";
const std::string priest_prompt = "What will you do : ";
// What a telnet client answers to the line's offer.
const std::string agreement("\xFF\xFD\x01\xFF\xFD\x03\xFF\xFD\x00\xFF\xFB\x00", 12);


long long on_cpu_ns(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/schedstat");
    long long ns = -1;
    stat >> ns;
    return ns;
}

// Sleeping in its wait: the process state is S.  Looked at every 20 µs.
bool asleep(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), {});
    std::size_t paren = text.rfind(')');
    return paren != std::string::npos && paren + 2 < text.size() && text[paren + 2] == 'S';
}

void settle(pid_t pid) {
    for (int i = 0; i < 100000 && !asleep(pid); ++i) {
        timespec pause{0, 20000};
        ::nanosleep(&pause, nullptr);
    }
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

fs::path make_socket_host() {
    fs::path host = make_bench_host(5, 8);
    std::ofstream control(host / "NODE1.DAT", std::ios::trunc);
    control << "SOCKET 3\r\n";
    return host;
}

struct Run {
    std::vector<double> enter_us;
    std::string first, priest, grounds;  // the screens as the caller got them
};

// The castle: title screen, grounds, then rounds of H and Enter.
bool measure_castle(const fs::path& host, int rounds, Run& run) {
    CastleChild castle = start_on_socket_pair({std::string(CASTLE_BIN_DIR) + "/castle", "1"}, host, true);
    send_keys(castle, agreement);
    if (!read_until(castle, "\x1b[2J", 10000)) return false;
    send_keys(castle, "x");
    if (!read_until(castle, grounds_prompt, 10000, &run.first)) return false;
    run.first = run.first.substr(run.first.rfind("\x1b[2J"));
    for (int i = 0; i < rounds; ++i) {
        std::string priest, grounds;
        send_keys(castle, "H");
        if (!read_until(castle, priest_prompt, 10000, &priest)) return false;
        settle(castle.pid);
        long long before = on_cpu_ns(castle.pid);
        send_keys(castle, "\r");
        if (!read_until(castle, grounds_prompt, 10000, &grounds)) return false;
        settle(castle.pid);
        run.enter_us.push_back(static_cast<double>(on_cpu_ns(castle.pid) - before) / 1000.0);
        run.priest = priest;
        run.grounds = grounds;
    }
    send_keys(castle, "Lk");
    ::shutdown(castle.fd, SHUT_WR);
    finish_castle(castle);
    return true;
}

// The plain door sends the same screens: the first, then priest and grounds
// in turn, one write per key.
bool measure_plain(const fs::path& dir, const Run& castle, int rounds, std::vector<double>& enter_us) {
    const std::pair<const char*, const std::string*> screens[] = {
        {"first.scr", &castle.first}, {"priest.scr", &castle.priest}, {"grounds.scr", &castle.grounds}};
    for (const auto& [name, bytes] : screens) std::ofstream(dir / name, std::ios::binary) << *bytes;
    CastleChild plain = start_on_socket_pair(
        {std::string(CASTLE_BIN_DIR) + "/plain_door", "first.scr", "priest.scr", "grounds.scr"}, dir, false);
    if (!read_until(plain, grounds_prompt, 10000)) return false;
    for (int i = 0; i < rounds; ++i) {
        send_keys(plain, "H");
        if (!read_until(plain, priest_prompt, 10000)) return false;
        settle(plain.pid);
        long long before = on_cpu_ns(plain.pid);
        send_keys(plain, "\r");
        std::string seen;
        if (!read_until(plain, grounds_prompt, 10000, &seen)) return false;
        settle(plain.pid);
        enter_us.push_back(static_cast<double>(on_cpu_ns(plain.pid) - before) / 1000.0);
    }
    send_keys(plain, "Q");
    finish_castle(plain);
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    int rounds = argc > 1 ? std::atoi(argv[1]) : 400;
    if (rounds < 1) rounds = 1;
    fs::path host = make_socket_host();
    Run castle;
    std::vector<double> plain;
    bool measured = measure_castle(host, rounds, castle) && measure_plain(host, castle, rounds, plain);
    std::error_code ignored;
    fs::remove_all(host, ignored);
    if (!measured) {
        std::fprintf(stderr, "redraw_cpu: the castle or the plain door did not answer\n");
        return 1;
    }
    double castle_us = median(castle.enter_us);
    double plain_us = median(plain);
    std::printf("grounds menu redraw (%zu bytes, socket line): castle %.1f us CPU, plain door %.1f us (median of %d)\n",
                castle.grounds.size(), castle_us, plain_us, rounds);
    print_figure("grounds menu redraw CPU", castle_us, "us", "20 us", plain_value(plain_us, "us"));
    return castle_us <= goal_us ? 0 : 2;
}
