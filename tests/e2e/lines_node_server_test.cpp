// The node server end to end: telnet callers on a loopback port, each on a
// node of the built castle program; and a real telnet client in tmux.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/e2e_support.h"
#include "tests/support/harness.h"
#include "tests/support/launcher.h"
#include "tools/host_standin.h"
#include "tools/node_server_launch.h"

namespace fs = std::filesystem;

namespace {

// These tests start the node server on a host directory and dial it over loopback, so one
// connection passes from the server's name prompt to the castle. NodeServer owns the server
// process, Caller is a scripted telnet line, and TmuxTelnet drives a real client. A test reads
// what the caller sees, then looks in the host directory for the player's on_now field, the INFO
// and NODE files and the visitors. In each test the server is declared before its callers, so the
// callers hang up first when the test ends.
const std::string name_prompt = "Your warrior's name: ";
const std::string grounds_prompt = "Your choice, sire :";

// The steady clock does not jump when the system time is set, so the deadlines built on it keep
// their length.
long long now_ms() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

// The node server as a child process; ended with SIGTERM.
class NodeServer {
public:
    // The words from launcher_words() let the server start a program built for another system.
    // Tests check that port() is above 0 before they rely on the server.
    NodeServer(const fs::path& host_dir, std::vector<std::string> options) {
        LaunchedServer server =
            launch_node_server(built_program("node_server"), host_dir, options, launcher_words(), scaled_ms(5000));
        pid_ = server.pid;
        port_ = server.port;
    }
    // A failed ASSERT leaves the test early; stopping here means the server is still ended.
    ~NodeServer() { stop(); }

    int port() const { return port_; }
    pid_t pid() const { return pid_; }

    // SIGTERM, then the exit code (or -1 when it did not end in time).
    int stop(int timeout_ms = 10000) {
        // With no process to signal, the last known code is returned, which is -1 until a stop has
        // set another.
        if (pid_ <= 0) return status_;
        return status_ = stop_program(pid_, timeout_ms);
    }

private:
    pid_t pid_ = -1;
    int port_ = 0;
    int status_ = -1;
};

// A telnet caller on a loopback connection.
class Caller {
public:
    explicit Caller(int port) {
        // Close-on-exec keeps the connection out of programs that the test starts. A copy held by
        // one of them would keep the line open after hang_up().
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(static_cast<std::uint16_t>(port));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // A constructor cannot use ASSERT, so a failure is just remembered for connected() to
        // tell.
        connected_ = ::connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    }
    ~Caller() { hang_up(); }
    bool connected() const { return connected_; }

    bool expect(const std::string& text, int timeout_ms = 10000) {
        // scaled_ms() may stretch the wait, so the timeouts in the tests are nominal values.
        long long deadline = now_ms() + scaled_ms(timeout_ms);
        for (;;) {
            // The search begins behind the last match, so a prompt expected twice has to arrive
            // twice. A miss leaves mark_ where it was, and the same text can still be found by a
            // later call.
            std::size_t found = output_.find(text, mark_);
            if (found != std::string::npos) {
                mark_ = found + text.size();
                return true;
            }
            // Checked after the search, so the last words of a server that has already hung up are
            // still found.
            if (closed_ || now_ms() >= deadline) return false;
            read_some(50);
        }
    }
    // True once the far end has closed the connection (bounded wait).
    bool closed_by_server(int timeout_ms = 10000) {
        // Whatever arrives while waiting is kept in output_, and a later expect() can still find
        // it.
        long long deadline = now_ms() + scaled_ms(timeout_ms);
        while (!closed_ && now_ms() < deadline) read_some(50);
        return closed_;
    }
    void send(const std::string& bytes) {
        // MSG_NOSIGNAL turns a write to a closed line into an error instead of a SIGPIPE that
        // would end the test program. A failure here ends send() but not the calling test, whose
        // next expect() then usually fails.
        ASSERT_EQ(::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL), static_cast<ssize_t>(bytes.size()));
    }
    void hang_up() {
        // Setting fd_ to -1 makes a second call harmless, as when a test hangs up and the
        // destructor follows.
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
    }
    const std::string& output() const { return output_; }

private:
    void read_some(int timeout_ms) {
        pollfd p{fd_, POLLIN, 0};
        // Neither a quiet line nor a failed poll counts as closed; the loops above decide by their
        // deadline.
        if (::poll(&p, 1, timeout_ms) <= 0) return;
        char buffer[8192];
        // After poll has reported the socket ready this normally returns at once; MSG_DONTWAIT
        // makes sure that it cannot block past the deadline.
        ssize_t n = ::recv(fd_, buffer, sizeof buffer, MSG_DONTWAIT);
        // Zero bytes means that the far end closed in order. Other errors, such as a reset, count
        // as closed too, except the two that merely mean "try again".
        if (n > 0) output_.append(buffer, static_cast<std::size_t>(n));
        else if (n == 0 || (errno != EAGAIN && errno != EINTR)) closed_ = true;
    }
    int fd_ = -1;
    bool connected_ = false;
    bool closed_ = false;
    std::string output_;
    std::size_t mark_ = 0;
};

