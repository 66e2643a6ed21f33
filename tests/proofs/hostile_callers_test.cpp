// Hostile callers on the built castle over a telnet socket: floods of random
// bytes and telnet commands, an endless name, control characters at every
// kind of prompt, a hang-up in the middle of the title.  Whatever comes, the
// castle stays small, ends with exit code 0 when the line goes, and writes
// back a whole record or none.
#include <gtest/gtest.h>
#include <poll.h>
#include <linux/sockios.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <fstream>
#include <functional>
#include <random>
#include <string>

#include "platform/lines/line.h"
#include "tests/support/e2e_support.h"
#include "tests/support/harness.h"
#include "tests/support/sanitizers.h"
#include "tools/host_standin.h"

namespace fs = std::filesystem;

namespace {

const std::string rip_query = "\x1b[!";
const std::string not_rip(14, 'x');  // a full answer that is not RIP ends the probe at once
const std::string grounds_prompt = "Your choice, sire :";
// What a flood may add to the castle's peak memory over a quiet visit (less
// than each flood that could be held whole; the sanitizers' allocator adds
// its own).
#ifdef CASTLE_TEST_ASAN
constexpr long flood_allowance_kb = 8 * 1024;
constexpr std::size_t flood_share = 8;  // floods are cut to an eighth
#else
constexpr long flood_allowance_kb = 2 * 1024;
constexpr std::size_t flood_share = 1;
#endif

long long now_ms() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

// The caller's side of the castle's socket, driven directly: sends that never
// block and reads that keep only the tail of what came.
class Line {
public:
    explicit Line(int fd) : fd_(fd) {}

    // Sends every byte, reading the castle's output meanwhile so it never
    // stalls; false when the castle went away or the time ran out first.
    bool pump(const std::string& bytes, int timeout_ms) {
        long long deadline = now_ms() + timeout_ms;
        std::size_t sent = 0;
        while (sent < bytes.size()) {
            if (now_ms() > deadline) return false;
            pollfd p{fd_, POLLIN | POLLOUT, 0};
            if (::poll(&p, 1, 100) <= 0) continue;
            if (p.revents & POLLIN) read_once();
            if (p.revents & (POLLHUP | POLLERR)) return false;
            if (p.revents & POLLOUT) {
                ssize_t n = ::send(fd_, bytes.data() + sent, std::min<std::size_t>(bytes.size() - sent, 65536),
                                   MSG_DONTWAIT | MSG_NOSIGNAL);
                if (n > 0) sent += static_cast<std::size_t>(n);
                else if (n < 0 && errno != EAGAIN && errno != EINTR) return false;
            }
        }
        // Until the castle has read them all: what waits in the socket has
        // not been through the castle yet.
        for (int unread = 1; unread > 0;) {
            if (::ioctl(fd_, SIOCOUTQ, &unread) != 0 || closed_ || now_ms() > deadline) return unread == 0;
            pollfd p{fd_, POLLIN, 0};
            if (::poll(&p, 1, 20) > 0) read_once();
        }
        return true;
    }
    // Reads until `text` shows after the mark (bounded).
    bool expect(const std::string& text, int timeout_ms = 20000) {
        long long deadline = now_ms() + timeout_ms;
        for (;;) {
            std::size_t found = tail_.find(text, mark_);
            if (found != std::string::npos) {
                mark_ = found + text.size();
                return true;
            }
            if (closed_ || now_ms() > deadline) return false;
            pollfd p{fd_, POLLIN, 0};
            if (::poll(&p, 1, 100) > 0) read_once();
        }
    }
    // Reads whatever comes for a while.
    void drain(int ms) {
        long long deadline = now_ms() + ms;
        while (!closed_ && now_ms() < deadline) {
            pollfd p{fd_, POLLIN, 0};
            if (::poll(&p, 1, 50) > 0) read_once();
        }
    }
    long long received() const { return received_; }
    const std::string& tail() const { return tail_; }

private:
    void read_once() {
        char buffer[65536];
        ssize_t n = ::recv(fd_, buffer, sizeof buffer, MSG_DONTWAIT);
        if (n == 0) closed_ = true;
        if (n <= 0) return;
        received_ += n;
        tail_.append(buffer, static_cast<std::size_t>(n));
        // Only the end is kept: a flood's answers are not held in the test.
        constexpr std::size_t keep = 1 << 20;
        if (tail_.size() > 2 * keep) {
            std::size_t cut = tail_.size() - keep;
            tail_.erase(0, cut);
            mark_ = mark_ > cut ? mark_ - cut : 0;
        }
    }
    int fd_;
    std::string tail_;
    std::size_t mark_ = 0;
    long long received_ = 0;
    bool closed_ = false;
};

// The castle's peak resident memory so far, from /proc (0 once it has
// ended).  The rusage of the ended child would count the test's own memory
// it was forked with.
long peak_rss_kb(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string l; std::getline(status, l);)
        if (l.rfind("VmHWM:", 0) == 0) return std::atol(l.c_str() + 6);
    return 0;
}

