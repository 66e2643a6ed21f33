// The built castle program on a telnet socket (SOCKET 3, SOCKET on standard
// input), with UTF8, and on a serial device (a pseudo-terminal): what the
// caller receives and the files left behind.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "door/setup_exit_codes.h"
#include "tests/support/e2e_support.h"
#include "tests/support/harness.h"
#include "tools/host_standin.h"

namespace fs = std::filesystem;

namespace {

// Each test builds a host and a castle directory, runs the built castle on one kind of line, then
// plays a caller who waits for a text before sending the next key. The fixture holds the settings,
// and start() writes them to disk, so a test has to change setup or title before calling it.
// Afterwards the exit code is compared, and PLAYER.DAT or INCASTLE.DAT is read back to tell a
// completed visit from one cut short. The constants below are the byte sequences that several
// tests wait for or send.
const std::string iac = "\xFF";
// The length is given because the text holds zero bytes: without it the string would end after 8
// bytes, just before the option 0 of the third command. In telnet terms it says WILL 1, WILL 3,
// WILL 0 and DO 0.
const std::string offer("\xFF\xFB\x01\xFF\xFB\x03\xFF\xFB\x00\xFF\xFD\x00", 12);
// What a telnet client answers to the offer.
const std::string agreement("\xFF\xFD\x01\xFF\xFD\x03\xFF\xFD\x00\xFF\xFB\x00", 12);
// The castle sends this to ask whether the caller has RIP graphics. It comes before the first
// screen, so tests also use it as the earliest sign of life.
const std::string rip_query = "\x1b[!";
const std::string grounds_prompt = "Your choice, sire :";
const std::string leaving_text = "Heading back to the town";
const std::string status_colours = "\x1b[44m";
const std::string clear_screen = "\x1b[2J";

// The bytes go out unchanged, zero bytes and byte 255 included, and an earlier file of that name
// is cut to nothing first.
void write_bytes(const fs::path& file, const std::string& bytes) {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out << bytes;
}

// The caller's view: telnet commands taken out, doubled 255s made single.
std::string without_telnet(const std::string& bytes) {
    // For example FF FB 01 41 FF FF B0 comes out as 41 FF B0: the three-byte command goes, the
    // letter stays and the pair becomes one data byte.
    std::string text;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        // Plain char may be signed, and then byte 255 would be -1 and would not equal 0xFF; the
        // cast makes the comparison work either way.
        unsigned char c = static_cast<unsigned char>(bytes[i]);
        if (c != 0xFF) {
            text += bytes[i];
        } else if (i + 1 < bytes.size() && static_cast<unsigned char>(bytes[i + 1]) == 0xFF) {
            text += bytes[++i];
        } else if (i + 1 < bytes.size() && static_cast<unsigned char>(bytes[i + 1]) >= 0xFB) {
            // Together with the loop's own ++i this passes over three bytes: the 255, the verb and
            // its option.
            i += 2;  // WILL, WONT, DO, DONT and the option
        } else {
            // Two-byte commands such as NOP (FF F1) end here, and so does a lone 255 at the very
            // end of the bytes.
            ++i;
        }
    }
    return text;
}

// A title screen with byte 255 and CP437 art in it.
const std::string title_art = "\x1b[1;33mThe Castle\xFF\xDB\xB0\r\n";

// Tests adjust setup and title first, then call start(), which creates the files and the child
// process. Nothing written into setup after that reaches the running castle.
class LinesEndToEnd : public ::testing::Test {
protected:
    // Also called by hand between the cases of a loop. It puts back the directories, the control
    // lines and the port, but not title or the players, so changes to those would carry over.
    void SetUp() override {
        dir = make_temp_directory("lines_e2e");
        setup.host_dir = dir / "host";
        setup.castle_dir = dir / "castle";
        setup.control_lines = {"SOCKET 3"};
        setup.drop.comm_port = 1;
    }
    void TearDown() override {
        // With an error_code remove_all reports trouble there instead of throwing, so a failed
        // clean-up does not fail a test.
        std::error_code ignored;
        fs::remove_all(dir, ignored);
    }
    void make_directories() {
        make_castle_directory(setup.castle_dir);
        make_host_directory(setup);
        // Removed first so that the write makes a new file; if the name were a link, writing
        // through it would change the file it points to.
        fs::remove(setup.castle_dir / "CASTLE.ANS");
        write_bytes(setup.castle_dir / "CASTLE.ANS", title);
        // Taken after the host files are made and before the castle starts, so a later difference
        // is the castle's doing.
        player_file_before = file_text(setup.host_dir / "PLAYER.DAT");
    }
    // The castle runs in the host directory with the argument 1. The default wiring matches the
    // SOCKET 3 line from SetUp; a test that changes one may have to change the other.
    std::unique_ptr<ChildSession> start(Wiring wiring = Wiring::fd3_socket) {
        make_directories();
        return std::make_unique<ChildSession>(built_program("castle"), std::vector<std::string>{"1"},
                                              setup.host_dir, wiring);
    }
    std::string player_file() { return file_text(setup.host_dir / "PLAYER.DAT"); }
    // Read anew at each call. Tests look for the real name of players[0] in it: present after a
    // visit that ran to its end, absent after one that was cut off.
    std::string visitors() { return file_text(setup.host_dir / "INCASTLE.DAT"); }