// Unlike a test that starts the castle itself, these need the files in place before the server is
// launched, so SetUp writes everything and a test changes files on disk afterwards.
class LinesNodeServer : public ::testing::Test {
protected:
    void SetUp() override {
        dir = make_temp_directory("lines_nodes");
        setup.host_dir = dir / "host";
        setup.castle_dir = dir / "castle";
        make_castle_directory(setup.castle_dir);
        make_host_directory(setup);
        // Has to come after make_host_directory, because it edits the 3RDPARTY.DAT in that
        // directory.
        run_castle_through_launcher();
    }
    void TearDown() override {
        std::error_code ignored;
        fs::remove_all(dir, ignored);
    }
    // The server runs the castle's line from 3RDPARTY.DAT as it stands: a
    // foreign castle needs the launcher at its head.
    void run_castle_through_launcher() {
        ASSERT_TRUE(put_launcher_before(setup.host_dir / "3RDPARTY.DAT", castle_command_line(setup.castle_dir)));
    }
    // Read from disk at each call, so it shows the state of the moment. A negative index turns
    // into a huge size_t, and at() then throws instead of reading a wrong record.
    PlayerRecord record(int index) { return read_player_file(setup.host_dir / "PLAYER.DAT").at(static_cast<std::size_t>(index)); }
    // The demo player with this plain name.
    int index_of(const std::string& plain) { return player_index_of(setup.host_dir / "PLAYER.DAT", plain); }
    std::string visitors() { return file_text(setup.host_dir / "INCASTLE.DAT"); }

    fs::path dir;
    HostSetup setup;
};

TEST_F(LinesNodeServer, ACallerNamesAPlayerAndVisitsTheCastleOnNode1) {
    NodeServer server(setup.host_dir, {});
    ASSERT_GT(server.port(), 0);
    int garrow = index_of("Garrow");  // stored with a colour code
    ASSERT_GE(garrow, 0);
    Caller caller(server.port());
    ASSERT_TRUE(caller.connected());
    ASSERT_TRUE(caller.expect("node 1."));
    ASSERT_TRUE(caller.expect(name_prompt));
    // The name ends up as "gArrow" once the rest is typed, so this also shows that upper and lower
    // case are treated alike.
    caller.send("gAx\b");  // echoed, and the mistake rubbed out
    // The rub-out is echoed as back, blank, back: the cursor ends where the x stood and the x is
    // gone.
    ASSERT_TRUE(caller.expect("gAx\b \b"));
    caller.send("rrow\r\n");
    ASSERT_TRUE(caller.expect("\x1b[!")) << caller.output();
    ASSERT_TRUE(caller.expect("press a key", 10000)) << caller.output();
    // While the visit lasts, on_now holds the node number, here 1.
    EXPECT_EQ(record(garrow).on_now, 1);
    // No control file was there before, so these two lines are the server's own.
    EXPECT_EQ(file_text(setup.host_dir / "NODE1.DAT"), "SOCKET\r\nUTF8 AUTO\r\n");
    std::string info = file_text(setup.host_dir / "INFO.1");
    // The first line of INFO.1 is the player's index in PLAYER.DAT; the text up to the first CR is
    // compared with it.
    EXPECT_EQ(info.substr(0, info.find('\r')), std::to_string(garrow));
    caller.send(" ");
    ASSERT_TRUE(caller.expect(grounds_prompt)) << caller.output();
    caller.send("L");
    ASSERT_TRUE(caller.expect(" Key to advance "));
    caller.send("\r");
    EXPECT_TRUE(caller.closed_by_server());
    EXPECT_NE(visitors().find(record(garrow).real_name), std::string::npos);
    // Polled, because the record may be cleared a little after the visit itself is over.
    EXPECT_TRUE(eventually([&] { return record(garrow).on_now == 0; }));
    EXPECT_EQ(server.stop(), 0);
}

