// Setup faults as the sysop meets them: a line that cannot be had, a
// directory the castle cannot write in.  Each is named on standard error
// and in the log, ends the run with its code, and changes no data file.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "castle/addon_files.h"
#include "tests/e2e_support.h"
#include "tests/harness.h"
#include "tools/host_standin.h"

namespace fs = std::filesystem;

namespace {

class SetupFaults : public HostDirectoryFixture {
protected:
    void SetUp() override {
        HostDirectoryFixture::SetUp();
        setup.drop.comm_port = 1;
        setup.drop.graphics_mode = 5;
    }
    // Runs the castle to its end; its exit code.
    int run(Wiring wiring = Wiring::fd3_socket) {
        make_host_directory(setup);
        // Today's visitor list, which the start-up leaves as it is.
        std::ofstream(dir / "INCASTLE.DAT", std::ios::binary | std::ios::trunc) << todays_date_stamp() << "\r\n";
        before = directory_listing(dir, true);
        castle = std::make_unique<ChildSession>(built_program("castle"), std::vector<std::string>{"1"}, dir, wiring);
        return castle->finish(8000);
    }
    // The data files as they were (the log aside).
    void expect_nothing_changed() {
        std::map<std::string, std::string> after = directory_listing(dir, true);
        after.erase("castle/CASTLE.LOG");
        before.erase("castle/CASTLE.LOG");
        EXPECT_TRUE(after == before) << "a file changed";
    }
    std::string log() { return file_text(log_path.empty() ? setup.castle_dir / "CASTLE.LOG" : log_path); }

    fs::path log_path;  // the add-on directory's CASTLE.LOG when empty
    std::map<std::string, std::string> before;
    std::unique_ptr<ChildSession> castle;
};

struct LineCase {
    const char* what;
    std::vector<std::string> control_lines;  // {} : a file in place of a device
    std::string fault;
};

TEST_F(SetupFaults, ALineThatCannotBeHadIsNamed) {
    fs::path not_a_tty = dir / "plain-file";
    PtyLine pty;  // no modem signals at all
    ASSERT_FALSE(pty.device.empty());
    const LineCase cases[] = {
        {"a pty without the keyword for no modem signals", {"COMDEVICE " + pty.device},
         "serial port " + pty.device + " shows no carrier (DCD): a line without modem signals needs NOMODEMSIGNALS"},
        {"a missing serial device", {"COMDEVICE /dev/no-such-tty"},
         "serial port /dev/no-such-tty cannot be opened: No such file or directory"},
        {"a device that is no terminal", {"COMDEVICE " + not_a_tty.string()},
         "serial port " + not_a_tty.string() + " cannot be opened: it is not a terminal"},
        {"a socket descriptor not open", {"SOCKET 250"}, "SOCKET 250: descriptor 250 is not open"},
        {"a socket descriptor that is no socket", {"SOCKET 0"}, "SOCKET 0: descriptor 0 is no socket"},
    };
    std::ofstream(not_a_tty) << "text";
    for (const LineCase& c : cases) {
        SCOPED_TRACE(c.what);
        setup.control_lines = c.control_lines;
        fs::remove(setup.castle_dir / "CASTLE.LOG");
        EXPECT_EQ(run(), 0);  // the comm port's failure ends the run as it always has
        EXPECT_EQ(castle->errors(), c.fault + "\n");
        EXPECT_NE(log().find(c.fault + "\r\n"), std::string::npos) << log();
        expect_nothing_changed();
    }
}

// The keyword naming the line wins over comm port 0: the caller is served
// on the socket, and gone when the socket goes.
TEST_F(SetupFaults, ASocketWithCommPort0IsTheCallersLine) {
    setup.drop.comm_port = 0;
    setup.control_lines = {"SOCKET 3"};
    make_host_directory(setup);
    ChildSession node(built_program("castle"), {"1"}, dir, Wiring::fd3_socket);
    ASSERT_TRUE(node.expect("press a key")) << node.output();
    node.hang_up();
    EXPECT_EQ(node.finish(), 0);
    EXPECT_NE(log().find("start: line COM1 SOCKET 3"), std::string::npos);
}

// As root, permission bits do not stop writes: the add-on directory is made
// unreachable instead (a file where a directory should be, or nothing).
TEST_F(SetupFaults, AnAddOnDirectoryTheCastleCannotWriteIn) {
    std::ofstream(dir / "afile") << "x";
    struct Case {
        const char* what;
        fs::path castle_dir;
        int exit_code;
    };
    const Case cases[] = {
        {"a file on the path", dir / "afile" / "castle", 3},
        {"a missing directory", dir / "gone" / "castle", 3},
    };
    log_path = dir / "node.log";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        setup.castle_dir = c.castle_dir;
        setup.control_lines = {"SOCKET 3", "LOGFILE " + log_path.string()};
        fs::remove(log_path);
        make_host_directory(setup);
        std::ofstream(dir / "INCASTLE.DAT", std::ios::binary | std::ios::trunc) << todays_date_stamp() << "\r\n";
        before = directory_listing(dir, true);
        castle = std::make_unique<ChildSession>(built_program("castle"), std::vector<std::string>{"1"}, dir,
                                                Wiring::fd3_socket);
        EXPECT_EQ(castle->finish(), c.exit_code);
        std::string probe = c.castle_dir.string() + "/CASTLE";
        EXPECT_NE(castle->errors().find("The add-on directory " + c.castle_dir.string() + "/ cannot be written in: " + probe),
                  std::string::npos)
            << castle->errors();
        EXPECT_NE(castle->errors().find("Runtime error 3 at " + probe), std::string::npos) << castle->errors();
        EXPECT_NE(log().find("Runtime error 3 at " + probe), std::string::npos) << log();
        EXPECT_NE(log().find("add-on directory " + c.castle_dir.string() + "/ is not writable"), std::string::npos)
            << log();
        EXPECT_FALSE(fs::exists(dir / "PLAYER.DAX"));
        std::map<std::string, std::string> after = directory_listing(dir, true);
        after.erase("node.log");
        before.erase("node.log");
        EXPECT_TRUE(after == before) << "a file changed";
    }
}

}  // namespace
