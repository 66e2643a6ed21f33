// The built installer on a pseudo-terminal: raw keys without echo, a path
// line with echo and backspace, colour on the screen, CP437 as Unicode on a
// UTF-8 terminal, and the terminal given back at every end.
#include <gtest/gtest.h>

#include "tests/support/install_test_support.h"

using namespace install_test;

namespace {

// The member order matters: cur and host are built from root, so root has to be declared, and thus
// constructed, before them.
struct TerminalDirs : ::testing::Test {
    TempDir root;
    std::string cur = root / "cur";
    std::string host = root / "host";
    void SetUp() override {
        ::mkdir(cur.c_str(), 0755);
        ::mkdir(host.c_str(), 0755);
    }
};

// Both flags must be on, since a program that restored only echo or only line input would still
// leave the shell unusable.
bool cooked(const termios& mode) { return (mode.c_lflag & ECHO) && (mode.c_lflag & ICANON); }

// The light colours are the plain palette index plus bold, so light green is index 2 with bold and
// green is index 2 without. A colour given as RGB never matches.
bool indexed(const VTermColor& colour, int index, bool bold, const VTermScreenCell& cell) {
    return VTERM_COLOR_IS_INDEXED(&colour) && colour.indexed.idx == index && (cell.attrs.bold != 0) == bold;
}

}  // namespace

TEST_F(TerminalDirs, ConfigureInstallAndQuitOnATerminal) {
    // The add-on list has to exist beforehand, as the installer appends to it and does not create
    // it. The run-time error test below shows the other outcome.
    write_bytes(host + "/3RDPARTY.DAT", "");
    write_bytes(host + "/LOGNOW.TXT", "");
    PtySession pty(cur, "C.UTF-8");
    ASSERT_GT(pty.child, 0);
    ASSERT_TRUE(pty.wait_for("Please make your selection: ")) << pty.screen_text();
    // Checked only after the prompt is on the screen, when the program has surely set its own
    // mode.
    EXPECT_FALSE(cooked(pty.mode())) << "menu keys are read raw, without echo";

    // The main menu's colours: title red, heading white, hotkeys light green and light red.
    auto [title_row, title_col] = pty.find("Castle of V.A.S.K");
    ASSERT_GE(title_row, 0);
    VTermScreenCell cell = pty.cell(title_row, title_col);
    EXPECT_TRUE(indexed(cell.fg, 1, false, cell));
    auto [entry_row, entry_col] = pty.find("[C]onfiguration");
    // Three cells of one entry are checked: the bracket at offset 0, the hotkey C at offset 1 and
    // the plain o at offset 3.
    cell = pty.cell(entry_row, entry_col);
    EXPECT_TRUE(indexed(cell.fg, 2, true, cell));
    cell = pty.cell(entry_row, entry_col + 1);
    EXPECT_TRUE(indexed(cell.fg, 1, true, cell));
    cell = pty.cell(entry_row, entry_col + 3);
    EXPECT_TRUE(indexed(cell.fg, 2, false, cell));

    pty.send("c");
    ASSERT_TRUE(pty.wait_for("Your selection : ")) << pty.screen_text();
    // The path is made canonical because the installer shows the directory with links resolved,
    // and the temporary directory may be reached through one.
    auto [dir_row, dir_col] = pty.find(std::filesystem::canonical(cur).string() + "/");
    ASSERT_GE(dir_row, 0) << pty.screen_text();
    cell = pty.cell(dir_row, dir_col);
    EXPECT_TRUE(indexed(cell.fg, 6, true, cell)) << "the directory in light cyan";

    // A path typed with a slip, mended with backspace; echoed as typed.
    pty.send("v");
    ASSERT_TRUE(pty.wait_for("Please enter the path to your Vaskmire game files."));
    // The last letter is swapped for an x, so a path ending in host ends in hosx. One backspace
    // and the right letter mend it.
    std::string slip = host.substr(0, host.size() - 1) + "x";
    pty.send(slip);
    // Waiting for the echo keeps the slip and the erasing apart in the raw output searched below.
    ASSERT_TRUE(pty.wait_for(": " + slip)) << pty.screen_text();
    pty.send("\x7f");
    pty.send(host.substr(host.size() - 1) + "\r");
    ASSERT_TRUE(pty.wait_for("[V]ask DataFiles Directory: " + host + "/")) << pty.screen_text();
    // Erasing is three bytes: step back, overwrite with a blank, step back again.
    EXPECT_NE(pty.raw.find(slip + "\b \b"), std::string::npos);

    // One burst of keys: C asks for the castle directory, the path ends with Enter, and q leaves
    // the configuration menu.
    pty.send("C/opt/castle\rq");
    ASSERT_TRUE(pty.wait_for("Please make your selection: "));
    // The same two lines, host directory first, are saved in both directories.
    EXPECT_EQ(read_bytes(host + "/CASTLE.CFG"), host + "/\r\n/opt/castle/\r\n");
    EXPECT_EQ(read_bytes(cur + "/CASTLE.CFG"), host + "/\r\n/opt/castle/\r\n");

    // Installing, with the small squares drawn as Unicode.
    pty.send("i");
    ASSERT_TRUE(pty.wait_for("([Y]/N) :"));
    pty.send("n");
    ASSERT_TRUE(pty.wait_for("\u25a0 Press any key to continue \u25a0")) << pty.screen_text();
    EXPECT_EQ(read_bytes(host + "/3RDPARTY.DAT"),
              "/opt/castle/CASTLE.EXE *\r\nJourney to the `4Castle `6of `4V.A.S.K. \r\n");
    EXPECT_EQ(read_bytes(host + "/LOGNOW.TXT"), "");
    // The sequence is three bytes. If only the first were taken, the other two would reach the
    // main menu as choices.
    pty.send("\x1b[A");  // a cursor key is one key
    ASSERT_TRUE(pty.wait_for("Please make your selection: "));
    pty.send("Q");
    bool timed_out = false;
    EXPECT_EQ(pty.wait_exit(5000, timed_out), 0);
    EXPECT_FALSE(timed_out);
    EXPECT_TRUE(cooked(pty.mode())) << "the terminal is given back";
    int prompt_row = pty.find("Please make your selection: ").first;
    EXPECT_EQ(pty.cursor().col, 0) << "the shell's prompt starts a line of its own";
    EXPECT_GT(pty.cursor().row, prompt_row);
    EXPECT_EQ(read_bytes(host + "/INCASTLE.DAT"), todays_stamp() + "\r\n");
}