// The size of the random flood: CASTLE_HOSTILE_FLOOD_MB, else 1 MB (every
// byte goes through the emulated UART: 10 MB take about a minute), cut to
// its share under AddressSanitizer.
std::size_t random_flood_bytes() {
    const char* text = std::getenv("CASTLE_HOSTILE_FLOOD_MB");
    if (text != nullptr) return static_cast<std::size_t>(std::clamp(std::atol(text), 1L, 1024L)) << 20;
    return (1 << 20) / flood_share;
}

std::string random_bytes(std::size_t count, unsigned seed, const std::string& left_out) {
    std::mt19937 random(seed);
    std::string bytes;
    bytes.reserve(count);
    while (bytes.size() < count) {
        char c = static_cast<char>(random() & 0xff);
        if (left_out.find(c) == std::string::npos) bytes += c;
    }
    return bytes;
}

// A storm of telnet commands: option requests of every kind for every
// option, subnegotiations long and short, and the one-byte commands.
std::string telnet_storm(std::size_t count, unsigned seed) {
    std::mt19937 random(seed);
    std::string bytes;
    const char iac = '\xff';
    while (bytes.size() < count) {
        switch (random() % 4) {
        case 0:
            bytes += iac;
            bytes += static_cast<char>(251 + random() % 4);  // WILL, WONT, DO, DONT
            bytes += static_cast<char>(random() & 0xff);
            break;
        case 1: {
            bytes += iac;
            bytes += '\xfa';  // SB
            bytes += static_cast<char>(random() & 0xff);
            std::size_t length = random() % 3 == 0 ? 4000 : random() % 16;
            for (std::size_t i = 0; i < length; ++i) bytes += static_cast<char>('a' + random() % 26);
            bytes += iac;
            bytes += '\xf0';  // SE
            break;
        }
        case 2:
            bytes += iac;
            bytes += static_cast<char>(241 + random() % 9);  // NOP to GA
            break;
        default:
            bytes += iac;
            bytes += iac;  // a literal 255: a key the menus ignore
        }
    }
    return bytes;
}

std::string every_control_character() {
    std::string bytes;
    for (int c = 0; c < 32; ++c) bytes += static_cast<char>(c);
    bytes += '\x7f';
    return bytes;
}

class HostileCallers : public HostDirectoryFixture {
protected:
    void SetUp() override {
        HostDirectoryFixture::SetUp();
        setup.drop.comm_port = 1;
        setup.control_lines = {"SOCKET"};
        // The caller cannot die in a fight: the flood plays on to its end.
        setup.players[0].hit_points = setup.players[0].hit_max = 32000;
        encode_player(setup.players[0], setup.players[0].raw);
    }