TEST_F(LinesNodeServer, CallersAtOnceGetNodesOfTheirOwnUpToTheLimit) {
    NodeServer server(setup.host_dir, {"-n", "2"});
    ASSERT_GT(server.port(), 0);
    Caller first(server.port());
    ASSERT_TRUE(first.expect("node 1."));
    Caller second(server.port());
    ASSERT_TRUE(second.expect("node 2."));
    Caller third(server.port());
    // The first two callers have not given a name yet: a node is taken on connecting, not on
    // entering the castle.
    EXPECT_TRUE(third.expect("All nodes are busy; please call again later."));
    EXPECT_TRUE(third.closed_by_server());

    first.send("garrow\r");
    second.send("Tamsin Reedfoot\r");
    ASSERT_TRUE(first.expect("press a key")) << first.output();
    ASSERT_TRUE(second.expect("press a key")) << second.output();
    std::string info2 = file_text(setup.host_dir / "INFO.2");
    EXPECT_EQ(info2.substr(0, info2.find('\r')), std::to_string(index_of("Tamsin Reedfoot")));

    // The first node ends; its number is free again for the next caller.
    first.hang_up();
    // Waiting for the cleared record keeps the fourth caller from dialling too early. The second
    // caller still holds node 2, so with a limit of 2 just node 1 can be given out.
    EXPECT_TRUE(eventually([&] { return record(index_of("Garrow")).on_now == 0; }));
    Caller fourth(server.port());
    EXPECT_TRUE(fourth.expect("node 1."));
    EXPECT_EQ(server.stop(), 0);
}

// A caller who leaves the castle and redials at once finds the only node
// free again, every time.  (Each visit costs the castle's RIP probe pause,
// so the door that ends at once below makes the many redials.)
TEST_F(LinesNodeServer, ACallerWhoLeavesTheCastleAndRedialsAtOnceGetsTheNodeAgain) {
    NodeServer server(setup.host_dir, {"-n", "1"});
    ASSERT_GT(server.port(), 0);
    for (int visit = 0; visit < 10; ++visit) {
        Caller caller(server.port());
        // With a single node, one that is freed too late would bring the busy message in place of
        // this prompt.
        ASSERT_TRUE(caller.expect(name_prompt)) << "visit " << visit << ": " << caller.output();
        caller.send("garrow\r");
        ASSERT_TRUE(caller.expect("\x1b[!")) << caller.output();
        caller.send("..............");  // a full answer ends the RIP probe at once
        ASSERT_TRUE(caller.expect("press a key")) << caller.output();
        caller.send(" ");
        ASSERT_TRUE(caller.expect(grounds_prompt)) << caller.output();
        caller.send("L");
        ASSERT_TRUE(caller.expect(" Key to advance "));
        caller.send("\r");
        // The next round dials as soon as the close is seen, so the server must have freed the
        // node by then.
        ASSERT_TRUE(caller.closed_by_server());
    }
    EXPECT_EQ(server.stop(), 0);
}

