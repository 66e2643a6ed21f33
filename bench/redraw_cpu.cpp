// The CPU one redraw of the grounds menu costs the castle on the telnet
// socket line, over what the plain door costs for the same bytes: the
// castle is driven into the priest's (H) and back out (Enter) many times,
// and the process's on-CPU time of the Enter step alone (the key, the redraw
// and its write) is read from /proc/PID/schedstat once the process sleeps in
// its wait again.  The plain door, fed the very bytes the castle sent, runs
// beside it over the same kind of line, and the rounds take turns (a castle
// round, a plain round, ...) so that both meet the same machine.  Once on
// one processor (caller and doors together) and once on two (the caller on
// one, the doors on the other); each prints the ratio of the medians.
//
//   bench_redraw_cpu [ROUNDS]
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
#include "bench/support/grounds_doors.h"

namespace fs = std::filesystem;

namespace {

constexpr double goal_ratio = 1.2;
constexpr int warm_up_rounds = 20;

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
    return v.empty() ? 0 : v[v.size() / 2];
}

// One round on a door at the grounds menu: H, then the Enter timed.
bool round_trip(CastleChild& door, std::vector<double>& enter_us) {
    send_keys(door, "H");
    if (!read_until(door, priest_prompt, 10000)) return false;
    settle(door.pid);
    long long before = on_cpu_ns(door.pid);
    send_keys(door, "\r");
    if (!read_until(door, grounds_prompt, 10000)) return false;
    settle(door.pid);
    enter_us.push_back(static_cast<double>(on_cpu_ns(door.pid) - before) / 1000.0);
    return true;
}

struct Figures {
    double castle_us = 0, plain_us = 0;
    std::size_t grounds_bytes = 0;
};

// The castle and the plain door to the grounds menu, then the rounds in turn.
bool measure(const fs::path& host, int rounds, Figures& figures) {
    GroundsDoors doors;
    std::vector<double> castle_us, plain_us, ignored;
    bool ok = [&] {
        if (!start_grounds_doors(host, doors)) return false;
        for (int i = 0; i < warm_up_rounds; ++i)
            if (!round_trip(doors.castle, ignored) || !round_trip(doors.plain, ignored)) return false;
        for (int i = 0; i < rounds; ++i)
            if (!round_trip(doors.castle, castle_us) || !round_trip(doors.plain, plain_us)) return false;
        return true;
    }();
    stop_grounds_doors(doors, ok);
    figures = {median(castle_us), median(plain_us), doors.grounds_bytes};
    return ok;
}

}  // namespace

int main(int argc, char** argv) {
    int rounds = argc > 1 ? std::atoi(argv[1]) : 600;
    if (rounds < 1) rounds = 1;
    return measure_in_each_setup("redraw_cpu", [&](const fs::path& host, const ProcessorSetup& setup) {
        Figures figures;
        if (!measure(host, rounds, figures)) return 1;
        std::printf("grounds menu redraw (%zu bytes, socket line), %s: castle %.1f us CPU, plain door %.1f us "
                    "(medians of %d rounds each, in turn)\n",
                    figures.grounds_bytes, setup.label.c_str(), figures.castle_us, figures.plain_us, rounds);
        print_ratio_figure("grounds menu redraw CPU", setup.label, figures.castle_us, figures.plain_us, "us",
                           goal_ratio);
        return figures.plain_us > 0 && figures.castle_us <= goal_ratio * figures.plain_us ? 0 : 2;
    });
}
