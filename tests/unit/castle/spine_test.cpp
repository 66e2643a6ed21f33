// The castle's spine: start-up, the visitor list, the grounds menu, leaving,
// the player file and its lock.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <random>

#include "castle/records/addon_files.h"
#include "castle/castle.h"
#include "castle/records/player_file.h"
#include "platform/base/clock.h"
#include "platform/files/dos_file.h"
#include "platform/base/halt.h"
#include "tests/support/harness.h"
#include "tests/support/scripted_line.h"

namespace {

class Spine : public CastleFixture {};

TEST_F(Spine, DateStamps) {
    struct Case {
        int year, month, day;
        const char* stamp;
    };
    const Case cases[] = {{2024, 3, 5, "2024352"}, {2024, 1, 21, "20241210"}, {2024, 12, 1, "20241210"},
                          {1999, 12, 31, "199912315"}};
    for (const Case& c : cases) {
        freeze_clock(c.year, c.month, c.day, 9, 0, 0);
        EXPECT_EQ(todays_date_stamp(), c.stamp);
    }
}

TEST_F(Spine, AVisitFromStartToEnd) {
    // Any key after the title, a key the menu ignores, Enter, then L, then
    // the final key prompt.
    int code = run_castle("x\rqLk");
    EXPECT_EQ(code, 0);
    std::string seen = caller_text();
    std::size_t menu = seen.find("Inside the Castle");
    std::size_t leaving = seen.find("Heading back to the town");
    std::size_t prompt = seen.find("\xFA Recover any Key to advance \xFA");
    ASSERT_NE(menu, std::string::npos);
    ASSERT_NE(leaving, std::string::npos);
    ASSERT_NE(prompt, std::string::npos);
    EXPECT_LT(menu, leaving);
    EXPECT_LT(leaving, prompt);
    // The menu is drawn once: q and Enter change nothing.
    EXPECT_EQ(seen.find("Inside the Castle", menu + 1), std::string::npos);

    // The caller's screen ends on the leaving text and the key prompt.
    std::string shown = render_caller();
    EXPECT_EQ(shown.substr(0, shown.find('\n')), "Heading back to the town");
    EXPECT_NE(shown.find("\n\n\u00b7 Recover any Key to advance \u00b7"), std::string::npos) << shown;
    // The visitor line went in under today's stamp.
    EXPECT_EQ(file_text(dir / "INCASTLE.DAT"), "2024352\r\n" + setup.players[0].real_name + "\r\n");
}

TEST_F(Spine, GroundsMenuLayout) {
    run_castle("x");
    std::string shown = render_caller();
    const char* rows[] = {
        "Inside the Castle",
        "-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-",
        "The hustle and bustle of a busy castle always wakes a person up in",
        "morning. People are walking to and fro, trading, and just conversing.",
        "They talk in FEAR of the Ashwyrm. However, the castle grounds seem",
        "normal for a day like today.",
        "",
        "Looking around, you notice quite alot of places to go...",
        "",
        "[W]eapons Shoppe                      The Training [G]rounds",
        "[A]rmoury                             [J]eweler's Shoppe",
        "[S]age's House                        The [P]alace",
        "[C]utthroat's Guild                   [T]he Arena",
        "[H]ealing Priest                      [Y]our information",
        "[L]eave the Castle Grounds",
        "",
        "Your choice, sire :",
    };
    std::string expected;
    for (const char* row : rows) expected += std::string(row) + "\n";
    expected.pop_back();
    EXPECT_EQ(shown, expected);
    // The sysop sees the same rows.
    EXPECT_EQ(screen_row(10), "[W]eapons Shoppe                      The Training [G]rounds");
}

TEST_F(Spine, NewDayEmptiesTheVisitorList) {
    std::ofstream(dir / "INCASTLE.DAT", std::ios::binary) << "2024342\r\n" << setup.players[0].real_name << "\r\n";
    run_castle("xLk");
    EXPECT_FALSE(visited_today);
    EXPECT_EQ(file_text(dir / "INCASTLE.DAT"), "2024352\r\n" + setup.players[0].real_name + "\r\n");
}

TEST_F(Spine, SecondVisitTheSameDay) {
    std::ofstream(dir / "INCASTLE.DAT", std::ios::binary) << "2024352\r\n" << setup.players[0].real_name << "\n";
    run_castle("xLk");
    EXPECT_TRUE(visited_today);
    // The earlier line keeps its own ending.
    EXPECT_EQ(file_text(dir / "INCASTLE.DAT"),
              "2024352\r\n" + setup.players[0].real_name + "\n" + setup.players[0].real_name + "\r\n");
}

TEST_F(Spine, MissingVisitorListIsCreated) {
    std::filesystem::remove(dir / "INCASTLE.DAT");
    EXPECT_EQ(run_castle("xLk"), 0);
    EXPECT_EQ(file_text(dir / "INCASTLE.DAT"), "2024352\r\n" + setup.players[0].real_name + "\r\n");
}

TEST_F(Spine, WriteBackChangesOnlyWhatChanged) {
    // A coded name and a coded weapon: plain during the visit, the name
    // restored on leaving, the weapon left plain.
    setup.players[0].name = "`2Bob";
    setup.players[0].weapon_name = "`4Club";
    write_player_file(dir / "PLAYER.DAT", setup.players);
    std::string before = file_text(dir / "PLAYER.DAT");
    run_castle("xLk");
    EXPECT_EQ(player.name, "`2Bob");
    std::string after = file_text(dir / "PLAYER.DAT");
    ASSERT_EQ(after.size(), before.size());
    std::vector<PlayerRecord> players = read_player_file(dir / "PLAYER.DAT");
    EXPECT_EQ(players[0].name, "`2Bob");
    EXPECT_EQ(players[0].weapon_name, "Club");
    // Only the weapon name's bytes (offset 82, 21 bytes) differ.
    for (std::size_t i = 0; i < after.size(); ++i) {
        bool in_weapon_name = i >= 82 && i < 82 + 21;
        if (!in_weapon_name) {
            EXPECT_EQ(after[i], before[i]) << "byte " << i;
        }
    }
}

TEST_F(Spine, WriteBackAtALaterIndex) {
    DropFile drop = setup.drop;
    drop.player_index = 2;
    rewrite_drop_file(drop);
    std::string before = file_text(dir / "PLAYER.DAT");
    EXPECT_EQ(run_castle("xLk"), 0);
    EXPECT_EQ(file_text(dir / "PLAYER.DAT"), before);  // nothing changed, every byte back
    EXPECT_EQ(player.real_name, setup.players[2].real_name);
}

TEST_F(Spine, RecordNumbersOutsideTheFile) {
    struct Case {
        const char* line;
        int code;
    };
    const Case cases[] = {{"-1", 100}, {"40000", 100}, {"65536", 100}, {"99", 100}, {"abc", 106}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        std::string before = file_text(dir / "PLAYER.DAT");
        std::string info = file_text(dir / "INFO.1");
        std::ofstream(dir / "INFO.1", std::ios::binary) << c.line << info.substr(info.find('\r'));
        line_detach_all();
        EXPECT_EQ(run_castle("xLk"), c.code);
        EXPECT_EQ(file_text(dir / "PLAYER.DAT"), before);
        std::filesystem::remove(dir / "PLAYER.DAX");  // left behind by the stop, as in DOS
        std::ofstream(dir / "INFO.1", std::ios::binary) << info;
    }
}

// The record number comes from the drop file as door_open read it, not from
// a second read of the file; a file of another name is read for itself.
TEST_F(Spine, TheRecordNumberIsTakenFromTheDoorsReadOfTheDropFile) {
    setup.drop.player_index = 3;
    open_door();
    std::string info = file_text(dir / "INFO.1");
    struct Case {
        const char* node;
        const char* on_disk;  // INFO.<node>'s first line now; none when null
        int code;
        int index;
    };
    const Case cases[] = {
        {"1", "7", body_returned, 3},
        {"1", nullptr, body_returned, 3},
        {"2", "5", body_returned, 5},
        {"2", nullptr, 2, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.node) + (c.on_disk ? c.on_disk : " none"));
        std::string name = std::string("INFO.") + c.node;
        std::filesystem::remove(dir / name);
        if (c.on_disk != nullptr) std::ofstream(dir / name, std::ios::binary) << c.on_disk << info.substr(info.find('\r'));
        node_argument = c.node;
        player_index = -1;
        EXPECT_EQ(run("", [] { read_interface_file(); }), c.code);
        EXPECT_EQ(player_index, c.index);
        reset_exit_handlers();
    }
}

