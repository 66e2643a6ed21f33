// Peak resident memory of castle during a visit.
#include <cstdio>

#include "bench/support/bench_support.h"

int main() {
    auto host = make_bench_host(5, 255);
    CastleChild castle = start_castle(host);
    if (!read_until(castle, "\x1b[2J", 5000)) return 1;
    send_keys(castle, "x");
    // Through every location the grounds offer, leaving each at once.
    for (const char* keys : {"Y ", "H\r", "W\r", "A\r", "J\r", "S\r", "P\r", "C\r", "T\r", "G\r"}) {
        if (!read_until(castle, "Your choice, sire :", 5000)) return 1;
        send_keys(castle, keys);
    }
    read_until(castle, "Your choice, sire :", 5000);
    send_keys(castle, "Lk");
    int code = 0;
    rusage usage = finish_castle(castle, &code);
    double megabytes = static_cast<double>(usage.ru_maxrss) / 1024.0;
    std::printf("peak resident memory during a visit: %.2f MB (bound 8 MB), exit code %d\n", megabytes, code);
    std::filesystem::remove_all(host);
    return megabytes <= 8.0 ? 0 : 2;
}
