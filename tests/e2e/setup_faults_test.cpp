// Setup faults as the sysop meets them: a line that cannot be had, a
// control file or drop file that is wrong, a directory the castle cannot
// write in, an add-on file that is gone.  Each is named in plain words on
// standard error and in the log, ends the run with a code of its own kind
// before the title, and changes no file: the installer's visitor list is
// not even reset.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "door/setup_exit_codes.h"
#include "tests/support/e2e_support.h"
#include "tests/support/harness.h"
#include "tools/host_standin.h"

namespace fs = std::filesystem;

namespace {

constexpr uid_t nobody = 65534;
const std::string title_key = "press a key";

class SetupFaults : public HostDirectoryFixture {
protected:
    void SetUp() override {
        HostDirectoryFixture::SetUp();
        setup.drop.comm_port = 1;
        setup.drop.graphics_mode = 5;
        setup.control_lines = {"SOCKET 3"};
    }
    // Starts the castle on the host directory as it stands; its exit code.
    int launch(const std::vector<std::string>& arguments = {"1"}, uid_t run_as = 0) {
        before = directory_listing(dir, true);
        castle = std::make_unique<ChildSession>(built_program("castle"), arguments, dir, Wiring::fd3_socket, run_as);
        return castle->finish(8000);
    }
    int run(uid_t run_as = 0) {
        make_host_directory(setup);
        return launch({"1"}, run_as);
    }
    // Every file as it was (the log aside), the visitor list included.
    void expect_nothing_changed() {
        std::map<std::string, std::string> after = directory_listing(dir, true);
        for (auto* listing : {&after, &before}) {
            listing->erase("castle/CASTLE.LOG");
            listing->erase("node.log");
        }
        EXPECT_TRUE(after == before) << "a file changed";
        EXPECT_FALSE(fs::exists(dir / "PLAYER.DAX"));
    }
    std::string log() { return file_text(log_path.empty() ? setup.castle_dir / "CASTLE.LOG" : log_path); }
    // Line `number` of INFO.1 replaced by `text`.
    void patch_drop_file(std::size_t number, const std::string& text) {
        std::string bytes = file_text(dir / "INFO.1");
        std::size_t start = 0;
        for (std::size_t line = 1; line < number; ++line) start = bytes.find("\r\n", start) + 2;
        bytes.replace(start, bytes.find("\r\n", start) - start, text);
        std::ofstream(dir / "INFO.1", std::ios::binary | std::ios::trunc) << bytes;
    }
    // Lets the user the castle runs as into the host directory (to read,
    // and to write when asked) and to write its log.
    void open_to_others(bool host_writable) {
        fs::permissions(dir, host_writable ? fs::perms::all : fs::perms::owner_all | fs::perms::group_read |
                                                                  fs::perms::group_exec | fs::perms::others_read |
                                                                  fs::perms::others_exec);
        fs::permissions(setup.castle_dir, fs::perms::all);
    }

