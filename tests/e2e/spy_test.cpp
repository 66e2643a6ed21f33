// castle-spy: the protocol's reader, a node's publishing in-process, and the
// built castle and viewer end to end (a caller on a socket, the viewer on a
// pseudo-terminal rendered by libvterm).
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vterm.h>

#include <fcntl.h>
#include <grp.h>
#include <sys/stat.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <memory>
#include <thread>

#include "platform/console/keyboard.h"
#include "platform/spy/spy_directory.h"
#include "platform/spy/spy_node.h"
#include "platform/spy/spy_protocol.h"
#include "platform/console/text_screen.h"
#include "tests/support/child_process.h"
#include "tests/support/e2e_support.h"
#include "tests/support/harness.h"
#include "tests/support/launcher.h"
#include "tools/host_standin.h"

namespace fs = std::filesystem;

namespace {

// The array's own size is used, so the hello may hold any byte, zero included. The tests that
// speak to a live node send 4 bytes of it.
std::string hello() { return std::string(reinterpret_cast<const char*>(spy_hello), sizeof spy_hello); }

// Builds a frame by hand, apart from the node's own encoder: one type byte, the payload length low
// byte first, then the payload. The two bytes 00 3C under 'K' become K 02 00 00 3C. The length has
// 16 bits, so a payload above 65535 bytes would be given a wrong one.
std::string frame(char type, const std::string& payload) {
    std::string out(1, type);
    out.push_back(static_cast<char>(payload.size() & 0xFF));
    out.push_back(static_cast<char>(payload.size() >> 8));
    return out + payload;
}

// The stream carries what has been read from one call to the next, and frames collects what was
// completed. Reading stops at the first refusal, so on false the frames may still hold those taken
// before it.
bool read_all(const std::string& bytes, const std::string& types, std::vector<SpyFrame>& frames) {
    SpyStream stream;
    // One byte at a time: a frame split anywhere is still one frame.
    for (char c : bytes) {
        auto byte = static_cast<std::uint8_t>(c);
        if (!spy_read(stream, &byte, 1, types, frames)) return false;
    }
    return true;
}

TEST(SpyProtocol, TheReaderTakesOurFramesAndRefusesAnythingElse) {
    // Header first: flags 0, cursor column 5, cursor row 25 and a fourth byte. Then one cell,
    // which names its row before its column: row 25, column 80, character DB, attribute 1E. The
    // lengths are spelled out because a plain literal would end at the zero byte.
    std::string screen_payload = std::string("\x00\x05\x19\x01", 4) + std::string("\x19\x50\xDB\x1E", 4);
    struct Case {
        const char* name;
        std::string bytes;
        std::string types;
        bool accepted;
        std::size_t frames;
    };
    // The types are those this end accepts, so the same screen frame passes with "SI" and is
    // refused with "K". The frame cut after two bytes, K and the low half of its length, is
    // accepted but yields nothing yet: the reader waits for the rest.
    const Case cases[] = {
        {"hello alone", hello(), "K", true, 0},
        {"two keys", hello() + frame('K', "a") + frame('K', std::string("\0\x44", 2)), "K", true, 2},
        {"a frame not yet whole", hello() + frame('K', "a").substr(0, 2), "K", true, 0},
        {"a screen", hello() + frame('S', screen_payload), "SI", true, 1},
        {"a wrong magic", "XSP\x01", "K", false, 0},
        {"another version", std::string("CSP\x02", 4), "K", false, 0},
        {"a type this side does not take", hello() + frame('S', screen_payload), "K", false, 0},
        {"an unknown type", hello() + frame('Z', ""), "SI", false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<SpyFrame> frames;
        EXPECT_EQ(read_all(c.bytes, c.types, frames), c.accepted);
        // After a refusal the count says nothing, so the zeros in the refused rows are not
        // compared.
        if (c.accepted) {
            EXPECT_EQ(frames.size(), c.frames);
        }
    }
}

TEST(SpyProtocol, PayloadsOutOfBoundsAreRefused) {
    SpyKey key;
    SpyScreen screen;
    SpyInfo info;
    EXPECT_TRUE(spy_decode_key("a", key));
    EXPECT_TRUE(spy_decode_key(std::string("\0\x44", 2), key));
    EXPECT_TRUE(key.extended && key.code == 68);
    // A key is one nonzero byte, or a zero followed by exactly one more. Hence an empty payload, a
    // zero alone, two ordinary bytes and a zero with two more are all turned away.
    for (const std::string& bad : {std::string(), std::string("\0", 1), std::string("ab"), std::string("\0\x44x", 3)})
        EXPECT_FALSE(spy_decode_key(bad, key)) << bad.size();

    // Cursor at column 1, row 1, the lowest values taken. The next line adds a cell at row 25,
    // column 80, the highest. The bad screens below step outside such a limit, break the length or
    // contradict a flag.
    const std::string head("\x00\x01\x01\x01", 4);
    EXPECT_TRUE(spy_decode_screen(head + std::string("\x19\x50\x41\x07", 4), screen));
    const std::string bad_screens[] = {
        std::string("\x00\x01\x01", 3),                    // short
        std::string("\x00\x51\x01\x01", 4),                // cursor column 81
        std::string("\x00\x01\x1A\x01", 4),                // cursor row 26
        std::string("\x02\x01\x01\x01", 4),                // unknown flag
        head + std::string("\x1A\x01\x41\x07", 4),          // cell row 26
        head + std::string("\x01\x00\x41\x07", 4),          // cell column 0
        head + std::string("\x01\x01\x41", 3),              // a cell cut short
        std::string("\x01\x01\x01\x01", 4) + std::string("\x01\x01\x41\x07", 4),  // "whole" with one cell
    };
    for (const std::string& bad : bad_screens) EXPECT_FALSE(spy_decode_screen(bad, screen));
    // An info payload has 10 bytes ahead of the name: 9 is too short, and 10 + spy_name_limit + 1
    // carries a name one byte too long.
    EXPECT_FALSE(spy_decode_info(std::string(9, '\0'), info));
    EXPECT_FALSE(spy_decode_info(std::string(10 + spy_name_limit + 1, 'a'), info));

    std::string encoded;
    // The encoder writes a whole frame, so its header is cut off before decoding. 3599 does not
    // fit in one byte, so the round trip also checks that both ends agree on the byte order.
    spy_encode_info({3, 3599, 12, "Demo Sysop"}, encoded);
    ASSERT_TRUE(spy_decode_info(encoded.substr(spy_frame_header), info));
    EXPECT_EQ(info.node, 3);
    EXPECT_EQ(info.seconds_left, 3599);
    EXPECT_EQ(info.idle_seconds, 12);
    EXPECT_EQ(info.caller, "Demo Sysop");
}

// ---- a node's publishing, in this process ----

int connect_unix(const std::string& path) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The address starts zeroed and one byte is held back, so the path stays terminated; a path
    // too long is cut short and does not overrun the array.
    std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        // close may change errno, and the test that connects as another user tells a refusal by
        // permissions (EACCES) from other failures by it.
        int error = errno;
        ::close(fd);
        errno = error;
        return -1;
    }
    return fd;
}

