// From exec to the title screen written, with 255 players, on the STDIO
// line with graphics mode 5 (no RIP probe).
#include <algorithm>
#include <cstdio>
#include <fstream>
#include <vector>

#include "bench/support/bench_support.h"

// Times castle from its start to the end of its title screen, over and over in one host directory,
// and holds the median against 20 ms. The exit code is 0 within the bound, 2 above it and 1 when a
// title does not arrive in five seconds.
int main(int argc, char** argv) {
    int runs = argc > 1 ? std::atoi(argv[1]) : 25;
    auto host = make_bench_host(5, 255);
    std::ifstream art(host / "castle" / "CASTLE.ANS", std::ios::binary);
    std::string title((std::istreambuf_iterator<char>(art)), {});
    // Without a 0x1A byte find gives npos, and substr then keeps the whole file.
    title = title.substr(0, title.find('\x1a'));
    std::string last_bytes = title.substr(title.size() > 24 ? title.size() - 24 : 0);

    std::vector<double> times;
    for (int i = 0; i < runs; ++i) {
        double start = now_seconds();
        CastleChild castle = start_castle(host);
        if (!read_until(castle, last_bytes, 5000)) return 1;
        times.push_back((now_seconds() - start) * 1000.0);
        send_keys(castle, "xLk");
        finish_castle(castle);
    }
    std::sort(times.begin(), times.end());
    // With 25 runs this is index 12, the thirteenth smallest time; an even count takes the upper
    // of the two middle ones.
    double median = times[times.size() / 2];
    std::printf("exec to title screen, 255 players: median %.2f ms, max %.2f ms over %d runs (bound 20 ms)\n", median,
                times.back(), runs);
    std::filesystem::remove_all(host);
    return median <= 20.0 ? 0 : 2;
}
