// The web door in a real browser: headless Chromium opens the page, reads
// the terminal's screen and types as a caller does.  Skipped (with the
// reason) where Chromium, node or the npm packages of web/ are missing.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/e2e_support.h"
#include "tests/support/harness.h"
#include "tests/support/launcher.h"
#include "tests/support/web_door_support.h"
#include "tools/host_standin.h"
#include "tools/node_server_launch.h"

namespace fs = std::filesystem;
using web_test::Browser;
using web_test::now_ms;

namespace {

// A telnet caller beside the browsers: the bytes, telnet and all.
class TelnetCaller {
public:
    explicit TelnetCaller(int port) {
        // Close-on-exec keeps the socket out of programs started later; a copy inherited by one of
        // them would hold the connection open after the destructor's close.
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(static_cast<std::uint16_t>(port));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address);
    }
    ~TelnetCaller() { ::close(fd_); }
    // Waits until the text stands anywhere in what has come since the connection, not just in what
    // is new: a text seen once matches again at once. Telnet and colour bytes stay in, so the text
    // must be one they do not split.
    bool expect(const std::string& text, int timeout_ms = 10000) {
        long long deadline = now_ms() + scaled_ms(timeout_ms);
        while (output_.find(text) == std::string::npos && now_ms() < deadline) {
            pollfd p{fd_, POLLIN, 0};
            // Short slices, so that a silent line still gets back to the deadline check; the bound
            // is the scaled time plus at most about one slice.
            if (::poll(&p, 1, 50) <= 0) continue;
            char buffer[8192];
            ssize_t n = ::recv(fd_, buffer, sizeof buffer, MSG_DONTWAIT);
            // The server has closed or the read failed: nothing more will come, so the wait ends
            // before its deadline.
            if (n <= 0) break;
            output_.append(buffer, static_cast<std::size_t>(n));
        }
        // Searched once more, since the loop can also end on the deadline or a closed line.
        return output_.find(text) != std::string::npos;
    }
    // Without MSG_NOSIGNAL, writing to a connection the server has closed would raise SIGPIPE and
    // end the whole test program.
    void send(const std::string& bytes) { ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL); }
    const std::string& output() const { return output_; }

private:
    int fd_ = -1;
    std::string output_;
};

// Each test gets its own directories and its own server. The castle runs behind the launcher, and
// the tests judge a visit by three things: the screen, the server's log and the data files on
// disk.
class WebDoorBrowser : public ::testing::Test {
protected:
    void SetUp() override {
        page_dir = fs::path(built_program("node_server")).parent_path() / "web";
        // Both skips come before anything is made. TearDown still runs after a skip, which is why
        // it checks the pid and the directory first.
        if (std::string why = Browser::missing(page_dir.string()); !why.empty()) GTEST_SKIP() << why;
        if (under_emulator()) GTEST_SKIP() << "the browser tests run natively only";
        dir = make_temp_directory("web_browser");
        setup.host_dir = dir / "host";
        setup.castle_dir = dir / "castle";
        make_castle_directory(setup.castle_dir);
        make_host_directory(setup);
        // The data files have to be complete before the server starts on them.
        ASSERT_TRUE(put_launcher_before(setup.host_dir / "3RDPARTY.DAT", castle_command_line(setup.castle_dir)));
        // The web port is asked for as 0, so the number to connect to is known only from what the
        // launch returns.
        LaunchedServer server = launch_node_server(built_program("node_server"), setup.host_dir, {"--web", "0"}, {},
                                                   5000, dir / "server.log");
        server_pid = server.pid;
        port = server.port;
        web_port = server.web_port;
        ASSERT_GT(web_port, 0);
    }
    void TearDown() override {
        // The server goes first, so that it no longer works in the directory being removed.
        if (server_pid > 0) stop_server();
        std::error_code ignored;
        if (!dir.empty()) fs::remove_all(dir, ignored);
    }
    int stop_server() { return stop_program(server_pid); }
    std::string server_log() { return file_text(dir / "server.log"); }
    // Read from the disk at every call, so it can be polled while a castle runs; an index past the
    // last player throws.
    PlayerRecord record(int index) { return read_player_file(setup.host_dir / "PLAYER.DAT").at(static_cast<std::size_t>(index)); }
    std::string visitors() { return file_text(setup.host_dir / "INCASTLE.DAT"); }
    // Types the name on the page and passes the title.
    void enter(Browser& browser, const std::string& page, const std::string& name) {
        ASSERT_TRUE(browser.shows(page, "Your warrior's name:")) << browser.last_answer();
        ASSERT_TRUE(browser.type(page, name));
        ASSERT_TRUE(browser.press(page, "Enter"));
        // Waits longer than the other steps, as the castle has to start first. The page is left at
        // the title: the key that passes it is the test's to press.
        ASSERT_TRUE(browser.shows(page, "press a key", 15000)) << browser.last_answer();
    }

