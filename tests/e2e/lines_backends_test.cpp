// Every kind of caller's line, with and without the UTF-8 translation, through
// the built castle: a whole visit, and a hang-up at the grounds menu.  A
// wrapper that forgets one of its line's duties shows only in one of these
// combinations.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "tests/support/e2e_support.h"
#include "tests/support/harness.h"
#include "tools/host_standin.h"

namespace fs = std::filesystem;

namespace {

const std::string rip_query = "\x1b[!";
const std::string not_rip(14, 'x');  // a full answer that is not RIP ends the probe at once
const std::string grounds_prompt = "Your choice, sire :";

enum class Line { stdio, socket_stdin, socket_fd3, serial_pty };

struct Case {
    const char* what;
    Line line;
    bool utf8;
};

const Case cases[] = {
    {"STDIO", Line::stdio, false},
    {"STDIO with UTF8", Line::stdio, true},
    {"SOCKET on standard input", Line::socket_stdin, false},
    {"SOCKET on standard input with UTF8", Line::socket_stdin, true},
    {"SOCKET 3", Line::socket_fd3, false},
    {"SOCKET 3 with UTF8", Line::socket_fd3, true},
    {"serial device", Line::serial_pty, false},
    {"serial device with UTF8", Line::serial_pty, true},
};

// One caller on one kind of line: the child's socket, or a pty's master side.
struct Caller {
    std::unique_ptr<PtyLine> pty;
    std::unique_ptr<ChildSession> castle;

    bool expect(const std::string& text) { return pty ? pty->expect(text) : castle->expect(text, 10000); }
    void send(const std::string& bytes) { pty ? pty->send(bytes) : castle->send(bytes); }
    void hang_up() { pty ? pty->hang_up() : castle->hang_up(); }
    std::string output() { return pty ? pty->output : castle->output(); }
};

class LinesBackends : public HostDirectoryFixture {
protected:
    Caller start(const Case& c) {
        Caller caller;
        Wiring wiring = Wiring::fd3_socket;
        switch (c.line) {
        case Line::stdio:
            setup.control_lines = {"STDIO"};
            wiring = Wiring::stdio_socket;
            break;
        case Line::socket_stdin:
            setup.control_lines = {"SOCKET"};
            wiring = Wiring::stdio_socket;
            break;
        case Line::socket_fd3:
            setup.control_lines = {"SOCKET 3"};
            break;
        case Line::serial_pty:
            caller.pty = std::make_unique<PtyLine>();
            setup.control_lines = {"COMDEVICE " + caller.pty->device, "NOMODEMSIGNALS"};
            break;
        }
        if (c.utf8) setup.control_lines.push_back("UTF8");
        setup.drop.comm_port = 1;
        make_host_directory(setup);
        player_file_before = file_text(dir / "PLAYER.DAT");
        caller.castle = std::make_unique<ChildSession>(built_program("castle"), std::vector<std::string>{"1"}, dir,
                                                       wiring);
        return caller;
    }

    // From the start to the grounds menu.
    void reach_the_grounds(Caller& caller) {
        ASSERT_TRUE(caller.expect(rip_query)) << caller.output();
        caller.send(not_rip);
        ASSERT_TRUE(caller.expect("press a key to pass the gates")) << caller.output();
        caller.send("\r");
        ASSERT_TRUE(caller.expect(grounds_prompt)) << caller.output();
    }

    // The caller reaches the grounds on each kind of line in turn, in a fresh
    // host directory, and then does what `at_the_grounds` says.
    void for_every_line(const std::function<void(Caller&)>& at_the_grounds) {
        for (const Case& c : cases) {
            SCOPED_TRACE(c.what);
            TearDown();
            SetUp();
            Caller caller = start(c);
            reach_the_grounds(caller);
            if (::testing::Test::HasFatalFailure()) return;
            at_the_grounds(caller);
        }
    }

    bool visit_recorded() { return file_text(dir / "INCASTLE.DAT").find(setup.players[0].real_name) != std::string::npos; }

    std::string player_file_before;
};

TEST_F(LinesBackends, EveryLineCarriesAWholeVisit) {
    for_every_line([this](Caller& caller) {
        caller.send("L");
        ASSERT_TRUE(caller.expect(" Key to advance ")) << caller.output();
        caller.send(" ");
        EXPECT_EQ(caller.castle->finish(10000), 0);
        EXPECT_TRUE(visit_recorded());
    });
}

TEST_F(LinesBackends, EveryLineNoticesTheHangUp) {
    for_every_line([this](Caller& caller) {
        caller.hang_up();
        EXPECT_EQ(caller.castle->finish(10000), 0);
        EXPECT_FALSE(visit_recorded());
        EXPECT_EQ(file_text(dir / "PLAYER.DAT"), player_file_before);
    });
}

}  // namespace
