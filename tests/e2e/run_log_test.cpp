// The sysop's run log as a sysop meets it: the built castle on a socket or
// the console, the lines CASTLE.LOG holds afterwards.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <grp.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>

#include "door/run_log.h"
#include "tests/support/child_process.h"
#include "tests/support/e2e_support.h"
#include "tests/support/harness.h"
#include "tools/host_standin.h"

namespace fs = std::filesystem;

namespace {

// Runs the castle, or the run log's own functions, and compares what the log file holds afterwards
// line by line. Tests that play a visit change setup, start the castle through the fixture, wait
// for it to finish and only then read the log, with event_of taking off the varying date and time.
// Tests of rotation, short writes and permissions call the run_log functions directly, some in a
// child process whose limits or user they change. The run log's settings and its rotation hook are
// shared by the whole process, so those tests reset them.
const std::string grounds_prompt = "Your choice, sire :";
const std::string title_key = "press a key";

// Splits at CR LF and leaves the line ends out. After the last whole line, start stands at the end
// of the text; anything left over is a piece of a line and fails the check. An empty log gives no
// lines.
std::vector<std::string> log_lines(const fs::path& file) {
    std::vector<std::string> lines;
    std::string text = file_text(file);
    std::size_t start = 0;
    for (std::size_t end; (end = text.find("\r\n", start)) != std::string::npos; start = end + 2)
        lines.push_back(text.substr(start, end - start));
    EXPECT_EQ(start, text.size()) << "the log ends in a whole line";
    return lines;
}

// The run log opened afresh, as a run of node 1 would open it, at `log`.
void open_node_1_log(const fs::path& log) {
    // The reset comes first so that nothing of an earlier log is carried over; path and node have
    // to be set before the log is opened.
    run_log_reset();
    run_log_set_default_path(log.string());
    run_log_set_node("1");
    run_log_open();
}

// The line's event after its date, time, node and name.
std::string event_of(const std::string& line, const std::string& node = "1", const std::string& name = "Demo Sysop") {
    // "1 Demo Sysop leave, 0 minutes used" behind the stamp gives "leave, 0 minutes used". A line
    // of another shape comes back whole with a mark in front, so a failed comparison shows what
    // was really logged.
    static const std::regex stamp(R"(^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d node )");
    std::smatch m;
    if (!std::regex_search(line, m, stamp)) return "(no stamp) " + line;
    std::string rest = m.suffix();
    std::string head = node + " " + name + " ";
    if (rest.compare(0, head.size(), head) != 0) return "(no node and name) " + line;
    return rest.substr(head.size());
}

// setup is written to disk by start() or hang_up_at_the_title(), so a test makes its changes
// before calling them. The log is read after the castle has finished.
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
        // Taken after the files are made and before the castle runs, so a later comparison shows
        // whether the visit changed the player file.
        players_before = file_text(dir / "PLAYER.DAT");
        return std::make_unique<ChildSession>(built_program("castle"), std::vector<std::string>{node}, dir, wiring);
    }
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
        // The lock has to be there before the castle starts, and it is made after the host
        // directory so that it lies among finished files.
        if (stale_lock) std::ofstream(dir / "PLAYER.DAX") << "";
        ChildSession castle(built_program("castle"), {"1"}, dir, Wiring::fd3_socket);
        EXPECT_TRUE(castle.expect(title_key)) << castle.output();
        castle.hang_up();
        EXPECT_EQ(castle.finish(), 0);
        return events();
    }
    std::string players_before;
};

// The start line that follows from the fixture's settings: port 1, the control line SOCKET 3 and
// graphics mode 5. Tests that change one of these or the minutes spell out their own.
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
    // The whole list is compared, so an extra line or another order fails as well.
    EXPECT_EQ(events(), (std::vector<std::string>{socket_start, "leave, 0 minutes used"}));
}

TEST_F(RunLog, AHangUpIsLoggedAsCarrierLoss) {
    std::vector<std::string> got = hang_up_at_the_title();
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0], socket_start);
    // rfind from position 0 asks whether the line begins with these words; what follows them is
    // left open.
    EXPECT_EQ(got[1].rfind("carrier lost", 0), 0u) << got[1];
    EXPECT_EQ(file_text(dir / "PLAYER.DAT"), players_before);
}

