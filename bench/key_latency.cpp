// Key to the last byte of the redrawn grounds menu through a socket pair:
// the castle on its telnet socket line is brought to the grounds menu, and a
// plain C caller (key_latency_caller) then times Enter out of the priest's
// to the grounds menu's prompt, round after round.  The plain door, fed the
// same screens, is timed by the same caller in the same run.
//
//   bench_key_latency [ROUNDS]
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "bench/support/bench_figure.h"
#include "bench/support/bench_support.h"

namespace fs = std::filesystem;

namespace {

constexpr double median_goal_us = 40.0;
constexpr double p99_goal_us = 120.0;
const std::string grounds_prompt = "Your choice, sire :";
const std::string priest_prompt = "What will you do : ";
// What a telnet client answers to the line's offer.
const std::string agreement("\xFF\xFD\x01\xFF\xFD\x03\xFF\xFD\x00\xFF\xFB\x00", 12);


struct Latency {
    double median_us = 0;
    double p99_us = 0;
};

// Runs the C caller on our end of the line and reads its two figures.
bool time_keys(const CastleChild& door, int rounds, Latency& latency) {
    int out[2];
    if (::pipe(out) != 0) return false;
    pid_t caller = ::fork();
    if (caller == 0) {
        ::dup2(out[1], 1);
        ::close(out[0]);
        int flags = ::fcntl(door.fd, F_GETFD);
        ::fcntl(door.fd, F_SETFD, flags & ~FD_CLOEXEC);
        std::string program = std::string(CASTLE_BIN_DIR) + "/key_latency_caller";
        std::string fd = std::to_string(door.fd), count = std::to_string(rounds);
        ::execl(program.c_str(), program.c_str(), fd.c_str(), count.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    ::close(out[1]);
    char text[128] = {};
    ssize_t n = ::read(out[0], text, sizeof text - 1);
    ::close(out[0]);
    int status = 0;
    ::waitpid(caller, &status, 0);
    if (n <= 0 || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return false;
    return std::sscanf(text, "%lf %lf", &latency.median_us, &latency.p99_us) == 2;
}

struct Screens {
    std::string first, priest, grounds;  // as the caller got them
};

bool measure_castle(const fs::path& host, int rounds, Screens& screens, Latency& latency) {
    CastleChild castle = start_on_socket_pair({std::string(CASTLE_BIN_DIR) + "/castle", "1"}, host, true);
    send_keys(castle, agreement);
    if (!read_until(castle, "\x1b[2J", 10000)) return false;
    send_keys(castle, "x");
    if (!read_until(castle, grounds_prompt, 10000, &screens.first)) return false;
    screens.first = screens.first.substr(screens.first.rfind("\x1b[2J"));
    send_keys(castle, "H");
    if (!read_until(castle, priest_prompt, 10000, &screens.priest)) return false;
    send_keys(castle, "\r");
    if (!read_until(castle, grounds_prompt, 10000, &screens.grounds)) return false;
    bool timed = time_keys(castle, rounds, latency);
    send_keys(castle, "Lk");
    ::shutdown(castle.fd, SHUT_WR);
    finish_castle(castle);
    return timed;
}

bool measure_plain(const fs::path& dir, const Screens& screens, int rounds, Latency& latency) {
    const std::pair<const char*, const std::string*> files[] = {
        {"first.scr", &screens.first}, {"priest.scr", &screens.priest}, {"grounds.scr", &screens.grounds}};
    for (const auto& [name, bytes] : files) std::ofstream(dir / name, std::ios::binary) << *bytes;
    CastleChild plain = start_on_socket_pair(
        {std::string(CASTLE_BIN_DIR) + "/plain_door", "first.scr", "priest.scr", "grounds.scr"}, dir, false);
    if (!read_until(plain, grounds_prompt, 10000)) return false;
    bool timed = time_keys(plain, rounds, latency);
    send_keys(plain, "Q");
    finish_castle(plain);
    return timed;
}

}  // namespace

int main(int argc, char** argv) {
    int rounds = argc > 1 ? std::atoi(argv[1]) : 1000;
    if (rounds < 1) rounds = 1;
    fs::path host = make_bench_host(5, 8);
    std::ofstream(host / "NODE1.DAT", std::ios::trunc) << "SOCKET 3\r\n";
    Screens screens;
    Latency castle, plain;
    bool measured = measure_castle(host, rounds, screens, castle) && measure_plain(host, screens, rounds, plain);
    std::error_code ignored;
    fs::remove_all(host, ignored);
    if (!measured) {
        std::fprintf(stderr, "key_latency: the castle or the plain door did not answer\n");
        return 1;
    }
    std::printf("Enter to the redrawn grounds menu (%zu bytes, socket line), %d rounds: castle median %.1f us, "
                "p99 %.1f us; plain door median %.1f us, p99 %.1f us\n",
                screens.grounds.size(), rounds, castle.median_us, castle.p99_us, plain.median_us, plain.p99_us);
    print_figure("key to redrawn grounds menu, median", castle.median_us, "us", "40 us",
                 plain_value(plain.median_us, "us"));
    print_figure("key to redrawn grounds menu, p99", castle.p99_us, "us", "120 us", plain_value(plain.p99_us, "us"));
    return castle.median_us <= median_goal_us && castle.p99_us <= p99_goal_us ? 0 : 2;
}
