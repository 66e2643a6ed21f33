// How often castle wakes while the caller sits idle at the grounds menu:
// the context switches (voluntary and involuntary, /proc/PID/status) over a
// stretch of seconds, per second, first with nobody watching the node, then
// with a castle-spy viewer watching (the status line's clock in sight).
// plain_door, idle in the same stretches, is the plain limit.
#include <poll.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "bench/support/bench_figure.h"
#include "bench/support/bench_support.h"
#include "platform/spy/spy_directory.h"

namespace fs = std::filesystem;

namespace {

struct Switches {
    long long voluntary = -1;
    long long involuntary = -1;
    long long total() const { return voluntary < 0 || involuntary < 0 ? -1 : voluntary + involuntary; }
};

// The context switches of a process so far; -1 when it is gone.
Switches context_switches(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string key;
    Switches s;
    while (status >> key) {
        if (key == "voluntary_ctxt_switches:") status >> s.voluntary;
        if (key == "nonvoluntary_ctxt_switches:") status >> s.involuntary;
    }
    return s;
}

CastleChild start_plain_door(const fs::path& screen) {
    int pair[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) return {};
    CastleChild child;
    std::string program = std::string(CASTLE_BIN_DIR) + "/plain_door";
    child.pid = ::fork();
    if (child.pid == 0) {
        ::dup2(pair[1], 0);
        ::dup2(pair[1], 1);
        ::execl(program.c_str(), program.c_str(), screen.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    ::close(pair[1]);
    child.fd = pair[0];
    return child;
}

struct Measured {
    long long castle = 0, voluntary = 0, involuntary = 0, plain = 0;
    double seconds = 0;
};

// The castle and plain_door side by side over the same stretch.
bool measure(const CastleChild& castle, const CastleChild& plain, int seconds, Measured& m) {
    Switches castle_before = context_switches(castle.pid);
    Switches plain_before = context_switches(plain.pid);
    double start = now_seconds();
    ::sleep(static_cast<unsigned>(seconds));
    Switches castle_after = context_switches(castle.pid);
    Switches plain_after = context_switches(plain.pid);
    m.seconds = now_seconds() - start;
    if (castle_before.total() < 0 || castle_after.total() < 0 || plain_before.total() < 0 || plain_after.total() < 0)
        return false;
    m.castle = castle_after.total() - castle_before.total();
    m.voluntary = castle_after.voluntary - castle_before.voluntary;
    m.involuntary = castle_after.involuntary - castle_before.involuntary;
    m.plain = plain_after.total() - plain_before.total();
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    int seconds = argc > 1 ? std::atoi(argv[1]) : 10;
    fs::path host = make_bench_host(5, 8);
    CastleChild castle = start_castle(host);
    if (!read_until(castle, "\x1b[2J", 5000)) return 1;
    send_keys(castle, "x");
    if (!read_until(castle, "Your choice, sire :", 5000)) return 1;

    fs::path screen = host / "PLAIN.SCR";
    std::ofstream(screen, std::ios::binary) << "Your choice, sire :";
    CastleChild plain = start_plain_door(screen);
    if (plain.pid <= 0 || !read_until(plain, "Your choice, sire :", 5000)) return 1;

    // Settled at the menu: the first status refresh and the menu's flush
    // are behind both.
    ::usleep(200 * 1000);
    Measured alone, watched;
    bool measured = measure(castle, plain, seconds, alone);
    // Then with castle-spy's view of the node open: the status line's
    // clock is in sight.
    std::string fault;
    int viewer = spy_connect(spy_socket_path(spy_directory(host.string(), false, fault), 1));
    ::usleep(200 * 1000);
    measured = measured && viewer >= 0 && measure(castle, plain, seconds, watched);
    if (viewer >= 0) ::close(viewer);

    send_keys(castle, "Lk");
    finish_castle(castle);
    send_keys(plain, "Q");
    finish_castle(plain);
    fs::remove_all(host);
    if (!measured) return 1;

    bool met = true;
    for (const auto& [what, m] : {std::pair<const char*, const Measured&>{"nobody watching", alone},
                                  std::pair<const char*, const Measured&>{"a spy viewer watching", watched}}) {
        double castle_rate = static_cast<double>(m.castle) / m.seconds;
        double plain_rate = static_cast<double>(m.plain) / m.seconds;
        std::printf("idle at the grounds menu, %s, over %.1f s: castle %lld wakeups (%lld voluntary, %lld "
                    "involuntary), plain_door %lld\n",
                    what, m.seconds, m.castle, m.voluntary, m.involuntary, m.plain);
        print_figure(std::string("idle wakeups at the grounds menu, ") + what, castle_rate, "per second", "<= 1",
                     plain_value(plain_rate, "per second"));
        met = met && castle_rate <= 1.0;
    }
    return met ? 0 : 2;
}
