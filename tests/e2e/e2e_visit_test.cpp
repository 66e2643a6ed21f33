// A whole visit through the built castle program: on the sysop's console in
// local mode, and with the caller on standard input and output.
#include <gtest/gtest.h>
#include <signal.h>
#include <termios.h>

#include <fstream>

#include "tests/support/e2e_support.h"
#include "tests/support/harness.h"
#include "tools/host_standin.h"

namespace {

// Each test lays out a host directory from the fixture's setup, starts the built castle in it as a
// child process and plays the caller through a ChildSession. The setup has to be filled in before
// make_host_directory, and the directory has to be laid out before the child starts. From there
// the order is a dialogue: expect waits for a piece of output, send answers it, and finish gives
// the exit code. Where a test also checks the data files, it compares them with text read earlier
// or looks for the visitor's name.
class EndToEnd : public HostDirectoryFixture {};

TEST_F(EndToEnd, LocalVisitOnTheConsole) {
    setup.drop.comm_port = 0;
    setup.control_lines = {"STATUS ON"};
    make_host_directory(setup);
    // Read before the child starts, so the comparison at the end covers the whole run.
    std::string players_before = file_text(dir / "PLAYER.DAT");

    // Comm port 0 needs a terminal on standard input and output, which the pty provides; on a
    // plain socket the same setup ends with code 1.
    ChildSession castle(built_program("castle"), {"1"}, dir, Wiring::pty);
    // The alternate screen is taken, then the title, then the menu.
    ASSERT_TRUE(castle.expect("The Castle of V.A.S.K.")) << castle.output();
    castle.send("x");
    ASSERT_TRUE(castle.expect("Your choice, sire :")) << castle.output();
    // The box and menu are looked for on the rendered 25 by 80 screen, since cursor movements in
    // the raw output may split the text.
    std::string shown = render_terminal(castle.output(), 25, 80, false);
    EXPECT_NE(shown.find("[W]eapons Shoppe"), std::string::npos) << shown;
    EXPECT_NE(shown.find("\u2502 The Castle of V.A.S.K. v2.1 - Node 1 \u2502"), std::string::npos) << shown;
    castle.send("L");
    ASSERT_TRUE(castle.expect("Recover")) << castle.output();
    castle.send("k");
    EXPECT_EQ(castle.finish(), 0);

    EXPECT_EQ(file_text(dir / "PLAYER.DAT"), players_before);
    std::string visitors = file_text(dir / "INCASTLE.DAT");
    EXPECT_NE(visitors.find(setup.players[0].real_name + "\r\n"), std::string::npos);
    EXPECT_FALSE(std::filesystem::exists(dir / "PLAYER.DAX"));
}

TEST_F(EndToEnd, LocalModeWithoutATerminalIsNamedAndEnds) {
    setup.drop.comm_port = 0;
    setup.control_lines = {"STATUS ON"};
    make_host_directory(setup);
    std::string players_before = file_text(dir / "PLAYER.DAT");
    // This wiring puts no terminal on standard input and output, which is the one difference from
    // the local visit's setup.
    ChildSession castle(built_program("castle"), {"1"}, dir, Wiring::fd3_socket);
    EXPECT_EQ(castle.finish(), 1);
    EXPECT_EQ(castle.errors(),
              "Local mode (comm port 0) needs the sysop's terminal on standard input and output, and there is none.\n");
    EXPECT_EQ(file_text(dir / "PLAYER.DAT"), players_before);
    EXPECT_FALSE(std::filesystem::exists(dir / "PLAYER.DAX"));
}

TEST_F(EndToEnd, CallerOnStandardInputAndOutput) {
    setup.drop.comm_port = 1;
    setup.drop.graphics_mode = 5;
    setup.control_lines = {"STDIO"};
    make_host_directory(setup);

    ChildSession castle(built_program("castle"), {"1"}, dir, Wiring::stdio_socket);
    ASSERT_TRUE(castle.expect("\x1b[2J")) << castle.output();
    castle.send("x");
    ASSERT_TRUE(castle.expect("Your choice, sire :")) << castle.output();
    std::string shown = render_terminal(castle.output());
    EXPECT_NE(shown.find("Inside the Castle\n-=-=-=-="), std::string::npos) << shown;
    EXPECT_NE(shown.find("[H]ealing Priest                      [Y]our information"), std::string::npos) << shown;
    castle.send("L");
    ASSERT_TRUE(castle.expect("Recover"));
    castle.send("k");
    EXPECT_EQ(castle.finish(), 0);
    EXPECT_NE(file_text(dir / "INCASTLE.DAT").find(setup.players[0].real_name), std::string::npos);
}

TEST_F(EndToEnd, HangUpWritesNothingBack) {
    setup.drop.comm_port = 1;
    setup.drop.graphics_mode = 5;
    setup.control_lines = {"STDIO"};
    make_host_directory(setup);
    std::string visitors_before;

    ChildSession castle(built_program("castle"), {"1"}, dir, Wiring::stdio_socket);
    ASSERT_TRUE(castle.expect("\x1b[2J"));
    castle.send("x");
    ASSERT_TRUE(castle.expect("Your choice, sire :"));
    // Taken only once the menu is up, so whatever start-up writes to the visitor list is already
    // in it and the comparison covers the time after the hang-up.
    visitors_before = file_text(dir / "INCASTLE.DAT");
    castle.hang_up();
    EXPECT_EQ(castle.finish(), 0);
    EXPECT_EQ(file_text(dir / "INCASTLE.DAT"), visitors_before);
}

TEST_F(EndToEnd, TermSignalCountsAsHangUp) {
    setup.drop.comm_port = 1;
    setup.drop.graphics_mode = 5;
    setup.control_lines = {"STDIO"};
    make_host_directory(setup);
    ChildSession castle(built_program("castle"), {"1"}, dir, Wiring::stdio_socket);
    // Waiting for the first cleared screen makes sure the signal meets a running session and not a
    // program still starting.
    ASSERT_TRUE(castle.expect("\x1b[2J"));
    ::kill(castle.pid(), SIGTERM);
    // SIGTERM's default action would end the process without an exit code of its own, so 0 means
    // the castle took the signal and left in order.
    EXPECT_EQ(castle.finish(), 0);
}

}  // namespace
