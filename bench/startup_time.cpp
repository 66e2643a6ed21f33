// From exec to the whole title screen at the caller, with 255 players and
// graphics mode 5 (no RIP probe): the castle on its STDIO line over a
// socket pair and on its SOCKET line, and the plain door sending the same
// bytes in one write, the three taken in turn so that they share the load.
// Beside them, the castle with a title of a few bytes: its start-up without
// the cost of sending the 2.8 KB screen.
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <vector>

#include "bench/footprint.h"
#include "bench/support/bench_figure.h"

using namespace footprint;

namespace {

constexpr double goal_ms = 1.5;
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
        time_to(Door::castle_socket, socket_host, {"1"}, last) < 0)
        return 1;
    first_screen.resize(first_screen.find(last) + last.size());
    std::filesystem::path plain_screen = stdio_host / "title.plain";
    std::ofstream(plain_screen, std::ios::binary) << first_screen;

    std::vector<double> stdio, socket, plain, small;
    for (int i = 0; i < runs; ++i) {
        double a = time_to(Door::castle_stdio, stdio_host, {"1"}, last);
        double b = time_to(Door::castle_socket, socket_host, {"1"}, last);
        double c = time_to(Door::plain, stdio_host, {plain_screen.string()}, last);
        double d = time_to(Door::castle_stdio, small_host, {"1"}, last);
        if (a < 0 || b < 0 || c < 0 || d < 0) return 1;
        small.push_back(d);
        stdio.push_back(a);
        socket.push_back(b);
        plain.push_back(c);
    }
    double stdio_ms = median_of(stdio), socket_ms = median_of(socket), plain_ms = median_of(plain);
    std::printf("exec to title screen, 255 players, median over %d runs: STDIO line %.2f ms (max %.2f), "
                "SOCKET line %.2f ms (max %.2f), plain door %.2f ms (goal %.1f ms, bound %.0f ms)\n",
                runs, stdio_ms, *std::max_element(stdio.begin(), stdio.end()), socket_ms,
                *std::max_element(socket.begin(), socket.end()), plain_ms, goal_ms, old_bound_ms);
    std::printf("exec to a title of %zu bytes, STDIO line: median %.2f ms\n", 13 + last.size(), median_of(small));
    std::string goal = plain_value(goal_ms, "ms");
    print_figure("exec to title, STDIO line", stdio_ms, "ms", goal, plain_value(plain_ms, "ms"));
    print_figure("exec to title, SOCKET line", socket_ms, "ms", goal, plain_value(plain_ms, "ms"));
    print_figure("exec to a small title, STDIO line", median_of(small), "ms", "-", plain_value(plain_ms, "ms"));
    std::filesystem::remove_all(small_host);
    std::filesystem::remove_all(stdio_host);
    std::filesystem::remove_all(socket_host);
    if (stdio_ms > old_bound_ms || socket_ms > old_bound_ms) return 2;
    return stdio_ms <= goal_ms && socket_ms <= goal_ms ? 0 : 2;
}
