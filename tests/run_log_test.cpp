// The sysop's run log as a sysop meets it: the built castle on a socket or
// the console, the lines CASTLE.LOG holds afterwards.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>

#include "door/run_log.h"
#include "tests/e2e_support.h"
#include "tests/harness.h"
#include "tools/host_standin.h"

namespace fs = std::filesystem;

namespace {

const std::string grounds_prompt = "Your choice, sire :";
const std::string title_key = "press a key";

// Splits on CRLF, so a bare LF stays inside its line. With "a\r\nb\r\n" the loop yields "a" and
// "b" and leaves start at 6, the size of the text; a torn last line leaves start short of it and
// fails the check.
std::vector<std::string> log_lines(const fs::path& file) {
    std::vector<std::string> lines;
    std::string text = file_text(file);
    std::size_t start = 0;
    for (std::size_t end; (end = text.find("\r\n", start)) != std::string::npos; start = end + 2)
        lines.push_back(text.substr(start, end - start));
    // EXPECT rather than ASSERT, because gtest's ASSERT macros return without a value and cannot
    // be used in a function that returns one.
    EXPECT_EQ(start, text.size()) << "the log ends in a whole line";
    return lines;
}

// The line's event after its date, time, node and name.
std::string event_of(const std::string& line, const std::string& node = "1", const std::string& name = "Demo Sysop") {
    // Checks the shape of the stamp only, not that the date or time is a possible one.
    static const std::regex stamp(R"(^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d node )");
    std::smatch m;
    // A mismatch comes back as marked text instead of failing here, so the caller's comparison
    // fails and prints the whole offending line.
    if (!std::regex_search(line, m, stamp)) return "(no stamp) " + line;
    std::string rest = m.suffix();
    // The name may hold spaces, as "Demo Sysop" does, so node and name are compared as one prefix
    // rather than split at blanks.
    std::string head = node + " " + name + " ";
    if (rest.compare(0, head.size(), head) != 0) return "(no node and name) " + line;
    return rest.substr(head.size());
}

// Tests adjust setup first and then call start() or hang_up_at_the_title(), which write the host
// directory from it; later changes to setup do not reach that run. The log is read after finish(),
// when the castle has written its last line.
class RunLog : public HostDirectoryFixture {
protected:
    void SetUp() override {
        HostDirectoryFixture::SetUp();
        setup.drop.comm_port = 1;
        setup.drop.graphics_mode = 5;  // no RIP probe
        setup.control_lines = {"SOCKET 3"};
    }
    std::unique_ptr<ChildSession> start(Wiring wiring = Wiring::fd3_socket, const std::string& node = "1") {
        make_host_directory(setup);
        // Taken after the directory is made and before the castle runs, so a later comparison
        // shows only what the castle itself changed.
        players_before = file_text(dir / "PLAYER.DAT");
        return std::make_unique<ChildSession>(built_program("castle"), std::vector<std::string>{node}, dir, wiring);
    }
    // Reads the default log and expects node 1 and the default name; tests with another log file
    // or node call event_of themselves.
    std::vector<std::string> events() {
        std::vector<std::string> out;
        for (const std::string& line : log_lines(setup.castle_dir / "CASTLE.LOG")) out.push_back(event_of(line));
        return out;
    }
    // The caller hangs up at the title; with a lock left by a node that was
    // stopped.  The events logged.
    std::vector<std::string> hang_up_at_the_title(bool stale_lock = false) {
        make_host_directory(setup);
        players_before = file_text(dir / "PLAYER.DAT");
        // The temporary stream closes at the end of the statement, so the lock is on disk before
        // the castle starts.
        if (stale_lock) std::ofstream(dir / "PLAYER.DAX") << "";
        ChildSession castle(built_program("castle"), {"1"}, dir, Wiring::fd3_socket);
        EXPECT_TRUE(castle.expect(title_key)) << castle.output();
        castle.hang_up();
        EXPECT_EQ(castle.finish(), 0);
        return events();
    }
    std::string players_before;
};

// Must agree with the values SetUp puts in the drop and control lines; tests that change the
// minutes or the line spell out their own start event.
const std::string socket_start = "start: line COM1 SOCKET 3, graphics mode 5, 60 minutes allowed";

TEST_F(RunLog, ANormalVisitLogsItsStartAndItsLeaving) {
    auto castle = start();
    ASSERT_TRUE(castle->expect(title_key)) << castle->output();
    castle->send("x");
    ASSERT_TRUE(castle->expect(grounds_prompt));
    castle->send("L");
    ASSERT_TRUE(castle->expect(" Key to advance "));
    castle->send("x");
    EXPECT_EQ(castle->finish(), 0);
    EXPECT_EQ(events(), (std::vector<std::string>{socket_start, "leave, 0 minutes used"}));
}

TEST_F(RunLog, AHangUpIsLoggedAsCarrierLoss) {
    std::vector<std::string> got = hang_up_at_the_title();
    // ASSERT stops the test here, since the indexing below would run past the end of a shorter
    // vector.
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0], socket_start);
    // rfind with position 0 can match only at the start, so this tests the prefix and leaves the
    // rest of the event free.
    EXPECT_EQ(got[1].rfind("carrier lost", 0), 0u) << got[1];
    EXPECT_EQ(file_text(dir / "PLAYER.DAT"), players_before);
}

