// The node server's web door end to end: a bare WebSocket client seated as
// a telnet caller is, and the relay's limits (frames too large, a foreign
// page, a client that reads nothing, many short calls).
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
using web_test::now_ms;
using web_test::WebSocketCaller;

namespace {

// The node server with its web door on a free port, logging to a file.
class WebServer {
public:
    WebServer(const fs::path& host_dir, std::vector<std::string> options, const fs::path& log) {
        options.insert(options.begin(), {"--web", "0"});
        LaunchedServer server = launch_node_server(built_program("node_server"), host_dir, options, launcher_words(),
                                                   scaled_ms(5000), log);
        pid_ = server.pid;
        port_ = server.port;
        web_port_ = server.web_port;
    }
    ~WebServer() { stop(); }
    int port() const { return port_; }
    int web_port() const { return web_port_; }
    int stop() {
        if (pid_ <= 0) return status_;
        return status_ = stop_program(pid_, 10000);
    }

private:
    pid_t pid_ = -1;
    int port_ = 0;
    int web_port_ = 0;
    int status_ = -1;
};

class WebDoor : public ::testing::Test {
protected:
    void SetUp() override {
        dir = make_temp_directory("web_door");
        setup.host_dir = dir / "host";
        setup.castle_dir = dir / "castle";
        make_castle_directory(setup.castle_dir);
        make_host_directory(setup);
        ASSERT_TRUE(put_launcher_before(setup.host_dir / "3RDPARTY.DAT", castle_command_line(setup.castle_dir)));
    }
    void TearDown() override {
        std::error_code ignored;
        fs::remove_all(dir, ignored);
    }
    // A door that ends at once, where only the seating counts.
    void door_ends_at_once() {
        fs::remove(setup.castle_dir / "CASTLE.EXE");
        fs::create_symlink("/bin/true", setup.castle_dir / "CASTLE.EXE");
    }
    std::string server_log() { return file_text(dir / "server.log"); }
    PlayerRecord record(int index) { return read_player_file(setup.host_dir / "PLAYER.DAT").at(static_cast<std::size_t>(index)); }
    int index_of(const std::string& plain) { return player_index_of(setup.host_dir / "PLAYER.DAT", plain); }

    fs::path dir;
    HostSetup setup;
};

TEST_F(WebDoor, AWebCallerIsSeatedAsATelnetCallerAndGetsRawUtf8) {
    std::ofstream(setup.host_dir / "NODE1.DAT", std::ios::binary) << "SOCKET\r\nUTF8 AUTO\r\nMAXTIME 30\r\n";
    WebServer server(setup.host_dir, {}, dir / "server.log");
    ASSERT_GT(server.web_port(), 0);
    int garrow = index_of("Garrow");
    WebSocketCaller caller(server.web_port());
    ASSERT_TRUE(caller.upgraded());
    ASSERT_TRUE(caller.expect("node 1.")) << caller.screen();
    ASSERT_TRUE(caller.expect("Your warrior's name: "));
    EXPECT_EQ(caller.screen().find('\xff'), std::string::npos) << "no telnet on a web caller's line";
    caller.type("garrow\r");
    ASSERT_TRUE(caller.expect("press a key", 15000)) << caller.screen();
    // The title's CP437 art arrives as UTF-8: a double box corner is U+2554.
    EXPECT_NE(caller.screen().find("\xe2\x95\x94"), std::string::npos);
    EXPECT_EQ(file_text(setup.host_dir / "NODE1W.DAT"), "MAXTIME 30\r\nSTDIO\r\nUTF8\r\n");
    EXPECT_EQ(file_text(setup.host_dir / "NODE1.DAT"), "SOCKET\r\nUTF8 AUTO\r\nMAXTIME 30\r\n");
    EXPECT_EQ(record(garrow).on_now, 1);
    caller.type(" ");
    ASSERT_TRUE(caller.expect("Your choice, sire :")) << caller.screen();
    caller.type("L");
    ASSERT_TRUE(caller.expect(" Key to advance "));
    caller.type("\r");
    EXPECT_EQ(caller.close_code(), 1000);
    EXPECT_TRUE(eventually([&] { return record(garrow).on_now == 0; }));
    EXPECT_NE(file_text(setup.host_dir / "INCASTLE.DAT").find(record(garrow).real_name), std::string::npos);
    EXPECT_EQ(server.stop(), 0);
    EXPECT_NE(server_log().find("node 1 (web): Garrow entered (pid "), std::string::npos) << server_log();
    EXPECT_NE(server_log().find("node 1 (web) ended (exit code 0)"), std::string::npos) << server_log();
}

// What the relay refuses, and the close code each refusal carries.
TEST_F(WebDoor, FramesTooLargeForeignPagesAndOtherDataAreRefusedWithTheirCloseCodes) {
    struct Case {
        const char* what;
        std::string origin;
        int opcode;
        std::string payload;
        int close_code;
    };
    const Case cases[] = {
        {"a frame over the size limit", "", 2, std::string(100000, 'x'), 1009},
        {"a text frame over the size limit", "", 1, std::string(9000, 'x'), 1009},
        {"a page from another origin", "https://elsewhere.example", 2, "garrow\r", 1008},
        {"a frame of a reserved kind", "", 3, "x", 1002},
    };
    WebServer server(setup.host_dir, {"--web-origin", "https://bbs.example.org"}, dir / "server.log");
    ASSERT_GT(server.web_port(), 0);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        WebSocketCaller caller(server.web_port(), {c.origin.empty() ? "https://bbs.example.org" : c.origin});
        ASSERT_TRUE(caller.upgraded());
        caller.send_frame(c.opcode, c.payload);
        EXPECT_EQ(caller.close_code(), c.close_code) << caller.screen();
    }
    // The named origin is let in and seated.
    WebSocketCaller welcome(server.web_port(), {"https://bbs.example.org"});
    EXPECT_TRUE(welcome.expect("Your warrior's name: "));
    // Only the page's files and the door are there.
    WebSocketCaller elsewhere(server.web_port(), {"", 0, "/other"});
    EXPECT_FALSE(elsewhere.upgraded());
    EXPECT_EQ(server.stop(), 0);
}