    void start() {
#ifdef CASTLE_TEST_ASAN
        // Freed memory held back for checking would count as the castle's:
        // a small quarantine keeps the peak the program's own.
        static bool quarantine_set = [] {
            const char* options = std::getenv("ASAN_OPTIONS");
            std::string small = std::string(options != nullptr ? options : "") + ":quarantine_size_mb=1";
            return ::setenv("ASAN_OPTIONS", small.c_str(), 1) == 0;
        }();
        (void)quarantine_set;
#endif
        make_host_directory(setup);
        players_before = file_text(dir / "PLAYER.DAT");
        castle = std::make_unique<ChildSession>(built_program("castle"), std::vector<std::string>{"1"}, dir,
                                                Wiring::stdio_socket);
        line = std::make_unique<Line>(castle->fd());
    }
    void reach_the_grounds() {
        ASSERT_TRUE(line->expect(rip_query));
        line->pump(not_rip, 5000);
        ASSERT_TRUE(line->expect("press a key"));
        line->pump("\r", 5000);
        ASSERT_TRUE(line->expect(grounds_prompt));
    }
    bool visit_recorded() {
        return file_text(dir / "INCASTLE.DAT").find(setup.players[0].real_name) != std::string::npos;
    }
    // The player file holds its records whole: the caller's own one as it
    // was unless the visit was completed, the others changed in the dead
    // mark alone (a contract the caller's keys happened to make).
    void expect_whole_records() {
        std::string players = file_text(dir / "PLAYER.DAT");
        ASSERT_EQ(players.size(), players_before.size());
        bool completed = visit_recorded();
        for (std::size_t at = 0; at < players.size(); at += player_record_size) {
            std::string now = players.substr(at, player_record_size), was = players_before.substr(at, player_record_size);
            if (at == 0 && completed) {
                std::span<const std::uint8_t, player_record_size> bytes(
                    reinterpret_cast<const std::uint8_t*>(now.data()), player_record_size);
                EXPECT_EQ(decode_player(bytes).name, setup.players[0].name);
                EXPECT_EQ(decode_player(bytes).real_name, setup.players[0].real_name);
                continue;
            }
            if (at != 0) {
                now[154] = was[154];  // the dead mark
            }
            EXPECT_EQ(now, was) << "record " << at / player_record_size;
        }
        EXPECT_FALSE(fs::exists(dir / "PLAYER.DAX"));
    }

    // The castle's peak memory on a quiet visit in this build.
    long quiet_visit_rss_kb() {
        start();
        reach_the_grounds();
        line->pump("Y", 5000);
        EXPECT_TRUE(line->expect("Key to advance "));
        line->pump(" L", 5000);
        EXPECT_TRUE(line->expect("Heading back to the town"));
        EXPECT_TRUE(line->expect("Key to advance "));
        long peak = peak_rss_kb(castle->pid());
        line->pump(" ", 5000);
        EXPECT_EQ(castle->finish(10000), 0);
        return peak;
    }

    std::unique_ptr<ChildSession> castle;
    std::unique_ptr<Line> line;
    std::string players_before;
};

struct Flood {
    const char* what;
    // At the grounds menu: what the caller does before hanging up (or, when
    // it has left the castle, before the last key).
    std::function<void(HostileCallers&, Line&)> act;
    bool leaves = false;
    bool utf8 = false;  // the node's control file says UTF8
};

// 100,000 characters where a warrior's name is asked for (after `keys`):
// nobody is found, and the caller leaves the castle.
void endless_warrior_name(Line& line, const std::string& keys, const std::string& prompt) {
    line.pump(keys, 5000);
    ASSERT_TRUE(line.expect(prompt));
    EXPECT_TRUE(line.pump(std::string(100000, 'q') + "\r", 60000));
    EXPECT_TRUE(line.expect("Sorry, but I couldn't find that warrior.", 30000));
    EXPECT_TRUE(line.expect("Key to advance "));
    line.pump(" \rL", 5000);
    EXPECT_TRUE(line.expect("Heading back to the town"));
    EXPECT_TRUE(line.expect("Key to advance "));
}

