// Many nodes at once: 32 telnet callers on the node server, each playing
// scripted visits (shops, priest, arena, sage, king, training grounds,
// contracts on each other) until the time is up, then the shared files are
// checked.  The duration is CASTLE_SOAK_SECONDS (default 60).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <atomic>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <optional>
#include <random>
#include <regex>
#include <set>
#include <sstream>
#include <thread>

#include "castle/records/player_record.h"
#include "platform/files/held_lock.h"
#include "tests/support/harness.h"
#include "tests/support/soak_support.h"
#include "tools/host_standin.h"

namespace fs = std::filesystem;
using soak::now_ms;

namespace {

constexpr int caller_count = 32;
constexpr int player_count = 160;     // the callers' warriors, then sleepers
constexpr int prompt_timeout_ms = 60000;  // a screen under full load, sanitizers on
constexpr int max_fight_rounds = 800;  // a fight that goes on longer goes nowhere

int soak_seconds() {
    const char* text = std::getenv("CASTLE_SOAK_SECONDS");
    int seconds = text != nullptr ? std::atoi(text) : 60;
    return std::clamp(seconds, 1, 24 * 3600);
}

std::string plain_name(const std::string& name) {
    std::string plain;
    for (std::size_t i = 0; i < name.size(); ++i)
        if (name[i] == '`') ++i;
        else plain += name[i];
    return plain;
}

PlayerRecord record_at(const std::string& file_bytes, int index) {
    std::span<const std::uint8_t, player_record_size> bytes(
        reinterpret_cast<const std::uint8_t*>(file_bytes.data()) + static_cast<std::size_t>(index) * player_record_size,
        player_record_size);
    return decode_player(bytes);
}

// The values of the caller's statistics screen.
struct ShownStats {
    std::map<std::string, std::string> values;
};

std::optional<ShownStats> parse_stats(const std::string& screen) {
    static const char* labels[] = {"Experience: ", "Level: ",        "Forest Fights: ", "Player Fights: ",
                                   "Gold in Hand: ", "Gold in Bank: ", "Attack Strength: ", "Defense Strength: ",
                                   "Charm: ",        "Gems: "};
    ShownStats shown;
    for (const char* label : labels) {
        std::size_t at = screen.find(label);
        if (at == std::string::npos) return std::nullopt;
        at += std::strlen(label);
        std::size_t end = screen.find_first_not_of("-0123456789", at);
        shown.values[label] = screen.substr(at, end - at);
    }
    std::smatch hit;
    if (!std::regex_search(screen, hit, std::regex(R"(Hit Points: \((-?\d+) of (-?\d+)\))"))) return std::nullopt;
    shown.values["hit_points"] = hit[1];
    shown.values["hit_max"] = hit[2];
    return shown;
}

std::map<std::string, std::string> stats_of(const PlayerRecord& r) {
    using std::to_string;
    return {{"Experience: ", to_string(r.experience)},    {"Level: ", to_string(r.level)},
            {"Forest Fights: ", to_string(r.forest_fights)}, {"Player Fights: ", to_string(r.player_fights)},
            {"Gold in Hand: ", to_string(r.gold)},          {"Gold in Bank: ", to_string(r.bank)},
            {"Attack Strength: ", to_string(r.strength)},   {"Defense Strength: ", to_string(r.defense)},
            {"Charm: ", to_string(r.charm)},                {"Gems: ", to_string(r.gems)},
            {"hit_points", to_string(r.hit_points)},        {"hit_max", to_string(r.hit_max)}};
}

struct Visit {
    int warrior = 0;
    double start = 0;  // the name sent to the server
    double end = 0;    // the leaving screen's key prompt seen: the record is back
    std::optional<ShownStats> stats;  // the statistics screen just before L
    std::string written;              // PLAYER.DAT once the visit was over
};

// A contract saves the payer's record with the price paid, whatever comes
// after it: PLAYER.DAT as the caller saw the key prompt behind "It shall be
// done!" counts as written by the visit up to then.


struct Contract {
    int target = 0;
    double asked = 0;      // Y sent to the assassin
    double confirmed = 0;  // the key prompt behind "It shall be done!" (or the hang-up)
    bool seen_done = true;  // false: the caller hung up before it could see whether it was done
};

struct Results {
    std::mutex guard;
    std::vector<Visit> visits;
    std::vector<Contract> contracts;
    std::vector<Visit> contract_saves;  // PLAYER.DAT as each contract left it
    int contracts_paid = 0;
    std::vector<std::string> failures;
    std::vector<std::string> names;  // plain, as the callers type them
    std::map<int, std::string> knights;  // warrior -> the name the king gave
    double worst_lock_wait = 0;
    std::string worst_lock_what;
    int busy_retries = 0;
    int hang_ups = 0;  // visits the caller ended by hanging up