// The same with a door that ends as soon as it starts: the caller sees the
// connection close, redials, and must still find the node free.
TEST_F(LinesNodeServer, RedialsAfterADoorThatEndsAtOnceNeverFindTheNodeBusy) {
    fs::remove(setup.castle_dir / "CASTLE.EXE");
    // The old entry has to go first, since create_symlink fails on a name that exists. /bin/true
    // ends at once with code 0 and prints nothing.
    fs::create_symlink("/bin/true", setup.castle_dir / "CASTLE.EXE");
    NodeServer server(setup.host_dir, {"-n", "1"});
    ASSERT_GT(server.port(), 0);
    // The visits are short enough to repeat many times, which gives a late release of the node
    // more chances to show.
    for (int call = 0; call < 50; ++call) {
        Caller caller(server.port());
        ASSERT_TRUE(caller.expect(name_prompt)) << "call " << call << ": " << caller.output();
        caller.send("garrow\r");
        ASSERT_TRUE(caller.expect("Entering the realm..."));
        ASSERT_TRUE(caller.closed_by_server());
    }
    EXPECT_TRUE(eventually([&] { return record(index_of("Garrow")).on_now == 0; }));
    EXPECT_EQ(server.stop(), 0);
}

TEST_F(LinesNodeServer, AnUnknownNameIsRefusedPolitely) {
    NodeServer server(setup.host_dir, {});
    Caller caller(server.port());
    ASSERT_TRUE(caller.expect(name_prompt));
    // Three failed names end the call, and an empty line counts as one of them. Each refusal must
    // be a new one, because expect() searches behind the last match.
    for (const char* typed : {"Nobody\r", "X\r", "\r"}) {
        caller.send(typed);
        EXPECT_TRUE(caller.expect("No warrior of that name lives in this realm."));
    }
    EXPECT_TRUE(caller.expect("Farewell."));
    EXPECT_TRUE(caller.closed_by_server());
    // A caller who is turned away at the name prompt leaves no control file behind.
    EXPECT_FALSE(fs::exists(setup.host_dir / "NODE1.DAT"));
    EXPECT_EQ(server.stop(), 0);
}

TEST_F(LinesNodeServer, AControlFileOfTheSysopsIsKeptAndItsSocketNumberServed) {
    // The castle looks for its line on descriptor 5 here, so the server has to read this number
    // and pass the connection there, or the title would not arrive.
    const std::string control = "SOCKET 5\r\nMAXTIME 30\r\n";
    std::ofstream(setup.host_dir / "NODE1.DAT", std::ios::binary) << control;
    NodeServer server(setup.host_dir, {});
    Caller caller(server.port());
    ASSERT_TRUE(caller.expect(name_prompt));
    caller.send("garrow\r");
    ASSERT_TRUE(caller.expect("press a key")) << caller.output();
    caller.send(" ");
    // Reaching the menu shows that keys get through on that descriptor as well as output.
    ASSERT_TRUE(caller.expect(grounds_prompt)) << caller.output();
    EXPECT_EQ(file_text(setup.host_dir / "NODE1.DAT"), control);
    caller.hang_up();
    EXPECT_EQ(server.stop(), 0);
}