    fs::path dir;
    HostSetup setup;
    std::string title = title_art;
    std::string player_file_before;
};

TEST_F(LinesEndToEnd, AVisitOverTheTelnetSocketOnDescriptor3) {
    auto castle = start();
    ASSERT_TRUE(castle->expect(offer, 10000)) << castle->output();
    // The wait above would also accept the offer later in the stream; this makes sure that nothing
    // is sent ahead of it.
    EXPECT_EQ(castle->output().substr(0, offer.size()), offer);
    castle->send(agreement);
    ASSERT_TRUE(castle->expect(rip_query));  // left unanswered
    ASSERT_TRUE(castle->expect("\x1b[1;33mThe Castle\xFF\xFF\xDB\xB0", 10000)) << castle->output();
    // The length keeps the zero byte in. If CR NUL counted as two keys, the second would be left
    // over for the grounds menu.
    castle->send(std::string("\r\0", 2));  // Enter as CR NUL: one key
    ASSERT_TRUE(castle->expect(grounds_prompt)) << castle->output();
    // The first two 255s are one data byte in telnet's doubled form; the third starts the command
    // FF F1. The castle must pass over both and still take the L as the menu choice.
    castle->send(iac + iac + iac + "\xF1" "L");  // byte 255 (ignored), a NOP, then L
    ASSERT_TRUE(castle->expect(leaving_text)) << castle->output();
    ASSERT_TRUE(castle->expect(" Key to advance "));
    castle->send("\r\n");
    EXPECT_EQ(castle->finish(), 0);

    // The raw output still has the title's 255 doubled, as the wait above showed; this checks what
    // a client would make of it.
    std::string seen = without_telnet(castle->output());
    EXPECT_NE(seen.find("The Castle\xFF\xDB\xB0"), std::string::npos);
    EXPECT_NE(visitors().find(setup.players[0].real_name), std::string::npos) << "the visit was recorded";
}

TEST_F(LinesEndToEnd, SocketOnStandardInputInTheInetdWay) {
    // With no number after SOCKET the connection is expected on standard input, so the wiring
    // passed to start() changes with it.
    setup.control_lines = {"SOCKET"};
    auto castle = start(Wiring::stdio_socket);
    ASSERT_TRUE(castle->expect(offer, 10000));
    ASSERT_TRUE(castle->expect(rip_query));
    ASSERT_TRUE(castle->expect("The Castle", 10000));
    castle->send("\r");
    ASSERT_TRUE(castle->expect(grounds_prompt));
    castle->send("L");
    ASSERT_TRUE(castle->expect(" Key to advance "));
    castle->send(" ");
    EXPECT_EQ(castle->finish(), 0);
    EXPECT_NE(visitors().find(setup.players[0].real_name), std::string::npos);
}