    fs::path log_path;  // the add-on directory's CASTLE.LOG when empty
    std::map<std::string, std::string> before;
    std::unique_ptr<ChildSession> castle;
};

TEST_F(SetupFaults, ALineThatCannotBeHadEndsWithTheCodeOfItsKind) {
    fs::path not_a_tty = dir / "plain-file";
    PtyLine pty;  // no modem signals at all
    ASSERT_FALSE(pty.device.empty());
    ::chmod(pty.device.c_str(), 0600);  // the BBS user is not in its group
    struct Case {
        const char* what;
        std::vector<std::string> control_lines;
        uid_t run_as;
        std::string fault;
        int exit_code;
    };
    const Case cases[] = {
        {"a pty without the keyword for no modem signals", {"COMDEVICE " + pty.device}, 0,
         "serial port " + pty.device + " shows no carrier (DCD): a line without modem signals needs NOMODEMSIGNALS",
         exit_no_carrier},
        {"a missing serial device", {"COMDEVICE /dev/no-such-tty"}, 0,
         "serial port /dev/no-such-tty cannot be opened: No such file or directory", exit_device_missing},
        {"a device that is no terminal", {"COMDEVICE " + not_a_tty.string()}, 0,
         "serial port " + not_a_tty.string() + " cannot be opened: it is not a terminal", exit_device_not_a_terminal},
        {"a device the BBS user may not open", {"COMDEVICE " + pty.device, "NOMODEMSIGNALS"}, nobody,
         "serial port " + pty.device + " cannot be opened: Permission denied", exit_device_not_permitted},
        {"a socket descriptor not open", {"SOCKET 250"}, 0, "SOCKET 250: descriptor 250 is not open",
         exit_socket_fault},
        {"a socket descriptor that is no socket", {"SOCKET 0"}, 0, "SOCKET 0: descriptor 0 is no socket",
         exit_socket_fault},
    };
    std::ofstream(not_a_tty) << "text";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        setup.control_lines = c.control_lines;
        fs::remove(setup.castle_dir / "CASTLE.LOG");
        make_host_directory(setup);
        if (c.run_as != 0) open_to_others(false);
        EXPECT_EQ(launch({"1"}, c.run_as), c.exit_code);
        EXPECT_EQ(castle->errors(), c.fault + "\n");
        EXPECT_NE(log().find(c.fault + "\r\n"), std::string::npos) << log();
        expect_nothing_changed();
    }
}

// Faults whose words the console or the log has reach standard error too,
// ahead of the report, where a node without a screen is looked at.
TEST_F(SetupFaults, AFaultIsSaidInPlainWordsOnStandardError) {
    const std::string hint =
        "; INFO.<node> is the host game's own drop file of 14 lines, not a DOOR.SYS or DORINFO file";
    struct Case {
        const char* what;
        std::vector<std::string> control_lines;  // {}: no control file
        std::size_t drop_line;                   // 0: INFO.1 as written
        std::string drop_text;
        std::string words;
        std::string report;
        int exit_code;
    };
    const Case cases[] = {
        {"no control file", {}, 0, "",
         "control file NODE1.DAT cannot be opened, nor tavrin.ctl: file not found", "Runtime error 103 at NODE1.DAT",
         103},
        {"STATUS neither ON nor OFF", {"SOCKET 3", "STATUS MAYBE"}, 0, "",
         "control file NODE1.DAT: STATUS MAYBE is neither ON nor OFF; the run ends", "", exit_bad_control_value},
        {"minutes that are no number", {"SOCKET 3"}, 5, "sixty",
         "INFO.1 line 5 (the minutes left) holds no number: \"sixty\"" + hint, "Runtime error 106 at INFO.1", 106},
        {"a DOOR.SYS in place of INFO.1", {"SOCKET 3"}, 2, "COM1:",
         "INFO.1 line 2 (the graphics mode) holds no number: \"COM1:\"" + hint, "Runtime error 106 at INFO.1", 106},
        {"a record number that is no number", {"SOCKET 3"}, 1, "Demo",
         "INFO.1 line 1 (the caller's record number) holds no number: \"Demo\"" + hint, "Runtime error 106 at INFO.1",
         106},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        setup.control_lines = c.control_lines;
        fs::remove(setup.castle_dir / "CASTLE.LOG");
        make_host_directory(setup);
        if (c.drop_line != 0) patch_drop_file(c.drop_line, c.drop_text);
        EXPECT_EQ(launch(), c.exit_code);
        EXPECT_EQ(castle->errors(), c.words + "\n" + (c.report.empty() ? "" : c.report + "\n"));
        EXPECT_NE(log().find(c.words), std::string::npos) << log();
        expect_nothing_changed();
    }
}

