// The roll of knights between processes: a striking killed at random
// instants leaves the roll whole, and two nodes striking and appending at
// once never lose each other's lines nor leave the lock behind.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <fstream>
#include <random>

#include "castle/castle.h"
#include "castle/knights.h"
#include "platform/clock.h"
#include "platform/dos_file.h"
#include "tests/harness.h"
#include "tests/child_process.h"

namespace {

class KnightsBetweenProcesses : public CastleFixture {
protected:
    std::filesystem::path roll() { return setup.castle_dir / "KNIGHT.DAT"; }
    std::filesystem::path lock() { return setup.castle_dir / "KNIGHT.DAX"; }
    void write_roll(const std::string& text) { std::ofstream(roll(), std::ios::binary) << text; }
};

long long elapsed_us(const timespec& since) {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return (now.tv_sec - since.tv_sec) * 1000000LL + (now.tv_nsec - since.tv_nsec) / 1000;
}

TEST_F(KnightsBetweenProcesses, AStrikingKilledAtAnyInstantLeavesTheRollWhole) {
    open_door();
    player.real_name = "Fallen Knight";
    // A long roll of long lines, so that writing it takes a while to kill
    // into, while reading its lines stays cheap.
    std::string before, after;
    for (int i = 0; i < 500; ++i) {
        std::string line = "Knight of the Tooth number " + std::to_string(i) + std::string(200, '.') + "\r\n";
        before += line;
        after += line;
        if (i == 250) before += "Fallen Knight\r\n";
    }

    // How long a whole striking takes, to spread the kills over it.
    write_roll(before);
    timespec started{};
    clock_gettime(CLOCK_MONOTONIC, &started);
    pid_t whole = start_child(strike_from_roll);
    int status = 0;
    ASSERT_EQ(::waitpid(whole, &status, 0), whole);
    ASSERT_EQ(WEXITSTATUS(status), 0);
    long long run_us = std::max(1000LL, elapsed_us(started));
    RecordProperty("run_us", static_cast<int>(run_us));
    ASSERT_EQ(file_text(roll()), after);

    std::mt19937 random(2024);
    std::uniform_int_distribution<long long> instant(0, run_us + run_us / 4);
    int rounds = 0, old_seen = 0, new_seen = 0;
    clock_gettime(CLOCK_MONOTONIC, &started);
    while (rounds < 120 && elapsed_us(started) < scaled_ms(8000) * 1000LL) {
        ++rounds;
        write_roll(before);
        std::filesystem::remove(lock());  // a killed node's lock, broken as stale by the next
        pid_t child = start_child(strike_from_roll);
        ASSERT_GT(child, 0);
        long long wait_us = instant(random);
        kill_after(child, wait_us);

        std::string left = file_text(roll());
        ASSERT_TRUE(left == before || left == after)
            << "round " << rounds << " after " << wait_us << " us: " << left.size() << " bytes";
        (left == before ? old_seen : new_seen)++;
    }
    RecordProperty("rounds", rounds);
    RecordProperty("old_seen", old_seen);
    RecordProperty("new_seen", new_seen);
    EXPECT_GE(rounds, 100);

    // The next whole striking takes away what the killed ones left behind.
    write_roll(before);
    std::filesystem::remove(lock());
    pid_t last = start_child(strike_from_roll);
    ASSERT_EQ(::waitpid(last, &status, 0), last);
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(file_text(roll()), after);
    for (const auto& entry : std::filesystem::directory_iterator(setup.castle_dir))
        EXPECT_FALSE(entry.path().filename().string().starts_with(".KNIGHT.DAT.")) << entry.path();
}

TEST_F(KnightsBetweenProcesses, TwoNodesStrikingAndAppendingLoseNoLine) {
    open_door();
    unfreeze_clock();  // the lock's waits are real waits between processes
    constexpr int turns = 40;
    const char* nodes[] = {"first", "second"};
    auto name = [](const char* node, const char* kind, int turn) {
        return std::string(node) + " node " + kind + " knight " + std::to_string(turn);
    };
    std::string start = "Keeper of the roll\r\n";
    for (const char* node : nodes)
        for (int turn = 0; turn < turns; ++turn) start += name(node, "fallen", turn) + "\r\n";
    start += "Last keeper\r\n";
    write_roll(start);

    // Each node dubs one knight and strikes another, turn by turn, with a
    // moment's pause between, as callers would.
    std::vector<pid_t> children;
    for (unsigned seed = 0; seed < std::size(nodes); ++seed) {
        const char* node = nodes[seed];
        children.push_back(start_child([&, node, seed] {
            std::mt19937 random(seed);
            for (int turn = 0; turn < turns; ++turn) {
                player.real_name = name(node, "new", turn);
                add_to_roll();
                player.real_name = name(node, "fallen", turn);
                strike_from_roll();
                timespec pause{0, static_cast<long>(random() % 2000) * 1000};
                ::nanosleep(&pause, nullptr);
            }
        }));
    }
    for (pid_t child : children) {
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }

    std::vector<TextLine> lines = split_text_lines(file_text(roll()));
    std::vector<std::string> names;
    for (const TextLine& line : lines) names.push_back(line.text);
    ASSERT_GE(names.size(), 2u);
    EXPECT_EQ(names.front(), "Keeper of the roll");
    EXPECT_EQ(names[1], "Last keeper");
    EXPECT_EQ(names.size(), 2u + std::size(nodes) * turns);
    // Each node's new knights, in the order that node dubbed them.
    for (const char* node : nodes) {
        SCOPED_TRACE(node);
        int next = 0;
        for (const std::string& n : names)
            if (n == name(node, "new", next)) ++next;
        EXPECT_EQ(next, turns);
    }
    EXPECT_FALSE(std::filesystem::exists(lock()));
}

}  // namespace
