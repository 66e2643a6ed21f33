// How the start-up and the sage's search grow with the players: 10, 50, 100
// and 255 of them in PLAYER.DAT, on the STDIO line with graphics mode 5.
//
// The start-up is exec to the title screen written (the median of many
// runs); the sage's search the time from the Enter that ends the warrior's
// name to his question about the match, the name being the last player's so
// that the whole file is read (the median of many searches, each declined).
// Goals: each stays under the start-up bound of bench_startup_time (20 ms),
// and neither grows faster than the players do (255/10 at most 25.5 times).
//
// The plain limit: plain_door started the same way sending the castle's
// title, and sending the castle's question at a key (both as captured in
// this run); it reads no player file, so its figures stay flat.
#include <cstdio>
#include <fstream>
#include <signal.h>
#include <string>
#include <vector>

#include "bench/lines_bench.h"
#include "bench/support/bench_figure.h"
#include "bench/support/plain_door_support.h"

using lines_bench::median;

namespace {

constexpr int player_counts[] = {10, 50, 100, 255};
constexpr double bound_ms = 20.0;  // bench_startup_time's bound on the start-up
constexpr const char* question_end = "? ([Y]/N) : ";

struct Scale {
    int players = 0;
    double startup_ms = 0, plain_startup_ms = 0;
    double search_ms = 0, plain_search_ms = 0;
};

std::string title_tail(const std::filesystem::path& host, std::string* whole = nullptr) {
    std::ifstream art(host / "castle" / "CASTLE.ANS", std::ios::binary);
    std::string title((std::istreambuf_iterator<char>(art)), {});
    title = title.substr(0, title.find('\x1a'));
    if (whole) *whole = title;
    return title.substr(title.size() > 24 ? title.size() - 24 : 0);
}

// exec to the tail's arrival, in ms; -1 when it did not arrive.
double one_startup(CastleChild (*start)(const std::filesystem::path&), const std::filesystem::path& target,
                   const std::string& tail, const char* end_keys) {
    double began = now_seconds();
    CastleChild child = start(target);
    bool arrived = read_until(child, tail, 5000);
    double took = (now_seconds() - began) * 1000.0;
    send_keys(child, end_keys);
    if (!arrived) ::kill(child.pid, SIGKILL);
    finish_castle(child);
    return arrived ? took : -1;
}

CastleChild start_plain_title(const std::filesystem::path& title_file) { return start_plain_door({title_file}); }

// The sage asked about `name` `searches` times; the search times, and the
// castle's answer as it came the first time.
bool time_searches(const std::filesystem::path& host, const std::string& name, int searches,
                   std::vector<double>& times, std::string& answer) {
    CastleChild castle = start_castle(host);
    bool ok = read_until(castle, title_tail(host), 5000);
    if (ok) send_keys(castle, "x");
    ok = ok && read_until(castle, "Your choice, sire :", 5000);
    if (ok) send_keys(castle, "S");
    ok = ok && read_until(castle, "Vat vill you do: ", 5000);
    for (int i = 0; ok && i < searches; ++i) {
        send_keys(castle, "A");
        ok = read_until(castle, "Which warrior, sire?", 5000);
        if (ok) send_keys(castle, name);
        ok = ok && read_until(castle, name, 5000);
        std::string seen;
        double sent = now_seconds();
        if (ok) send_keys(castle, "\r");
        ok = ok && read_until(castle, question_end, 5000, &seen);
        times.push_back((now_seconds() - sent) * 1000.0);
        if (i == 0) answer = seen;
        if (ok) send_keys(castle, "N");
        ok = ok && read_until(castle, " Key to advance ", 5000);
        if (ok) send_keys(castle, " ");
        ok = ok && read_until(castle, "Vat vill you do: ", 5000);
    }
    send_keys(castle, "LLk");
    if (!ok) ::kill(castle.pid, SIGKILL);
    finish_castle(castle);
    return ok;
}

// plain_door sending the answer at a key, `rounds` times: the median.
double plain_search_ms(const std::filesystem::path& dir, const std::string& answer, int rounds) {
    CastleChild plain = start_plain_door(write_screen_files(dir, {"ready", answer}));
    std::vector<double> times;
    bool ok = read_until(plain, "ready", 5000);
    for (int i = 0; ok && i < rounds; ++i) {
        double sent = now_seconds();
        send_keys(plain, "x");
        ok = read_until(plain, question_end, 5000);
        times.push_back((now_seconds() - sent) * 1000.0);
    }
    send_keys(plain, "Q");
    finish_castle(plain);
    return ok ? median(times) : -1;
}

// The start-ups round robin over the player counts, so that a change in the
// machine's load falls on every count alike.
bool measure_startups(std::vector<Scale>& scales, int runs) {
    struct Target {
        std::filesystem::path host, title_file;
        std::string tail;
        std::vector<double> castle, plain;
    };
    std::vector<Target> targets;
    for (Scale& s : scales) {
        Target t;
        t.host = make_bench_host(5, s.players);
        std::string title;
        t.tail = title_tail(t.host, &title);
        t.title_file = write_screen_files(t.host / "plain", {title}).front();
        targets.push_back(t);
    }
    bool ok = true;
    for (int run = 0; ok && run < runs; ++run)
        for (Target& t : targets) {
            double castle = one_startup(start_castle, t.host, t.tail, "xLk");
            double plain = one_startup(start_plain_title, t.title_file, t.tail, "Q");
            ok = ok && castle >= 0 && plain >= 0;
            t.castle.push_back(castle);
            t.plain.push_back(plain);
        }
    for (std::size_t i = 0; i < scales.size(); ++i) {
        scales[i].startup_ms = median(targets[i].castle);
        scales[i].plain_startup_ms = median(targets[i].plain);
        std::filesystem::remove_all(targets[i].host);
    }
    return ok;
}

bool measure_search(Scale& scale, int searches) {
    auto host = make_bench_host(5, scale.players);
    std::vector<double> times;
    std::string answer;
    bool ok = time_searches(host, "Warrior" + std::to_string(scale.players - 1), searches, times, answer);
    scale.search_ms = median(times);
    scale.plain_search_ms = ok ? plain_search_ms(host / "plain", answer, searches) : -1;
    std::filesystem::remove_all(host);
    return ok && scale.plain_search_ms >= 0;
}

std::string bound_goal() {
    char text[32];
    std::snprintf(text, sizeof text, "<= %g ms", bound_ms);
    return text;
}

}  // namespace

