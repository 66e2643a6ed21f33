// How often castle wakes while the caller sits idle at the grounds menu:
// the context switches (voluntary and involuntary, /proc/PID/status) over a
// stretch of seconds, per second.  plain_door, idle in the same stretch, is
// the plain limit.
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
    Switches castle_before = context_switches(castle.pid);
    Switches plain_before = context_switches(plain.pid);
    double start = now_seconds();
    ::sleep(static_cast<unsigned>(seconds));
    Switches castle_after = context_switches(castle.pid);
    Switches plain_after = context_switches(plain.pid);
    double elapsed = now_seconds() - start;

    send_keys(castle, "Lk");
    finish_castle(castle);
    send_keys(plain, "Q");
    finish_castle(plain);
    fs::remove_all(host);
    if (castle_before.total() < 0 || castle_after.total() < 0 || plain_before.total() < 0 || plain_after.total() < 0)
        return 1;

    long long castle_wakeups = castle_after.total() - castle_before.total();
    long long plain_wakeups = plain_after.total() - plain_before.total();
    double castle_rate = static_cast<double>(castle_wakeups) / elapsed;
    double plain_rate = static_cast<double>(plain_wakeups) / elapsed;
    std::printf("idle at the grounds menu over %.1f s: castle %lld wakeups (%lld voluntary, %lld involuntary), "
                "plain_door %lld\n",
                elapsed, castle_wakeups, castle_after.voluntary - castle_before.voluntary,
                castle_after.involuntary - castle_before.involuntary, plain_wakeups);
    print_figure("idle wakeups at the grounds menu", castle_rate, "per second", "<= 1",
                 plain_value(plain_rate, "per second"));
    return castle_rate <= 1.0 ? 0 : 2;
}
