// Starting a door run: switches, the control file, the drop file, the
// multitasker.
#include <gtest/gtest.h>

#include <random>

#include <fstream>

#include "door/setup_exit_codes.h"
#include "door/control_file.h"
#include "door/door.h"
#include "door/door_internal.h"
#include "door/door_settings.h"
#include "door/line_setup.h"
#include "door/multitasker_detect.h"
#include "platform/base/halt.h"
#include "platform/base/multitasker.h"
#include "platform/console/text_screen.h"
#include "tests/support/e2e_support.h"
#include "tests/support/harness.h"
#include "tests/support/scripted_line.h"

namespace {

class DoorStartup : public CastleFixture {
protected:
    // Replaces the control lines and writes the host directory again. Call it before open_door,
    // which reads the control file from there.
    void with_control(std::vector<std::string> lines) {
        setup.control_lines = std::move(lines);
        make_host_directory(setup);
    }
};

TEST_F(DoorStartup, ControlFileLines) {
    // The first line is no comment: after two blanks ";word" counts as an unknown keyword, and the
    // run has to carry on past it. Keywords are taken in either case, as "status off" and "mono"
    // show.
    with_control({"  ;word", "; comment", " ;comment too", "status off", "PORT2 2E8 5", "MAXTIME 60",
                  "COLOR1", "mono", "STATFORE 263", "PAUSECODE  Press a key  ", "FOSSIL", "DIGI", "COMPORT 3"});
    DropFile drop = setup.drop;
    drop.minutes = 120;
    drop.comm_port = 0;
    drop.graphics_mode = 5;
    rewrite_drop_file(drop);
    open_door(5);
    const DoorSettings& s = door_settings;
    EXPECT_FALSE(s.status_line_on);
    // PORT2 fills the second entry, index 1. The base is read as hex without a prefix.
    EXPECT_EQ(s.port_table[1].base, 0x2E8);
    EXPECT_EQ(s.port_table[1].irq, 5);
    EXPECT_EQ(s.maximum_minutes, 60);
    // The drop file grants 120 minutes, and MAXTIME 60 cuts them down.
    EXPECT_EQ(s.minutes_allowed, 60);
    EXPECT_FALSE(s.local_colour);
    EXPECT_EQ(s.status_foreground, 7);  // the low 8 bits of 263
    // The blanks around the value go, but its inner blank and its capitals stay, unlike the
    // upper-cased keywords.
    EXPECT_EQ(s.pause_code, "Press a key");
    EXPECT_TRUE(s.use_fossil);
    EXPECT_TRUE(s.use_digiboard);
    EXPECT_TRUE(s.local_mode);  // drop-file line 9 of 0 wins over COMPORT
}

TEST_F(DoorStartup, LineCutting) {
    // One object serves all the calls, so a successful parse must replace the words of the one
    // before: the last check would fail if ";WORD" were still in the list.
    ControlLine line;
    EXPECT_FALSE(parse_control_line("", line));
    EXPECT_FALSE(parse_control_line("    ", line));
    EXPECT_FALSE(parse_control_line(";x", line));
    // One blank before the ';' still makes a comment, two make a word.
    EXPECT_FALSE(parse_control_line(" ;x", line));
    ASSERT_TRUE(parse_control_line("  ;word", line));
    EXPECT_EQ(line.words[0], ";WORD");
    ASSERT_TRUE(parse_control_line("  port1  3f8   4  extra  ", line));
    // Words are upper-cased and stop at three, so "extra" is missing here. The rest keeps
    // everything after the keyword in its own case and spacing, with only the outer blanks cut.
    EXPECT_EQ(line.words, (std::vector<std::string>{"PORT1", "3F8", "4"}));
    EXPECT_EQ(line.rest, "3f8   4  extra");
}

// A negative allowance is neither raised to 0 nor refused while the door opens.
TEST_F(DoorStartup, NegativeMinutesStay) {
    DropFile drop = setup.drop;
    drop.minutes = -5;
    rewrite_drop_file(drop);
    open_door(5);
    EXPECT_EQ(door_settings.minutes_allowed, -5);
}

TEST_F(DoorStartup, SuffixGoesBeforeTheExtension) {
    EXPECT_EQ(control_file_with_suffix("NODE1.DAT", "X"), "NODE1X.DAT");
    // The dot in the directory name is not an extension: the suffix goes to the end of the path
    // and not between "BBS" and ".D".
    EXPECT_EQ(control_file_with_suffix("C:\\BBS.D\\NODE", "AB"), "C:\\BBS.D\\NODEAB");
}

TEST_F(DoorStartup, BadStatusValueEndsTheRun) {
    with_control({"STATUS MAYBE"});
    // The opening goes inside run(), which turns a halt into an exit code. A door that opens gives
    // body_returned instead.
    int code = run("", [&] { open_door(5); });
    EXPECT_EQ(code, exit_bad_control_value);
    EXPECT_NE(screen_text().find("ERROR: Invalid parameter"), std::string::npos);
}

TEST_F(DoorStartup, MissingControlFileIsRunTimeError103) {
    // A tavrin.ctl in the directory would stand in for the removed file, as the next test shows,
    // and the run would not end.
    std::filesystem::remove(dir / "NODE1.DAT");
    int code = run("", [&] { open_door(5); });
    EXPECT_EQ(code, 103);
    EXPECT_NE(screen_text().find("ERROR: Configuration file, NODE1.DAT, is missing!"), std::string::npos);
}

TEST_F(DoorStartup, TavrinCtlStandsIn) {
    // Renamed, not copied, so that NODE1.DAT is really gone and the opening can only succeed
    // through the other name.
    std::filesystem::rename(dir / "NODE1.DAT", dir / "tavrin.ctl");
    int code = run("", [&] { open_door(5); });
    EXPECT_EQ(code, body_returned);
}

TEST_F(DoorStartup, DropFileFaults) {
    struct Case {
        const char* what;
        // Written as is, by line: 2 is the graphics mode, 5 the minutes, 9 the comm port, 11 the
        // locked rate.
        const char* contents;  // nullptr: no INFO.1
        int exit_code;
    };
    // A number may have blanks before it and text after a blank, as in " 3 ansi", but text before
    // it or an empty line gives 106. The ports 65536 and -256 would also wrap to 0 in one byte,
    // and -1 to 255, so the range has to be checked before the value is narrowed.
    const Case cases[] = {
        {"missing", nullptr, 2},
        {"minutes that are no number", "0\r\n3\r\n\r\n\r\nabout 60\r\nX\r\nA\r\nB\r\n0\r\n2400\r\n0\r\n", 106},
        {"an empty graphics line", "0\r\n\r\n\r\n\r\n60\r\nX\r\nA\r\nB\r\n0\r\n2400\r\n0\r\n", 106},
        {"cut short before line 11", "0\r\n3\r\n\r\n\r\n60\r\nX\r\nA\r\nB\r\n0\r\n2400\r\n", 100},
        {"numbers followed by text", "0\r\n 3 ansi\r\n\r\n\r\n60 min\r\nX\r\nA\r\nB\r\n0\r\n2400 bps\r\n0\r\n", body_returned},
        // The port setting is one byte: 256 would wrap to 0, local mode.
        {"a comm port of 256", "0\r\n3\r\n\r\n\r\n60\r\nX\r\nA\r\nB\r\n256\r\n2400\r\n0\r\n", 106},
        {"a comm port of 65536", "0\r\n3\r\n\r\n\r\n60\r\nX\r\nA\r\nB\r\n65536\r\n2400\r\n0\r\n", 106},
        {"a negative comm port", "0\r\n3\r\n\r\n\r\n60\r\nX\r\nA\r\nB\r\n-1\r\n2400\r\n0\r\n", 106},
        {"a comm port of -256", "0\r\n3\r\n\r\n\r\n60\r\nX\r\nA\r\nB\r\n-256\r\n2400\r\n0\r\n", 106},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Removed first in each case, so that null contents leave no drop file at all.
        std::filesystem::remove(dir / "INFO.1");
        if (c.contents != nullptr) {
            // The stream closes at the end of this block, which puts the whole file on disk before
            // door_open reads it. Binary mode keeps the line ends as written.
            std::ofstream drop(dir / "INFO.1", std::ios::binary);
            drop << c.contents;
        }
        EXPECT_EQ(run("", [&] {
                      // Without this the empty script would count as a lost carrier once the door
                      // waits for input.
                      line.hold_carrier = true;
                      // STDIO names the line, so port 0 puts it on port 1.
                      test_line_backend = make_scripted_backend(line);
                      // door_init takes writable char pointers, so the strings own the storage and
                      // have to outlive both calls.
                      std::vector<std::string> a = {"castle", "1"};
                      char* argv[] = {a[0].data(), a[1].data()};
                      door_init(2, argv);
                      door_open("NODE1.DAT");
                  }),
                  c.exit_code);
        reset_exit_handlers();
    }
}

// Random control files and drop files: door_open ends with its own exit
// codes or opens, and never crashes or hangs.
TEST_F(DoorStartup, GarbledFilesNeverCrash) {
    // The fixed seed gives the same files on every run, so a failing round can be repeated.
    std::mt19937 random(20261222);
    // Characters are drawn one at a time, so whole keywords turn up only by chance. The letters,
    // digits and line breaks bring the garbage closer to real lines than plain random bytes would.
    const std::string alphabet = "0123456789 ;$-+\r\nPORT1STATUSONOFFCOMPORTMAXTIMELOCKBAUD`\x1a\xff";
    auto garble = [&](std::size_t length) {
        std::string text;
        for (std::size_t i = 0; i < length; ++i) {
            // About one character in four is any byte from 0 to 255, the others come from the
            // alphabet.
            text.push_back(random() % 4 == 0 ? static_cast<char>(random() % 256)
                                             : alphabet[random() % alphabet.size()]);
        }
        return text;
    };
    for (int round = 0; round < 200; ++round) {
        // Lengths run from 0 to 299, so empty files occur too. The temporary stream closes at the
        // end of the statement, before the door opens the file.
        std::ofstream(dir / "NODE1.DAT", std::ios::binary) << garble(random() % 300);
        std::ofstream(dir / "INFO.1", std::ios::binary) << garble(random() % 200);
        line_detach_all();
        screen_reset();
        line = ScriptedLine{};
        int code = run("", [&] {
            line.hold_carrier = true;
            test_line_backend = make_scripted_backend(line);
            std::vector<std::string> a = {"castle", "1"};
            char* argv[] = {a[0].data(), a[1].data()};
            door_init(2, argv);
            door_open("NODE1.DAT");
        });
        // 103 is not accepted, because the control file exists in each round, however garbled.
        EXPECT_TRUE(code == body_returned || code == 0 || code == 2 || code == 100 || code == 106) << code;
        reset_exit_handlers();
    }
}

TEST_F(DoorStartup, RipProbe) {
    // Mode 5 is not probed; mode 3 is, and an answer makes it RIP.
    open_door(5);
    EXPECT_EQ(door_settings.graphics_mode, 5);
    line_detach_all();
    // A fresh script also drops what the first opening sent, so the output checked below starts
    // with the probe.
    line = ScriptedLine{};
    // The answer is already waiting when the probe asks, and it counts without a closing CR.
    line.input = "RIPSCRIP015400";
    test_line_backend = make_scripted_backend(line);
    line.hold_carrier = true;
    std::vector<std::string> a = {"castle", "1"};
    char* argv[] = {a[0].data(), a[1].data()};
    DropFile drop = setup.drop;
    drop.graphics_mode = 3;
    rewrite_drop_file(drop);
    door_init(2, argv);
    door_open("NODE1.DAT");
    EXPECT_EQ(door_settings.graphics_mode, 5);
    EXPECT_EQ(line.output.substr(0, 13), "\x1b[0;30m\r\n\x1b[!");
    EXPECT_NE(screen_text().find("Rip Detected"), std::string::npos);
}

TEST_F(DoorStartup, Switches) {
    struct Case {
        const char* what;
        // These follow the program name and the node number "1", which is why node_number is 1
        // where no /n changes it.
        std::vector<std::string> arguments;  // after the node number
        int comm_port;                       // drop-file line 9
        long locked_rate;                    // drop-file line 11
        int graphics_mode;
        std::uint8_t node_number;
        std::int32_t expect_locked_rate;
        std::uint16_t maximum_minutes;  // from NODE1.DAT (99) or NODE1X.DAT (30)
        std::uint8_t expect_graphics_mode;
        bool local_mode;
    };
    // The drop-file port is 0 in each case, so all of them run in local mode, even with /C2. A
    // locked rate of 0 in the drop file likewise means that 0 is expected.
    const Case cases[] = {
        {"none", {}, 0, 0, 0, 1, 0, 99, 0, true},
        {"node number", {"/n7"}, 0, 0, 0, 7, 0, 99, 0, true},
        {"not a number gives 0", {"/Nx"}, 0, 0, 0, 0, 0, 99, 0, true},
        {"drop-file line 11 replaces /B", {"/b19200"}, 0, 2400, 0, 1, 2400, 99, 0, true},
        {"drop-file line 9 replaces /C", {"/C2"}, 0, 0, 0, 1, 0, 99, 0, true},
        {"suffix before the extension, cut to two", {"/mXyz"}, 0, 0, 0, 1, 0, 30, 0, true},
        {"RIP in local mode", {"/r"}, 0, 0, 0, 1, 0, 99, 5, true},
        {"a bare slash and other letters are ignored", {"/", "/q", "x"}, 0, 0, 0, 1, 0, 99, 0, true},
    };
    setup.control_lines = {"MAXTIME 99"};
    make_host_directory(setup);
    {
        // The suffix of /mXyz is cut to two letters, which makes this the file it selects. Its 30
        // minutes against the 99 in NODE1.DAT tell which of the two was read.
        std::ofstream control(dir / "NODE1XY.DAT", std::ios::binary);
        control << "MAXTIME 30\r\n";
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        DropFile drop = setup.drop;
        drop.comm_port = c.comm_port;
        drop.locked_rate = c.locked_rate;
        drop.graphics_mode = c.graphics_mode;
        rewrite_drop_file(drop);
        line_detach_all();
        screen_reset();
        std::vector<std::string> a = {"castle", "1"};
        a.insert(a.end(), c.arguments.begin(), c.arguments.end());
        std::vector<char*> argv;
        // The pointers are taken only once the list is complete: a later insert could move the
        // strings and leave them dangling.
        for (std::string& argument : a) argv.push_back(argument.data());
        door_init(static_cast<int>(argv.size()), argv.data());
        door_open("NODE1.DAT");
        const DoorSettings& s = door_settings;
        EXPECT_EQ(s.node_number, c.node_number);
        EXPECT_EQ(s.locked_rate, c.expect_locked_rate);
        EXPECT_EQ(s.maximum_minutes, c.maximum_minutes);
        EXPECT_EQ(s.graphics_mode, c.expect_graphics_mode);
        EXPECT_EQ(s.local_mode, c.local_mode);
        EXPECT_EQ(screen_text().find("Checking for RIP"), std::string::npos);  // local: no probe
        reset_exit_handlers();
    }
}

TEST_F(DoorStartup, MultitaskerKinds) {
    struct Case {
        MultiplexAnswers answers;
        bool keep_network;
        const char* message;
    };
    // The last two cases give the same answers and differ only in the /w switch, so the switch
    // alone decides between their messages.
    const Case cases[] = {
        {{0, 0xFF, 0x00, 0}, false, "No Multiplexer Detected"},
        {{20, 0xFF, 0x00, 0}, false, "OS/2 Detected"},
        {{6, 0x02, 0x00, 0}, false, "DESQview Detected"},
        {{6, 0xFF, 0x03, 0}, false, "Windows 3.xx Detected"},
        {{5, 0xFF, 0x80, 0x3205}, false, "Win/NT Detected"},
        {{6, 0xFF, 0x00, 0x0006}, true, "Dos 5.0 with Network Detected"},
        {{6, 0xFF, 0x00, 0x0006}, false, "Dos 5.0+ Detected"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        // Set before the door opens, since detection reports its result during the opening.
        multiplex_answers = c.answers;
        line_detach_all();
        screen_reset();
        if (c.keep_network) {
            line.hold_carrier = true;
            test_line_backend = make_scripted_backend(line);
            std::vector<std::string> a = {"castle", "1", "/w"};
            char* argv[] = {a[0].data(), a[1].data(), a[2].data()};
            door_init(3, argv);
            door_open("NODE1.DAT");
        } else {
            open_door(5);
        }
        EXPECT_NE(screen_text().find(c.message), std::string::npos);
    }
    // The answers are global, so they go back to their defaults for the tests that follow. The
    // checks above are EXPECTs, which do not return early and skip this.
    multiplex_answers = MultiplexAnswers{};
}

}  // namespace

// The console reports of a run that cannot start reach the sysop's terminal,
// not only the screen model.
class DoorStartupConsole : public HostDirectoryFixture {};

// Runs the built program as a child on a pseudo-terminal and reads what it writes there, since
// screen_text() sees only the model inside this process.
TEST_F(DoorStartupConsole, ControlFileFaultsAreShownOnTheSysopsTerminal) {
    struct Case {
        const char* what;
        bool remove_control_file;
        std::vector<std::string> control;
        std::string message;
        int exit_code;
    };
    const Case cases[] = {
        {"missing", true, {}, "ERROR: Configuration file, NODE1.DAT, is missing!", 103},
        {"bad STATUS", false, {"STATUS MAYBE"}, "ERROR: Invalid parameter", exit_bad_control_value},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        setup.control_lines = c.control;
        make_host_directory(setup);
        // Has to follow make_host_directory, which would write the control file again.
        if (c.remove_control_file) std::filesystem::remove(dir / "NODE1.DAT");
        ChildSession castle(built_program("castle"), {"1"}, dir, Wiring::pty);
        // Waits for the message while the child's output comes in. The exit code is collected only
        // after that.
        EXPECT_TRUE(castle.expect(c.message)) << castle.output();
        EXPECT_EQ(castle.finish(8000), c.exit_code);
    }
}