int main(int argc, char** argv) {
    int runs = argc > 1 ? std::atoi(argv[1]) : 25;
    int searches = argc > 2 ? std::atoi(argv[2]) : 50;
    std::vector<Scale> scales;
    for (int players : player_counts) scales.push_back({players});
    if (!measure_startups(scales, runs)) {
        std::printf("player_scaling: a start-up did not reach the title screen\n");
        return 1;
    }
    for (Scale& scale : scales)
        if (!measure_search(scale, searches)) {
            std::printf("player_scaling: the sage's searches with %d players did not go through\n", scale.players);
            return 1;
        }
    bool met = true;
    std::printf("players  start-up (median of %d)  plain door  sage's search (median of %d)  plain door\n", runs,
                searches);
    for (const Scale& s : scales) {
        std::printf("%7d  %20.3f ms  %7.3f ms  %25.3f ms  %7.3f ms\n", s.players, s.startup_ms, s.plain_startup_ms,
                    s.search_ms, s.plain_search_ms);
        met = met && s.startup_ms <= bound_ms && s.search_ms <= bound_ms;
    }
    const Scale& first = scales.front();
    const Scale& last = scales.back();
    double linear = static_cast<double>(last.players) / first.players;
    double startup_growth = last.startup_ms / first.startup_ms, search_growth = last.search_ms / first.search_ms;
    std::printf("from %d to %d players: start-up x%.2f, sage's search x%.2f (bound: x%.1f, as the players grow; "
                "each under the start-up bound %.0f ms)\n",
                first.players, last.players, startup_growth, search_growth, linear, bound_ms);
    met = met && startup_growth <= linear && search_growth <= linear;

    for (const Scale& s : scales)
        print_figure("start-up (exec to title screen), " + std::to_string(s.players) + " players", s.startup_ms, "ms",
                     bound_goal(), plain_value(s.plain_startup_ms, "ms"));
    for (const Scale& s : scales)
        print_figure("sage's search, " + std::to_string(s.players) + " players", s.search_ms, "ms", bound_goal(),
                     plain_value(s.plain_search_ms, "ms"));
    char linear_goal[32];
    std::snprintf(linear_goal, sizeof linear_goal, "<= %g x", linear);
    std::string ratio = std::to_string(last.players) + "/" + std::to_string(first.players) + " players";
    print_figure("start-up growth, " + ratio, startup_growth, "x", linear_goal,
                 plain_value(last.plain_startup_ms / first.plain_startup_ms, "x"));
    print_figure("sage's search growth, " + ratio, search_growth, "x", linear_goal,
                 plain_value(last.plain_search_ms / first.plain_search_ms, "x"));
    return met ? 0 : 2;
}
