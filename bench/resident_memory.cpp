// The castle's memory while the caller sits at the grounds menu (255
// players, STDIO and SOCKET lines): its peak resident set, and its private
// memory per node (Private_Clean + Private_Dirty of /proc/PID/smaps_rollup:
// the pages no other process shares, read while a second node of the same
// door waits at its menu too, so that the program's own pages count as
// shared, as they are on a host with nodes), beside the plain door holding
// the same two screens (title and menu) after the same key.  The castle and
// the plain door are measured in turn, three times each, on one processor
// and on two; memory hardly depends on the processors, but each setup is
// judged on its own: the castle's median over the plain door's.
#include <cstdio>
#include <fstream>

#include "bench/footprint.h"
#include "bench/support/bench_figure.h"

using namespace footprint;

namespace {

constexpr double peak_goal_mb = 2.5;
constexpr double private_goal_kb = 250;
constexpr double peak_goal_ratio = 1.25;
constexpr double private_goal_ratio = 1.4;
constexpr int rounds = 3;
const std::string menu_end = "Your choice, sire :";

struct AtMenu {
    Memory memory;
    std::string parts;
    std::string menu_screen;  // what the key after the title brought
};

// Runs the door to its second screen and reads its memory there; with a
// `neighbour` directory, a second node of it waits there meanwhile.
bool at_menu(Door door, const std::filesystem::path& dir, const std::vector<std::string>& args,
             const std::string& title_end, const std::string& second_end, AtMenu& result,
             const std::filesystem::path& neighbour = {}) {
    CastleChild other;
    if (!neighbour.empty()) {
        other = start_door(door, neighbour, args);
        if (!read_until(other, title_end, 5000)) return false;
        send_keys(other, "x");
        if (!read_until(other, second_end, 5000)) return false;
    }
    CastleChild child = start_door(door, dir, args);
    std::string seen;
    bool ok = read_until(child, title_end, 5000, &seen);
    std::size_t title_size = seen.find(title_end) + title_end.size();
    if (ok) send_keys(child, "x");
    ok = ok && read_until(child, second_end, 5000, &seen);
    if (ok) {
        ::poll(nullptr, 0, 100);  // let it settle into its wait
        result.memory = memory_of(child.pid);
        result.parts = describe_parts(child.pid);
        result.menu_screen = seen.substr(title_size);
    }
    stop_door(door, child);
    if (other.pid > 0) stop_door(door, other);
    return ok && result.memory.rss > 0;
}

void report(const char* what, const AtMenu& m) {
    std::printf("%s:\n  peak RSS %ld kB, RSS %ld kB, Pss %ld kB, private %ld kB (clean %ld + dirty %ld), anonymous %ld kB\n%s",
                what, m.memory.peak_rss, m.memory.rss, m.memory.pss, m.memory.private_total(),
                m.memory.private_clean, m.memory.private_dirty, m.memory.anonymous, m.parts.c_str());
}

double median_kb(std::vector<double> values) { return median_of(std::move(values)); }

}  // namespace

int main() {
    std::filesystem::path host = make_bench_host(5, 255);
    std::filesystem::path socket_host = make_bench_host(5, 255);
    std::ofstream(socket_host / "NODE1.DAT", std::ios::binary) << "SOCKET\r\n";
    std::string title_end = last_bytes(title_bytes(host));

    std::filesystem::path neighbour = make_bench_host(5, 255);
    std::filesystem::path socket_neighbour = make_bench_host(5, 255);
    std::ofstream(socket_neighbour / "NODE1.DAT", std::ios::binary) << "SOCKET\r\n";

    // The day's first run resets the visitor list; it shows the screens the
    // plain door holds.
    AtMenu first;
    if (!at_menu(Door::castle_stdio, host, {"1"}, title_end, menu_end, first)) return 1;
    std::filesystem::path title_file = host / "title.plain", menu_file = host / "menu.plain";
    std::ofstream(title_file, std::ios::binary) << title_bytes(host);
    std::ofstream(menu_file, std::ios::binary) << first.menu_screen;
    const std::vector<std::string> plain_args{title_file.string(), menu_file.string()};

    bool met = true;
    for (const ProcessorSetup& setup : processor_setups()) {
        use_setup(setup);
        std::vector<double> peak[3], priv[3];  // STDIO, SOCKET, plain
        AtMenu stdio, socket, plain, alone;
        if (!at_menu(Door::castle_stdio, host, {"1"}, title_end, menu_end, alone)) return 1;
        for (int round = 0; round < rounds; ++round) {
            if (!at_menu(Door::castle_stdio, host, {"1"}, title_end, menu_end, stdio, neighbour) ||
                !at_menu(Door::plain, host, plain_args, title_end, menu_end, plain, host) ||
                !at_menu(Door::castle_socket, socket_host, {"1"}, title_end, menu_end, socket, socket_neighbour))
                return 1;
            int i = 0;
            for (const AtMenu* m : {&stdio, &socket, &plain}) {
                peak[i].push_back(static_cast<double>(m->memory.peak_rss) / 1024.0);
                priv[i].push_back(static_cast<double>(m->memory.private_total()));
                ++i;
            }
        }
        std::printf("%s, the last of %d rounds:\n", setup.label.c_str(), rounds);
        report("castle, STDIO line, the only node", alone);
        report("castle, STDIO line", stdio);
        report("castle, SOCKET line", socket);
        report("plain door", plain);
        double plain_peak = median_kb(peak[2]), plain_private = median_kb(priv[2]);
        for (int line = 0; line < 2; ++line) {
            std::string name = line == 0 ? "STDIO line" : "SOCKET line";
            double peak_mb = median_kb(peak[line]), private_kb = median_kb(priv[line]);
            std::string on = ", " + setup.label;
            print_figure("peak RSS at the grounds menu, " + name + on, peak_mb, "MB",
                         plain_value(peak_goal_mb, "MB"), plain_value(plain_peak, "MB"));
            print_figure("private memory per node at the grounds menu, " + name + on, private_kb, "kB",
                         plain_value(private_goal_kb, "kB"), plain_value(plain_private, "kB"));
            print_ratio_figure("peak RSS at the grounds menu over the plain door's, " + name, setup.label, peak_mb,
                               plain_peak, "MB", peak_goal_ratio);
            print_ratio_figure("private memory per node at the grounds menu over the plain door's, " + name,
                               setup.label, private_kb, plain_private, "kB", private_goal_ratio);
            met = met && peak_mb <= peak_goal_mb && private_kb <= private_goal_kb &&
                  peak_mb <= peak_goal_ratio * plain_peak && private_kb <= private_goal_ratio * plain_private;
        }
    }
    for (const auto& dir : {host, socket_host, neighbour, socket_neighbour}) std::filesystem::remove_all(dir);
    return met ? 0 : 2;
}
