// From exec to the whole title screen at the caller, with 255 players and
// graphics mode 5 (no RIP probe): the castle on its STDIO line over a
// socket pair and on its SOCKET line, and the plain door sending the same
// bytes in one write, taken in turn (castle, castle, plain, castle, ...) so
// that they share the load, on one processor and on two (caller and door
// pinned apart).  Beside them, the castle with a title of a few bytes: its
// start-up without the cost of sending the 2.8 KB screen.  Judged as the
// castle's median over the plain door's, same run, same processors.
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <vector>

#include "bench/footprint.h"
#include "bench/support/bench_figure.h"

using namespace footprint;

namespace {

constexpr double goal_ms = 1.5;
constexpr double goal_ratio = 1.1;
constexpr double old_bound_ms = 20.0;

// Exec to the arrival of `last`, in ms; -1 when it did not arrive.  The
// bytes that arrived are left in `seen`.
double time_to(Door door, const std::filesystem::path& dir, const std::vector<std::string>& args,
               const std::string& last, std::string* seen = nullptr) {
    double start = now_seconds();
    CastleChild child = start_door(door, dir, args);
    bool arrived = read_until(child, last, 5000, seen);
    double ms = (now_seconds() - start) * 1000.0;
    stop_door(door, child);
    return arrived ? ms : -1;
}

}  // namespace

int main(int argc, char** argv) {
    int runs = argc > 1 ? std::atoi(argv[1]) : 41;
    std::filesystem::path stdio_host = make_bench_host(5, 255);
    std::filesystem::path socket_host = make_bench_host(5, 255);
    std::ofstream(socket_host / "NODE1.DAT", std::ios::binary) << "SOCKET\r\n";
    std::string last = last_bytes(title_bytes(stdio_host));
    std::filesystem::path small_host = make_bench_host(5, 255);
    std::ofstream(small_host / "castle" / "CASTLE.ANS", std::ios::binary) << "A small title" << last;

    // The plain door sends what the castle's first screen sent, up to the
    // title's last bytes (the day's first run has reset the visitor list).
    std::string first_screen;
    if (time_to(Door::castle_stdio, stdio_host, {"1"}, last, &first_screen) < 0 ||
        time_to(Door::castle_socket, socket_host, {"1"}, last) < 0 ||
        time_to(Door::castle_stdio, small_host, {"1"}, last) < 0)
        return 1;
    first_screen.resize(first_screen.find(last) + last.size());
    std::filesystem::path plain_screen = stdio_host / "title.plain";
    std::ofstream(plain_screen, std::ios::binary) << first_screen;

    bool met = true;
    for (const ProcessorSetup& setup : processor_setups()) {
        use_setup(setup);
        std::vector<double> stdio, socket, plain, small;
        for (int i = 0; i < runs; ++i) {
            double a = time_to(Door::castle_stdio, stdio_host, {"1"}, last);
            double c = time_to(Door::plain, stdio_host, {plain_screen.string()}, last);
            double b = time_to(Door::castle_socket, socket_host, {"1"}, last);
            double d = time_to(Door::castle_stdio, small_host, {"1"}, last);
            if (a < 0 || b < 0 || c < 0 || d < 0) return 1;
            stdio.push_back(a);
            plain.push_back(c);
            socket.push_back(b);
            small.push_back(d);
        }
        double stdio_ms = median_of(stdio), socket_ms = median_of(socket), plain_ms = median_of(plain);
        std::printf("%s: exec to title screen, 255 players, median over %d runs: STDIO line %.3f ms (max %.3f), "
                    "SOCKET line %.3f ms (max %.3f), plain door %.3f ms (max %.3f); a title of %zu bytes %.3f ms\n",
                    setup.label.c_str(), runs, stdio_ms, *std::max_element(stdio.begin(), stdio.end()), socket_ms,
                    *std::max_element(socket.begin(), socket.end()), plain_ms,
                    *std::max_element(plain.begin(), plain.end()), 13 + last.size(), median_of(small));
        std::string goal = plain_value(goal_ms, "ms");
        std::string on = ", " + setup.label;
        print_figure("exec to title, STDIO line" + on, stdio_ms, "ms", goal, plain_value(plain_ms, "ms"));
        print_figure("exec to title, SOCKET line" + on, socket_ms, "ms", goal, plain_value(plain_ms, "ms"));
        print_figure("exec to a small title, STDIO line" + on, median_of(small), "ms", "-",
                     plain_value(plain_ms, "ms"));
        print_ratio_figure("exec to title over the plain door's, STDIO line", setup.label, stdio_ms, plain_ms, "ms",
                           goal_ratio);
        print_ratio_figure("exec to title over the plain door's, SOCKET line", setup.label, socket_ms, plain_ms, "ms",
                           goal_ratio);
        if (stdio_ms > old_bound_ms || socket_ms > old_bound_ms) return 2;
        met = met && stdio_ms <= goal_ms && socket_ms <= goal_ms && stdio_ms <= goal_ratio * plain_ms &&
              socket_ms <= goal_ratio * plain_ms;
    }
    std::filesystem::remove_all(small_host);
    std::filesystem::remove_all(stdio_host);
    std::filesystem::remove_all(socket_host);
    return met ? 0 : 2;
}
