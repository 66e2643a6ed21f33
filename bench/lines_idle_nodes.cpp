// 32 telnet callers at once through the node server, each idling at the
// grounds menu: the CPU each node's castle uses, over 10 seconds.
#include <cstdio>
#include <memory>
#include <string>

#include "bench/lines_bench.h"
#include "bench/support/bench_figure.h"

using namespace lines_bench;

// Brings the callers to the menu in two passes, then compares the CPU ticks of the node server's
// child processes before and after one sleep. The callers send nothing during that sleep, so the
// ticks are the cost of waiting. Exit code 1 means the setup fell short, 2 that the worst node
// passed 0.5 %.
int main(int argc, char** argv) {
    int callers = argc > 1 ? std::atoi(argv[1]) : 32;
    int seconds = argc > 2 ? std::atoi(argv[2]) : 10;
    HostSetup setup;
    setup.players = pad_players(demo_players(), callers);
    Demo demo;
    make_demo(demo, setup);
    Server server = start_node_server(demo.host, callers);
    if (server.port == 0) return 1;
    std::vector<std::string> names = plain_names(demo.host / "PLAYER.DAT");

    std::vector<std::unique_ptr<Caller>> lines;
    for (int i = 0; i < callers; ++i) {
        lines.push_back(std::make_unique<Caller>(server.port));
        lines.back()->expect("Your warrior's name: ");
        lines.back()->send(names[static_cast<std::size_t>(i) % names.size()] + "\r");
    }
    int at_menu = 0;
    // A second pass, after every name has gone in, lets the castles start side by side. A caller
    // that misses a prompt stays connected but uncounted, and fails the run further down.
    for (auto& line : lines) {
        if (!line->expect("press a key", 20000)) continue;
        line->send(" ");
        if (line->expect("Your choice, sire :", 10000)) ++at_menu;
    }
    std::vector<pid_t> nodes = children_of(server.pid);
    std::vector<long long> before;
    for (pid_t pid : nodes) before.push_back(cpu_ticks(pid));
    double start = now_ms();
    ::sleep(static_cast<unsigned>(seconds));
    // Measured, not taken from `seconds`, because a sleep can overrun or end early.
    double elapsed = (now_ms() - start) / 1000.0;
    double worst = 0, total = 0;
    for (std::size_t i = 0; i < nodes.size(); ++i) {
        // With 100 ticks a second, 5 ticks over 10 s give 100 * 5 / 100 / 10 = 0.5 %, just within
        // the bound.
        double percent = 100.0 * static_cast<double>(cpu_ticks(nodes[i]) - before[i]) /
                         static_cast<double>(::sysconf(_SC_CLK_TCK)) / elapsed;
        worst = std::max(worst, percent);
        total += percent;
    }
    for (auto& line : lines) line->send("L");
    for (auto& line : lines) {
        line->expect(" Key to advance ");
        line->send(" ");
    }
    lines.clear();
    stop_node_server(server);
    double mean = nodes.empty() ? 0 : total / static_cast<double>(nodes.size());
    std::printf("%d telnet callers idling at the grounds menu (%d reached it, %zu nodes running): per node "
                "mean %.2f %%, worst %.2f %% of one core over %.1f s (bound 0.5 %%)\n",
                callers, at_menu, nodes.size(), mean, worst, elapsed);
    // The figures stand only for a full house, with one node for each caller.
    if (at_menu != callers || static_cast<int>(nodes.size()) != callers) return 1;
    print_figure("CPU per node while " + std::to_string(callers) + " telnet callers idle at the grounds menu (worst)",
                 worst, "%", "<= 0.5 %", "-");
    print_figure("CPU per node while " + std::to_string(callers) + " telnet callers idle at the grounds menu (mean)",
                 mean, "%", "-", "-");
    return worst <= 0.5 ? 0 : 2;
}