TEST_F(WebDoor, WithoutANamedOriginOnlyThePagesOwnHostIsLetIn) {
    WebServer server(setup.host_dir, {}, dir / "server.log");
    std::string own = "http://127.0.0.1:" + std::to_string(server.web_port());
    WebSocketCaller same(server.web_port(), {own});
    EXPECT_TRUE(same.expect("Your warrior's name: ")) << same.screen();
    WebSocketCaller foreign(server.web_port(), {"http://127.0.0.1:1"});
    EXPECT_EQ(foreign.close_code(), 1008);
    EXPECT_EQ(server.stop(), 0);
}

// A browser that stops reading holds the node no longer than the send bound:
// the relay drops it and the castle takes that for a hang-up.
TEST_F(WebDoor, AClientThatReadsNothingIsDroppedAtTheSendBound) {
    WebServer server(setup.host_dir, {"--web-send-bound", "500"}, dir / "server.log");
    int garrow = index_of("Garrow");
    WebSocketCaller caller(server.web_port(), {"", 4096});
    ASSERT_TRUE(caller.upgraded());
    caller.type("garrow\r");
    ASSERT_TRUE(eventually([&] { return record(garrow).on_now == 1; }, 10000));
    // Past the title, then screen after screen that nobody reads.
    std::string keys = " ";
    for (int i = 0; i < 200; ++i) keys += "Y ";
    caller.type(keys);
    EXPECT_TRUE(eventually([&] { return server_log().find("(web) ended (exit code 0)") != std::string::npos; },
                           30000))
        << server_log();
    EXPECT_NE(server_log().find("took nothing for 500 ms: dropped"), std::string::npos) << server_log();
    EXPECT_TRUE(eventually([&] { return record(garrow).on_now == 0; }));
    EXPECT_EQ(file_text(setup.host_dir / "INCASTLE.DAT").find(record(garrow).real_name), std::string::npos);
    EXPECT_EQ(server.stop(), 0);
}

// Calls that end at every step of the login leave no node taken: with one
// node, every call still finds it free.
TEST_F(WebDoor, AHundredShortCallsLeaveNoNodeSeated) {
    door_ends_at_once();
    WebServer server(setup.host_dir, {"-n", "1"}, dir / "server.log");
    ASSERT_GT(server.web_port(), 0);
    for (int call = 0; call < 100; ++call) {
        WebSocketCaller caller(server.web_port());
        ASSERT_TRUE(caller.upgraded()) << "call " << call;
        switch (call % 4) {
        case 0: break;  // gone at once
        case 1: ASSERT_TRUE(caller.expect("node 1.")) << "call " << call << ": " << caller.screen(); break;
        case 2: caller.type("gar"); break;
        case 3:
            ASSERT_TRUE(caller.expect("Your warrior's name: ")) << "call " << call << ": " << caller.screen();
            caller.type("garrow\r");
            ASSERT_TRUE(caller.expect("Entering the realm...")) << caller.screen();
            EXPECT_EQ(caller.close_code(), 1000);
            break;
        }
    }
    WebSocketCaller last(server.web_port());
    EXPECT_TRUE(last.expect("node 1.")) << last.screen();
    EXPECT_TRUE(eventually([&] { return record(index_of("Garrow")).on_now == 0; }));
    EXPECT_EQ(server.stop(), 0);
}

}  // namespace