// A node without a control file of its own takes the directory's options
// (a UTF-8 telnet setup has UTF8 on every node, not on the first alone).
TEST_F(LinesNodeServer, ANewNodesControlFileCopiesTheDirectorysOptions) {
    // The template is written to the named file before the server starts; node2_bytes is what
    // NODE2.DAT must hold afterwards, byte for byte.
    struct Case {
        const char* what;
        const char* file;
        std::string template_bytes;
        std::string node2_bytes;
    };
    // In the second case the template ends without a line break, so one is added before SOCKET:
    // "UTF8" becomes "UTF8", CR LF, "SOCKET", CR LF. In the third the lower-case "socket 5" counts
    // as a socket line, and nothing is added.
    const Case cases[] = {
        {"the first node's file", "NODE1.DAT", "SOCKET\r\nUTF8\r\n", "SOCKET\r\nUTF8\r\n"},
        {"the fallback file, SOCKET added", "TAVRIN.CTL", "; the sysop's\r\nSTATUS OFF\r\nUTF8",
         "; the sysop's\r\nSTATUS OFF\r\nUTF8\r\nSOCKET\r\n"},
        {"a file that names its socket keeps it", "NODE1.DAT", "UTF8\r\nsocket 5\r\n", "UTF8\r\nsocket 5\r\n"},
    };
    // A door that ends at once: only the files written for it count here.
    fs::remove(setup.castle_dir / "CASTLE.EXE");
    fs::create_symlink("/bin/true", setup.castle_dir / "CASTLE.EXE");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The cases share one directory, so files from the round before would otherwise be taken
        // as templates. Removing a file that is not there is no error.
        for (const char* name : {"NODE1.DAT", "NODE2.DAT", "TAVRIN.CTL"}) fs::remove(setup.host_dir / name);
        // The unnamed stream is closed at the end of this statement, so the bytes are in the file
        // before the server starts.
        std::ofstream(setup.host_dir / c.file, std::ios::binary) << c.template_bytes;
        NodeServer server(setup.host_dir, {});
        Caller first(server.port());  // holds node 1 at its name prompt
        ASSERT_TRUE(first.expect("node 1."));
        Caller second(server.port());
        ASSERT_TRUE(second.expect(name_prompt));
        second.send("garrow\r");
        ASSERT_TRUE(second.expect("Entering the realm...")) << second.output();
        // Read right after the message without polling, so the server has to write the control
        // file before it announces the entry.
        EXPECT_EQ(file_text(setup.host_dir / "NODE2.DAT"), c.node2_bytes);
        EXPECT_EQ(file_text(setup.host_dir / c.file), c.template_bytes) << "the template is left alone";
        EXPECT_EQ(server.stop(), 0);
    }
}

TEST_F(LinesNodeServer, AWarriorAlreadyOnANodeIsRefusedPolitely) {
    NodeServer server(setup.host_dir, {});
    Caller playing(server.port());
    ASSERT_TRUE(playing.expect(name_prompt));
    playing.send("garrow\r");
    ASSERT_TRUE(playing.expect("Entering the realm..."));
    Caller again(server.port());
    ASSERT_TRUE(again.expect("node 2."));
    ASSERT_TRUE(again.expect(name_prompt));
    again.send("Garrow\r");
    EXPECT_TRUE(again.expect("That warrior is already in the realm on another node.")) << again.output();
    ASSERT_TRUE(again.expect(name_prompt)) << "asked again";
    // The refusal has to come before the files for the castle are written; an INFO.2 here would
    // mean that the second node had got too far.
    EXPECT_FALSE(fs::exists(setup.host_dir / "INFO.2"));
    // Once the first visit is over the warrior may enter again.
    playing.hang_up();
    // Without this wait the name could be refused again, since the first visit may still be
    // closing down.
    ASSERT_TRUE(eventually([&] { return record(index_of("Garrow")).on_now == 0; }));
    again.send("garrow\r");
    EXPECT_TRUE(again.expect("Entering the realm...")) << again.output();
    again.hang_up();
    EXPECT_EQ(server.stop(), 0);
}

TEST_F(LinesNodeServer, SigtermHangsUpTheNodesAndEndsCleanly) {
    NodeServer server(setup.host_dir, {});
    Caller playing(server.port());
    ASSERT_TRUE(playing.expect(name_prompt));
    playing.send("garrow\r");
    ASSERT_TRUE(playing.expect("press a key"));
    playing.send(" ");
    ASSERT_TRUE(playing.expect(grounds_prompt));
    // This caller stays at the name prompt, so the stop has to deal with one node inside the
    // castle and one that has no castle yet.
    Caller naming(server.port());
    ASSERT_TRUE(naming.expect(name_prompt));
    std::string before = file_text(setup.host_dir / "PLAYER.DAT");

    EXPECT_EQ(server.stop(), 0);
    EXPECT_TRUE(playing.closed_by_server());
    EXPECT_TRUE(naming.closed_by_server());
    int garrow = index_of("Garrow");
    // Read once without polling: when the server has ended, the record must already be cleared.
    EXPECT_EQ(record(garrow).on_now, 0);
    EXPECT_EQ(visitors().find(record(garrow).real_name), std::string::npos);  // nothing written back
}

