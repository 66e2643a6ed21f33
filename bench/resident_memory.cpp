// The castle's memory while the caller sits at the grounds menu (255
// players, STDIO and SOCKET lines): its peak resident set, and its private
// memory per node (Private_Clean + Private_Dirty of /proc/PID/smaps_rollup:
// the pages no other process shares, read while a second node of the same
// door waits at its menu too, so that the program's own pages count as
// shared, as they are on a host with nodes), beside the plain door holding
// the same two screens (title and menu) after the same key.
#include <cstdio>
#include <fstream>

#include "bench/footprint.h"
#include "bench/support/bench_figure.h"

using namespace footprint;

namespace {

constexpr double peak_goal_mb = 2.5;
constexpr double private_goal_kb = 250;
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

}  // namespace

int main() {
    std::filesystem::path host = make_bench_host(5, 255);
    std::filesystem::path socket_host = make_bench_host(5, 255);
    std::ofstream(socket_host / "NODE1.DAT", std::ios::binary) << "SOCKET\r\n";
    std::string title_end = last_bytes(title_bytes(host));

    std::filesystem::path neighbour = make_bench_host(5, 255);
    std::filesystem::path socket_neighbour = make_bench_host(5, 255);
    std::ofstream(socket_neighbour / "NODE1.DAT", std::ios::binary) << "SOCKET\r\n";

    AtMenu stdio, socket, plain, alone;
    if (!at_menu(Door::castle_stdio, host, {"1"}, title_end, menu_end, alone) ||
        !at_menu(Door::castle_stdio, host, {"1"}, title_end, menu_end, stdio, neighbour) ||
        !at_menu(Door::castle_socket, socket_host, {"1"}, title_end, menu_end, socket, socket_neighbour))
        return 1;
    // The plain door holds the castle's two screens as the castle sent them.
    std::filesystem::path title_file = host / "title.plain", menu_file = host / "menu.plain";
    std::ofstream(title_file, std::ios::binary) << title_bytes(host);
    std::ofstream(menu_file, std::ios::binary) << stdio.menu_screen;
    if (!at_menu(Door::plain, host, {title_file.string(), menu_file.string()}, title_end, menu_end, plain, host))
        return 1;

    report("castle, STDIO line, the only node", alone);
    report("castle, STDIO line", stdio);
    report("castle, SOCKET line", socket);
    report("plain door", plain);
    double plain_peak = static_cast<double>(plain.memory.peak_rss) / 1024.0;
    double plain_private = static_cast<double>(plain.memory.private_total());
    bool met = true;
    for (auto [name, m] : {std::pair{"STDIO line", &stdio}, std::pair{"SOCKET line", &socket}}) {
        double peak = static_cast<double>(m->memory.peak_rss) / 1024.0;
        double private_kb = static_cast<double>(m->memory.private_total());
        print_figure(std::string("peak RSS at the grounds menu, ") + name, peak, "MB", plain_value(peak_goal_mb, "MB"),
                     plain_value(plain_peak, "MB"));
        print_figure(std::string("private memory per node at the grounds menu, ") + name, private_kb, "kB",
                     plain_value(private_goal_kb, "kB"), plain_value(plain_private, "kB"));
        met = met && peak <= peak_goal_mb && private_kb <= private_goal_kb;
    }
    for (const auto& dir : {host, socket_host, neighbour, socket_neighbour}) std::filesystem::remove_all(dir);
    return met ? 0 : 2;
}
