// The roll of knights between processes: a striking killed at any
// instant leaves the roll whole; a dubbing's roll line and the record with
// the title, written on leaving or with a contract, are both there or
// neither, wherever the run is killed; and two nodes striking and appending
// at once never lose each other's lines nor leave the lock behind.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <fstream>
#include <random>

#include "castle/castle.h"
#include "castle/records/knights.h"
#include "castle/locations.h"
#include "castle/records/player_file.h"
#include "castle/records/warriors.h"
#include "tools/host_standin.h"
#include "platform/base/clock.h"
#include "platform/files/dos_file.h"
#include "tests/support/harness.h"
#include "tests/support/crash_injection.h"

namespace {

// On a memory file system: the kills run the striking hundreds of times.
class KnightsBetweenProcesses : public CastleFixture {
protected:
    void SetUp() override {
        CrashTestTemporaries on_memory;
        CastleFixture::SetUp();
    }
    std::filesystem::path roll() { return setup.castle_dir / "KNIGHT.DAT"; }
    std::filesystem::path lock() { return setup.castle_dir / "KNIGHT.DAX"; }
    void write_roll(const std::string& text) { std::ofstream(roll(), std::ios::binary) << text; }
};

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
    write_roll(before);

    // The roll and its scratch copy each whole, the old or the new; the lock
    // and any scratch file left are taken away by the next striking.
    CrashOperation striking;
    striking.name = "striking a knight";
    striking.directories = {setup.castle_dir};
    striking.start = [](bool traced) { return start_stopped_child(traced, strike_from_roll); };
    striking.timed_kills = sanitized_share(120);
    striking.seed = 2024;
    expect_whole_after_every_kill(striking, 100);
    EXPECT_EQ(file_text(roll()), after);
    EXPECT_FALSE(std::filesystem::exists(lock()));
    for (const auto& entry : std::filesystem::directory_iterator(setup.castle_dir))
        EXPECT_FALSE(entry.path().filename().string().starts_with(".KNIGHT.DAT.")) << entry.path();
}

TEST_F(KnightsBetweenProcesses, ADubbingKilledAtAnyInstantLandsWithItsRecordOrNotAtAll) {
    struct Case {
        const char* what;
        void (*work)();
        bool contract;
    };
    const Case cases[] = {
        {"leaving", leave_castle, false},
        {"a contract", [] { mark_warrior_dead(40, 15000); }, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        open_door();
        write_player_file(dir / "PLAYER.DAT", pad_players(demo_players(), 300));
        std::ofstream(dir / "CASTLE.DAT", std::ios::binary | std::ios::trunc);
        std::string roll_text;
        for (int i = 0; i < 200; ++i) roll_text += "Knight of the Tooth number " + std::to_string(i) + "\r\n";
        write_roll(roll_text);
        // The caller as the dubbing leaves them.
        player_index = 17;
        load_player();
        player.gold = 100000;
        player.name = saved_name = "Sir Newly Dubbed";
        player.strength += 250;
        player.horse = 1;
        castle_state.dubbed_this_visit = true;

        // The next pass over the roll (here the king's look at it) settles
        // what a kill left; then the two files are as before or as after.
        CrashOperation dubbing;
        dubbing.name = std::string("dubbing, ") + c.what;
        dubbing.directories = {dir, setup.castle_dir};
        dubbing.together = {(dir / "PLAYER.DAT").string(), roll().string()};
        dubbing.settle = [] { return start_child([] { is_knight(); }); };
        if (c.contract) dubbing.scratch_copies = {{(dir / "CASTLE.DAT").string(), (dir / "PLAYER.DAT").string()}};
        dubbing.start = [work = c.work](bool traced) { return start_stopped_child(traced, work); };
        dubbing.timed_kills = sanitized_share(120);
        dubbing.seed = 1215;
        expect_whole_after_every_kill(dubbing, 100);
        EXPECT_EQ(file_text(roll()), roll_text + player.real_name + "\r\n");
        EXPECT_EQ(read_player_file(dir / "PLAYER.DAT")[17].name, "Sir Newly Dubbed");
        EXPECT_FALSE(std::filesystem::exists(setup.castle_dir / "KNIGHT.JNL"));
        EXPECT_FALSE(std::filesystem::exists(setup.castle_dir / "KNIGHT.BAK"));
    }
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
                castle_state.dubbed_this_visit = true;
                write_record_with_roll([] {});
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
