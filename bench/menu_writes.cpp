// How many write system calls one drawing of the grounds menu takes on the
// caller's line.
#include <cstdio>
#include <string>

#include "bench/support/bench_support.h"

int main() {
    auto host = make_bench_host(5, 8);
    CastleChild castle = start_castle(host);
    if (!read_until(castle, "\x1b[2J", 5000)) return 1;
    send_keys(castle, "x");
    if (!read_until(castle, "Your choice, sire :", 5000)) return 1;
    // Into the priest's and out again with Enter: the grounds menu is drawn
    // anew as one screen.
    send_keys(castle, "H");
    if (!read_until(castle, "What will you do : ", 5000)) return 1;
    long long before = write_calls(castle.pid);
    std::string seen;
    send_keys(castle, "\r");
    if (!read_until(castle, "Your choice, sire :", 5000, &seen)) return 1;
    long long after = write_calls(castle.pid);
    send_keys(castle, "Lk");
    finish_castle(castle);
    std::printf("grounds menu (%zu bytes) reached the line in %lld write system call(s) (bound 1)\n", seen.size(),
                after - before);
    std::filesystem::remove_all(host);
    return after - before == 1 ? 0 : 2;
}