// The node's side of one wait without blocking: flush, poll, serve.
void node_turn() {
    // Flushing first sends what changed since the last turn before the wait begins. The poll lasts
    // at most 20 ms, so a loop of 20 turns gives up after roughly 0.4 s when nothing arrives.
    spy_node_flush();
    // One entry for the listener on top of one for each viewer place.
    pollfd fds[1 + spy_viewer_limit];
    int count = spy_node_poll_fds(fds, 1 + spy_viewer_limit);
    if (::poll(fds, static_cast<nfds_t>(count), 20) > 0) spy_node_service(fds, count);
}

class SpyNode : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id keeps test programs running side by side out of each other's directory.
        dir = fs::temp_directory_path() / ("spy_node_" + std::to_string(::getpid()));
        fs::create_directories(dir);
        // The screen, the keyboard queue and the node belong to the whole process, so what an
        // earlier test left in them must go before the node starts.
        screen_reset();
        keyboard_clear();
        std::string fault;
        ASSERT_TRUE(spy_node_start(dir.string(), 7, nullptr, fault)) << fault;
    }
    void TearDown() override {
        // The node stops before the removal, so that it takes its own socket down while the
        // directory still exists.
        spy_node_stop();
        keyboard_clear();
        fs::remove_all(dir);
    }
    fs::path dir;
};

TEST_F(SpyNode, AViewerThatStopsReadingIsDroppedAndNeverSlowsTheNode) {
    int reader = connect_unix(spy_node_socket_path());
    // This one sends no hello and reads nothing, yet it counts as a viewer once the node has taken
    // its connection.
    int stalled = connect_unix(spy_node_socket_path());
    ASSERT_GE(reader, 0);
    ASSERT_GE(stalled, 0);
    ASSERT_EQ(::send(reader, hello().data(), 4, 0), 4);
    for (int i = 0; i < 20 && spy_node_viewer_count() < 2; ++i) node_turn();
    ASSERT_EQ(spy_node_viewer_count(), 2);

    // Every turn redraws the whole screen; the stalled viewer takes nothing.
    auto started = std::chrono::steady_clock::now();
    std::uint8_t sink[65536];
    for (int turn = 0; turn < 400 && spy_node_viewer_count() == 2; ++turn) {
        // The letter changes with each turn (A, B and so on to Z, then A again), so all 2000 cells
        // differ from the flush before. Repeating a letter could leave nothing to send, and the
        // stalled socket would not fill up.
        for (int r = 1; r <= 25; ++r)
            for (int c = 1; c <= 80; ++c) screen_put_cell(c, r, static_cast<std::uint8_t>('A' + turn % 26), 0x1E);
        spy_node_flush();
        // Draining the reader without blocking keeps its buffer from filling, so the viewer that
        // falls behind is the stalled one.
        while (::recv(reader, sink, sizeof sink, MSG_DONTWAIT) > 0) {
        }
    }
    EXPECT_EQ(spy_node_viewer_count(), 1) << "the stalled viewer is dropped";
    // A send that blocked on the full socket would show here as lost time.
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(scaled_ms(2000)));

    // The reading viewer's keys reach the node, one at a time in their order.
    std::string keys = frame('K', "x") + frame('K', std::string("\0\x3C", 2));
    ASSERT_EQ(::send(reader, keys.data(), keys.size(), 0), static_cast<ssize_t>(keys.size()));
    for (int i = 0; i < 20 && !spy_node_key_waiting(); ++i) node_turn();
    std::vector<int> typed;
    // An extended key is noted as 0 and then its code, the way it travels, so F2 gives 0 and
    // scan_f2 and cannot be mistaken for an ordinary key of the same number.
    while (spy_node_key_waiting()) {
        SpyKey key = spy_node_take_key();
        if (key.extended) typed.push_back(0);
        typed.push_back(key.code);
    }
    EXPECT_EQ(typed, (std::vector<int>{'x', 0, scan_f2}));
    EXPECT_FALSE(keyboard_pressed()) << "the sysop's keyboard queue is the terminal's own";

    // A malformed frame closes that viewer, and only it.
    std::string bad = frame('K', "ab");
    ASSERT_EQ(::send(reader, bad.data(), bad.size(), 0), static_cast<ssize_t>(bad.size()));
    for (int i = 0; i < 20 && spy_node_viewer_count() > 0; ++i) node_turn();
    EXPECT_EQ(spy_node_viewer_count(), 0);
    // Losing its last viewer does not end the node's publishing: the listener stays for the next
    // one.
    EXPECT_TRUE(spy_node_listening());
    ::close(reader);
    ::close(stalled);
}

