// The built castle idle at the grounds menu: how often it wakes (for the
// status line's clock only while someone can see it), and that a hang-up
// still wakes it at once however long it would have slept.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <string>
#include <thread>

#include "platform/spy/spy_directory.h"
#include "tests/support/e2e_support.h"
#include "tests/support/harness.h"
#include "tools/host_standin.h"

namespace fs = std::filesystem;

namespace {

const std::string grounds_prompt = "Your choice, sire :";

// The times a process went to sleep so far (its voluntary context switches):
// one for each wakeup.  Being preempted while running (an involuntary
// switch, frequent on a loaded machine) is no wakeup.
long long sleeps(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string key;
    long long total = 0;
    while (status >> key) {
        if (key == "voluntary_ctxt_switches:") {
            long long value = 0;
            status >> value;
            total += value;
        }
    }
    return total;
}

class IdleWait : public HostDirectoryFixture {
protected:
    // A castle on a socket at standard input and output, at the grounds menu.
    std::unique_ptr<ChildSession> at_grounds(const std::vector<std::string>& control_lines) {
        setup.control_lines = control_lines;
        setup.drop.comm_port = 1;
        setup.drop.graphics_mode = 5;  // no RIP probe
        make_host_directory(setup);
        auto castle = std::make_unique<ChildSession>(built_program("castle"), std::vector<std::string>{"1"},
                                                     setup.host_dir, Wiring::stdio_socket);
        EXPECT_TRUE(castle->expect("\x1b[2J", 10000)) << castle->output();
        castle->send("x");
        EXPECT_TRUE(castle->expect(grounds_prompt, 10000)) << castle->output();
        // The menu's flush and the first status refresh are behind it.
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        return castle;
    }
};

TEST_F(IdleWait, AtAMenuTheCastleWakesForTheStatusLinesClockOnly) {
    struct Case {
        const char* what;
        std::vector<std::string> control_lines;
        bool viewer;  // a spy viewer connected
        int milliseconds;
        long long most_wakeups;
    };
    const Case cases[] = {
        {"a spy viewer sees the status line: once a second", {"STDIO"}, true, 1500, 2},
        {"nobody sees it: not before the minute is up", {"STDIO"}, false, 1500, 1},
        {"status line off: not at all", {"STDIO", "STATUS OFF"}, false, 700, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto castle = at_grounds(c.control_lines);
        int viewer = -1;
        if (c.viewer) {
            std::string fault;
            viewer = spy_connect(spy_socket_path(spy_directory(setup.host_dir.string(), false, fault), 1));
            ASSERT_GE(viewer, 0) << fault;
            std::this_thread::sleep_for(std::chrono::milliseconds(300));  // taken in, sent the screen
        }
        long long before = sleeps(castle->pid());
        std::this_thread::sleep_for(std::chrono::milliseconds(c.milliseconds));
        long long wakeups = sleeps(castle->pid()) - before;
        EXPECT_LE(wakeups, c.most_wakeups);
        if (viewer >= 0) ::close(viewer);
        castle->send("L");
        ASSERT_TRUE(castle->expect(" Key to advance "));
        castle->send(" ");
        EXPECT_EQ(castle->finish(), 0);
    }
}

// With the status line off nothing is due, so the wait sleeps with no
// timeout: each kind of hang-up must cut that sleep short.
TEST_F(IdleWait, AHangUpEndsAnIdleWaitAtOnce) {
    enum class HangUp { socket_closed, hangup_signal, terminate_signal };
    struct Case {
        const char* what;
        HangUp how;
    };
    const Case cases[] = {
        {"the caller's socket closes", HangUp::socket_closed},
        {"SIGHUP", HangUp::hangup_signal},
        {"SIGTERM", HangUp::terminate_signal},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto castle = at_grounds({"STDIO", "STATUS OFF"});
        auto start = std::chrono::steady_clock::now();
        if (c.how == HangUp::socket_closed) castle->hang_up();
        if (c.how == HangUp::hangup_signal) ::kill(castle->pid(), SIGHUP);
        if (c.how == HangUp::terminate_signal) ::kill(castle->pid(), SIGTERM);
        EXPECT_EQ(castle->finish(5000), 0);
        auto took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
        EXPECT_LT(took.count(), 2000);
    }
}

// A serial line hung up at its far end, idle with nothing due.
TEST_F(IdleWait, ASerialLineHungUpEndsAnIdleWaitAtOnce) {
    PtyLine pty;
    ASSERT_FALSE(pty.device.empty());
    setup.control_lines = {"COMDEVICE " + pty.device, "NOMODEMSIGNALS", "STATUS OFF"};
    setup.drop.comm_port = 1;
    setup.drop.graphics_mode = 5;
    make_host_directory(setup);
    ChildSession castle(built_program("castle"), {"1"}, setup.host_dir, Wiring::fd3_socket);
    ASSERT_TRUE(pty.expect("\x1b[2J")) << pty.output << castle.errors();
    pty.send("x");
    ASSERT_TRUE(pty.expect(grounds_prompt)) << pty.output;
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    auto start = std::chrono::steady_clock::now();
    pty.hang_up();
    EXPECT_EQ(castle.finish(5000), 0);
    auto took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
    EXPECT_LT(took.count(), 2000);
}

}  // namespace
