// From a key arriving to the last byte of the redrawn grounds menu on the
// caller's socket, through the node server on loopback.
//
// The caller walks into the priest's (H) and straight out again (Enter);
// the Enter is timed from its send to the arrival of the menu's last bytes.
// The plain limit: the same caller and server, with plain_door in the
// castle's place sending the castle's own two screens (captured in this run)
// in turn.
#include <cstdio>
#include <string>

#include "bench/lines_bench.h"
#include "bench/support/bench_figure.h"
#include "bench/support/plain_door_support.h"

using namespace lines_bench;

namespace {

// The priest's and back, `rounds` times; the Enter's latencies.
std::vector<double> time_rounds(Caller& caller, int rounds) {
    std::vector<double> latencies;
    for (int i = 0; i < rounds; ++i) {
        caller.send("H");
        if (!caller.expect("What will you do : ")) break;
        double sent = now_ms();
        caller.send("\r");
        if (!caller.expect("Your choice, sire :")) break;
        latencies.push_back(caller.last_arrival - sent);
    }
    return latencies;
}

std::vector<double> castle_latencies(int rounds) {
    HostSetup setup;
    Demo demo;
    make_demo(demo, setup);
    Server server = start_node_server(demo.host, 4);
    if (server.port == 0) return {};
    std::vector<double> latencies;
    {
        Caller caller(server.port);
        std::vector<std::string> names = plain_names(demo.host / "PLAYER.DAT");
        if (caller.connected && !names.empty() && caller.enter_grounds(names[0]))
            latencies = time_rounds(caller, rounds);
        caller.send("L");
        caller.expect(" Key to advance ");
        caller.send(" ");
    }
    stop_node_server(server);
    return latencies;
}

std::vector<double> plain_latencies(int rounds, const CastleScreens& screens) {
    HostSetup setup;
    Demo demo;
    make_demo(demo, setup);
    point_host_at_plain_door(demo.host,
                             write_screen_files(demo.root / "screens", {screens.grounds, screens.priest, screens.grounds}));
    Server server = start_node_server(demo.host, 4);
    if (server.port == 0) return {};
    std::vector<double> latencies;
    {
        Caller caller(server.port);
        std::vector<std::string> names = plain_names(demo.host / "PLAYER.DAT");
        if (caller.connected && !names.empty() && caller.expect("Your warrior's name: ")) {
            caller.send(names[0] + "\r");
            if (caller.expect("Your choice, sire :")) latencies = time_rounds(caller, rounds);
        }
        caller.send("Q");
    }
    stop_node_server(server);
    return latencies;
}

}  // namespace

int main(int argc, char** argv) {
    int rounds = argc > 1 ? std::atoi(argv[1]) : 300;
    CastleScreens screens;
    if (!capture_castle_screens(screens)) {
        std::printf("lines_key_latency: could not capture the castle's screens\n");
        return 1;
    }
    std::vector<double> latencies = castle_latencies(rounds);
    std::vector<double> plain = plain_latencies(rounds, screens);
    if (latencies.size() != static_cast<std::size_t>(rounds) || plain.size() != static_cast<std::size_t>(rounds)) {
        std::printf("lines_key_latency: only %zu (castle) and %zu (plain door) of %d rounds went through\n",
                    latencies.size(), plain.size(), rounds);
        return 1;
    }
    double mid = median(latencies), p99 = percentile(latencies, 99);
    std::printf("key to redrawn grounds menu through the node server: median %.3f ms, p90 %.3f ms, p99 %.3f ms, "
                "max %.3f ms over %d keys (bound: median 2 ms)\n",
                mid, percentile(latencies, 90), p99, percentile(latencies, 100), rounds);
    std::printf("the plain door behind the same server: median %.3f ms, p99 %.3f ms\n", median(plain),
                percentile(plain, 99));
    print_figure("key-to-screen latency through the node server, median", mid, "ms", "<= 2 ms",
                 plain_value(median(plain), "ms"));
    print_figure("key-to-screen latency through the node server, 99th percentile", p99, "ms", "-",
                 plain_value(percentile(plain, 99), "ms"));
    return mid <= 2.0 ? 0 : 2;
}