TEST_F(LinesEndToEnd, AHangUpAtAnyMomentEndsWithCodeZeroAndNothingWritten) {
    struct Case {
        const char* what;
        const char* wait_for;  // hang up once this has arrived
        const char* keys;      // sent before waiting
    };
    const Case cases[] = {
        {"during the RIP probe", "\x1b[!", ""},
        {"at the title screen", "The Castle", ""},
        {"at the grounds menu", "Your choice, sire :", "\r"},
        {"in the leaving key prompt", " Key to advance ", "\rL"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case gets directories of its own, or a visit recorded by one case would show up in
        // the next. The first round discards the unused set from the fixture's own SetUp.
        TearDown();
        SetUp();
        auto castle = start();
        if (*c.keys != '\0') {
            // Waiting for the title keeps the keys from arriving during the RIP probe, where they
            // could be taken for its answer.
            ASSERT_TRUE(castle->expect("The Castle", 10000));
            castle->send(c.keys);
        }
        ASSERT_TRUE(castle->expect(c.wait_for, 10000)) << castle->output();
        castle->hang_up();
        EXPECT_EQ(castle->finish(), 0);
        // By the leaving prompt the caller has already chosen to go, so the files are left out of
        // the check there and just the exit code counts. The std::string makes this a comparison
        // of text, not of pointers.
        if (std::string(c.what) != "in the leaving key prompt") {
            EXPECT_EQ(player_file(), player_file_before);
            EXPECT_EQ(visitors().find(setup.players[0].real_name), std::string::npos);
        }
    }
}

TEST_F(LinesEndToEnd, AHangUpAfterAPurchaseLeavesThePlayerFileAsItWas) {
    // Plenty of gold and no weapon to start with, so that the purchase is offered and can go
    // through.
    setup.players[0].gold = 100000;
    setup.players[0].weapon_number = 0;
    setup.players[0].weapon_name = "Fists";
    auto castle = start();
    ASSERT_TRUE(castle->expect("The Castle", 10000)) << castle->output();
    castle->send("\r");
    // Each step waits for the first text and then sends the second. The last sends nothing: it
    // shows that the purchase was answered before the line goes.
    const CallerStep steps[] = {
        {"Your choice, sire :", "W"},
        {"This is easy, just choose one: ", "B"},
        {"gold) : ", "1\r"},
        {"Do you want to buy it? (Y/[N]): ", "y"},
        {"Key to advance", ""},
    };
    castle->play(steps);
    // A fatal assertion inside play() returns from play() alone, so the test has to stop itself
    // here.
    if (HasFatalFailure()) return;
    castle->hang_up();
    EXPECT_EQ(castle->finish(), 0);
    EXPECT_EQ(player_file(), player_file_before);
    EXPECT_EQ(visitors().find(setup.players[0].real_name), std::string::npos);
}

TEST_F(LinesEndToEnd, AHangUpInTheMiddleOfAFileDisplayEndsAtOnce) {
    // A title far larger than any buffer between us: the castle is still
    // sending it when the line goes.
    title.clear();
    while (title.size() < 4 * 1024 * 1024) title += "\x1b[1;31m\xDB\xDB\xB0\xB1\xB2 Castle walls \r\n";
    // The title is 28 bytes a line, so the loop stops after 149,797 lines at 4,194,316 bytes. It
    // has to be filled before this call, which writes it to CASTLE.ANS.
    auto castle = start();
    ASSERT_TRUE(castle->expect("Castle walls", 10000)) << castle->output().substr(0, 200);
    castle->hang_up();
    // A castle that went on trying to send the rest, or waited for a key, would run past this
    // limit.
    EXPECT_EQ(castle->finish(10000), 0);
    EXPECT_EQ(player_file(), player_file_before);
}

TEST_F(LinesEndToEnd, TheRipProbeAnsweredGivesGraphicsMode5) {
    // In mode 3 the caller gets the status colours before the first screen;
    // a RIP caller (mode 5) does not.
    struct Case {
        const char* what;
        std::string answer;
        bool status_colours_sent;
    };
    const Case cases[] = {
        {"answered", "RIPSCRIP015400", false},
        {"unanswered", "", true},
        {"answered by something else", "ANSI!", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TearDown();
        SetUp();
        auto castle = start();
        ASSERT_TRUE(castle->expect(rip_query, 10000));
        // With no answer the castle has to give up waiting by itself before the screen can appear.
        if (!c.answer.empty()) castle->send(c.answer);
        ASSERT_TRUE(castle->expect(clear_screen, 10000));
        std::string output = castle->output();
        // Just the part ahead of the first clear screen counts, since later screens may use the
        // same colours. The wait above guarantees that find() succeeds.
        std::string before_screen = output.substr(0, output.find(clear_screen));
        EXPECT_EQ(before_screen.find(status_colours) != std::string::npos, c.status_colours_sent) << before_screen;
        ASSERT_TRUE(castle->expect("The Castle"));
        castle->send("\r");
        ASSERT_TRUE(castle->expect(grounds_prompt)) << castle->output();
        castle->hang_up();
        EXPECT_EQ(castle->finish(), 0);
    }
}

TEST_F(LinesEndToEnd, Utf8CallersGetTheArtAsUtf8AndTypeUtf8) {
    setup.control_lines = {"SOCKET 3", "UTF8"};
    auto castle = start();
    // The title bytes FF DB B0 become U+00A0, U+2588 and U+2591. No byte 255 is left in them, so
    // there is none to double for telnet.
    ASSERT_TRUE(castle->expect(rip_query, 10000));
    // The solid block and light shade of the title, and the key prompt's dots.
    ASSERT_TRUE(castle->expect("The Castle\xC2\xA0\xE2\x96\x88\xE2\x96\x91", 10000)) << castle->output();
    castle->send("\xC3\xA9");  // an e acute is a key like any other
    ASSERT_TRUE(castle->expect(grounds_prompt));
    castle->send("L");
    ASSERT_TRUE(castle->expect("\xC2\xB7"));
    ASSERT_TRUE(castle->expect(" Key to advance "));
    castle->send(" ");
    EXPECT_EQ(castle->finish(), 0);
    std::string seen = without_telnet(castle->output());
    // In UTF-8 the block is E2 96 88 and the dot C2 B7, so a DB or FA in the caller's text would
    // be a CP437 character that was not converted.
    EXPECT_EQ(seen.find("\xDB"), std::string::npos);
    EXPECT_EQ(seen.find("\xFA"), std::string::npos);
}

TEST_F(LinesEndToEnd, EachDriverCarriesAWholeVisitOverTheSocket) {
    struct Case {
        const char* what;
        std::vector<std::string> control_lines;
    };
    const Case cases[] = {
        {"internal UART", {"SOCKET 3"}},
        {"FOSSIL", {"SOCKET 3", "FOSSIL"}},
        {"FOSSIL set up outside", {"SOCKET 3", "XFOSSIL"}},
        {"DigiBoard", {"SOCKET 3", "DIGI"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TearDown();
        SetUp();
        // Has to stand between SetUp, which puts SOCKET 3 back, and start(), which writes the
        // lines out.
        setup.control_lines = c.control_lines;
        auto castle = start();
        ASSERT_TRUE(castle->expect(offer, 10000)) << castle->output();
        castle->send(agreement);
        ASSERT_TRUE(castle->expect(rip_query)) << castle->output();
        ASSERT_TRUE(castle->expect("The Castle\xFF\xFF\xDB\xB0", 10000)) << castle->output();
        castle->send(std::string("\r\0", 2));
        ASSERT_TRUE(castle->expect(grounds_prompt)) << castle->output();
        castle->send("H");  // the priest's, and out again with Enter
        ASSERT_TRUE(castle->expect("What will you do : "));
        castle->send("\r\n");
        ASSERT_TRUE(castle->expect(grounds_prompt));
        // The doubled 255 is one data byte; each driver has to drop it and still deliver the L
        // behind it.
        castle->send(iac + iac + "L");
        ASSERT_TRUE(castle->expect(leaving_text)) << castle->output();
        ASSERT_TRUE(castle->expect(" Key to advance "));
        castle->send(" ");
        EXPECT_EQ(castle->finish(), 0);
        EXPECT_NE(visitors().find(setup.players[0].real_name), std::string::npos);
    }
}

TEST_F(LinesEndToEnd, AVisitOverASerialDeviceWithoutModemSignals) {
    PtyLine pty;
    ASSERT_FALSE(pty.device.empty());
    // The control line names the pseudo-terminal, so all talk goes through pty; the child session
    // serves just for the exit code.
    setup.control_lines = {"COMDEVICE " + pty.device, "NOMODEMSIGNALS"};
    auto castle = start();
    ASSERT_TRUE(pty.expect(rip_query)) << pty.output;
    ASSERT_TRUE(pty.expect("The Castle\xFF\xDB")) << pty.output;  // raw bytes, no telnet
    pty.send("\r");
    ASSERT_TRUE(pty.expect(grounds_prompt)) << pty.output;
    pty.send("L");
    ASSERT_TRUE(pty.expect(" Key to advance "));
    pty.send(" ");
    EXPECT_EQ(castle->finish(), 0);
    EXPECT_NE(visitors().find(setup.players[0].real_name), std::string::npos);
}

TEST_F(LinesEndToEnd, AMissingSerialDeviceEndsTheRunWithNothingWritten) {
    setup.control_lines = {"COMDEVICE /nonexistent/ttyUSB7"};
    auto castle = start();
    // The castle has to notice the missing device and end with its own exit code, without waiting
    // for a caller.
    EXPECT_EQ(castle->finish(10000), exit_device_missing);
    EXPECT_EQ(player_file(), player_file_before);
}

}  // namespace