TEST_F(TerminalDirs, RunTimeErrorGivesTheTerminalBack) {
    std::string config = host + "/\r\n/opt/castle/\r\n";
    // Both copies of the configuration agree, so the run gets past that check and fails at the
    // add-on list instead.
    write_bytes(cur + "/CASTLE.CFG", config);
    write_bytes(host + "/CASTLE.CFG", config);  // but no 3RDPARTY.DAT
    PtySession pty(cur, "C");
    ASSERT_GT(pty.child, 0);
    ASSERT_TRUE(pty.wait_for("Please make your selection: "));
    pty.send("U");
    bool timed_out = false;
    EXPECT_EQ(pty.wait_exit(5000, timed_out), 2);
    EXPECT_FALSE(timed_out);
    EXPECT_TRUE(cooked(pty.mode()));
    EXPECT_NE(pty.screen_text().find("Runtime error 2 at " + host + "/3RDPARTY.DAT"), std::string::npos)
        << pty.screen_text();
}

TEST_F(TerminalDirs, WithoutAUtf8LocaleTheSquareIsTheCp437Byte) {
    // The lacking copy brings up the redo message, a short way to the square without installing
    // anything.
    write_bytes(cur + "/CASTLE.CFG", host + "/\r\n/opt/castle/\r\n");  // no copy in the host directory
    PtySession pty(cur, "C");
    ASSERT_GT(pty.child, 0);
    ASSERT_TRUE(pty.wait_for("Please make your selection: "));
    pty.send("I");
    ASSERT_TRUE(pty.wait_for("Please redo your config!"));
    // The raw bytes are searched because 0xFE can never occur in valid UTF-8. The deadline keeps a
    // missing square from looping forever.
    long long deadline = now_ms() + 5000;
    while (pty.raw.find("\xfe Press any key \xfe") == std::string::npos && now_ms() < deadline) pty.pump(50);
    EXPECT_NE(pty.raw.find("\xfe Press any key \xfe"), std::string::npos);
}

TEST_F(TerminalDirs, InterruptGivesTheTerminalBack) {
    PtySession pty(cur, "C.UTF-8");
    ASSERT_GT(pty.child, 0);
    ASSERT_TRUE(pty.wait_for("Please make your selection: "));
    pty.send("\x03");
    bool timed_out = false;
    // 128 plus the signal number is the shell's convention for a program ended by a signal, here
    // 130.
    EXPECT_EQ(pty.wait_exit(5000, timed_out), 128 + SIGINT);
    EXPECT_FALSE(timed_out);
    EXPECT_TRUE(cooked(pty.mode()));
    EXPECT_FALSE(exists(cur + "/CASTLE.CFG"));
}