// Debian's telnet client in a tmux pane, as a player would use it.
class TmuxTelnet {
public:
    // A socket name with the process id gives this test a tmux server of its own. Runs side by
    // side do not meet, and kill-server leaves other sessions alone.
    explicit TmuxTelnet(int port) : socket_name_("lines-test-" + std::to_string(::getpid())) {
        // The pane stays when telnet ends, so its last words can be read.
        run("new-session -d -x 80 -y 25 -s visit 'telnet 127.0.0.1 " + std::to_string(port) +
            "' \\; set-option -t visit remain-on-exit on");
    }
    ~TmuxTelnet() { run("kill-server"); }
    std::string screen() { return run("capture-pane -p -t visit"); }
    // The words are tmux key names passed through the shell: "garrow Enter" types the name and
    // then presses Enter.
    void keys(const std::string& tmux_keys) { run("send-keys -t visit " + tmux_keys); }
    bool shows(const std::string& text, int timeout_ms = 10000) {
        // Looks at the screen as it stands, without a mark like the one in Caller: old text that
        // is still visible counts, and text already cleared away is missed.
        return eventually([&] { return screen().find(text) != std::string::npos; }, timeout_ms);
    }

private:
    std::string run(const std::string& arguments) {
        // Error messages are dropped, so a tmux command that fails gives an empty string, and
        // shows() simply goes on polling.
        std::string command = "tmux -L " + socket_name_ + " " + arguments + " 2>/dev/null";
        std::string out;
        if (FILE* pipe = ::popen(command.c_str(), "r")) {
            char buffer[4096];
            for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) out.append(buffer, n);
            ::pclose(pipe);
        }
        return out;
    }
    std::string socket_name_;
};

bool have_program(const char* name) {
    // The shell's own command -v looks the name up, and its exit code 0 means that it was found.
    std::string command = std::string("command -v ") + name + " >/dev/null 2>&1";
    return std::system(command.c_str()) == 0;
}

TEST_F(LinesNodeServer, ARealTelnetClientPlaysAVisit) {
    if (!have_program("tmux") || !have_program("telnet")) GTEST_SKIP() << "tmux or telnet missing";
    NodeServer server(setup.host_dir, {});
    ASSERT_GT(server.port(), 0);
    int garrow = index_of("Garrow");
    TmuxTelnet telnet(server.port());
    // Written without the closing space of name_prompt, because capture-pane drops blanks at the
    // end of a line.
    ASSERT_TRUE(telnet.shows("Your warrior's name:")) << telnet.screen();
    telnet.keys("garrow Enter");
    ASSERT_TRUE(telnet.shows("press a key")) << telnet.screen();
    telnet.keys("Space");
    ASSERT_TRUE(telnet.shows(grounds_prompt)) << telnet.screen();
    std::string menu = telnet.screen();
    EXPECT_NE(menu.find("Inside the Castle"), std::string::npos) << menu;
    EXPECT_NE(menu.find("eave the Castle Grounds"), std::string::npos) << menu;
    telnet.keys("L");
    ASSERT_TRUE(telnet.shows("Key to advance")) << telnet.screen();
    telnet.keys("Enter");
    // This is the telnet client's own message after the server hangs up; it can be read because
    // the pane outlives the program.
    EXPECT_TRUE(telnet.shows("Connection closed")) << telnet.screen();
    EXPECT_NE(visitors().find(record(garrow).real_name), std::string::npos);
    EXPECT_TRUE(eventually([&] { return record(garrow).on_now == 0; }));
    EXPECT_EQ(server.stop(), 0);
}

}  // namespace