TEST_F(RunLog, ALockTakenForStaleIsLogged) {
    std::vector<std::string> got = hang_up_at_the_title(true);
    ASSERT_EQ(got.size(), 3u);
    EXPECT_EQ(got[1], "PLAYER.DAX held past nine waits: taken for stale and erased");
    EXPECT_FALSE(fs::exists(dir / "PLAYER.DAX"));
}

TEST_F(RunLog, TimeUsedUpIsLogged) {
    // With no minutes left the castle ends by itself without any key being sent; later tests use
    // this to get a short, complete run.
    setup.drop.minutes = 0;
    auto castle = start();
    EXPECT_EQ(castle->finish(), 0);
    EXPECT_EQ(events(), (std::vector<std::string>{"start: line COM1 SOCKET 3, graphics mode 5, 0 minutes allowed",
                                                  "time used up: 0 minutes allowed, 0 minutes used"}));
}

TEST_F(RunLog, TheSysopsEjectIsLoggedAndShownBeforeTheEnd) {
    setup.drop.comm_port = 0;
    // Replaces the SOCKET line from SetUp, so together with comm port 0 the start event reads
    // "line local".
    setup.control_lines = {"STATUS ON"};
    auto castle = start(Wiring::pty);
    ASSERT_TRUE(castle->expect("The Castle of V.A.S.K.")) << castle->output();
    castle->send("x");
    ASSERT_TRUE(castle->expect(grounds_prompt));
    castle->send("\x1b[21~");  // F10
    ASSERT_TRUE(castle->expect("terminated the game")) << "drawn on the console before the end";
    EXPECT_EQ(castle->finish(), 0);
    EXPECT_EQ(events(), (std::vector<std::string>{"start: line local, graphics mode 5, 60 minutes allowed",
                                                  "ejected by the sysop, 0 minutes used"}));
    EXPECT_EQ(file_text(dir / "PLAYER.DAT"), players_before);
}

// The record asked for is past the file's end: the report, our reason, and
// the lock the stopped run held is gone (the next node need not wait).
TEST_F(RunLog, ARunTimeErrorIsLoggedWithItsReasonAndLeavesNoLock) {
    // Records count from 0, so the number of players is the first index past the end: with 3
    // players, record 3 is asked for while the file holds 3. That is why n appears twice in the
    // expected event.
    setup.drop.player_index = static_cast<int>(setup.players.size());
    auto castle = start();
    EXPECT_EQ(castle->finish(), 100);
    std::string n = std::to_string(setup.players.size());
    EXPECT_EQ(events(), (std::vector<std::string>{socket_start, "Runtime error 100 at PLAYER.DAT: record " + n +
                                                                    " asked for, PLAYER.DAT holds " + n +
                                                                    " (exit code 100)"}));
    EXPECT_NE(castle->errors().find("Runtime error 100 at PLAYER.DAT"), std::string::npos);
    EXPECT_FALSE(fs::exists(dir / "PLAYER.DAX"));
    EXPECT_EQ(file_text(dir / "PLAYER.DAT"), players_before);
}