TEST_F(Spine, PlayerNamesSkipEmptySlots) {
    std::vector<PlayerRecord> players = {make_player("`2Ann", "Ann Real", 1), make_player("X", "", 1),
                                         make_player("Cid", "Cid Real", 2)};
    write_player_file(dir / "PLAYER.DAT", players);
    load_player_names();
    EXPECT_EQ(player_count, 2);
    EXPECT_EQ(player_names[1], "Ann");
    EXPECT_EQ(player_names[2], "Cid");
}

TEST_F(Spine, PlayerNamesStopAt255) {
    std::vector<PlayerRecord> players;
    for (int i = 0; i < 300; ++i) players.push_back(make_player("P" + std::to_string(i), "R", 1));
    write_player_file(dir / "PLAYER.DAT", players);
    load_player_names();
    EXPECT_EQ(player_count, 255);
    EXPECT_EQ(player_names[255], "P254");
}

TEST_F(Spine, EmptyPlayerFileIsAReadError) {
    std::ofstream(dir / "PLAYER.DAT", std::ios::trunc);
    EXPECT_EQ(run("", [] { load_player_names(); }), 100);
}

// The start-up's one pass gives what the two loads give: the record, the
// names, and the same error where the record is not whole in the file.
TEST_F(Spine, OnePassLoadsTheRecordAndNamesAsTheTwoLoads) {
    std::vector<PlayerRecord> players = {make_player("`2Ann", "Ann Real", 1), make_player("X", "", 1),
                                         make_player("Cid", "Cid Real", 2)};
    players[2].weapon_name = "`4Club";
    write_player_file(dir / "PLAYER.DAT", players);
    std::string whole = file_text(dir / "PLAYER.DAT");
    struct Case {
        const char* what;
        std::int16_t index;
        std::size_t bytes;  // of the file kept
        int code;
        const char* saved_name;
    };
    const Case cases[] = {
        {"the first record", 0, whole.size(), body_returned, "`2Ann"},
        {"the last record", 2, whole.size(), body_returned, "Cid"},
        {"a record past the end", 3, whole.size(), 100, ""},
        {"a record cut short", 2, whole.size() - 1, 100, ""},
        {"an empty file", 0, 0, 100, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::ofstream(dir / "PLAYER.DAT", std::ios::binary | std::ios::trunc) << whole.substr(0, c.bytes);
        auto two_loads = [&] {
            player_index = c.index;
            load_player();
            load_player_names();
        };
        auto one_pass = [&] {
            player_index = c.index;
            load_player_and_names();
        };
        castle_state = CastleState{};
        EXPECT_EQ(run("", two_loads), c.code);
        CastleState by_two = castle_state;
        castle_state = CastleState{};
        EXPECT_EQ(run("", one_pass), c.code);
        EXPECT_FALSE(std::filesystem::exists(dir / "PLAYER.DAX")) << "the lock goes with the load or the stop";
        if (c.code != body_returned) continue;
        EXPECT_EQ(saved_name, c.saved_name);
        std::array<std::uint8_t, player_record_size> one{}, two{};
        encode_player(castle_state.player, one);
        encode_player(by_two.player, two);
        EXPECT_EQ(one, two);
        EXPECT_EQ(castle_state.saved_name, by_two.saved_name);
        EXPECT_EQ(castle_state.player_count, by_two.player_count);
        EXPECT_EQ(castle_state.player_names, by_two.player_names);
    }
}

TEST_F(Spine, StripColourCodes) {
    struct Case {
        const char* coded;
        const char* plain;
    };
    const Case cases[] = {{"`2Bob", "Bob"}, {"`2`0Bob", "Bob"}, {"Bob`", "Bob"}, {"B`%o`!b", "Bob"},
                          {"``", ""},       {"plain", "plain"}, {"`", ""}};
    for (const Case& c : cases) {
        std::string text = c.coded;
        strip_colour_codes(text);
        EXPECT_EQ(text, c.plain) << c.coded;
    }
}

TEST_F(Spine, StaleLockCostsNineWaits) {
    std::ofstream(dir / "PLAYER.DAX");
    long before = delay_calls;
    lock_file("PLAYER.DAT");
    EXPECT_EQ(delay_calls - before, 9);
    EXPECT_TRUE(std::filesystem::exists(dir / "PLAYER.DAX"));
    unlock_file("PLAYER.DAT");
    EXPECT_FALSE(std::filesystem::exists(dir / "PLAYER.DAX"));
    unlock_file("PLAYER.DAT");  // already gone: no error
}

TEST_F(Spine, ALockThatWillNotGoIsAccessDenied) {
    std::filesystem::create_directory(dir / "PLAYER.DAX");
    EXPECT_EQ(run("", [] { lock_file("PLAYER.DAT"); }), 5);
    EXPECT_TRUE(std::filesystem::is_directory(dir / "PLAYER.DAX"));
}

// Another node holds the lock; the caller hangs up, or a signal comes, while
// this one waits for it: the run ends as on carrier loss and leaves the other
// node's lock alone.
TEST_F(Spine, TheLockWaitEndsOnAHangUp) {
    struct Case {
        const char* what;
        bool signal;
    };
    const Case cases[] = {{"carrier lost", false}, {"hang-up signal", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::filesystem::remove(dir / "PLAYER.DAX");
        reset_exit_handlers();
        line.carrier = true;
        open_door();
        std::ofstream(dir / "PLAYER.DAX");
        int code = run("", [&] {
            if (c.signal)
                hangup_signalled = 1;
            else
                line.carrier = false;
            lock_file("PLAYER.DAT");
        });
        hangup_signalled = 0;
        EXPECT_EQ(code, 0);
        EXPECT_TRUE(std::filesystem::exists(dir / "PLAYER.DAX"));
    }
}

TEST_F(Spine, TwoNodesNeverHoldTheLockAtOnce) {
    unfreeze_clock();
    // Each process takes the lock, checks that nobody else is inside, and
    // lets go, many times over.
    std::filesystem::path inside = dir / "inside";
    auto worker = [&] {
        for (int i = 0; i < 200; ++i) {
            lock_file("PLAYER.DAT");
            int fd = ::open(inside.c_str(), O_CREAT | O_EXCL | O_WRONLY, 0644);
            if (fd < 0) _exit(1);
            ::close(fd);
            ::unlink(inside.c_str());
            unlock_file("PLAYER.DAT");
        }
        _exit(0);
    };
    pid_t a = fork();
    if (a == 0) worker();
    pid_t b = fork();
    if (b == 0) worker();
    int status_a = 0, status_b = 0;
    waitpid(a, &status_a, 0);
    waitpid(b, &status_b, 0);
    EXPECT_EQ(WEXITSTATUS(status_a), 0);
    EXPECT_EQ(WEXITSTATUS(status_b), 0);
}

TEST_F(Spine, DeadPlayerStillSeesTheMenu) {
    setup.players[0].dead = 5;
    write_player_file(dir / "PLAYER.DAT", setup.players);
    // The sage's house, left with L; the visit then ends as if L had been
    // pressed at the grounds.
    EXPECT_EQ(run_castle("xSLk"), 0);
    EXPECT_NE(caller_text().find("Heading back to the town"), std::string::npos);
}

// Whatever the caller types, a visit ends with exit code 0 and leaves a
// whole player file behind.
TEST_F(Spine, RandomCallerBytes) {
    std::mt19937 random(4242);
    std::string players = file_text(dir / "PLAYER.DAT");
    for (int round = 0; round < 40; ++round) {
        std::string keys;
        for (int i = 0; i < 300; ++i) keys.push_back(static_cast<char>(random() % 256));
        std::filesystem::remove(dir / "PLAYER.DAX");
        line_detach_all();
        line = ScriptedLine{};
        EXPECT_EQ(run_castle(keys), 0) << "round " << round;
        EXPECT_EQ(file_text(dir / "PLAYER.DAT").size(), players.size());
        reset_exit_handlers();
    }
}

TEST_F(Spine, MissingConfigurationIsAnError) {
    std::filesystem::remove(dir / "CASTLE.CFG");
    EXPECT_EQ(run_castle("x"), 2);
}

TEST_F(Spine, MissingTitleScreenIsNoFailure) {
    std::filesystem::remove(setup.castle_dir / "CASTLE.ANS");
    EXPECT_EQ(run_castle("xLk"), 0);
    EXPECT_NE(caller_text().find("missing - please inform sysop"), std::string::npos);
}

}  // namespace
