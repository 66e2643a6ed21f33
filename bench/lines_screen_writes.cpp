// A full screen reaches the caller's socket in one send call.
//
// The castle runs with SOCKET 3 on a packet socket pair: every send(2) it
// makes arrives as one packet, so the packets counted are its send calls.
// Keys go in as one-byte packets.  Beside it, plain_door sends the same
// screens, as this run received them, on a packet socket pair of its own.
#include <cstdio>
#include <string>

#include "bench/lines_bench.h"
#include "bench/support/bench_figure.h"
#include "bench/support/plain_door_support.h"

using namespace lines_bench;

namespace {

// Forks a castle with one end of a packet socket pair as its descriptor 3 and plays a short visit
// through the other end. collect_until gathers each step into a Screen of its own, so a packet
// count belongs to that step alone. The steps are chained through ok: once one fails, the later
// waits are skipped, though their keys are still sent. It exits with 1 when the visit fails, and
// with 2 when a reported screen took more than one packet.
struct Screen {
    std::string bytes;
    int packets = 0;
};

// Collects packets until text has arrived (bounded).
bool collect_until(int fd, const std::string& text, Screen& screen, int timeout_ms = 10000) {
    double deadline = now_ms() + timeout_ms;
    while (screen.bytes.find(text) == std::string::npos) {
        if (now_ms() > deadline) return false;
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, 100) <= 0) continue;
        // One recv takes one packet, and a packet socket discards whatever does not fit, hence the
        // 128 KiB buffer.
        char packet[1 << 17];
        ssize_t n = ::recv(fd, packet, sizeof packet, MSG_DONTWAIT);
        // Zero means the castle closed its end; the text can no longer arrive.
        if (n <= 0) return false;
        screen.bytes.append(packet, static_cast<std::size_t>(n));
        ++screen.packets;
    }
    return true;
}

void key(int fd, char k) { ::send(fd, &k, 1, MSG_NOSIGNAL); }

// The most send calls plain_door takes for one of the screens (each sent at
// a key after the first), or -1 when they did not arrive.
int plain_most_packets(const std::filesystem::path& dir, const std::vector<std::string>& screens) {
    std::vector<std::string> sent = {"ready"};
    sent.insert(sent.end(), screens.begin(), screens.end());
    CastleChild plain = start_plain_door(write_screen_files(dir, sent), SOCK_SEQPACKET);
    Screen ready;
    int most = collect_until(plain.fd, "ready", ready) ? 0 : -1;
    for (std::size_t i = 0; most >= 0 && i < screens.size(); ++i) {
        key(plain.fd, ' ');
        Screen screen;
        std::string tail = screens[i].substr(screens[i].size() > 16 ? screens[i].size() - 16 : 0);
        most = collect_until(plain.fd, tail, screen) ? std::max(most, screen.packets) : -1;
    }
    key(plain.fd, 'Q');
    finish_castle(plain);
    return most;
}

}  // namespace

int main() {
    HostSetup setup;
    setup.control_lines = {"SOCKET 3"};
    setup.drop.comm_port = 1;
    setup.drop.graphics_mode = 3;
    Demo demo;
    make_demo(demo, setup);

    int pair[2];
    if (::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, pair) != 0) return 1;
    pid_t castle = ::fork();
    if (castle == 0) {
        if (::chdir(demo.host.c_str()) != 0) ::_exit(126);
        int null_fd = ::open("/dev/null", O_RDWR);
        ::dup2(null_fd, 0);
        ::dup2(null_fd, 1);
        ::dup2(null_fd, 2);
        ::dup2(pair[1], 3);
        std::string path = program("castle");
        char* argv[] = {path.data(), const_cast<char*>("1"), nullptr};
        ::execv(argv[0], argv);
        ::_exit(127);
    }
    ::close(pair[1]);
    int fd = pair[0];

    Screen start, title, grounds, priest, redrawn;
    bool ok = collect_until(fd, "\x1b[!", start);
    ok = ok && collect_until(fd, "press a key", title);
    key(fd, ' ');
    ok = ok && collect_until(fd, "Your choice, sire :", grounds);
    key(fd, 'H');
    ok = ok && collect_until(fd, "What will you do : ", priest);
    key(fd, '\r');
    ok = ok && collect_until(fd, "Your choice, sire :", redrawn);
    key(fd, 'L');
    Screen leaving;
    ok = ok && collect_until(fd, " Key to advance ", leaving);
    key(fd, ' ');
    int status = 0;
    double deadline = now_ms() + 10000;
    while (::waitpid(castle, &status, WNOHANG) == 0 && now_ms() < deadline) ::poll(nullptr, 0, 20);
    if (now_ms() >= deadline) {
        ::kill(castle, SIGKILL);
        ::waitpid(castle, &status, 0);
    }
    ::close(fd);
    if (!ok) {
        std::printf("lines_screen_writes: the visit did not go through\n");
        return 1;
    }
    struct Row {
        const char* what;
        const Screen& screen;
    };
    const Row rows[] = {
        {"title screen (CASTLE.ANS)", title},
        {"grounds menu", grounds},
        {"priest's screen", priest},
        {"grounds menu redrawn", redrawn},
        {"leaving screen", leaving},
    };
    bool one_each = true;
    int most = 0;
    std::vector<std::string> bytes;
    for (const Row& r : rows) {
        std::printf("%-28s %6zu bytes in %d send call%s\n", r.what, r.screen.bytes.size(), r.screen.packets,
                    r.screen.packets == 1 ? "" : "s");
        one_each = one_each && r.screen.packets == 1;
        most = std::max(most, r.screen.packets);
        bytes.push_back(r.screen.bytes);
    }
    int plain = plain_most_packets(demo.root / "plain", bytes);
    if (plain < 0) {
        std::printf("lines_screen_writes: the plain door's screens did not arrive\n");
        return 1;
    }
    std::printf("full screens in one send call each: %s; plain door at most %d\n", one_each ? "yes" : "no", plain);
    print_figure("send calls per full screen on the caller's socket (most of 5)", most, "calls", "<= 1",
                 plain_value(plain, "calls"));
    return one_each ? 0 : 2;
}