    void lock_wait(double ms, const char* what) {
        std::lock_guard<std::mutex> hold(guard);
        if (ms > worst_lock_wait) {
            worst_lock_wait = ms;
            worst_lock_what = what;
        }
    }
    std::string name_of(int warrior) {
        std::lock_guard<std::mutex> hold(guard);
        return names[static_cast<std::size_t>(warrior)];
    }
    void fail(const std::string& text) {
        std::lock_guard<std::mutex> hold(guard);
        failures.push_back(text);
    }
};

// The screens a caller answers, each by the text it ends with.
enum class Prompt {
    grounds, weapons, armour, priest, arena, fight, sage, sage_name, palace, king, guild, guild_name,
    training, master, knight_name, do_you_mean, yes_no, fee, item_number, key, looks_ok,
};
struct PromptText {
    Prompt prompt;
    const char* text;
};
constexpr PromptText prompt_texts[] = {
    {Prompt::grounds, "Your choice, sire :"},
    {Prompt::weapons, "This is easy, just choose one: "},
    {Prompt::armour, "Make a decision, before I have to! : "},
    {Prompt::priest, "What will you do : "},
    {Prompt::arena, "What will ye do : "},
    {Prompt::fight, "Your command : "},
    {Prompt::sage, "Vat vill you do: "},
    {Prompt::sage_name, "Which warrior, sire?"},
    {Prompt::palace, "What wilt thou do in this marvelous Palace? "},
    {Prompt::king, "What wilst thou do : "},
    {Prompt::guild, "Quickly, before he slits your throat: "},
    {Prompt::guild_name, "Whom shall I kill?"},
    {Prompt::training, "Please choose, I can't hold this prompt much longer: "},
    {Prompt::master, "What do you choose? "},
    {Prompt::knight_name, "You must now choose your new knightly name!"},
    {Prompt::do_you_mean, "? ([Y]/N) : "},
    {Prompt::yes_no, "(Y/[N]): "},
    {Prompt::fee, "(Y/[N]) :"},
    {Prompt::item_number, "gold) : "},
    {Prompt::key, "Key to advance "},
    {Prompt::looks_ok, "Does this look ok to you? ([Y]/N) : "},
};

// One caller: the same warrior on every call, visits until the deadline.
class SoakCaller {
public:
    SoakCaller(int number, int port, double deadline, Results& results)
        : number_(number), warrior_(number), port_(port), deadline_(deadline),
          results_(results), random_(static_cast<unsigned>(1000 + number)) {}

    void run(const fs::path& player_file) {
        while (now_ms() < deadline_) {
            if (!visit(player_file)) return;
        }
    }

private:
    void fail(const soak::Caller& line, const std::string& what) {
        results_.fail("caller " + std::to_string(number_) + " (" + results_.name_of(warrior_) +
                      "): " + what + "\n--- last seen:\n" + line.tail());
    }

    // The grounds keys of one visit: some locations in a random order, then
    // the statistics and the leave.
    std::vector<char> plan_visit() {
        std::vector<char> places = {'W', 'A', 'H', 'T', 'S', 'P', 'C', 'G'};
        std::shuffle(places.begin(), places.end(), random_);
        places.resize(1 + random_() % places.size());
        places.push_back('Y');
        places.push_back('L');
        return places;
    }

    // Another warrior: mostly a sleeper nobody plays, sometimes a caller's.
    int pick_target() {
        if (random_() % 8 == 0) {
            int other = static_cast<int>(random_() % caller_count);
            return other == warrior_ ? (other + 1) % caller_count : other;
        }
        return caller_count + static_cast<int>(random_() % (player_count - caller_count));
    }