// Warnings do not stop the run, but the sysop sees them where they look.
TEST_F(SetupFaults, WarningsReachStandardErrorAndTheLog) {
    const std::vector<std::string> warnings = {
        "command line: unknown switch /z ignored",
        "control file NODE1.DAT: unknown keyword FROBNICATE ignored",
        "control file NODE1.DAT: MAXTIME SIXTY is no number; 0 taken",
        "control file NODE1.DAT: STATFORE without a value; 0 taken",
    };
    // The line fault after them ends the run at once.
    setup.control_lines = {"FROBNICATE", "MAXTIME sixty", "MAXTIME 60", "STATFORE", "PORT2 2E8 5", "SOCKET 250"};
    make_host_directory(setup);
    EXPECT_EQ(launch({"1", "/z"}), exit_socket_fault);
    std::string expected;
    for (const std::string& warning : warnings) expected += warning + "\n";
    EXPECT_EQ(castle->errors(), expected + "SOCKET 250: descriptor 250 is not open\n");
    for (const std::string& warning : warnings) EXPECT_NE(log().find(warning + "\r\n"), std::string::npos) << log();
}

// As root, permission bits do not stop writes: the castle runs as nobody
// for the host directory, and the add-on directory is made unreachable
// instead (a file where a directory should be, or nothing).
TEST_F(SetupFaults, ADirectoryTheCastleCannotWriteInIsFoundBeforeAnythingIsMade) {
    std::ofstream(dir / "afile") << "x";
    struct Case {
        const char* what;
        fs::path castle_dir;  // empty: the fixture's
        uid_t run_as;
        std::string directory;  // as named to the sysop
        std::string user;
        std::string reason;
        int exit_code;
    };
    const Case cases[] = {
        {"a host directory the BBS user may not write in", {}, nobody, dir.string() + "/",
         "user nobody (uid 65534)", "Permission denied", 5},
        {"a file on the add-on directory's path", dir / "afile" / "castle", 0, (dir / "afile" / "castle").string() + "/",
         "user root (uid 0)", "Not a directory", 3},
        {"a missing add-on directory", dir / "gone" / "castle", 0, (dir / "gone" / "castle").string() + "/",
         "user root (uid 0)", "No such file or directory", 3},
    };
    log_path = dir / "node.log";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        setup.castle_dir = c.castle_dir.empty() ? dir / "castle" : c.castle_dir;
        setup.control_lines = {"SOCKET 3", "LOGFILE " + log_path.string()};
        fs::remove(log_path);
        make_host_directory(setup);
        if (c.run_as != 0) open_to_others(false);
        std::ofstream(log_path) << "";
        fs::permissions(log_path, fs::perms::all);
        EXPECT_EQ(launch({"1"}, c.run_as), c.exit_code);
        std::string what = c.castle_dir.empty() ? "host directory " : "add-on directory ";
        std::string words = "the " + what + c.directory + " cannot be written in by " + c.user + ": ";
        std::string probe = c.castle_dir.empty() ? "CASTLE" : setup.castle_dir.string() + "/CASTLE";
        EXPECT_EQ(castle->errors().rfind(words + probe, 0), 0u) << castle->errors();
        EXPECT_NE(castle->errors().find("(" + c.reason + ")\nRuntime error " + std::to_string(c.exit_code) + " at " +
                                        probe),
                  std::string::npos)
            << castle->errors();
        EXPECT_NE(log().find("Runtime error " + std::to_string(c.exit_code) + " at " + probe), std::string::npos)
            << log();
        EXPECT_NE(log().find(words), std::string::npos) << log();
        expect_nothing_changed();
    }
}

