// CPU used by castle while it waits at the grounds menu, over 10 seconds.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "bench/support/bench_support.h"

// Drives a castle to the grounds menu by keys, then reads its CPU ticks on both sides of a sleep
// during which no key is sent. It exits with 1 when a screen never arrives and with 2 when the
// load is over the bound.
int main(int argc, char** argv) {
    int seconds = argc > 1 ? std::atoi(argv[1]) : 10;
    auto host = make_bench_host(5, 8);
    CastleChild castle = start_castle(host);
    if (!read_until(castle, "\x1b[2J", 5000)) return 1;
    send_keys(castle, "x");
    if (!read_until(castle, "Your choice, sire :", 5000)) return 1;
    long long before = cpu_ticks(castle.pid);
    double start = now_seconds();
    ::sleep(static_cast<unsigned>(seconds));
    long long after = cpu_ticks(castle.pid);
    double elapsed = now_seconds() - start;
    // Ticks over ticks per second are CPU seconds: at 100 a second, 5 ticks in 10 s make 0.5 %.
    double percent = 100.0 * static_cast<double>(after - before) / static_cast<double>(sysconf(_SC_CLK_TCK)) / elapsed;
    send_keys(castle, "Lk");
    finish_castle(castle);
    std::printf("idle at the grounds menu: %.2f %% of one core over %.1f s (bound 0.5 %%)\n", percent, elapsed);
    std::filesystem::remove_all(host);
    return percent <= 0.5 ? 0 : 2;
}
