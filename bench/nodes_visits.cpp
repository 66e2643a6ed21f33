// Visits per second with 32 nodes: 32 telnet callers through the node
// server, each making short complete visits one after another for a fixed
// time (the name, the title screen, the grounds, the priest's and back,
// leaving), and the visits completed in that time counted.
//
//   build/bin/bench_nodes_visits [seconds] [callers]
//
// The plain limit: the same callers and server with plain_door in the
// castle's place, sending the castle's own screens of such a visit
// (captured in this run) one per key.  The castle asks every caller's
// terminal whether it speaks RIP and waits for the answer (these callers
// give none), so each of its visits holds its node for that wait too.
//
// Each caller alternates between two players of its own, so the player it
// left with is marked off line by the server before it calls with him again.
#include <cerrno>
#include <cstdio>
#include <memory>
#include <string>

#include "bench/lines_bench.h"
#include "bench/support/bench_figure.h"
#include "bench/support/plain_door_support.h"

using namespace lines_bench;

namespace {

constexpr const char* already_on_text = "already in the realm";
constexpr double stall_ms = 30000;

struct Step {
    const char* expect;
    const char* key;  // nullptr: the caller's name
};

// One visit; the last key ends the door (the castle's final key prompt,
// plain_door's Q), after which the connection closes.
std::vector<Step> visit_steps(const char* last_key) {
    return {{"Your warrior's name: ", nullptr}, {"press a key", " "},          {"Your choice, sire :", "H"},
            {"What will you do : ", "\r"},      {"Your choice, sire :", "L"}, {" Key to advance ", last_key}};
}

struct Visitor {
    int fd = -1;
    std::size_t step = 0;
    std::string output;
    std::size_t mark = 0;
    int visits = 0;
    bool second_name = false;
    double started = 0, last_progress = 0;
};

bool dial(Visitor& v, int port) {
    if (v.fd >= 0) ::close(v.fd);
    v.fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    v.output.clear();
    v.mark = 0;
    v.step = 0;
    v.started = v.last_progress = now_ms();
    return ::connect(v.fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
}

void send_text(Visitor& v, const std::string& text) { ::send(v.fd, text.data(), text.size(), MSG_NOSIGNAL); }

// Moves the visitor on as far as what has arrived allows.
void advance(Visitor& v, const std::vector<Step>& steps, const std::string& name) {
    while (v.step < steps.size()) {
        if (v.step == 1) {
            std::size_t refused = v.output.find(already_on_text, v.mark);
            if (refused != std::string::npos) {
                v.mark = refused;
                v.step = 0;
                continue;
            }
        }
        std::size_t found = v.output.find(steps[v.step].expect, v.mark);
        if (found == std::string::npos) return;
        v.mark = found + std::string(steps[v.step].expect).size();
        send_text(v, steps[v.step].key ? steps[v.step].key : name + "\r");
        ++v.step;
        v.last_progress = now_ms();
    }
}

struct Outcome {
    int visits = 0;
    int stalled = 0;
    double mean_visit_ms = 0;
};

// The callers' visits to whatever door the server runs, for `seconds`.
Outcome run_visits(const std::filesystem::path& host, int callers, double seconds, const char* last_key) {
    Outcome outcome;
    Server server = start_node_server(host, callers);
    if (server.port == 0) return outcome;
    std::vector<std::string> names = plain_names(host / "PLAYER.DAT");
    const std::vector<Step> steps = visit_steps(last_key);
    std::vector<Visitor> visitors(static_cast<std::size_t>(callers));
    double start = now_ms(), end = start + seconds * 1000, visit_time = 0;
    for (Visitor& v : visitors) dial(v, server.port);
    while (now_ms() < end) {
        std::vector<pollfd> fds;
        for (Visitor& v : visitors) fds.push_back({v.fd, POLLIN, 0});
        ::poll(fds.data(), fds.size(), 100);
        for (std::size_t i = 0; i < visitors.size(); ++i) {
            Visitor& v = visitors[i];
            const std::string& name = names[(i + (v.second_name ? visitors.size() : 0)) % names.size()];
            if (fds[i].revents & (POLLIN | POLLHUP | POLLERR)) {
                char buffer[16384];
                ssize_t n = ::recv(v.fd, buffer, sizeof buffer, MSG_DONTWAIT);
                if (n > 0) {
                    v.output.append(buffer, static_cast<std::size_t>(n));
                    advance(v, steps, name);
                } else if (n == 0 || (errno != EAGAIN && errno != EINTR)) {
                    // The door has ended: a whole visit when every key went in.
                    if (v.step == steps.size() && now_ms() <= end) {
                        ++v.visits;
                        visit_time += now_ms() - v.started;
                    }
                    v.second_name = !v.second_name;
                    dial(v, server.port);
                    continue;
                }
            }
            if (now_ms() - v.last_progress > stall_ms) {
                ++outcome.stalled;
                v.second_name = !v.second_name;
                dial(v, server.port);
            }
        }
    }
    for (Visitor& v : visitors) {
        outcome.visits += v.visits;
        ::close(v.fd);
    }
    stop_node_server(server);
    outcome.mean_visit_ms = outcome.visits ? visit_time / outcome.visits : 0;
    return outcome;
}

}  // namespace

int main(int argc, char** argv) {
    double seconds = argc > 1 ? std::atof(argv[1]) : 20;
    int callers = argc > 2 ? std::atoi(argv[2]) : 32;
    CastleScreens screens;
    if (!capture_castle_screens(screens)) {
        std::printf("nodes_visits: could not capture the castle's screens\n");
        return 1;
    }
    HostSetup setup;
    setup.players = pad_players(demo_players(), 2 * callers);
    Demo castle_demo, plain_demo;
    make_demo(castle_demo, setup);
    make_demo(plain_demo, setup);
    point_host_at_plain_door(plain_demo.host,
                             write_screen_files(plain_demo.root / "screens", {screens.title, screens.grounds,
                                                                              screens.priest, screens.grounds,
                                                                              screens.leaving}));
    Outcome castle = run_visits(castle_demo.host, callers, seconds, " ");
    Outcome plain = run_visits(plain_demo.host, callers, seconds, "Q");
    double rate = castle.visits / seconds, plain_rate = plain.visits / seconds;
    std::printf("%d callers through the node server for %.0f s: %d visits (%.1f a second, %.0f ms each on average, "
                "%d stalled); the plain door: %d visits (%.1f a second, %.1f ms each, %d stalled)\n",
                callers, seconds, castle.visits, rate, castle.mean_visit_ms, castle.stalled, plain.visits, plain_rate,
                plain.mean_visit_ms, plain.stalled);
    if (castle.visits == 0 || plain.visits == 0 || castle.stalled || plain.stalled) {
        std::printf("nodes_visits: the visits did not go through\n");
        return 1;
    }
    print_figure("visits per second with " + std::to_string(callers) + " nodes", rate, "visits/s", "-",
                 plain_value(plain_rate, "visits/s"));
    return 0;
}