    fs::path page_dir;
    fs::path dir;
    HostSetup setup;
    pid_t server_pid = -1;
    int port = 0;
    int web_port = 0;
};

const std::string grounds_prompt = "Your choice, sire :";

TEST_F(WebDoorBrowser, ACallerPlaysAVisitInTheBrowser) {
    PlayerRecord before = record(0);  // Tamsin Reedfoot, a little hurt
    // With full hit points the healing would change nothing, and the check at the end would prove
    // nothing.
    ASSERT_LT(before.hit_points, before.hit_max);
    Browser browser;
    ASSERT_TRUE(browser.ready());
    ASSERT_TRUE(browser.open("a", web_port));
    enter(browser, "a", "Tamsin Reedfoot");
    // The title's box lines and blocks, as characters on the page.
    ASSERT_TRUE(browser.shows("a", "╔══")) << browser.last_answer();
    ASSERT_TRUE(browser.shows("a", "█")) << browser.last_answer();
    // Beside the build's program directory and not in the test's own, so the picture outlives
    // TearDown.
    fs::path artefacts = fs::path(built_program("node_server")).parent_path().parent_path() / "artefacts";
    fs::create_directories(artefacts);
    EXPECT_TRUE(browser.screenshot("a", (artefacts / "web-door-title.png").string()));
    ASSERT_TRUE(browser.press("a", "Space"));
    ASSERT_TRUE(browser.shows("a", grounds_prompt)) << browser.last_answer();
    // The priest heals, then the caller's information, each back to the grounds.
    ASSERT_TRUE(browser.type("a", "h"));
    ASSERT_TRUE(browser.shows("a", "What will you do :")) << browser.last_answer();
    ASSERT_TRUE(browser.type("a", "h"));
    ASSERT_TRUE(browser.shows("a", "hit points were healed.")) << browser.last_answer();
    ASSERT_TRUE(browser.press("a", "Enter"));
    ASSERT_TRUE(browser.shows("a", "What will you do :")) << browser.last_answer();
    ASSERT_TRUE(browser.type("a", "b"));
    ASSERT_TRUE(browser.shows("a", grounds_prompt)) << browser.last_answer();
    ASSERT_TRUE(browser.press("a", "ArrowUp"));  // a cursor key: dropped whole, never a choice
    ASSERT_TRUE(browser.type("a", "y"));
    ASSERT_TRUE(browser.shows("a", "Key to advance")) << browser.last_answer();
    ASSERT_TRUE(browser.press("a", "Enter"));
    ASSERT_TRUE(browser.shows("a", grounds_prompt)) << browser.last_answer();
    ASSERT_TRUE(browser.type("a", "l"));
    ASSERT_TRUE(browser.shows("a", "Key to advance")) << browser.last_answer();
    ASSERT_TRUE(browser.press("a", "Enter"));
    // The last key only starts the leaving. The record is compared once the log shows the castle
    // ended, when its changes are on disk.
    EXPECT_TRUE(eventually([&] { return server_log().find("node 1 (web) ended (exit code 0)") != std::string::npos; }))
        << server_log();
    PlayerRecord after = record(0);
    EXPECT_EQ(after.hit_points, after.hit_max);
    EXPECT_LT(after.gold, before.gold);
    EXPECT_EQ(after.on_now, 0);
    // A visit properly left puts the name on the visitor list; after a hang-up it must be missing.
    EXPECT_NE(visitors().find(after.real_name), std::string::npos);
}