TEST_F(RunLog, ControlFileKeywordsForTheLog) {
    // NOLOG: no file at all; an unknown keyword otherwise is a warning.
    setup.control_lines = {"SOCKET 3", "NOLOG"};
    setup.drop.minutes = 0;
    // The session is a temporary, destroyed at the end of this statement, so the first run is over
    // before the directory is set up again.
    EXPECT_EQ(start()->finish(), 0);
    EXPECT_FALSE(fs::exists(setup.castle_dir / "CASTLE.LOG"));

    fs::create_directory(dir / "Logs");
    // The extra blanks around the path must be dropped and its mixed case kept, or the log would
    // not be found under Logs below.
    setup.control_lines = {"SOCKET 3", "FROBNICATE 1", "LOGFILE   " + (dir / "Logs" / "Node.Log").string() + "  "};
    EXPECT_EQ(start()->finish(), 0);
    EXPECT_FALSE(fs::exists(setup.castle_dir / "CASTLE.LOG"));
    std::vector<std::string> got;
    for (const std::string& line : log_lines(dir / "Logs" / "Node.Log")) got.push_back(event_of(line));
    // FROBNICATE stands before LOGFILE in the control file, yet its warning is expected in the
    // file LOGFILE names, and ahead of the start event.
    EXPECT_EQ(got, (std::vector<std::string>{"control file NODE1.DAT: unknown keyword FROBNICATE ignored",
                                             "start: line COM1 SOCKET 3, graphics mode 5, 0 minutes allowed",
                                             "time used up: 0 minutes allowed, 0 minutes used"}));
}

TEST_F(RunLog, ALogThatCannotBeWrittenNeverStopsTheGame) {
    setup.control_lines = {"SOCKET 3", "LOGFILE " + (dir / "no such dir" / "x.log").string()};
    auto castle = start();
    ASSERT_TRUE(castle->expect(title_key)) << castle->output();
    castle->send("x");
    ASSERT_TRUE(castle->expect(grounds_prompt));
    castle->send("L");
    ASSERT_TRUE(castle->expect(" Key to advance "));
    castle->send("x");
    EXPECT_EQ(castle->finish(), 0);
    // Compares the whole of standard error, so a second message, or the same one repeated for each
    // event, fails the test.
    EXPECT_EQ(castle->errors(), "Run log " + (dir / "no such dir" / "x.log").string() +
                                    " could not be opened: No such file or directory; the game goes on without it.\n");
}

TEST_F(RunLog, ABigLogGoesAsideToItsOldCopy) {
    // One byte over the limit, the smallest size that is larger than it.
    std::string old(run_log_limit + 1, 'x');
    {
        // The inner block closes the stream, so all bytes are written before the castle looks at
        // the file.
        std::ofstream big(setup.castle_dir / "CASTLE.LOG", std::ios::binary);
        big << old;
    }
    setup.drop.minutes = 0;
    EXPECT_EQ(start()->finish(), 0);
    EXPECT_EQ(file_text(setup.castle_dir / "CASTLE.OLD"), old);
    EXPECT_EQ(events().size(), 2u);
}

// Two nodes writing at once: every line stays whole.
TEST_F(RunLog, TwoNodesLogWholeLines) {
    constexpr int warnings = 300;
    setup.drop.minutes = 0;
    for (int i = 0; i < warnings; ++i) setup.control_lines.push_back("UNKNOWN" + std::to_string(i));
    // Called once for each node number, both times before either castle starts, so neither run has
    // its directory rewritten under it.
    make_host_directory(setup);
    setup.node = 2;
    make_host_directory(setup);
    ChildSession node1(built_program("castle"), {"1"}, dir, Wiring::fd3_socket);
    // Both castles are started before either is waited for; finishing node 1 first would leave no
    // overlap to test.
    ChildSession node2(built_program("castle"), {"2"}, dir, Wiring::fd3_socket);
    EXPECT_EQ(node1.finish(), 0);
    EXPECT_EQ(node2.finish(), 0);
    std::map<std::string, int> per_node;
    for (const std::string& line : log_lines(setup.castle_dir / "CASTLE.LOG")) {
        // The stamp "YYYY-MM-DD HH:MM:SS " takes 20 characters, so "node " fills 20 to 24 and the
        // number starts at 25. For node 1 the next blank is at 26, giving "node 1"; substr(5) then
        // leaves "1".
        std::string node = line.substr(20, line.find(' ', 25) - 20);
        std::string event = event_of(line, node.substr(5));
        EXPECT_TRUE(event.rfind("control file NODE", 0) == 0 || event.rfind("start: ", 0) == 0 ||
                    event.rfind("time used up", 0) == 0)
            << line;
        ++per_node[node];
    }
    // One warning for each unknown keyword plus the start and the time used up: 302 lines a node.
    // A node that logged nothing counts as 0 here, since the map's operator[] creates the missing
    // entry.
    EXPECT_EQ(per_node["node 1"], warnings + 2);
    EXPECT_EQ(per_node["node 2"], warnings + 2);
}

}  // namespace