TEST_F(RunLog, ALockTakenForStaleIsLogged) {
    std::vector<std::string> got = hang_up_at_the_title(true);
    ASSERT_EQ(got.size(), 3u);
    // The lock's line stands between the start and the loss of the carrier, which makes three
    // events where a plain hang-up has two.
    EXPECT_EQ(got[1], "PLAYER.DAX held past nine waits: taken for stale and erased");
    EXPECT_FALSE(fs::exists(dir / "PLAYER.DAX"));
}

TEST_F(RunLog, TimeUsedUpIsLogged) {
    // With no minutes allowed the castle ends without a key from the caller. Other tests here use
    // this as their shortest complete run.
    setup.drop.minutes = 0;
    auto castle = start();
    EXPECT_EQ(castle->finish(), 0);
    EXPECT_EQ(events(), (std::vector<std::string>{"start: line COM1 SOCKET 3, graphics mode 5, 0 minutes allowed",
                                                  "time used up: 0 minutes allowed, 0 minutes used"}));
}

TEST_F(RunLog, TheSysopsEjectIsLoggedAndShownBeforeTheEnd) {
    // Port 0 makes the line local, as the start event below says, so the test types at the sysop's
    // console, here a pseudo-terminal.
    setup.drop.comm_port = 0;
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
    // Records count from 0, so with n players the last is n - 1 and index n is the first one past
    // the end. That is why the message names the same number twice.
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
    EXPECT_EQ(start()->finish(), 0);
    EXPECT_FALSE(fs::exists(setup.castle_dir / "CASTLE.LOG"));

    fs::create_directory(dir / "Logs");
    // The extra blanks around the path must not become part of it, and its mixed case must
    // survive: on a case-sensitive file system another spelling would be another file.
    setup.control_lines = {"SOCKET 3", "FROBNICATE 1", "LOGFILE   " + (dir / "Logs" / "Node.Log").string() + "  "};
    EXPECT_EQ(start()->finish(), 0);
    EXPECT_FALSE(fs::exists(setup.castle_dir / "CASTLE.LOG"));
    std::vector<std::string> got;
    for (const std::string& line : log_lines(dir / "Logs" / "Node.Log")) got.push_back(event_of(line));
    // The warning comes before the start line, because the control file is read first.
    EXPECT_EQ(got, (std::vector<std::string>{"control file NODE1.DAT: unknown keyword FROBNICATE ignored",
                                             "start: line COM1 SOCKET 3, graphics mode 5, 0 minutes allowed",
                                             "time used up: 0 minutes allowed, 0 minutes used"}));
}

TEST_F(RunLog, ALogThatCannotBeWrittenNeverStopsTheGame) {
    // The parent directory does not exist, so opening the log fails, and the visit is played to
    // its end all the same.
    setup.control_lines = {"SOCKET 3", "LOGFILE " + (dir / "no such dir" / "x.log").string()};
    auto castle = start();
    ASSERT_TRUE(castle->expect(title_key)) << castle->output();
    castle->send("x");
    ASSERT_TRUE(castle->expect(grounds_prompt));
    castle->send("L");
    ASSERT_TRUE(castle->expect(" Key to advance "));
    castle->send("x");
    EXPECT_EQ(castle->finish(), 0);
    // Comparing all of standard error shows that the sysop is told once, not again for each event.
    EXPECT_EQ(castle->errors(), "Run log " + (dir / "no such dir" / "x.log").string() +
                                    " could not be opened: No such file or directory; the game goes on without it.\n");
}

TEST_F(RunLog, ABigLogGoesAsideToItsOldCopy) {
    // One byte past the limit, and with no line end. The old copy must match it byte for byte.
    std::string old(run_log_limit + 1, 'x');
    {
        std::ofstream big(setup.castle_dir / "CASTLE.LOG", std::ios::binary);
        big << old;
    }
    setup.drop.minutes = 0;
    EXPECT_EQ(start()->finish(), 0);
    EXPECT_EQ(file_text(setup.castle_dir / "CASTLE.OLD"), old);
    // Only this run's two events: the new log starts empty and takes over nothing from the old
    // one.
    EXPECT_EQ(events().size(), 2u);
}

