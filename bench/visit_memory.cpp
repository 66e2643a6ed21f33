// Peak resident memory of castle during a visit, beside the plain door's
// peak after it has sent as many screens.
#include <cstdio>
#include <fstream>

#include "bench/footprint.h"
#include "bench/support/bench_figure.h"

using namespace footprint;

namespace {

constexpr double bound_mb = 8.0;
// Through every location the grounds offer, leaving each at once.
const std::vector<const char*> visit_keys = {"Y ", "H\r", "W\r", "A\r", "J\r", "S\r", "P\r", "C\r", "T\r", "G\r"};

}  // namespace

int main() {
    auto host = make_bench_host(5, 255);
    CastleChild castle = start_castle(host);
    std::string seen;
    if (!read_until(castle, "\x1b[2J", 5000, &seen)) return 1;
    send_keys(castle, "x");
    for (const char* keys : visit_keys) {
        if (!read_until(castle, "Your choice, sire :", 5000, &seen)) return 1;
        seen.clear();
        send_keys(castle, keys);
    }
    read_until(castle, "Your choice, sire :", 5000);
    send_keys(castle, "Lk");
    int code = 0;
    rusage usage = finish_castle(castle, &code);
    double megabytes = static_cast<double>(usage.ru_maxrss) / 1024.0;

    // The plain door sends the last location's screen once per key.
    std::filesystem::path screen = host / "screen.plain";
    std::ofstream(screen, std::ios::binary) << (seen.empty() ? title_bytes(host) : seen);
    CastleChild plain = start_door(Door::plain, host, {screen.string()});
    for (std::size_t i = 0; i <= visit_keys.size(); ++i) {
        if (!read_until(plain, last_bytes(file_bytes(screen)), 5000)) return 1;
        send_keys(plain, " ");
    }
    send_keys(plain, "Q");
    rusage plain_usage = finish_castle(plain);
    double plain_megabytes = static_cast<double>(plain_usage.ru_maxrss) / 1024.0;

    std::printf("peak resident memory during a visit: %.2f MB (bound %.0f MB), exit code %d; plain door %.2f MB\n",
                megabytes, bound_mb, code, plain_megabytes);
    print_figure("peak RSS during a visit", megabytes, "MB", plain_value(bound_mb, "MB"),
                 plain_value(plain_megabytes, "MB"));
    std::filesystem::remove_all(host);
    return megabytes <= bound_mb ? 0 : 2;
}
