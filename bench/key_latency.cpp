// Key to the last byte of the redrawn grounds menu through a socket pair,
// over the same for the plain door: the castle on its telnet socket line is
// brought to the grounds menu, the plain door is started with the screens
// the castle sent, and a plain C caller (key_latency_caller) then times
// Enter out of the priest's to the grounds menu's prompt on both, a castle
// round and a plain round in turn.  Once on one processor (caller and doors
// together) and once on two (the caller on one, the doors on the other);
// each prints the ratios of the medians and of the 99th percentiles (each
// the median over blocks of 500 rounds, see key_latency_caller.c).
//
//   bench_key_latency [ROUNDS]
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "bench/support/bench_figure.h"
#include "bench/support/bench_support.h"
#include "bench/support/grounds_doors.h"

namespace fs = std::filesystem;

namespace {

constexpr double median_goal_ratio = 1.05;
constexpr double p99_goal_ratio = 1.15;

struct Latency {
    double median_us = 0;
    double p99_us = 0;
};

void keep_open_across_exec(int fd) { ::fcntl(fd, F_SETFD, ::fcntl(fd, F_GETFD) & ~FD_CLOEXEC); }

// Runs the C caller on our ends of both lines, pinned to the caller's
// processor, and reads its figures for each.
bool time_keys(const CastleChild& castle, const CastleChild& plain, int rounds, int caller_cpu, Latency& castle_latency,
               Latency& plain_latency) {
    int out[2];
    if (::pipe(out) != 0) return false;
    pid_t caller = ::fork();
    if (caller == 0) {
        pin_to_processor(caller_cpu);
        ::dup2(out[1], 1);
        ::close(out[0]);
        keep_open_across_exec(castle.fd);
        keep_open_across_exec(plain.fd);
        std::string program = std::string(CASTLE_BIN_DIR) + "/key_latency_caller";
        std::string count = std::to_string(rounds), castle_fd = std::to_string(castle.fd),
                    plain_fd = std::to_string(plain.fd);
        ::execl(program.c_str(), program.c_str(), count.c_str(), castle_fd.c_str(), plain_fd.c_str(),
                static_cast<char*>(nullptr));
        _exit(127);
    }
    ::close(out[1]);
    std::string text;
    char chunk[256];
    ssize_t n;
    while ((n = ::read(out[0], chunk, sizeof chunk)) > 0) text.append(chunk, static_cast<std::size_t>(n));
    ::close(out[0]);
    int status = 0;
    ::waitpid(caller, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return false;
    return std::sscanf(text.c_str(), "%lf %lf %lf %lf", &castle_latency.median_us, &castle_latency.p99_us,
                       &plain_latency.median_us, &plain_latency.p99_us) == 4;
}

struct Figures {
    Latency castle, plain;
    std::size_t grounds_bytes = 0;
};

bool measure(const fs::path& host, int rounds, int caller_cpu, Figures& figures) {
    GroundsDoors doors;
    bool ok = start_grounds_doors(host, doors) &&
              time_keys(doors.castle, doors.plain, rounds, caller_cpu, figures.castle, figures.plain);
    figures.grounds_bytes = doors.grounds_bytes;
    stop_grounds_doors(doors, ok);
    return ok;
}

}  // namespace

int main(int argc, char** argv) {
    int rounds = argc > 1 ? std::atoi(argv[1]) : 4000;
    if (rounds < 1) rounds = 1;
    return measure_in_each_setup("key_latency", [&](const fs::path& host, const ProcessorSetup& setup) {
        Figures f;
        if (!measure(host, rounds, setup.caller_cpu, f)) return 1;
        std::printf("Enter to the redrawn grounds menu (%zu bytes, socket line), %s, %d rounds each in turn, in blocks: castle "
                    "median %.1f us, p99 %.1f us; plain door median %.1f us, p99 %.1f us\n",
                    f.grounds_bytes, setup.label.c_str(), rounds, f.castle.median_us, f.castle.p99_us,
                    f.plain.median_us, f.plain.p99_us);
        print_ratio_figure("key to redrawn grounds menu, median", setup.label, f.castle.median_us, f.plain.median_us,
                           "us", median_goal_ratio);
        print_ratio_figure("key to redrawn grounds menu, p99", setup.label, f.castle.p99_us, f.plain.p99_us, "us",
                           p99_goal_ratio);
        bool met = f.plain.median_us > 0 && f.castle.median_us <= median_goal_ratio * f.plain.median_us &&
                   f.castle.p99_us <= p99_goal_ratio * f.plain.p99_us;
        return met ? 0 : 2;
    });
}
