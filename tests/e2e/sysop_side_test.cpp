// The node as the sysop meets it: the node number on the status line, a
// console of fewer than 25 rows, a line that is no serial port on any comm
// port, the sysop's own logon at a node whose control file names a socket.
#include <gtest/gtest.h>
#include <sys/ioctl.h>

#include <fstream>

#include "door/door.h"
#include "door/door_internal.h"
#include "door/door_settings.h"
#include "door/line_setup.h"
#include "platform/base/halt.h"
#include "platform/lines/line.h"
#include "platform/console/text_screen.h"
#include "tests/support/e2e_support.h"
#include "tests/support/harness.h"
#include "tests/support/scripted_line.h"

namespace {

const std::string title_key = "press a key";
const std::string grounds_prompt = "Your choice, sire :";

class SysopSide : public CastleFixture {
protected:
    // door_open for the castle's command line, on the scripted caller line
    // when the drop file names a comm port.
    int open_with(std::vector<std::string> arguments) {
        std::vector<char*> argv;
        for (std::string& argument : arguments) argv.push_back(argument.data());
        line_detach_all();
        screen_reset();
        line.hold_carrier = true;
        test_line_backend = make_scripted_backend(line);
        int code = run("", [&] {
            door_init(static_cast<int>(argv.size()), argv.data());
            door_open("NODE" + arguments[1] + ".DAT");
        });
        test_line_backend.reset();
        reset_exit_handlers();
        return code;
    }
};

// The host starts the castle with the node number and no /N: the status
// line names that node; /N still names another.
TEST_F(SysopSide, TheStatusLineNamesTheNodeTheRunWasStartedFor) {
    struct Case {
        const char* what;
        std::vector<std::string> arguments;
        const char* shown;
    };
    const Case cases[] = {
        {"node 2", {"castle", "2"}, "- Node 2 \xB3"},
        {"node 2 with /N5", {"castle", "2", "/N5"}, "- Node 5 \xB3"},
        {"node 17", {"castle", "17"}, "- Node 17 \xB3"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        setup.node = std::stoi(c.arguments[1]);
        make_host_directory(setup);
        ASSERT_EQ(open_with(c.arguments), body_returned);
        status_refresh();
        EXPECT_NE(screen_row(25).find(c.shown), std::string::npos) << screen_row(25);
    }
}

// STDIO on every comm port from 1 to 255 is the caller's line; the port's
// number names it in the log's start line.
TEST_F(SysopSide, ALineThatIsNoSerialPortTakesAnyCommPort) {
    setup.control_lines = {"STDIO"};
    make_host_directory(setup);
    for (int port : {1, 4, 5, 7, 200, 255}) {
        SCOPED_TRACE(port);
        DropFile drop = setup.drop;
        drop.comm_port = port;
        drop.graphics_mode = 5;
        rewrite_drop_file(drop);
        line = ScriptedLine{};
        ASSERT_EQ(open_with({"castle", "1"}), body_returned);
        EXPECT_FALSE(door_settings.local_mode);
        EXPECT_EQ(line_description(), "COM" + std::to_string(port) + " STDIO");
        door_write("hello");
        EXPECT_EQ(caller_text().substr(caller_text().size() - 5), "hello");
    }
}

class SysopSideEndToEnd : public HostDirectoryFixture {
protected:
    std::string log() { return file_text(setup.castle_dir / "CASTLE.LOG"); }
    // From the title to the grounds and out again; the visitor list has the caller.
    void play_visit(ChildSession& castle, const std::string& title) {
        ASSERT_TRUE(castle.expect(title)) << castle.output();
        castle.send("x");
        ASSERT_TRUE(castle.expect(grounds_prompt)) << castle.output();
        castle.send("L");
        ASSERT_TRUE(castle.expect(" Key to advance ")) << castle.output();
        castle.send("x");
        EXPECT_EQ(castle.finish(), 0) << castle.errors();
        EXPECT_NE(file_text(dir / "INCASTLE.DAT").find(setup.players[0].real_name + "\r\n"), std::string::npos);
    }
};

TEST_F(SysopSideEndToEnd, ASocketOnCommPort7ServesTheCaller) {
    setup.drop.comm_port = 7;
    setup.drop.graphics_mode = 5;
    setup.control_lines = {"SOCKET 3"};
    make_host_directory(setup);
    ChildSession castle(built_program("castle"), {"1"}, dir, Wiring::fd3_socket);
    play_visit(castle, title_key);
    EXPECT_NE(log().find("start: line COM7 SOCKET 3"), std::string::npos) << log();
}

// One control file for the telnet callers and the sysop's own logon: with
// comm port 0 and the sysop's terminal on standard input and output the
// visit is local.  (Without a terminal the socket is the line: SetupFaults.)
TEST_F(SysopSideEndToEnd, TheSysopsLogonAtASocketNodeIsLocal) {
    setup.drop.comm_port = 0;
    setup.control_lines = {"SOCKET 3", "STATUS ON"};
    make_host_directory(setup);
    ChildSession castle(built_program("castle"), {"1"}, dir, Wiring::pty);
    play_visit(castle, "The Castle of V.A.S.K.");
    EXPECT_NE(log().find("start: line local"), std::string::npos) << log();
}

// The console on a terminal of 24 and of 20 rows: the screen's heading is
// on the first row, and the status line (with its node) in the window title.
TEST_F(SysopSideEndToEnd, AShortConsoleKeepsTheHeadingRow) {
    setup.drop.comm_port = 0;
    setup.node = 3;
    setup.control_lines = {"STATUS ON"};
    make_host_directory(setup);
    for (unsigned short rows : {24, 20}) {
        SCOPED_TRACE(rows);
        ChildSession castle(built_program("castle"), {"3"}, dir, Wiring::pty);
        winsize size{rows, 80, 0, 0};
        ASSERT_EQ(::ioctl(castle.fd(), TIOCSWINSZ, &size), 0);
        ASSERT_TRUE(castle.expect("The Castle of V.A.S.K.")) << castle.output();
        castle.send("x");
        ASSERT_TRUE(castle.expect(grounds_prompt)) << castle.output();
        castle.expect("\x01 never sent", 200);  // the rest of the frame
        std::string shown = render_terminal(castle.output(), rows, 80, false);
        EXPECT_EQ(shown.substr(0, shown.find('\n')), "Inside the Castle") << shown;
        EXPECT_NE(shown.find(grounds_prompt), std::string::npos) << shown;
        EXPECT_NE(castle.output().find("\x1b]2;Demo Sysop \u2502 The Castle of V.A.S.K. v2.1 - Node 3 \u2502"),
                  std::string::npos);
        castle.send("L");
        ASSERT_TRUE(castle.expect(" Key to advance ")) << castle.output();
        castle.send("x");
        EXPECT_EQ(castle.finish(), 0);
    }
}

}  // namespace