// An add-on file the arena or the king would need is looked at before the
// title, with the error its first open would give.
TEST_F(SetupFaults, AnAddOnFileThatIsGoneStopsTheRunBeforeTheTitle) {
    struct Case {
        const char* what;
        const char* file;
        bool fifo;  // false: removed
        int exit_code;
    };
    const Case cases[] = {
        {"no monsters", "MONSTER.DAT", false, 2},
        {"no roll of knights", "KNIGHT.DAT", false, 2},
        {"monsters that cannot be read", "MONSTER.DAT", true, 5},
        {"a roll that cannot be read", "KNIGHT.DAT", true, 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        make_castle_directory(setup.castle_dir);
        make_host_directory(setup);
        fs::path file = setup.castle_dir / c.file;
        fs::remove(file);
        if (c.fifo) {
            ASSERT_EQ(::mkfifo(file.c_str(), 0644), 0);
        }
        EXPECT_EQ(launch(), c.exit_code);
        std::string report = "Runtime error " + std::to_string(c.exit_code) + " at " + file.string();
        EXPECT_EQ(castle->errors(), report + "\n");
        EXPECT_NE(log().find(report), std::string::npos) << log();
        EXPECT_EQ(castle->output().find(title_key), std::string::npos) << "the title was shown";
        expect_nothing_changed();
        fs::remove(file);
    }
}

// A title screen that is gone is shown as missing, as always; the sysop is
// told where they look.
TEST_F(SetupFaults, AMissingTitleScreenIsToldAndTheVisitGoesOn) {
    make_host_directory(setup);
    fs::remove(setup.castle_dir / "CASTLE.ANS");
    ChildSession node(built_program("castle"), {"1"}, dir, Wiring::fd3_socket);
    ASSERT_TRUE(node.expect("CASTLE.ANS missing - please inform sysop")) << node.output();
    node.hang_up();
    EXPECT_EQ(node.finish(), 0);
    std::string words = "the title screen " + setup.castle_dir.string() +
                        "/CASTLE.ANS is missing; the caller is shown a line that says so";
    EXPECT_EQ(node.errors(), words + "\n");
    EXPECT_NE(log().find(words + "\r\n"), std::string::npos) << log();
}

// The keyword naming the line wins over comm port 0: the caller is served
// on the socket, and gone when the socket goes.
TEST_F(SetupFaults, ASocketWithCommPort0IsTheCallersLine) {
    setup.drop.comm_port = 0;
    make_host_directory(setup);
    ChildSession node(built_program("castle"), {"1"}, dir, Wiring::fd3_socket);
    ASSERT_TRUE(node.expect(title_key)) << node.output();
    node.hang_up();
    EXPECT_EQ(node.finish(), 0);
    EXPECT_NE(log().find("start: line COM1 SOCKET 3"), std::string::npos);
}

// The log's words for what the sysop must tell apart.
TEST_F(SetupFaults, TheLogSaysWhatHappenedToTheVisit) {
    struct Case {
        const char* what;
        int player_index;
        int minutes;
        bool leave_first;  // L at the grounds, then the hang-up at the last key
        std::vector<std::string> events;
        int exit_code;
    };
    const std::string holds = " asked for, PLAYER.DAT holds " + std::to_string(setup.players.size());
    const Case cases[] = {
        {"a record number below 0", -1, 60, false,
         {"start: line COM1 SOCKET 3, graphics mode 5, 60 minutes allowed",
          "Runtime error 100 at PLAYER.DAT: record -1" + holds + " (exit code 100)"},
         100},
        {"one minute", 0, 1, false,
         {"start: line COM1 SOCKET 3, graphics mode 5, 1 minute allowed", "carrier lost, 0 minutes used"}, 0},
        {"a hang-up after the record went back", 0, 60, true,
         {"start: line COM1 SOCKET 3, graphics mode 5, 60 minutes allowed",
          "carrier lost, 0 minutes used, after the visit was saved"},
         0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        setup.drop.player_index = c.player_index;
        setup.drop.minutes = c.minutes;
        fs::remove(setup.castle_dir / "CASTLE.LOG");
        make_host_directory(setup);
        ChildSession node(built_program("castle"), {"1"}, dir, Wiring::fd3_socket);
        if (c.exit_code == 0) {
            ASSERT_TRUE(node.expect(title_key)) << node.output();
            if (c.leave_first) {
                node.send("x");
                ASSERT_TRUE(node.expect("Your choice, sire :"));
                node.send("L");
                ASSERT_TRUE(node.expect(" Key to advance "));
            }
            node.hang_up();
        }
        EXPECT_EQ(node.finish(), c.exit_code);
        std::vector<std::string> events;
        std::string text = log();
        for (std::size_t start = 0, end; (end = text.find("\r\n", start)) != std::string::npos; start = end + 2) {
            std::string line = text.substr(start, end - start);
            std::size_t name = line.find(" Demo Sysop ");
            events.push_back(name == std::string::npos ? line : line.substr(name + 12));
        }
        EXPECT_EQ(events, c.events);
    }
}

}  // namespace