    bool visit(const fs::path& player_file) {
        soak::Caller line(port_);
        if (!line.connected) {
            fail(line, "cannot connect");
            return false;
        }
        if (!line.expect("Your warrior's name: ", prompt_timeout_ms)) {
            if (line.plain.text.find("All nodes are busy") != std::string::npos) {
                std::lock_guard<std::mutex> hold(results_.guard);
                ++results_.busy_retries;
                ::poll(nullptr, 0, 100);
                return true;
            }
            fail(line, "no name prompt");
            return false;
        }
        Visit visit;
        visit.warrior = warrior_;
        visit.start = now_ms();
        line.send(results_.name_of(warrior_) + "\r");
        // The node of a visit just hung up may not have ended yet: the
        // server says the warrior is still in the realm and asks again.
        for (int refused = 0;;) {
            if (line.raw.find("\x1b[!", line.raw_mark) != std::string::npos) break;
            if (line.plain.text.find("already in the realm", line.mark) != std::string::npos) {
                if (++refused == 3 || !line.expect("Your warrior's name: ", prompt_timeout_ms)) return true;
                ::poll(nullptr, 0, 300);
                std::lock_guard<std::mutex> hold(results_.guard);
                ++results_.busy_retries;
                line.send(results_.names[static_cast<std::size_t>(warrior_)] + "\r");
                continue;
            }
            if (now_ms() - visit.start > prompt_timeout_ms || !line.read_some(200)) {
                fail(line, "no start of the castle");
                return false;
            }
        }
        line.expect_raw("\x1b[!", 0);
        line.send("..............");  // a full answer ends the RIP probe at once
        if (!line.expect("press a key", prompt_timeout_ms)) {
            fail(line, "no title screen");
            return false;
        }
        line.send(" ");

        std::vector<char> plan = plan_visit();
        int hang_up_at = random_() % 8 == 0 ? static_cast<int>(random_() % 16) : -1;
        std::size_t next = 0;
        std::vector<char> in_location;  // the keys left for the location's menu
        std::vector<char> at_the_king;
        char last_grounds_key = 0, key_before_leave = 0;
        std::size_t stats_from = std::string::npos;
        int target = -1;
        long gold_shown = -1, price_asked = -1;
        bool guild_question = false;
        double contract_asked = 0;
        std::string knighted;
        double lock_key_sent = 0;
        const char* lock_what = nullptr;
        int rounds = 0;  // of the fight going on
        for (int step = 0; step < 3000; ++step) {
            std::size_t from = line.mark;
            const PromptText* seen = next_prompt(line);
            if (seen == nullptr) {
                fail(line, "no prompt came");
                return false;
            }
            std::string screen = line.plain.text.substr(from, line.mark - from);
            double at = now_ms();
            if (lock_what != nullptr) {
                results_.lock_wait(at - lock_key_sent, lock_what);
                lock_what = nullptr;
            }
            if (seen->prompt == Prompt::key && screen.find("Gold in Hand: ") != std::string::npos)
                gold_shown = parse_gold(screen);
            if (std::size_t ask = screen.find("it will cost ya "); ask != std::string::npos)
                price_asked = std::atol(screen.c_str() + ask + 16);
            if (contract_asked > 0 && seen->prompt == Prompt::key && screen.find("It shall be done!") != std::string::npos)
                check_paid(line, player_file, visit, target, gold_shown, price_asked, at);
            // Now and then a caller hangs up at a prompt before the leave:
            // that visit writes nothing back but what a contract saved.
            if (step == hang_up_at && screen.find("Heading back to the town") == std::string::npos) {
                line.hang_up();
                std::lock_guard<std::mutex> hold(results_.guard);
                ++results_.hang_ups;
                // A contract answered with Y may have been carried out.
                if (contract_asked > 0) results_.contracts.push_back({target, contract_asked, at, false});
                return true;
            }
            auto location_key = [&](char leave) {
                char key = leave;
                if (!in_location.empty()) {
                    key = in_location.front();
                    in_location.erase(in_location.begin());
                }
                line.send(std::string(1, key));
            };
            if (seen->prompt != Prompt::fight) rounds = 0;
            switch (seen->prompt) {
            case Prompt::grounds: {
                if (next >= plan.size()) {
                    fail(line, "the grounds menu after the leave");
                    return false;
                }
                char key = plan[next++];
                key_before_leave = last_grounds_key;
                last_grounds_key = key;
                std::map<char, std::vector<char>> keys = {
                    {'W', {'B', 'S'}}, {'A', {'B', 'S'}}, {'H', {'H'}}, {'T', {'F'}}, {'S', {'A'}},
                    {'P', {'T'}},      {'C', {'Y', 'H'}}, {'G', {'C'}},
                };
                in_location = keys[key];
                if (key == 'P') at_the_king = {'A', 'K'};
                if (key == 'Y') stats_from = line.mark;
                if (key == 'L') {
                    lock_key_sent = now_ms();
                    lock_what = "write-back on leaving";
                }
                line.send(std::string(1, key));
                break;
            }
            case Prompt::weapons:
            case Prompt::armour:
            case Prompt::priest:
            case Prompt::arena:
            case Prompt::sage: location_key('\r'); break;
            case Prompt::palace:
            case Prompt::training: location_key('L'); break;
            case Prompt::king: {
                // Knighthood (for those of level 12), then the day's gift.
                char key = 'S';
                if (!at_the_king.empty()) {
                    key = at_the_king.front();
                    at_the_king.erase(at_the_king.begin());
                }
                line.send(std::string(1, key));
                break;
            }
            case Prompt::knight_name: {
                char part[8];
                std::snprintf(part, sizeof part, "Kn%02d", number_);
                line.send(std::string(part) + "\r");
                break;
            }
            case Prompt::guild: location_key('E'); break;
            case Prompt::fight:
                // A warrior whose strength is no more than a point above the
                // defense (a weapon sold, the armour kept) and his master,
                // who mirrors him, cannot hurt each other: he runs.
                line.send(++rounds < max_fight_rounds ? "A" : "R");
                break;
            case Prompt::master: line.send("A"); break;
            case Prompt::sage_name:
            case Prompt::guild_name:
                target = pick_target();
                guild_question = seen->prompt == Prompt::guild_name;
                lock_key_sent = now_ms();
                lock_what = "warrior search";
                line.send(results_.name_of(target) + "\r");
                break;
            case Prompt::do_you_mean: {
                std::size_t mean = screen.rfind("Do you mean ");
                std::string shown = mean == std::string::npos ? "" : screen.substr(mean + 12);
                shown = shown.substr(0, shown.size() - std::strlen(seen->text));
                line.send(target >= 0 && shown == results_.name_of(target) ? "Y" : "N");
                break;
            }
            case Prompt::yes_no:
                if (guild_question && screen.find("Ahh, to kill ") != std::string::npos) {
                    contract_asked = now_ms();
                    lock_key_sent = contract_asked;
                    lock_what = "contract";
                }
                guild_question = false;
                line.send("Y");
                break;
            case Prompt::fee: line.send("N"); break;
            case Prompt::item_number: line.send("1\r"); break;
            case Prompt::looks_ok: line.send("Y"); break;
            case Prompt::key:
                if (contract_asked > 0) {
                    if (screen.find("It shall be done!") != std::string::npos) {
                        std::lock_guard<std::mutex> hold(results_.guard);
                        results_.contracts.push_back({target, contract_asked, at});
                    }
                    contract_asked = 0;
                }
                if (std::size_t dub = screen.find("Dub thee "); dub != std::string::npos)
                    knighted = screen.substr(dub + 9, screen.find("! Go out", dub) - dub - 9);
                if (screen.find("Heading back to the town") != std::string::npos) {
                    visit.end = at;
                    if (last_grounds_key == 'L' && key_before_leave == 'Y' && stats_from != std::string::npos)
                        visit.stats = parse_stats(line.plain.text.substr(stats_from, from - stats_from));
                    visit.written = file_text(player_file);
                    line.send("\r");
                    if (!line.closed_by_server(prompt_timeout_ms)) {
                        fail(line, "the line stays up after the visit");
                        return false;
                    }
                    std::lock_guard<std::mutex> hold(results_.guard);
                    results_.visits.push_back(std::move(visit));
                    if (!knighted.empty()) {
                        results_.names[static_cast<std::size_t>(warrior_)] = knighted;
                        results_.knights[warrior_] = knighted;
                    }
                    return true;
                }
                line.send(" ");
                break;
            }
        }
        fail(line, "the visit never ended");
        return false;
    }