const Flood floods[] = {
    {"random bytes (no L, so the visit goes on)",
     [](HostileCallers&, Line& line) {
         std::size_t count = random_flood_bytes();
         EXPECT_TRUE(line.pump(random_bytes(count, 7, "Ll"), static_cast<int>(60000 + count / 1000)));
     }},
    {"random bytes to a UTF-8 node",
     [](HostileCallers&, Line& line) {
         std::size_t count = random_flood_bytes() / 4;
         EXPECT_TRUE(line.pump(random_bytes(count, 9, "Ll"), static_cast<int>(60000 + count / 1000)));
     },
     false, true},
    {"a storm of telnet commands, then a whole visit",
     [](HostileCallers&, Line& line) {
         EXPECT_TRUE(line.pump(telnet_storm((4 << 20) / flood_share, 11), 120000));
         line.pump("Y", 5000);
         EXPECT_TRUE(line.expect("'s stats", 30000)) << "the castle still answers";
         EXPECT_TRUE(line.expect("Key to advance "));
         line.pump(" L", 5000);
         EXPECT_TRUE(line.expect("Heading back to the town"));
         EXPECT_TRUE(line.expect("Key to advance "));
     },
     true},
    {"a subnegotiation that never ends",
     [](HostileCallers&, Line& line) {
         EXPECT_TRUE(line.pump("\xff\xfa\x18" + std::string((4 << 20) / flood_share, 'q'), 120000));
         line.pump("\xff\xf0Y", 5000);
         EXPECT_TRUE(line.expect("'s stats", 30000)) << "the castle still answers";
     }},
    {"100,000 characters for the sage's warrior",
     [](HostileCallers&, Line& line) { endless_warrior_name(line, "SA", "Which warrior, sire?"); }, true},
    {"100,000 characters for the assassin's victim",
     [](HostileCallers&, Line& line) { endless_warrior_name(line, "CH", "Whom shall I kill?"); }, true},
};

TEST_F(HostileCallers, FloodsLeaveTheCastleSmallAndItsRecordsWhole) {
    long quiet_kb = quiet_visit_rss_kb();
    ASSERT_GT(quiet_kb, 0);
    for (const Flood& flood : floods) {
        SCOPED_TRACE(flood.what);
        TearDown();
        SetUp();
        if (flood.utf8) setup.control_lines.push_back("UTF8");
        start();
        reach_the_grounds();
        if (HasFatalFailure()) return;
        long long started = now_ms();
        flood.act(*this, *line);
        long peak = peak_rss_kb(castle->pid());
        if (flood.leaves) line->pump(" ", 5000);
        castle->hang_up();
        EXPECT_EQ(castle->finish(20000), 0);
        EXPECT_EQ(visit_recorded(), flood.leaves);
        EXPECT_LE(peak, quiet_kb + flood_allowance_kb) << "a quiet visit takes " << quiet_kb << " kB";
        expect_whole_records();
        std::printf("hostile: %s: %.1f s, %ld kB at most (quiet visit %ld kB), %lld bytes received\n", flood.what,
                    static_cast<double>(now_ms() - started) / 1000.0, peak, quiet_kb,
                    line->received());
    }
}

}  // namespace

namespace {

struct ControlCase {
    const char* what;
    const char* keys;    // typed at the grounds menu to reach the prompt
    const char* prompt;  // the prompt's text
};

const ControlCase control_cases[] = {
    {"the grounds menu", "", grounds_prompt.c_str()},
    {"a location's menu", "W", "This is easy, just choose one: "},
    {"a key prompt", "Y", "Key to advance "},
    {"the sage's line editor", "SA", "Which warrior, sire?"},
    {"a number", "WSY B", "gold) : "},
    {"a choice among the warriors found", "SAGarrow\r", "? ([Y]/N) : "},
    {"a yes or no", "SAGarrow\rY", "(Y/[N]): "},
};

// Every control character and DEL at each kind of prompt, in one burst: the
// castle takes them as keys, stays up and still answers.  A hang-up then ends
// it without writing anything back.
TEST_F(HostileCallers, EveryControlCharacterAtEveryKindOfPrompt) {
    for (const ControlCase& c : control_cases) {
        SCOPED_TRACE(c.what);
        TearDown();
        SetUp();
        start();
        reach_the_grounds();
        if (HasFatalFailure()) return;
        if (*c.keys != '\0') {
            line->pump(c.keys, 5000);
            ASSERT_TRUE(line->expect(c.prompt));
        }
        line->pump(every_control_character(), 5000);
        line->drain(150);
        // Enter and a space through whatever screens that led to, then the
        // statistics: the castle answers.
        line->pump("\r \r \r \r \r", 5000);
        line->drain(150);
        line->pump("Y", 5000);
        EXPECT_TRUE(line->expect("'s stats")) << line->tail().substr(line->tail().size() > 1500 ? line->tail().size() - 1500 : 0);
        castle->hang_up();
        EXPECT_EQ(castle->finish(10000), 0);
        EXPECT_FALSE(visit_recorded());
        EXPECT_EQ(file_text(dir / "PLAYER.DAT"), players_before);
        EXPECT_FALSE(fs::exists(dir / "PLAYER.DAX"));
    }
}

}  // namespace