TEST_F(WebDoorBrowser, TwoBrowsersAndATelnetCallerEachGetANodeOfTheirOwn) {
    Browser browser;
    ASSERT_TRUE(browser.ready());
    ASSERT_TRUE(browser.open("a", web_port));
    // Each caller is waited for before the next one connects; this fixes the nodes as 1, 2 and 3,
    // which the log checks below rely on.
    ASSERT_TRUE(browser.shows("a", "node 1."));
    TelnetCaller telnet(port);
    ASSERT_TRUE(telnet.expect("node 2."));
    ASSERT_TRUE(browser.open("b", web_port));
    ASSERT_TRUE(browser.shows("b", "node 3."));
    enter(browser, "a", "Tamsin Reedfoot");
    // The same warrior twice is refused on the web as on telnet.
    ASSERT_TRUE(browser.type("b", "tamsin reedfoot"));
    ASSERT_TRUE(browser.press("b", "Enter"));
    // The name was typed in small letters, so the comparison ignores case. The refused caller
    // keeps the line and node 3, where Garrow then enters.
    ASSERT_TRUE(browser.shows("b", "already in the realm on another node")) << browser.last_answer();
    enter(browser, "b", "Garrow");
    telnet.send("Mirelle Ashcombe\r");
    ASSERT_TRUE(telnet.expect("press a key", 15000)) << telnet.output();
    for (const char* page : {"a", "b"}) {
        ASSERT_TRUE(browser.press(page, "Space"));
        ASSERT_TRUE(browser.shows(page, grounds_prompt)) << browser.last_answer();
    }
    telnet.send(" ");
    ASSERT_TRUE(telnet.expect(grounds_prompt)) << telnet.output();
    std::string log = server_log();
    EXPECT_NE(log.find("node 1 (web): Tamsin Reedfoot entered"), std::string::npos) << log;
    EXPECT_NE(log.find("node 2 (telnet): Mirelle Ashcombe entered"), std::string::npos) << log;
    EXPECT_NE(log.find("node 3 (web): Garrow entered"), std::string::npos) << log;
    // All three callers are still at the grounds menu: the server has to end with code 0 even so.
    EXPECT_EQ(stop_server(), 0);
}

// Closing the tab is the caller's hang-up: the castle ends with exit code 0
// and the visit's changes are not written back.
TEST_F(WebDoorBrowser, AClosedTabAtTheGroundsMenuIsAHangUp) {
    PlayerRecord before = record(0);
    Browser browser;
    ASSERT_TRUE(browser.ready());
    ASSERT_TRUE(browser.open("a", web_port));
    enter(browser, "a", "Tamsin Reedfoot");
    ASSERT_TRUE(browser.press("a", "Space"));
    ASSERT_TRUE(browser.shows("a", grounds_prompt)) << browser.last_answer();
    ASSERT_TRUE(browser.type("a", "h"));
    ASSERT_TRUE(browser.shows("a", "What will you do :"));
    ASSERT_TRUE(browser.type("a", "h"));
    ASSERT_TRUE(browser.shows("a", "hit points were healed."));
    // Closed only after the healing has shown on the screen; otherwise an unchanged record would
    // say nothing about what a hang-up discards.
    ASSERT_TRUE(browser.close("a"));
    EXPECT_TRUE(eventually([&] { return server_log().find("node 1 (web) ended (exit code 0)") != std::string::npos; }))
        << server_log();
    // Polled apart from the log line, as the mark may be cleared a little later.
    EXPECT_TRUE(eventually([&] { return record(0).on_now == 0; }));
    // The healing paid for was not written back.
    EXPECT_EQ(record(0).hit_points, before.hit_points);
    EXPECT_EQ(record(0).gold, before.gold);
    EXPECT_EQ(visitors().find(record(0).real_name), std::string::npos);
}

}  // namespace