// Two nodes writing at once: every line stays whole.
TEST_F(RunLog, TwoNodesLogWholeLines) {
    // Each unknown keyword costs one warning line, so both nodes are busy writing to the same log
    // for a while.
    constexpr int warnings = 300;
    setup.drop.minutes = 0;
    for (int i = 0; i < warnings; ++i) setup.control_lines.push_back("UNKNOWN" + std::to_string(i));
    make_host_directory(setup);
    // Both nodes' files are made before either castle starts, so the second call does not rewrite
    // files under a running game.
    setup.node = 2;
    make_host_directory(setup);
    ChildSession node1(built_program("castle"), {"1"}, dir, Wiring::fd3_socket);
    ChildSession node2(built_program("castle"), {"2"}, dir, Wiring::fd3_socket);
    EXPECT_EQ(node1.finish(), 0);
    EXPECT_EQ(node2.finish(), 0);
    std::map<std::string, int> per_node;
    for (const std::string& line : log_lines(setup.castle_dir / "CASTLE.LOG")) {
        // The stamp takes 20 characters: 10 for the date, 8 for the time and a space after each.
        // "node " fills 20 to 24 and the number starts at 25, so the search for the closing space
        // begins there. The result is "node 1", and substr(5) below leaves the number.
        std::string node = line.substr(20, line.find(' ', 25) - 20);
        std::string event = event_of(line, node.substr(5));
        EXPECT_TRUE(event.rfind("control file NODE", 0) == 0 || event.rfind("start: ", 0) == 0 ||
                    event.rfind("time used up", 0) == 0)
            << line;
        ++per_node[node];
    }
    // 300 warnings, the start and the time used up: 302 lines for each node. A line torn or lost
    // would change a count or fail a check above.
    EXPECT_EQ(per_node["node 1"], warnings + 2);
    EXPECT_EQ(per_node["node 2"], warnings + 2);
}