    static long parse_gold(const std::string& screen) {
        std::size_t at = screen.rfind("Gold in Hand: ");
        return std::atol(screen.c_str() + at + 14);
    }

    // The contract and its payment are one write: as the caller sees it
    // done, the file holds both the target's dead mark and the payer's gold
    // less the price (no other node writes the payer's gold meanwhile).
    void check_paid(soak::Caller& line, const fs::path& player_file, const Visit& visit, int target, long gold_shown,
                    long price, double at) {
        std::string players = file_text(player_file);
        PlayerRecord payer = record_at(players, warrior_), marked = record_at(players, target);
        if (gold_shown < 0 || price <= 0) {
            fail(line, "no gold or price seen before the contract");
            return;
        }
        if (marked.dead != dead_mark) fail(line, "a contract done but its target is not dead in the file");
        if (payer.gold != gold_shown - price)
            fail(line, "a contract done but not paid: the file holds " + std::to_string(payer.gold) + " gold, " +
                           std::to_string(gold_shown) + " less " + std::to_string(price) + " expected");
        Visit saved;
        saved.warrior = warrior_;
        saved.start = visit.start;
        saved.end = at;
        saved.written = std::move(players);
        std::lock_guard<std::mutex> hold(results_.guard);
        results_.contract_saves.push_back(std::move(saved));
        ++results_.contracts_paid;
    }

