// From a key arriving to the last byte of the redrawn grounds menu on the
// caller's socket, through the node server on loopback.
//
// The caller walks into the priest's (H) and straight out again (Enter);
// the Enter is timed from its send to the arrival of the menu's last bytes.
#include <cstdio>
#include <string>

#include "bench/lines_bench.h"

using namespace lines_bench;

int main(int argc, char** argv) {
    int rounds = argc > 1 ? std::atoi(argv[1]) : 300;
    HostSetup setup;
    Demo demo;
    make_demo(demo, setup);
    Server server = start_node_server(demo.host, 4);
    if (server.port == 0) return 1;

    std::vector<double> latencies;
    {
        Caller caller(server.port);
        std::vector<std::string> names = plain_names(demo.host / "PLAYER.DAT");
        if (!caller.connected || names.empty() || !caller.enter_grounds(names[0])) {
            std::printf("lines_key_latency: could not reach the grounds menu\n");
            stop_node_server(server);
            return 1;
        }
        for (int i = 0; i < rounds; ++i) {
            caller.send("H");
            if (!caller.expect("What will you do : ")) break;
            double sent = now_ms();
            caller.send("\r");
            if (!caller.expect("Your choice, sire :")) break;
            latencies.push_back(caller.last_arrival - sent);
        }
        caller.send("L");
        caller.expect(" Key to advance ");
        caller.send(" ");
    }
    stop_node_server(server);
    if (latencies.size() != static_cast<std::size_t>(rounds)) {
        std::printf("lines_key_latency: only %zu of %d rounds went through\n", latencies.size(), rounds);
        return 1;
    }
    double mid = median(latencies);
    std::printf("key to redrawn grounds menu through the node server: median %.3f ms, p90 %.3f ms, p99 %.3f ms, "
                "max %.3f ms over %d keys (bound: median 2 ms)\n",
                mid, percentile(latencies, 90), percentile(latencies, 99), percentile(latencies, 100), rounds);
    return mid <= 2.0 ? 0 : 2;
}
