// How many write system calls one drawing of the grounds menu takes on the
// caller's line; beside it, plain_door sending the same menu at a key.
#include <cstdio>
#include <string>

#include "bench/support/bench_figure.h"
#include "bench/support/bench_support.h"
#include "bench/support/plain_door_support.h"

namespace {

// plain_door's write calls for the menu sent at one key, or -1.
long long plain_writes(const std::filesystem::path& dir, const std::string& menu) {
    auto files = write_screen_files(dir, {menu, menu});
    CastleChild plain = start_plain_door(files);
    long long writes = -1;
    if (read_until(plain, "Your choice, sire :", 5000)) {
        long long before = write_calls(plain.pid);
        send_keys(plain, "x");
        if (read_until(plain, "Your choice, sire :", 5000)) writes = write_calls(plain.pid) - before;
    }
    send_keys(plain, "Q");
    finish_castle(plain);
    return writes;
}

}  // namespace

int main() {
    CastleScreens screens;
    if (!capture_castle_screens(screens)) return 1;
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
    long long plain = plain_writes(host / "plain", screens.grounds);
    std::filesystem::remove_all(host);
    if (plain < 0) return 1;
    std::printf("grounds menu (%zu bytes) reached the line in %lld write system call(s) (bound 1); plain door %lld\n",
                seen.size(), after - before, plain);
    print_figure("write calls per drawing of the grounds menu", static_cast<double>(after - before), "calls", "<= 1",
                 plain_value(static_cast<double>(plain), "calls"));
    return after - before == 1 ? 0 : 2;
}