    // The earliest prompt behind the mark (waiting for one); the mark moves
    // behind it.  Null on timeout or hang-up.
    const PromptText* next_prompt(soak::Caller& line) {
        double deadline = now_ms() + prompt_timeout_ms;
        for (;;) {
            const PromptText* first = nullptr;
            std::size_t first_at = std::string::npos;
            for (const PromptText& p : prompt_texts) {
                std::size_t at = line.plain.text.find(p.text, line.mark);
                if (at < first_at) {
                    first_at = at;
                    first = &p;
                }
            }
            if (first != nullptr) {
                line.mark = first_at + std::strlen(first->text);
                return first;
            }
            double left = deadline - now_ms();
            if (left <= 0 || !line.read_some(static_cast<int>(std::min(left, 200.0)) + 1)) return nullptr;
        }
    }

    int number_;
    int warrior_;
    int port_;
    double deadline_;
    Results& results_;
    std::mt19937 random_;
};

// A line of LOGNOW.TXT the castle writes: a master challenge's report or
// the separator behind it.
const std::string news_separator = "`.                                `2-`0=`2-`0=`2-`0=`2-";

class SoakNodes : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "soak_nodes_XXXXXX").string();
        root = ::mkdtemp(pattern.data());
        setup.host_dir = root / "host";
        setup.castle_dir = root / "castle";
        make_castle_directory(setup.castle_dir);
        setup.players = pad_players({}, player_count);
        for (std::size_t k = 0; k < setup.players.size(); ++k) {
            PlayerRecord& p = setup.players[k];
            p.on_now = 0;
            p.dead = 0;
            // The callers' warriors outlive the arena, so their visits go on
            // (only a contract kills them).
            if (k < caller_count) p.hit_points = p.hit_max = 2000;
            p.gold = std::max(p.gold, 200000);  // enough for a contract now and then
            encode_player(p, p.raw);
        }
        make_host_directory(setup);
        ASSERT_TRUE(put_launcher_before(setup.host_dir / "3RDPARTY.DAT", castle_command_line(setup.castle_dir)));
        fs::remove(setup.host_dir / ("NODE" + std::to_string(setup.node) + ".DAT"));
    }
    void TearDown() override {
        std::error_code ignored;
        if (!HasFailure()) fs::remove_all(root, ignored);
        else std::fprintf(stderr, "soak: the host directory is kept in %s\n", root.c_str());
    }
    fs::path root;
    HostSetup setup;
};

// A lock held past its nine waits is taken for stale by the protocol, and
// the node that held it may then lose its write (a record, a visitor line,
// a knight on the roll) to the node that went ahead.  A run with no such
// break must keep every check; each break may cost one write of each file.
struct BreakBudget {
    explicit BreakBudget(int breaks) : breaks(breaks) {}
    int breaks;
    std::set<std::string> lost;  // whose write is missing
    std::vector<std::string> seen;
    void check(bool ok, const std::string& whose, const std::string& what) {
        if (ok) return;
        if (breaks == 0) {
            ADD_FAILURE() << whose << ": " << what;
        } else {
            lost.insert(whose);
            seen.push_back(whose + ": " + what);
        }
    }
};

int locks_taken_for_stale(const fs::path& run_log) {
    std::istringstream lines(file_text(run_log));
    int breaks = 0;
    for (std::string l; std::getline(lines, l);)
        if (l.find("taken for stale") != std::string::npos) ++breaks;
    return breaks;
}

// How a soak runs: its callers, its length, and what it does to the nodes.
struct SoakRun {
    int callers = caller_count;
    int seconds = 60;
    bool slow_syncs = false;     // every sync of a node takes 120 ms longer
    bool stop_holders = false;   // a node holding the player-file lock is stopped for 2 s, again and again
};

// The node holding the player-file lock, found by its advisory lock, is
// stopped for two seconds, then let go; again until the deadline.  The
// count of stops.
int stop_lock_holders(const fs::path& lock, double deadline) {
    int stops = 0;
    while (now_ms() < deadline - 3000) {
        int holder = lock_holder_pid(lock.string());
        if (holder <= 0) {
            ::poll(nullptr, 0, 10);
            continue;
        }
        if (::kill(holder, SIGSTOP) != 0) continue;
        ++stops;
        ::poll(nullptr, 0, 2000);
        ::kill(holder, SIGCONT);
        ::poll(nullptr, 0, 1000);
    }
    return stops;
}

