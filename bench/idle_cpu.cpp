// CPU used by castle while it waits at the grounds menu, over 10 seconds;
// beside it, over the same seconds, plain_door idling on a socket pair of
// its own after sending the same menu.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "bench/support/bench_figure.h"
#include "bench/support/bench_support.h"
#include "bench/support/plain_door_support.h"

namespace {

// Ticks become seconds through the kernel's clock-tick rate, then a share of the elapsed time: at
// 100 ticks a second, 5 ticks over 10 s give 100 * 5 / 100 / 10 = 0.5 %.
double percent_of_core(long long ticks, double seconds) {
    return 100.0 * static_cast<double>(ticks) / static_cast<double>(sysconf(_SC_CLK_TCK)) / seconds;
}

}  // namespace

int main(int argc, char** argv) {
    int seconds = argc > 1 ? std::atoi(argv[1]) : 10;
    CastleScreens screens;
    if (!capture_castle_screens(screens)) return 1;
    auto host = make_bench_host(5, 8);
    // The plain door replays the grounds screen captured from the castle, so both idle behind the
    // same prompt.
    auto files = write_screen_files(host / "plain", {screens.grounds});
    CastleChild castle = start_castle(host);
    CastleChild plain = start_plain_door(files);
    if (!read_until(castle, "\x1b[2J", 5000)) return 1;
    send_keys(castle, "x");
    if (!read_until(castle, "Your choice, sire :", 5000)) return 1;
    if (!read_until(plain, "Your choice, sire :", 5000)) return 1;
    // Both prompts have arrived by now, which keeps start-up and the drawing of the menu out of
    // the difference.
    long long before = cpu_ticks(castle.pid), plain_before = cpu_ticks(plain.pid);
    double start = now_seconds();
    ::sleep(static_cast<unsigned>(seconds));
    long long after = cpu_ticks(castle.pid), plain_after = cpu_ticks(plain.pid);
    // Divides by the measured time, since the sleep may last longer or shorter than asked.
    double elapsed = now_seconds() - start;
    double percent = percent_of_core(after - before, elapsed);
    double plain_percent = percent_of_core(plain_after - plain_before, elapsed);
    send_keys(castle, "Lk");
    finish_castle(castle);
    send_keys(plain, "Q");
    finish_castle(plain);
    std::printf("idle at the grounds menu: %.2f %% of one core over %.1f s (bound 0.5 %%); plain door %.2f %%\n",
                percent, elapsed, plain_percent);
    print_figure("CPU while idle at the grounds menu", percent, "%", "<= 0.5 %", plain_value(plain_percent, "%"));
    std::filesystem::remove_all(host);
    // Only the castle's figure decides: 0 within the bound, 2 above it, while 1 means a screen
    // never came.
    return percent <= 0.5 ? 0 : 2;
}