namespace {

// True once the child has ended, without reaping it (bounded wait).
bool ended_within(pid_t pid, int timeout_ms) {
    long long deadline = now_ms() + timeout_ms;
    for (;;) {
        siginfo_t info{};
        if (::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == pid)
            return true;
        if (now_ms() > deadline) return false;
        ::poll(nullptr, 0, 50);
    }
}

// A caller who stops reading: the screens pile up until the socket takes no
// more, and the stalled send is let go at the line's send bound.
TEST_F(HostileCallers, ACallerWhoStopsReadingIsLetGoAtTheSendBound) {
    long quiet_kb = quiet_visit_rss_kb();
    TearDown();
    SetUp();
    start();
    reach_the_grounds();
    if (HasFatalFailure()) return;
    std::string keys;
    for (int i = 0; i < 4000; ++i) keys += "Y ";  // a statistics screen for each pair
    ASSERT_EQ(::send(castle->fd(), keys.data(), keys.size(), MSG_NOSIGNAL), static_cast<ssize_t>(keys.size()));
    long long stalled = now_ms();
    long peak = 0;
    while (!ended_within(castle->pid(), 1000) && now_ms() - stalled < line_send_bound_ms + 15000)
        peak = std::max(peak, peak_rss_kb(castle->pid()));
    double waited_s = static_cast<double>(now_ms() - stalled) / 1000.0;
    EXPECT_LT(waited_s, line_send_bound_ms / 1000.0 + 10) << "the send bound lets it go";
    EXPECT_GT(waited_s, line_send_bound_ms / 1000.0 - 5) << "a caller is given the whole bound";
    EXPECT_EQ(castle->finish(5000), 0);
    EXPECT_LE(peak, quiet_kb + flood_allowance_kb);
    std::string log = file_text(setup.castle_dir / "CASTLE.LOG");
    EXPECT_NE(log.find("carrier lost: a send to the caller failed"), std::string::npos) << log;
    EXPECT_EQ(file_text(dir / "PLAYER.DAT"), players_before);
    EXPECT_FALSE(visit_recorded());
}

// A hang-up while the title screen is on its way ends the run at once.
TEST_F(HostileCallers, AHangUpInTheMiddleOfTheTitleEndsTheRun) {
    long quiet_kb = quiet_visit_rss_kb();
    TearDown();
    SetUp();
    std::string title;
    for (int i = 0; title.size() < (4 << 20); ++i)
        title += "\x1b[1;3" + std::to_string(i % 8) + "m The long roll of the castle's banners, line " +
                 std::to_string(i) + "\r\n";
    start();
    {
        std::ofstream(setup.castle_dir / "CASTLE.ANS", std::ios::binary) << title;
    }
    ASSERT_TRUE(line->expect(rip_query));
    line->pump(not_rip, 5000);
    ASSERT_TRUE(line->expect("line 1000\r\n"));
    long peak = peak_rss_kb(castle->pid());
    castle->hang_up();
    long long hung_up = now_ms();
    EXPECT_TRUE(ended_within(castle->pid(), 5000));
    EXPECT_LT(now_ms() - hung_up, 5000);
    EXPECT_EQ(castle->finish(5000), 0);
    EXPECT_LE(peak, quiet_kb + flood_allowance_kb);
    EXPECT_EQ(file_text(dir / "PLAYER.DAT"), players_before);
    EXPECT_FALSE(visit_recorded());
}

}  // namespace