void run_soak(const fs::path& root, HostSetup& setup, const SoakRun& run) {
    const fs::path host = setup.host_dir;
    const std::string players_before = file_text(host / "PLAYER.DAT");
    const std::string news_before = file_text(host / "LOGNOW.TXT");
    std::vector<std::string> names;
    for (const PlayerRecord& p : setup.players) names.push_back(plain_name(p.name));

    if (run.slow_syncs) {
        // The castle the node server starts loads the slow syncs; so may the
        // server itself, under the sanitizers, whose runtime must then let a
        // library come before it.
        fs::path link = setup.castle_dir / "CASTLE.EXE";
        fs::remove(link);
        fs::create_symlink(fs::path(CASTLE_BIN_DIR) / "castle_dynamic", link);
        ::setenv("LD_PRELOAD", CASTLE_SLOW_SYNC_PRELOAD, 1);
        const char* options = std::getenv("ASAN_OPTIONS");
        ::setenv("ASAN_OPTIONS", (std::string(options ? options : "") + ":verify_asan_link_order=0").c_str(), 1);
    }
    soak::LoggedServer server(std::string(CASTLE_BIN_DIR) + "/node_server", host, root / "server.log",
                              {"-n", std::to_string(run.callers)});
    if (run.slow_syncs) ::unsetenv("LD_PRELOAD");
    ASSERT_GT(server.port, 0);

    Results results;
    results.names = names;
    double started = now_ms();
    double deadline = started + run.seconds * 1000.0;
    int stops = 0;
    {
        std::vector<std::unique_ptr<SoakCaller>> callers;
        std::vector<std::thread> threads;
        for (int c = 0; c < run.callers; ++c)
            callers.push_back(std::make_unique<SoakCaller>(c, server.port, deadline, results));
        for (auto& caller : callers) threads.emplace_back([&caller, &host] { caller->run(host / "PLAYER.DAT"); });
        if (run.stop_holders) threads.emplace_back([&] { stops = stop_lock_holders(host / "PLAYER.DAX", deadline); });
        for (std::thread& t : threads) t.join();
    }
    double took = now_ms() - started;
    EXPECT_EQ(server.stop(), 0);
    for (const std::string& failure : results.failures) ADD_FAILURE() << failure;

    // Every node's castle ended with exit code 0.
    std::string log = file_text(root / "server.log");
    std::size_t entered = 0, ended = 0, ended_well = 0;
    for (std::size_t at = 0; (at = log.find(" entered (pid ", at)) != std::string::npos; ++at) ++entered;
    for (std::size_t at = 0; (at = log.find(" ended (", at)) != std::string::npos; ++at) {
        ++ended;
        if (log.compare(at, 19, " ended (exit code 0") == 0 && log[at + 19] == ')') ++ended_well;
    }
    EXPECT_EQ(entered, results.visits.size() + static_cast<std::size_t>(results.hang_ups))
        << "every node entered is a visit left or hung up";
    EXPECT_EQ(ended, entered);
    EXPECT_EQ(ended_well, ended) << log;

    // Every node is alive while it holds a lock, so none is broken: not on a
    // slow disk, not for a node stopped while it holds it, not under an
    // emulator.  What a break could still cost is counted below.
    const int stale_breaks = locks_taken_for_stale(setup.castle_dir / "CASTLE.LOG");
    EXPECT_EQ(stale_breaks, 0) << "a live node's lock was taken for stale";
    if (run.stop_holders) {
        EXPECT_GT(stops, 0) << "no lock holder was ever stopped";
    }
    BreakBudget records{stale_breaks}, visitor_list{stale_breaks}, knights_roll{stale_breaks};

    // PLAYER.DAT: its records and no torn one.
    std::string players = file_text(host / "PLAYER.DAT");
    ASSERT_EQ(players.size(), players_before.size());
    for (int k = 0; k < player_count; ++k) {
        PlayerRecord now = record_at(players, k), was = record_at(players_before, k);
        auto knight = results.knights.find(k);
        if (knight == results.knights.end()) EXPECT_EQ(now.name, was.name) << "record " << k;
        else EXPECT_EQ(now.name, knight->second) << "record " << k;
        EXPECT_EQ(now.real_name, was.real_name) << "record " << k;
        EXPECT_EQ(now.on_now, 0) << "record " << k;
    }

    // Last writer wins: each warrior's record is what its last visit wrote,
    // with the dead mark of every contract made while it was not on a node.
    std::map<int, std::vector<const Visit*>> visits_of;
    for (const Visit& v : results.visits) visits_of[v.warrior].push_back(&v);
    for (const Visit& v : results.contract_saves) visits_of[v.warrior].push_back(&v);
    int stats_compared = 0;
    for (int k = 0; k < player_count; ++k) {
        SCOPED_TRACE("warrior " + std::to_string(k) + " " + names[static_cast<std::size_t>(k)]);
        std::vector<const Visit*>& own = visits_of[k];
        std::sort(own.begin(), own.end(),
                  [](const Visit* a, const Visit* b) { return std::pair(a->start, a->end) < std::pair(b->start, b->end); });
        for (std::size_t i = 0; i < own.size(); ++i) {
            const Visit& v = *own[i];
            PlayerRecord written = record_at(v.written, k);
            if (v.stats) {
                records.check(v.stats->values == stats_of(written), "warrior " + std::to_string(k),
                              "visit " + std::to_string(i) + ": the record written is not the one the caller saw");
                ++stats_compared;
            }
            // A contract done before the visit began is in the record it
            // loaded, unless a visit it overlapped wrote over it.
            for (const Contract& c : results.contracts) {
                if (c.target != k || !c.seen_done || c.confirmed >= v.start) continue;
                bool overlapped = std::any_of(own.begin(), own.end(), [&](const Visit* u) {
                    return u->start <= c.confirmed && c.asked <= u->end;
                });
                if (overlapped) continue;
                records.check(written.dead == dead_mark, "warrior " + std::to_string(k),
                              "visit " + std::to_string(i) + ": a contract done before it is not in its record");
            }
        }
        PlayerRecord final_record = record_at(players, k);
        PlayerRecord expected = own.empty() ? record_at(players_before, k) : record_at(own.back()->written, k);
        double last_end = own.empty() ? 0 : own.back()->end;
        bool must_be_dead = expected.dead == dead_mark, may_be_dead = must_be_dead;
        for (const Contract& c : results.contracts) {
            if (c.target != k) continue;
            if (c.seen_done && c.asked > last_end) must_be_dead = true;
            if (c.confirmed > last_end) may_be_dead = true;
        }
        if (must_be_dead) {
            records.check(final_record.dead == dead_mark, "warrior " + std::to_string(k), "not marked dead");
        } else if (!may_be_dead) {
            records.check(final_record.dead == expected.dead, "warrior " + std::to_string(k), "dead mark changed");
        }
        expected.dead = final_record.dead;
        expected.on_now = final_record.on_now;
        encode_player(expected, expected.raw);
        records.check(final_record.raw == expected.raw, "warrior " + std::to_string(k),
                      describe_player(final_record) + "\nexpected\n" + describe_player(expected));
    }

    EXPECT_FALSE(fs::exists(host / "PLAYER.DAX")) << "no lock file left";

    // The day's visitor list: the stamp, then one whole line per visit.
    std::map<std::string, int> visitor_lines, visits_by_name;
    std::istringstream visitors(file_text(host / "INCASTLE.DAT"));
    std::string stamp;
    std::getline(visitors, stamp);
    for (std::string l; std::getline(visitors, l);) {
        EXPECT_TRUE(l.ends_with("\r")) << l;
        ++visitor_lines[l.substr(0, l.size() - 1)];
    }
    // A soak that ran across midnight: the first castle started on the new
    // day reset the list, so only the visits begun after midnight must be
    // on it.
    std::map<std::string, int> visits_on_this_day;
    double midnight = soak::local_midnight_ms();
    for (const Visit& v : results.visits) {
        const std::string& name = record_at(players_before, v.warrior).real_name;
        ++visits_by_name[name];
        if (v.start >= midnight) ++visits_on_this_day[name];
    }
    for (const auto& [name, visits] : visits_on_this_day)
        for (int missing = visits - visitor_lines[name]; missing > 0; --missing)
            visitor_list.check(false, name + " (" + std::to_string(missing) + ")", "a visit without its visitor line");
    for (const auto& [name, lines_of_name] : visitor_lines)
        EXPECT_LE(lines_of_name, visits_by_name[name]) << name << ": a visitor line without its visit";

    // The roll of knights: every warrior the king dubbed, once.
    std::vector<std::string> roll, dubbed;
    std::istringstream roll_lines(file_text(setup.castle_dir / "KNIGHT.DAT"));
    for (std::string l; std::getline(roll_lines, l);) roll.push_back(l.ends_with("\r") ? l.substr(0, l.size() - 1) : l);
    for (const auto& [k, name] : results.knights) dubbed.push_back(record_at(players_before, k).real_name);
    std::sort(roll.begin(), roll.end());
    std::sort(dubbed.begin(), dubbed.end());
    std::vector<std::string> not_on_roll;
    std::set_difference(dubbed.begin(), dubbed.end(), roll.begin(), roll.end(), std::back_inserter(not_on_roll));
    for (const std::string& name : not_on_roll) knights_roll.check(false, name, "dubbed but not on the roll");
    EXPECT_TRUE(std::includes(dubbed.begin(), dubbed.end(), roll.begin(), roll.end())) << "a knight on the roll twice or never dubbed";
    EXPECT_FALSE(fs::exists(setup.castle_dir / "KNIGHT.DAX"));
    EXPECT_EQ(file_text(host / "CASTLE.DAT"), "") << "the guild's scratch copy is empty between contracts";

    // LOGNOW.TXT: what was there, then whole entries (report lines, each
    // entry closed by the separator), every line ended.
    std::string news = file_text(host / "LOGNOW.TXT");
    ASSERT_EQ(news.compare(0, news_before.size(), news_before), 0);
    std::string added = news.substr(news_before.size());
    EXPECT_TRUE(added.empty() || added.ends_with("\r\n"));
    int entries = 0;
    bool in_entry = false;
    std::istringstream lines(added);
    for (std::string l; std::getline(lines, l);) {
        ASSERT_TRUE(l.ends_with("\r")) << l;
        l.pop_back();
        if (l == news_separator) {
            EXPECT_TRUE(in_entry) << "a separator without its report";
            ++entries;
            in_entry = false;
        } else {
            EXPECT_FALSE(in_entry) << "two reports in one entry: " << l;
            EXPECT_TRUE(l.starts_with("  `0") && (l.find("`2failed to defeat his master, `0") != std::string::npos ||
                                                  l.find(" `2 has defeated `%") != std::string::npos))
                << l;
            in_entry = true;
        }
    }
    EXPECT_FALSE(in_entry) << "the last entry lacks its separator";

    std::printf("soak: %zu visits served by %d callers in %.1f s (and %d hung up; %d calls again to a busy server or node), %zu contracts, "
                "%d statistics screens compared, %d news entries, %zu knights dubbed\n",
                results.visits.size(), run.callers, took / 1000.0, results.hang_ups, results.busy_retries, results.contracts.size(),
                stats_compared, entries, results.knights.size());
    std::printf("soak: worst wait for the player-file lock %.0f ms (key to the next screen, %s)\n",
                results.worst_lock_wait, results.worst_lock_what.c_str());
    std::printf("soak: %d contracts seen paid as they were done; %d lock holders stopped for 2 s\n", results.contracts_paid,
                stops);
    std::printf("soak: %d locks taken for stale; writes lost to them: %zu records, %zu visitor lines, %zu knights\n",
                stale_breaks, records.lost.size(), visitor_list.lost.size(), knights_roll.lost.size());
    for (const BreakBudget* budget : {&records, &visitor_list, &knights_roll}) {
        for (const std::string& what : budget->seen) std::printf("soak: lost to a stale lock: %s\n", what.c_str());
        EXPECT_LE(budget->lost.size(), static_cast<std::size_t>(stale_breaks)) << "more lost than locks broken";
    }
    EXPECT_GT(results.visits.size(), 0u);
    EXPECT_GT(results.contracts_paid, 0) << "no contract was made";
}

TEST_F(SoakNodes, ThirtyTwoCallersVisitUntilTheTimeIsUpAndTheFilesHold) {
    run_soak(root, setup, {.seconds = soak_seconds()});
}

// A disk whose every sync takes 120 ms: a leave holds the lock past the
// stale bound, and no waiter may break it.
TEST_F(SoakNodes, SixteenCallersOnASlowDiskLoseNothing) {
    if (!launcher_words().empty()) GTEST_SKIP() << "the slow syncs are preloaded into native programs only";
    run_soak(root, setup, {.callers = 16, .seconds = std::min(soak_seconds(), 20), .slow_syncs = true});
}

// A node stopped for two seconds while it holds the lock keeps it; the
// others wait and go on when it resumes.
TEST_F(SoakNodes, ALockHolderStoppedForTwoSecondsKeepsItsLock) {
    run_soak(root, setup, {.callers = 16, .seconds = std::min(soak_seconds(), 15), .stop_holders = true});
}

}  // namespace