// A FIFO or a FIFO's reader that stopped reading never holds the node: the
// title comes, the hang-up is heard, and the sysop is told once.  A link to
// a regular file is a log like the file itself.
TEST_F(RunLog, ALogThatIsNoRegularFileIsSkippedWithoutWaiting) {
    enum class Kind { fifo_without_reader, fifo_nobody_reads, link_to_a_file };
    struct Case {
        const char* what;
        Kind kind;
        bool named;  // by LOGFILE, else CASTLE.LOG itself
    };
    const Case cases[] = {
        {"LOGFILE names a FIFO nobody opened", Kind::fifo_without_reader, true},
        {"CASTLE.LOG is a FIFO nobody opened", Kind::fifo_without_reader, false},
        {"LOGFILE names a full FIFO whose reader stopped", Kind::fifo_nobody_reads, true},
        {"CASTLE.LOG is a full FIFO whose reader stopped", Kind::fifo_nobody_reads, false},
        {"LOGFILE names a link to a file", Kind::link_to_a_file, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::path log = c.named ? dir / "node.log" : setup.castle_dir / "CASTLE.LOG";
        // Clears what the case before left behind. Removing a link does not touch its target, so
        // the target goes separately.
        fs::remove(log);
        fs::remove(dir / "target.log");
        setup.control_lines = {"SOCKET 3"};
        if (c.named) setup.control_lines.push_back("LOGFILE " + log.string());
        int reader = -1;
        if (c.kind == Kind::link_to_a_file) {
            fs::create_symlink(dir / "target.log", log);
        } else {
            ASSERT_EQ(::mkfifo(log.c_str(), 0644), 0);
        }
        if (c.kind == Kind::fifo_nobody_reads) {
            // The reader comes first: a FIFO opened for writing with O_NONBLOCK fails while no one
            // has it open for reading.
            reader = ::open(log.c_str(), O_RDONLY | O_NONBLOCK);
            int filler = ::open(log.c_str(), O_WRONLY | O_NONBLOCK);
            ASSERT_GE(filler, 0);
            std::string block(4096, 'x');
            // Writes until the pipe is full. With O_NONBLOCK the next write then fails and ends
            // the loop; without it the test itself would hang here.
            while (::write(filler, block.data(), block.size()) > 0) {
            }
            ::close(filler);
        }
        make_host_directory(setup);
        ChildSession castle(built_program("castle"), {"1"}, dir, Wiring::fd3_socket);
        EXPECT_TRUE(castle.expect(title_key)) << castle.output();
        castle.hang_up();
        EXPECT_EQ(castle.finish(), 0);
        // Kept open until the castle has ended; closed sooner, this would turn into the case of a
        // FIFO without a reader.
        if (reader >= 0) ::close(reader);
        if (c.kind == Kind::link_to_a_file) {
            // A link to a regular file gives the sysop no message at all, and the lines arrive in
            // the file it points to.
            EXPECT_EQ(castle.errors(), "");
            std::vector<std::string> got;
            for (const std::string& line : log_lines(dir / "target.log")) got.push_back(event_of(line));
            ASSERT_EQ(got.size(), 2u);
            EXPECT_EQ(got[0], socket_start);
        } else {
            EXPECT_EQ(castle.errors(), "Run log " + (c.named ? log.string() : log.parent_path().string() + "/CASTLE.LOG") +
                                           " is not a regular file; the game goes on without it.\n");
        }
    }
}

// Two nodes rotate one big log; the second starts and ends its rotation
// while the first is between its checks and its rename.  The old log and
// both nodes' lines are all kept.
std::string racing_log;

int open_rotated(const std::string& path) {
    std::string why;
    std::string warning;
    int fd = run_log_open_file(path, why);
    EXPECT_GE(fd, 0) << why;
    // A negative result of the rotation means there is no descriptor to go on with, so the path is
    // opened again. Otherwise the returned one is used.
    if (fd >= 0 && (fd = run_log_rotate(fd, path, warning)) < 0) fd = run_log_open_file(path, why);
    EXPECT_EQ(warning, "");
    return fd;
}

// Takes over the descriptor: it is closed on return and must not be used again.
void append_and_close(int fd, const std::string& line) {
    EXPECT_EQ(::write(fd, line.data(), line.size()), static_cast<ssize_t>(line.size()));
    ::close(fd);
}

void second_node_rotates() {
    // The hook removes itself first. The rotation started below would otherwise call it again, and
    // so on without end.
    run_log_set_rotation_hook(nullptr);
    append_and_close(open_rotated(racing_log), "second node\r\n");
}

TEST_F(RunLog, TwoNodesRotatingAtOnceLoseNoLog) {
    // Kept outside the test because the hook is a plain function without arguments and has no
    // other way to learn the path.
    racing_log = (dir / "CASTLE.LOG").string();
    // With the line end the log is two bytes past the limit, and its last line is whole.
    std::string old(run_log_limit, 'x');
    old += "\r\n";
    std::ofstream(racing_log, std::ios::binary) << old;
    // Plays the second node at one exact point inside the first node's rotation, so the race comes
    // out the same on each run, with no second process and no timing.
    run_log_set_rotation_hook(second_node_rotates);
    append_and_close(open_rotated(racing_log), "first node\r\n");
    // Cleared again in case the rotation never called it; it would otherwise stay set for later
    // tests in this process.
    run_log_set_rotation_hook(nullptr);
    std::string kept = file_text(dir / "CASTLE.OLD");
    std::string now = file_text(racing_log);
    ASSERT_EQ(kept.rfind(old, 0), 0u) << "the old log is the old copy";
    // Which file each line lands in depends on the order of the renames, so what follows the old
    // text in the old copy is searched together with the new log.
    for (const char* line : {"first node\r\n", "second node\r\n"})
        EXPECT_NE((kept.substr(old.size()) + now).find(line), std::string::npos) << line;
}

// A write cut short (a full disk; here a file size limit) leaves a piece of
// a line; the next line, in the same run or the next, starts on its own.
TEST_F(RunLog, ALineAfterAShortWriteStartsOnItsOwnLine) {
    for (bool next_run : {false, true}) {
        SCOPED_TRACE(next_run ? "the next run" : "the same run");
        fs::path log = dir / "CASTLE.LOG";
        const std::string earlier = "earlier\r\n";
        std::ofstream(log, std::ios::binary | std::ios::trunc) << earlier;
        // A child process, so that the size limit, the ignored signal and the redirected standard
        // error do not reach the other tests.
        pid_t child = start_child([&] {
            int quiet = ::open("/dev/null", O_WRONLY);  // the sysop's warning
            ::dup2(quiet, 2);
            ::signal(SIGXFSZ, SIG_IGN);
            rlimit bound{};
            ::getrlimit(RLIMIT_FSIZE, &bound);
            rlimit small = bound;
            // 9 bytes of "earlier" and its line end plus 30 make a limit of 39. Stamp, node and
            // name take 29 characters, so the first event is cut after its first letter, and the
            // second finds no room at all. SIGXFSZ is ignored above, as by default it would end
            // the process at the limit. Only the soft limit is lowered, so it can be raised again
            // afterwards.
            small.rlim_cur = earlier.size() + 30;
            ::setrlimit(RLIMIT_FSIZE, &small);
            open_node_1_log(log);
            run_log_event("a line too long for the room left on the disk");
            run_log_event("a line with no room at all");
            ::setrlimit(RLIMIT_FSIZE, &bound);
            // Opened afresh, the log keeps nothing in memory about the short write; that a piece
            // of a line is there has to be seen from the file.
            if (next_run) {
                open_node_1_log(log);
            }
            run_log_event("after");
            run_log_reset();
        });
        EXPECT_EQ(exit_code_of(child), 0);
        std::string text = file_text(log);
        std::vector<std::string> lines = log_lines(log);
        // The earlier line, the piece and the new event. The write that found no room leaves no
        // line of its own.
        ASSERT_EQ(lines.size(), 3u) << text;
        EXPECT_EQ(lines[0], "earlier");
        // The name is "-" because open_node_1_log sets a path and a node but no player.
        EXPECT_EQ(event_of(lines[2], "1", "-"), "after");
    }
}

// A log this user may write to but not read (one ending in a piece of a
// line, too) is still written: it is taken as whole.
TEST_F(RunLog, ALogTheRunMayOnlyWriteToIsWritten) {
    fs::path log = dir / "CASTLE.LOG";
    const std::string earlier = "earlier\r\n";
    std::ofstream(log, std::ios::binary | std::ios::trunc) << earlier << "a piece";
    // Giving the file to another user needs root, as does the change of user in the child.
    ASSERT_EQ(::chown(log.c_str(), 65534, 65534), 0);
    // Write permission for the owner only. Root is not bound by these bits, so the child has to
    // become that owner for them to count.
    ASSERT_EQ(::chmod(log.c_str(), 0200), 0);
    ::chmod(dir.c_str(), 0777);
    pid_t child = start_child([&] {
        int quiet = ::open("/dev/null", O_WRONLY);
        ::dup2(quiet, 2);
        gid_t none[] = {65534};
        // Groups first and the user last: once the user id is given up, the process may no longer
        // change its groups. Exit code 3 tells a failure here from one in the log.
        if (::setgroups(1, none) != 0 || ::setresgid(65534, 65534, 65534) != 0 ||
            ::setresuid(65534, 65534, 65534) != 0)
            _exit(3);
        open_node_1_log(log);
        run_log_event("after");
        run_log_reset();
    });
    EXPECT_EQ(exit_code_of(child), 0);
    std::string text = file_text(log);
    // What was there stays in place, the piece included, and the new event is added behind it.
    EXPECT_EQ(text.rfind(earlier + "a piece", 0), 0u) << text;
    EXPECT_NE(text.find(" after\r\n"), std::string::npos) << text;
}

// An old copy that cannot be replaced: the log grows past its bound, and
// the sysop hears of it, on standard error and in the log.
TEST_F(RunLog, AnOldCopyThatIsADirectoryIsToldToTheSysop) {
    std::string old(run_log_limit, 'x');
    old += "\r\n";
    std::ofstream(setup.castle_dir / "CASTLE.LOG", std::ios::binary) << old;
    // A file cannot be renamed onto a directory, so the rotation fails with the reason quoted
    // below.
    fs::create_directory(setup.castle_dir / "CASTLE.OLD");
    setup.drop.minutes = 0;
    auto castle = start();
    EXPECT_EQ(castle->finish(), 0);
    std::string log = (setup.castle_dir / "CASTLE.LOG").string();
    // One text for both places: standard error puts the log's path in front of it, the log itself
    // the words "the run log".
    std::string warning = "is past " + std::to_string(run_log_limit) + " bytes and cannot be moved to " +
                          (setup.castle_dir / "CASTLE.OLD").string() + ": Is a directory; it goes on growing";
    EXPECT_EQ(castle->errors(), "Run log " + log + " " + warning + ".\n");
    EXPECT_EQ(file_text(log).rfind(old, 0), 0u);
    std::vector<std::string> got = events();
    // The long line of x counts as the first event, as event_of returns a line without a stamp
    // too. The warning, the start and the time used up follow.
    ASSERT_EQ(got.size(), 4u);
    EXPECT_EQ(got[1], "the run log " + warning);
    EXPECT_EQ(got[2], "start: line COM1 SOCKET 3, graphics mode 5, 0 minutes allowed");
}

}  // namespace