TEST_F(SpyNode, AStaleSocketIsReplacedALiveOneIsNot) {
    std::string path = spy_node_socket_path();
    std::string fault;
    // A second node 7 of the same host directory, as another process would try.
    int other = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
    // The running node's socket file already holds this path, and bind does not replace an
    // existing file, so a second node cannot take the name over by binding alone.
    EXPECT_NE(::bind(other, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ::close(other);

    // A killed run leaves its socket file: nobody listens there.
    spy_node_stop();
    EXPECT_FALSE(fs::exists(path)) << "a run that ends removes its socket";
    EXPECT_FALSE(fs::exists(fs::path(path).parent_path())) << "and the directory it left empty";
    // The stop above removed the directory, so it has to be made again before a dead socket can be
    // put in it.
    ASSERT_FALSE(spy_directory(dir.string(), true, fault).empty()) << fault;
    int dead = ::socket(AF_UNIX, SOCK_STREAM, 0);
    // Closing a bound socket does not remove its file, so bind and close are enough to leave one
    // behind with nobody accepting.
    ASSERT_EQ(::bind(dead, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ::close(dead);
    ASSERT_TRUE(fs::exists(path));
    ASSERT_TRUE(spy_node_start(dir.string(), 7, nullptr, fault)) << fault;
    // That the file exists proves nothing, since the dead one existed too; a connection shows that
    // a listener has taken its place.
    int viewer = connect_unix(path);
    EXPECT_GE(viewer, 0);
    if (viewer >= 0) ::close(viewer);
}

TEST_F(SpyNode, ADirectoryNotOursAloneIsRefused) {
    // The running node goes first. Its directory goes with it, so the next call makes a fresh one
    // whose mode can then be changed.
    spy_node_stop();
    std::string fault;
    std::string directory = spy_directory(dir.string(), true, fault);
    ASSERT_FALSE(directory.empty()) << fault;
    ASSERT_EQ(::chmod(directory.c_str(), 0755), 0);
    EXPECT_FALSE(spy_node_start(dir.string(), 7, nullptr, fault));
    EXPECT_NE(fault.find("refused"), std::string::npos) << fault;
    // Same directory, mode back to 0700, and the start succeeds: the mode alone was the reason for
    // the refusal.
    ASSERT_EQ(::chmod(directory.c_str(), 0700), 0);
    EXPECT_TRUE(spy_node_start(dir.string(), 7, nullptr, fault)) << fault;
}

// The node is handed a plain function to report to, which has no state of its own, so the faults
// are noted here. The list outlives a test, hence the clear before it is used.
std::vector<std::string> spy_faults;
void note_spy_fault(const std::string& fault) { spy_faults.push_back(fault); }

// A start put off to the first wait: nothing is made before it, the wait
// polls the listener it makes, a fault goes to the report, and a run that
// ends first leaves nothing behind.
TEST_F(SpyNode, AStartAtTheFirstWaitListensFromThatWaitOn) {
    // Asked for while the node still runs, because the checks below need the directory's name
    // after it is gone.
    std::string directory = fs::path(spy_node_socket_path()).parent_path().string();
    spy_node_stop();
    ASSERT_FALSE(fs::exists(directory)) << "the node before took it with it";
    std::string fault;
    spy_faults.clear();
    spy_node_start_at_first_wait(dir.string(), 7, nullptr, note_spy_fault);
    // A flush is not a wait, so it must not bring the start about.
    spy_node_flush();
    EXPECT_FALSE(spy_node_listening());
    EXPECT_FALSE(fs::exists(directory)) << "nothing is made before the first wait";
    pollfd fds[1 + spy_viewer_limit];
    // The 1 is the listener alone. The call itself makes the socket, which is why a viewer can
    // connect right after it, before anything has been served.
    ASSERT_EQ(spy_node_poll_fds(fds, 1 + spy_viewer_limit), 1);
    EXPECT_TRUE(spy_node_listening());
    int viewer = connect_unix(spy_node_socket_path());
    EXPECT_GE(viewer, 0);
    if (viewer >= 0) ::close(viewer);
    // The viewer above came and went without being served, so it has no entry here and the count
    // is still the listener's.
    EXPECT_EQ(spy_node_poll_fds(fds, 1 + spy_viewer_limit), 1) << "started once";
    EXPECT_TRUE(spy_faults.empty());

    // Stopped before its first wait: nothing made, nothing reported.
    spy_node_stop();
    spy_node_start_at_first_wait(dir.string(), 7, nullptr, note_spy_fault);
    spy_node_stop();
    // The stop must cancel the start still pending; otherwise this call would carry it out and
    // return 1.
    EXPECT_EQ(spy_node_poll_fds(fds, 1 + spy_viewer_limit), 0);
    EXPECT_FALSE(fs::exists(directory));

    // A directory not ours alone: the fault is reported at the first wait.
    ASSERT_FALSE(spy_directory(dir.string(), true, fault).empty()) << fault;
    ASSERT_EQ(::chmod(directory.c_str(), 0755), 0);
    spy_node_start_at_first_wait(dir.string(), 7, nullptr, note_spy_fault);
    EXPECT_TRUE(spy_faults.empty());
    // A start that fails hands over no entries, so the node's wait simply goes on without a
    // listener.
    EXPECT_EQ(spy_node_poll_fds(fds, 1 + spy_viewer_limit), 0);
    ASSERT_EQ(spy_faults.size(), 1u);
    EXPECT_NE(spy_faults[0].find("refused"), std::string::npos) << spy_faults[0];
    EXPECT_FALSE(spy_node_listening());
    // rmdir takes only an empty directory, so this also checks that the refused start left nothing
    // in it.
    ASSERT_EQ(::rmdir(directory.c_str()), 0);
}

// ---- end to end ----

// The viewer's terminal as a sysop would see it.
struct RenderedTerminal {
    // The terminal has the 25 rows and 80 columns of the node's screen. The alternate screen has
    // to be enabled because the viewer's curses switches to it, and the reset readies the screen
    // before the first bytes are fed.
    RenderedTerminal() {
        vt = vterm_new(25, 80);
        vterm_set_utf8(vt, 1);
        screen = vterm_obtain_screen(vt);
        vterm_screen_enable_altscreen(screen, 1);
        vterm_screen_reset(screen, 1);
    }
    ~RenderedTerminal() { vterm_free(vt); }
    // A copy would free the same VTerm a second time.
    RenderedTerminal(const RenderedTerminal&) = delete;
    RenderedTerminal& operator=(const RenderedTerminal&) = delete;
    // Takes all the output since the start, not just the new part, and passes on what lies beyond
    // fed. With 100 bytes fed and 130 given, 30 are written from offset 100, so no escape sequence
    // is played twice.
    void feed(const std::string& bytes) {
        if (bytes.size() > fed) vterm_input_write(vt, bytes.data() + fed, bytes.size() - fed);
        fed = bytes.size();
    }
    // Row 1-25 as UTF-8.
    std::string row(int number) const {
        std::string text;
        int rows = 0, columns = 0;
        // The size is asked for each time because a test shrinks the terminal. On a row that no
        // longer exists the cell keeps its zeroes and reads as blank, so all() can still go
        // through 25 rows.
        vterm_get_size(vt, &rows, &columns);
        for (int column = 0; column < columns; ++column) {
            VTermScreenCell cell{};
            vterm_screen_get_cell(screen, VTermPos{number - 1, column}, &cell);
            // A cell that was never written holds 0 and becomes a space, which keeps the text
            // after it in its column.
            append_utf8(text, cell.chars[0] == 0 ? U' ' : static_cast<char32_t>(cell.chars[0]));
        }
        return text;
    }
    std::string all() const {
        std::string text;
        for (int r = 1; r <= 25; ++r) text += row(r) + "\n";
        return text;
    }
    VTerm* vt;
    VTermScreen* screen;
    std::size_t fed = 0;
};

// Runs castle-spy on a pseudo-terminal and plays its output into a rendered one, so a test asks
// what the sysop sees and not which bytes were sent. Curses may move the cursor and skip cells
// that have not changed, so a text on the screen need not appear in one piece in the output.
struct Viewer {
    Viewer(const fs::path& dir, int node)
        : session(built_program("castle-spy"), {"-d", dir.string(), std::to_string(node)}, dir, Wiring::pty) {}
    // Waits until row `row` (0: any row) shows `text`.
    bool shows(const std::string& text, int row = 0, int timeout_ms = 3000) {
        auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(scaled_ms(timeout_ms));
        for (;;) {
            terminal.feed(session.output());
            std::string shown = row == 0 ? terminal.all() : terminal.row(row);
            // The screen is looked at before the deadline is, so it is checked once more after the
            // last wait.
            if (shown.find(text) != std::string::npos) return true;
            if (std::chrono::steady_clock::now() >= deadline) return false;
            // This text never comes: the call serves as a pause of about 30 ms in which the
            // session gathers more output for the next feed.
            session.expect("\x01 never sent", 30);
        }
    }
    ChildSession session;
    RenderedTerminal terminal;
};

const std::string grounds_prompt = "Your choice, sire :";

class SpyEndToEnd : public HostDirectoryFixture {
protected:
    void SetUp() override {
        HostDirectoryFixture::SetUp();
        setup.drop.comm_port = 1;
        setup.drop.graphics_mode = 5;  // no RIP probe
        setup.control_lines = {"SOCKET 3", "STATUS ON"};
    }
    // A node with its caller at the grounds menu.
    std::unique_ptr<ChildSession> start_node(int node = 1, int player = 0) {
        setup.node = node;
        setup.drop.player_index = player;
        // The files are written here and not in SetUp, so a test can still change the control
        // lines before it starts a node.
        make_host_directory(setup);
        auto castle = std::make_unique<ChildSession>(built_program("castle"),
                                                     std::vector<std::string>{std::to_string(node)}, dir,
                                                     Wiring::fd3_socket);
        // EXPECT and not ASSERT, because a failing ASSERT returns without a value and cannot stand
        // in a function that returns one.
        EXPECT_TRUE(castle->expect("press a key")) << castle->output();
        castle->send("x");
        EXPECT_TRUE(castle->expect(grounds_prompt)) << castle->output();
        return castle;
    }
    std::string listing() {
        // Without a node number castle-spy prints its list and ends, so the output is complete
        // once finish returns.
        ChildSession spy(built_program("castle-spy"), {"-d", dir.string()}, dir, Wiring::stdio_socket);
        EXPECT_EQ(spy.finish(), 0);
        return spy.output();
    }
    std::string socket_path(int node) {
        std::string fault;
        // With false the directory is looked up but not made, so asking for a socket's path after
        // the run does not bring its directory back.
        return spy_socket_path(spy_directory(dir.string(), false, fault), node);
    }
};

TEST_F(SpyEndToEnd, TwoViewersSeeTheNodesScreenAndF10FromOneEjectsTheCaller) {
    std::string players_before;
    auto castle = start_node();
    // Read once the caller is in the game, so the comparison below shows that the ejection left
    // the file as it was.
    players_before = file_text(dir / "PLAYER.DAT");
    Viewer first(dir, 1), second(dir, 1);
    for (Viewer* viewer : {&first, &second}) {
        EXPECT_TRUE(viewer->shows(grounds_prompt)) << viewer->terminal.all();
        EXPECT_TRUE(viewer->shows("Demo Sysop", 25)) << "the status line on row 25:\n" << viewer->terminal.all();
    }
    first.session.send("\x1b[21~");  // F10
    EXPECT_TRUE(castle->expect("The SYSOP has terminated the game and is returning you to the BBS!"))
        << castle->output();
    EXPECT_EQ(castle->finish(), 0);
    EXPECT_EQ(file_text(dir / "PLAYER.DAT"), players_before);
    // The viewer that did not press the key must hear of the end as well.
    for (Viewer* viewer : {&first, &second}) {
        EXPECT_TRUE(viewer->session.expect("Node 1 has ended.")) << viewer->session.output();
        EXPECT_EQ(viewer->session.finish(), 0);
    }
    EXPECT_FALSE(fs::exists(socket_path(1))) << "the run removed its socket";
}

TEST_F(SpyEndToEnd, AChatOpenedFromTheViewerReachesTheCaller) {
    auto castle = start_node();
    Viewer viewer(dir, 1);
    ASSERT_TRUE(viewer.shows(grounds_prompt)) << viewer.terminal.all();
    viewer.session.send("\x1bOQ");  // F2
    ASSERT_TRUE(castle->expect("The SYSOP wants to chat with you.")) << castle->output();
    // Typed in the viewer but expected on both sides: the caller reads it, and it comes back to
    // the viewer as part of the node's screen.
    viewer.session.send("hi caller");
    EXPECT_TRUE(castle->expect("hi caller")) << castle->output();
    EXPECT_TRUE(viewer.shows("hi caller")) << viewer.terminal.all();
    // The chat is still open here, so the hang-up has to end it along with the run.
    castle->hang_up();
    EXPECT_EQ(castle->finish(), 0);
    EXPECT_TRUE(viewer.session.expect("Node 1 has ended.")) << viewer.session.output();
    EXPECT_EQ(viewer.session.finish(), 0);
}

// A key that is no sysop key (an arrow) sent with others in one go: the
// others are taken at once, and the caller's next key stays the caller's.
TEST_F(SpyEndToEnd, AViewersKeysAreTakenOneByOneAndLeaveTheCallersAlone) {
    struct Case {
        const char* what;
        std::vector<std::string> control_lines;
        const char* viewer_keys;  // as the sysop's terminal sends them, in one write
        const char* caller_keys;  // sent a moment later
        const char* caller_sees;
    };
    // In both cases the arrow comes first. In the first, the F10 behind it has to work with no
    // caller key to help it along, as caller_keys is empty. In the second, the viewer's leftover
    // keys must not use up or displace the caller's L.
    const Case cases[] = {
        {"the status line off: Up then F10 ejects at once", {"SOCKET 3"}, "\x1bOA\x1b[21~", "",
         "The SYSOP has terminated the game"},
        {"the status line on: the caller's L after the viewer's Up and z leaves", {"SOCKET 3", "STATUS ON"},
         "\x1bOAz", "L", " Key to advance "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        setup.control_lines = c.control_lines;
        auto castle = start_node();
        Viewer viewer(dir, 1);
        ASSERT_TRUE(viewer.shows(grounds_prompt)) << viewer.terminal.all();
        viewer.session.send(c.viewer_keys);
        // The pause lets the viewer's keys reach the node ahead of the caller's, which is the
        // order the cases are about.
        std::this_thread::sleep_for(std::chrono::milliseconds(scaled_ms(150)));
        castle->send(c.caller_keys);
        EXPECT_TRUE(castle->expect(c.caller_sees, scaled_ms(1500))) << castle->output().substr(castle->output().size() > 600 ? castle->output().size() - 600 : 0);
        castle->hang_up();
        EXPECT_EQ(castle->finish(), 0);
        EXPECT_TRUE(viewer.session.expect("Node 1 has ended.")) << viewer.session.output();
        EXPECT_EQ(viewer.session.finish(), 0);
    }
}

TEST_F(SpyEndToEnd, AViewerKilledMidUpdateLeavesTheNodePlaying) {
    auto castle = start_node();
    {
        Viewer viewer(dir, 1);
        ASSERT_TRUE(viewer.shows(grounds_prompt));
        castle->send("?");  // the node redraws while the viewer dies
        ::kill(viewer.session.pid(), SIGKILL);
        // A child ended by a signal is reported as 128 plus the signal's number, so 137 for
        // SIGKILL.
        EXPECT_EQ(viewer.session.finish(), 128 + SIGKILL);
    }
    // The caller plays on to the ordinary end with exit code 0. A node brought down by writing to
    // the dead viewer's socket would not get there.
    castle->send("L");
    ASSERT_TRUE(castle->expect(" Key to advance ")) << castle->output();
    castle->send("x");
    EXPECT_EQ(castle->finish(), 0);
}

TEST_F(SpyEndToEnd, TheDetachKeyLeavesTheNodeRunning) {
    auto castle = start_node();
    Viewer viewer(dir, 1);
    ASSERT_TRUE(viewer.shows(grounds_prompt));
    viewer.session.send("\x1d");  // Ctrl-]
    EXPECT_TRUE(viewer.session.expect("Detached from node 1")) << viewer.session.output();
    EXPECT_EQ(viewer.session.finish(), 0);
    // Checked from the caller's side: the game still takes keys and ends normally after the viewer
    // has gone.
    castle->send("L");
    ASSERT_TRUE(castle->expect(" Key to advance ")) << castle->output();
    castle->send("x");
    EXPECT_EQ(castle->finish(), 0);
}

TEST_F(SpyEndToEnd, TheViewerRedrawsOnAResizeAndGivesTheTerminalBackOnASignal) {
    auto castle = start_node();
    Viewer viewer(dir, 1);
    ASSERT_TRUE(viewer.shows(grounds_prompt));
    // A terminal that lost what it showed while resized gets all of it again:
    // the game's rows from the top, the heading first, and the status line
    // in the window title.
    for (unsigned short rows : {24, 20}) {
        SCOPED_TRACE(rows);
        winsize smaller{rows, 60, 0, 0};
        // The rendering is resized and wiped directly and not through feed, so fed still matches
        // the viewer's own output. Both come before the viewer learns of the new size, so its
        // redraw lands on an empty terminal of the right shape.
        vterm_set_size(viewer.terminal.vt, rows, 60);
        vterm_input_write(viewer.terminal.vt, "\033[2J", 4);
        // Setting the size on the terminal makes the kernel signal SIGWINCH to the program in its
        // foreground, here the viewer.
        ASSERT_EQ(::ioctl(viewer.session.fd(), TIOCSWINSZ, &smaller), 0);
        EXPECT_TRUE(viewer.shows("Inside the Castle", 1)) << viewer.terminal.all();
        EXPECT_TRUE(viewer.shows(grounds_prompt)) << viewer.terminal.all();
    }
    // The sequence ESC ]2; sets a window title. It is looked for in the raw output because a title
    // does not show up in the terminal's cells.
    EXPECT_NE(viewer.session.output().find("\033]2;Demo Sysop \u2502 The Castle of V.A.S.K. v2.1 - Node 1 \u2502"),
              std::string::npos);

    viewer.session.expect("\x01 never sent", 50);  // what was drawn so far
    // The search below starts from this offset, so a switch away from the alternate screen before
    // the signal would not satisfy it.
    std::size_t drawn = viewer.session.output().size();
    ::kill(viewer.session.pid(), SIGTERM);
    // Up to 40 rounds of about 50 ms, and the loop ends as soon as the sequence that leaves the
    // alternate screen is seen.
    for (int i = 0; i < 40 && viewer.session.output().find("\033[?1049l", drawn) == std::string::npos; ++i)
        viewer.session.expect("\x01 never sent", 50);
    EXPECT_NE(viewer.session.output().find("\033[?1049l", drawn), std::string::npos)
        << "the screen curses took is given back";
    EXPECT_EQ(viewer.session.finish(), 128 + SIGTERM);
    castle->hang_up();
    EXPECT_EQ(castle->finish(), 0);
}

TEST_F(SpyEndToEnd, AnotherUserCannotConnect) {
    auto castle = start_node();
    std::string path = socket_path(1);
    struct stat status {};
    ASSERT_EQ(::stat(path.c_str(), &status), 0);
    EXPECT_TRUE(S_ISSOCK(status.st_mode));
    // On Linux, connecting needs write permission on the socket file, so 0600 keeps other ordinary
    // users out even if they could reach it.
    EXPECT_EQ(status.st_mode & 0777, 0600u);
    EXPECT_EQ(status.st_uid, ::geteuid());
    // The place (the host directory's own folder here) and the node directory in it.
    for (fs::path directory = fs::path(path).parent_path(); directory != dir; directory = directory.parent_path()) {
        ASSERT_EQ(::stat(directory.c_str(), &status), 0);
        EXPECT_EQ(status.st_mode & 0777, 0700u) << directory;
        EXPECT_EQ(status.st_uid, ::geteuid()) << directory;
    }
    // Tests run as root, who passes every mode: the try is made as nobody.
    if (::geteuid() == 0) {
        pid_t child = ::fork();
        if (child == 0) {
            // The group goes first: once root's user id is given up, the process may no longer
            // change its group.
            if (::setgid(65534) != 0 || ::setuid(65534) != 0) _exit(3);
            int fd = connect_unix(path);
            // The child reports 0 for EACCES alone; a connection that succeeds or a failure of
            // another kind gives 1. _exit leaves without running the test program's own exit work
            // a second time in the copy.
            _exit(fd < 0 && errno == EACCES ? 0 : 1);
        }
        int result = 0;
        ASSERT_EQ(::waitpid(child, &result, 0), child);
        EXPECT_TRUE(WIFEXITED(result) && WEXITSTATUS(result) == 0) << "nobody could connect";
    }
    castle->hang_up();
    EXPECT_EQ(castle->finish(), 0);
}

TEST_F(SpyEndToEnd, TheListingShowsEachRunningNodeAndNoEndedOne) {
    auto one = start_node(1, 0);
    auto two = start_node(2, 1);
    std::string both = listing();
    // The newline ties the number to the start of a line, so a 1 elsewhere in the listing does not
    // match.
    EXPECT_NE(both.find("\n1     Demo Sysop"), std::string::npos) << both;
    EXPECT_NE(both.find("\n2     Demo Sysop"), std::string::npos) << both;

    two->hang_up();
    EXPECT_EQ(two->finish(), 0);
    // Node 1 killed: its socket stays behind, refusing.
    ::kill(one->pid(), SIGKILL);
    EXPECT_EQ(one->finish(), 128 + SIGKILL);
    EXPECT_TRUE(fs::exists(socket_path(1)));
    // A socket file alone does not make a running node: with nobody accepting behind it, node 1
    // has to be left out.
    std::string none = listing();
    EXPECT_EQ(none.find("Demo Sysop"), std::string::npos) << none;
    EXPECT_NE(none.find("No nodes are running."), std::string::npos) << none;

    // The next run of node 1 replaces the stale socket.
    auto again = start_node(1, 0);
    EXPECT_NE(listing().find("\n1     Demo Sysop"), std::string::npos);
    again->hang_up();
    EXPECT_EQ(again->finish(), 0);
}

// ---- whose nodes castle-spy sees ----

constexpr uid_t nobody = 65534;

// Becomes `uid` for good, in a forked child.
bool become(uid_t uid) {
    gid_t gid = static_cast<gid_t>(uid);
    // The user id goes last because it carries the right to change the groups. Setting the real,
    // effective and saved ids together leaves no way back, and dropping the supplementary groups
    // keeps root's groups from still opening files to the child.
    return ::setgroups(0, nullptr) == 0 && ::setresgid(gid, gid, gid) == 0 && ::setresuid(uid, uid, uid) == 0;
}

struct SpyRun {
    // Stays -1 until the child has been waited for, a value no exit code takes.
    int code = -1;
    std::string out, err;
};

// castle-spy run to its end as `uid`, its standard output and error apart.
SpyRun run_spy(uid_t uid, const std::vector<std::string>& arguments) {
    fs::path capture = make_temp_directory("spy-run");
    pid_t child = ::fork();
    if (child == 0) {
        // The files are opened before the change of user: uid may have no access to the capture
        // directory, but descriptors already open stay usable.
        int out = ::open((capture / "out").c_str(), O_WRONLY | O_CREAT, 0600);
        int err = ::open((capture / "err").c_str(), O_WRONLY | O_CREAT, 0600);
        int none = ::open("/dev/null", O_RDONLY);
        if (out < 0 || err < 0 || none < 0 || ::dup2(none, 0) < 0 || ::dup2(out, 1) < 0 || ::dup2(err, 2) < 0)
            _exit(120);
        // 120, 121 and 122 mark a failed redirection, change of user and program start, so none of
        // them is taken for the 0 or 1 expected of castle-spy.
        if (uid != ::geteuid() && !become(uid)) _exit(121);
        exec_program(built_program("castle-spy"), arguments);
        _exit(122);
    }
    SpyRun run;
    // Waits for the child to end, so both files are complete before they are read and removed.
    run.code = exit_code_of(child);
    run.out = file_text(capture / "out");
    run.err = file_text(capture / "err");
    fs::remove_all(capture);
    return run;
}

class SpyWhose : public SpyEndToEnd {
protected:
    void SetUp() override {
        SpyEndToEnd::SetUp();
        ::chmod(dir.c_str(), 0755);  // nobody may look in
    }
};

// What castle-spy says when it cannot watch: the reason on standard error,
// a non-zero exit, and the host directory left as it was.
TEST_F(SpyWhose, WhatCannotBeWatchedIsSaidWithWhoseItIs) {
    auto castle = start_node();  // a node of root's
    ASSERT_NE(::geteuid(), nobody);
    struct Case {
        const char* what;
        uid_t as;
        std::vector<std::string> arguments;
        std::string says;
    };
    const std::string place = (dir / ".castle-spy").string();
    const Case cases[] = {
        {"a host directory that does not exist", ::geteuid(), {"-d", (dir / "gone").string()},
         "castle-spy: host directory " + (dir / "gone").string() + ": No such file or directory"},
        {"the list as another user", nobody, {"-d", dir.string()},
         "castle-spy: " + place + ": nodes of user " + spy_user_name(::geteuid()) + " (uid " +
             std::to_string(::geteuid()) + "); only that user or root can watch them"},
        {"a node watched as another user", nobody, {"-d", dir.string(), "1"}, "only that user or root can watch them"},
    };
    auto before = directory_listing(dir, true, ".castle-spy");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SpyRun run = run_spy(c.as, c.arguments);
        EXPECT_EQ(run.code, 1);
        EXPECT_NE(run.err.find(c.says), std::string::npos) << run.err;
        // A node is running here, so a failure must not pass for an empty list.
        EXPECT_EQ(run.out.find("No nodes are running."), std::string::npos) << run.out;
        EXPECT_EQ(directory_listing(dir, true, ".castle-spy"), before);
    }
    castle->hang_up();
    EXPECT_EQ(castle->finish(), 0);
    EXPECT_FALSE(fs::exists(place)) << "the last node takes the place with it";
}

// A node of another user's, played here by a forked child serving the
// node's side of the socket as nobody: root lists it (connecting to it as
// a viewer does).
TEST_F(SpyWhose, RootSeesAnotherUsersNode) {
    ::chmod(dir.c_str(), 0777);  // nobody's node makes its place here
    // The child writes one byte once it is listening, and the parent waits for it. If the start
    // fails, the child exits, its write end closes and the read returns 0 instead of hanging. That
    // works because the parent closes its own write end first.
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    pid_t node = start_child([&] {
        ::close(ready[0]);
        std::string fault;
        if (!become(nobody) || !spy_node_start(dir.string(), 4, nullptr, fault)) _exit(3);
        (void)!::write(ready[1], "x", 1);
        // Besides the signal there are two ways out: the time limit, and a parent id of 1, which
        // shows that the test program has gone. Either keeps the child from running on alone.
        auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(scaled_ms(5000));
        while (std::chrono::steady_clock::now() < until && ::getppid() != 1) node_turn();
        spy_node_stop();
    });
    ::close(ready[1]);
    char byte = 0;
    ASSERT_EQ(::read(ready[0], &byte, 1), 1) << "the node listens";
    ::close(ready[0]);
    SpyRun list = run_spy(0, {"-d", dir.string()});
    EXPECT_EQ(list.code, 0) << list.err;
    EXPECT_NE(list.out.find("\n4 "), std::string::npos) << list.out << list.err;
    // The same list asked for by the node's owner: a user sees their own node without being root.
    SpyRun as_nobody_else = run_spy(nobody, {"-d", dir.string()});
    EXPECT_NE(as_nobody_else.out.find("\n4 "), std::string::npos) << "nobody sees its own node";
    ::kill(node, SIGTERM);
    // Reaps the child. Its code is not looked at, since the signal ended it.
    exit_code_of(node);
}

// The place taken first by another user (a FIFO of nobody's): the node
// plays on without a socket and logs why, castle-spy says whose it is.
TEST_F(SpyWhose, APlaceTakenByAnotherUserIsNamedWithItsOwner) {
    const fs::path place = dir / ".castle-spy";
    ASSERT_EQ(::mkfifo(place.c_str(), 0666), 0);
    // Giving a file to another user takes root's rights, so the test has to run as root.
    ASSERT_EQ(::chown(place.c_str(), nobody, nobody), 0);
    // The visit is played through with the place blocked: having no socket costs the node its
    // viewers, not its caller.
    auto castle = start_node();
    castle->send("L");
    ASSERT_TRUE(castle->expect(" Key to advance ")) << castle->output();
    castle->send("x");
    EXPECT_EQ(castle->finish(), 0);
    const std::string owner = "user " + spy_user_name(nobody) + " (uid 65534)";
    EXPECT_NE(file_text(setup.castle_dir / "CASTLE.LOG").find(place.string() + ": a FIFO of " + owner),
              std::string::npos)
        << file_text(setup.castle_dir / "CASTLE.LOG");
    SpyRun run = run_spy(::geteuid(), {"-d", dir.string()});
    EXPECT_EQ(run.code, 1);
    EXPECT_NE(run.err.find(place.string() + ": a FIFO of " + owner), std::string::npos) << run.err;
    EXPECT_TRUE(fs::is_fifo(place)) << "left as it was";
}

// SPYDIR in the control file puts the sockets there; castle-spy -s finds them.
TEST_F(SpyEndToEnd, TheControlFilesSpyDirHoldsTheSockets) {
    const fs::path place = dir / "sockets";
    // Added before start_node, which writes the control file from these lines.
    setup.control_lines.push_back("SPYDIR " + place.string());
    auto castle = start_node();
    struct stat status {};
    ASSERT_EQ(::stat(place.c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0700u);
    EXPECT_FALSE(fs::exists(dir / ".castle-spy"));
    SpyRun run = run_spy(::geteuid(), {"-d", dir.string(), "-s", place.string()});
    EXPECT_EQ(run.code, 0) << run.err;
    EXPECT_NE(run.out.find("\n1     Demo Sysop"), std::string::npos) << run.out;
    // Without -s the viewer finds the place in the node's control file.
    SpyRun found = run_spy(::geteuid(), {"-d", dir.string()});
    EXPECT_EQ(found.code, 0) << found.err;
    EXPECT_NE(found.out.find("\n1     Demo Sysop"), std::string::npos) << found.out;
    Viewer viewer(dir, 1);
    EXPECT_TRUE(viewer.shows(grounds_prompt)) << viewer.terminal.all();
    castle->hang_up();
    EXPECT_EQ(castle->finish(), 0);
    EXPECT_TRUE(fs::is_empty(place)) << "the sysop's own directory stays, emptied";
}

// All the node's viewer places taken: the listing and the watch say it is full.
TEST_F(SpyEndToEnd, AFullNodeIsSaidToBeFull) {
    auto castle = start_node();
    std::vector<int> watching;
    // Bare sockets take the viewers' places, one each: they send their hello and then just stay
    // connected.
    for (int i = 0; i < spy_viewer_limit; ++i) {
        int fd = connect_unix(socket_path(1));
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::send(fd, hello().data(), 4, 0), 4);
        watching.push_back(fd);
    }
    // Each has its first screen: each holds a place.
    for (int fd : watching) {
        // A connect succeeds as soon as the kernel has queued it, before the node has accepted.
        // Data to read shows that the node has served this viewer; without the wait the listing
        // could still find a place free.
        pollfd probe{fd, POLLIN, 0};
        ASSERT_EQ(::poll(&probe, 1, scaled_ms(3000)), 1);
    }
    std::string shown = listing();
    // A full node is still listed under its caller's name, so the sysop can tell it from one that
    // has ended.
    EXPECT_NE(shown.find("\n1     Demo Sysop"), std::string::npos) << shown;
    EXPECT_NE(shown.find("full: no viewer place left"), std::string::npos) << shown;
    Viewer viewer(dir, 1);
    EXPECT_TRUE(viewer.session.expect("castle-spy: node 1 is full")) << viewer.session.output();
    EXPECT_EQ(viewer.session.finish(), 1);
    for (int fd : watching) ::close(fd);
    // The caller's game still has to run to its end after all the places were filled and then
    // dropped at once.
    castle->send("L");
    ASSERT_TRUE(castle->expect(" Key to advance ")) << castle->output();
    castle->send("x");
    EXPECT_EQ(castle->finish(), 0);
}

}  // namespace
