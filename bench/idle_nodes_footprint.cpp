// 32 telnet callers idling at once at the grounds menu through the node
// server: the CPU all the nodes and the server use over 10 seconds, and
// their proportional memory (the sum of every process's Pss, so pages the
// nodes share are counted once).  Then the same with the plain door as the
// server's add-on command line.  The server hands the door the connection
// on standard input only (standard output is /dev/null), so the plain
// door's screens do not reach its callers: its figures are those of 32
// started doors waiting for a key, which is what is compared here.
#include <cstdio>
#include <memory>
#include <string>

#include "bench/footprint.h"
#include "bench/lines_bench.h"
#include "bench/support/bench_figure.h"

using namespace lines_bench;

namespace {

struct Totals {
    int nodes = 0;
    int at_menu = 0;
    double cpu_percent = 0;  // of one core, the nodes and the server together
    double pss_mb = 0;
};

// Logs the callers in; with `to_menu` each goes through the title to the
// grounds menu, else each only waits until its node runs.
std::vector<std::unique_ptr<Caller>> log_in(const Server& server, const std::vector<std::string>& names, int callers,
                                            bool to_menu, int& at_menu) {
    std::vector<std::unique_ptr<Caller>> lines;
    for (int i = 0; i < callers; ++i) {
        lines.push_back(std::make_unique<Caller>(server.port));
        lines.back()->expect("Your warrior's name: ");
        lines.back()->send(names[static_cast<std::size_t>(i) % names.size()] + "\r");
    }
    at_menu = 0;
    for (auto& line : lines) {
        if (!to_menu) continue;
        if (!line->expect("press a key", 20000)) continue;
        line->send(" ");
        if (line->expect("Your choice, sire :", 10000)) ++at_menu;
    }
    if (!to_menu) {
        double deadline = now_ms() + 20000;
        while (static_cast<int>(children_of(server.pid).size()) < callers && now_ms() < deadline) ::poll(nullptr, 0, 50);
        at_menu = static_cast<int>(children_of(server.pid).size());
    }
    return lines;
}

// Time the process has run, in ns (/proc/PID/schedstat: exact, where the
// clock ticks of /proc/PID/stat would round each short wake to a tick).
long long run_ns(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/schedstat");
    long long ns = -1;
    stat >> ns;
    return ns;
}

Totals measure(const Server& server, int seconds) {
    std::vector<pid_t> processes = children_of(server.pid);
    Totals totals;
    totals.nodes = static_cast<int>(processes.size());
    processes.push_back(server.pid);
    ::poll(nullptr, 0, 200);  // every node settled into its wait
    std::vector<long long> before;
    for (pid_t pid : processes) before.push_back(run_ns(pid));
    double start = now_ms();
    ::sleep(static_cast<unsigned>(seconds));
    double elapsed = (now_ms() - start) / 1000.0;
    long long ns = 0;
    long pss_kb = 0;
    for (std::size_t i = 0; i < processes.size(); ++i) {
        ns += run_ns(processes[i]) - before[i];
        pss_kb += footprint::memory_of(processes[i]).pss;
    }
    totals.cpu_percent = 100.0 * static_cast<double>(ns) / 1e9 / elapsed;
    totals.pss_mb = static_cast<double>(pss_kb) / 1024.0;
    return totals;
}

Totals run(int callers, int seconds, bool plain) {
    HostSetup setup;
    setup.players = pad_players(demo_players(), callers);
    Demo demo;
    make_demo(demo, setup);
    if (plain) {
        // CASTLE.EXE in the command line is how the server finds the add-on.
        std::filesystem::path door = demo.root / "plain" / "CASTLE.EXE";
        std::filesystem::create_directories(door.parent_path());
        std::filesystem::create_symlink(program("plain_door"), door);
        std::ofstream(demo.host / "3RDPARTY.DAT", std::ios::binary)
            << door.string() << " " << (demo.castle / "CASTLE.ANS").string() << "\r\nThe plain door\r\n";
    }
    Server server = start_node_server(demo.host, callers);
    if (server.port == 0) return {};
    std::vector<std::string> names = plain_names(demo.host / "PLAYER.DAT");
    int at_menu = 0;
    std::vector<std::unique_ptr<Caller>> lines = log_in(server, names, callers, !plain, at_menu);
    Totals totals = measure(server, seconds);
    totals.at_menu = at_menu;
    for (auto& line : lines) line->send(plain ? "Q" : "L");
    if (!plain)
        for (auto& line : lines) {
            line->expect(" Key to advance ");
            line->send(" ");
        }
    lines.clear();
    stop_node_server(server);
    return totals;
}

}  // namespace

int main(int argc, char** argv) {
    int callers = argc > 1 ? std::atoi(argv[1]) : 32;
    int seconds = argc > 2 ? std::atoi(argv[2]) : 10;
    Totals castle = run(callers, seconds, false);
    Totals plain = run(callers, seconds, true);
    std::printf("%d telnet callers idling at the grounds menu (%d reached it, %d nodes): CPU %.2f %% of one core over "
                "%d s, proportional memory %.2f MB, nodes and server together\n",
                callers, castle.at_menu, castle.nodes, castle.cpu_percent, seconds, castle.pss_mb);
    std::printf("%d plain doors behind the same server (%d running): CPU %.2f %%, proportional memory %.2f MB\n", callers,
                plain.nodes, plain.cpu_percent, plain.pss_mb);
    bool plain_ran = plain.nodes == callers;
    std::string nodes = std::to_string(callers) + " idle nodes and the server";
    print_figure("CPU of " + nodes, castle.cpu_percent, "% of a core", "-",
                 plain_ran ? plain_value(plain.cpu_percent, "% of a core") : "-");
    print_figure("proportional memory of " + nodes, castle.pss_mb, "MB", "-",
                 plain_ran ? plain_value(plain.pss_mb, "MB") : "-");
    if (castle.nodes == 0) return 1;
    return castle.at_menu == callers && castle.nodes == callers ? 0 : 2;
}
