// The telnet socket line against the far end of a socket pair (or a
// loopback TCP connection where a reset is needed).
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <libtelnet.h>
#include <netinet/in.h>
#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <random>
#include <string>
#include <thread>

#include "platform/base/halt.h"
#include "platform/lines/line_socket.h"
#include "tests/support/launcher.h"
#include "tests/support/scoped_value.h"

namespace {

// Puts a line backend on one end of a connected pair, plays the caller on the other, and compares
// the bytes that pass in each direction with exact strings. Creating the backend already sends the
// option offer, so a test that checks later output either drains it first or counts it in. For
// input, a test writes as the caller, reads through receive(), and then looks at the keys, the
// answers and the carrier. A read may return 0 after taking in nothing but telnet commands, which
// is why the receive helpers poll the descriptor before they believe the line is quiet. The later
// tests add timing: send bounds, floods and signals.
const std::string iac = "\xFF";
// The length is given because the string holds zero bytes: built from the bare literal it would
// end before the first one, after 8 of the 12 bytes.
const std::string offer("\xFF\xFB\x01"    // WILL ECHO
                         "\xFF\xFB\x03"    // WILL SUPPRESS-GO-AHEAD
                         "\xFF\xFB\x00"    // WILL BINARY
                         "\xFF\xFD\x00",   // DO BINARY
                         12);

// Owns both descriptors and closes those that are not -1. Tests declare the pair before the
// backend, so the backend is destroyed first and its descriptor is still open then. A test that
// closes an end early must set the field to -1, or the destructor would close that number a second
// time.
struct SocketPair {
    int line = -1;    // the program's end
    int caller = -1;  // the caller's telnet client
    SocketPair() {
        int fds[2];
        EXPECT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
        line = fds[0];
        caller = fds[1];
    }
    ~SocketPair() {
        if (line >= 0) ::close(line);
        if (caller >= 0) ::close(caller);
    }
    // A blocking write: the bytes must fit in the socket's buffer when the same thread is to read
    // them later. A failed assertion here leaves only this helper, and the test goes on.
    void send(const std::string& bytes) const {
        ASSERT_EQ(::write(caller, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    }
    // Everything that has arrived at the caller, waiting up to 1 s for the first byte.
    std::string drain(int first_wait_ms = 1000) const {
        std::string got;
        pollfd p{caller, POLLIN, 0};
        int wait = first_wait_ms;
        // Once something has come, 5 ms of silence ends the collection. With a first wait of 0
        // this takes only what is already there. End of file and a read error end it too.
        while (::poll(&p, 1, wait) > 0) {
            char buffer[65536];
            ssize_t n = ::recv(caller, buffer, sizeof buffer, MSG_DONTWAIT);
            if (n <= 0) break;
            got.append(buffer, static_cast<std::size_t>(n));
            wait = 5;
        }
        return got;
    }
};

// Takes what the line has decoded, reading with the given capacity until it
// has nothing more (bounded).
std::string receive_all(LineBackend& line, std::size_t capacity) {
    std::string got;
    std::uint8_t buffer[256];
    for (int idle = 0; idle < 3;) {
        std::size_t n = line.receive(buffer, capacity);
        if (n == 0) {
            pollfd p{line.wait_fd(), POLLIN, 0};
            if (line.wait_fd() < 0 || ::poll(&p, 1, 10) <= 0) ++idle;
            continue;
        }
        got.append(reinterpret_cast<char*>(buffer), n);
    }
    return got;
}

// Takes what the line has decoded of input already written to its socket
// pair (which a write delivers at once), without waiting.
std::string receive_now(LineBackend& line, std::size_t capacity) {
    std::string got;
    std::uint8_t buffer[256];
    for (;;) {
        std::size_t n = line.receive(buffer, capacity);
        if (n > 0) {
            got.append(reinterpret_cast<char*>(buffer), n);
            continue;
        }
        pollfd p{line.wait_fd(), POLLIN, 0};
        if (line.wait_fd() < 0 || ::poll(&p, 1, 0) <= 0) return got;
    }
}

TEST(LinesSocket, OffersEchoGoAheadAndBinaryAtStart) {
    SocketPair pair;
    auto line = make_socket_backend(pair.line);
    EXPECT_EQ(pair.drain(), offer);
    EXPECT_TRUE(line->carrier());
    EXPECT_EQ(line->wait_fd(), pair.line);
}

// A 255 is the telnet command byte, so as data it has to be sent twice. The other high bytes and
// the CR LF must pass unchanged.
TEST(LinesSocket, DoublesByte255AndSendsEachTransmitInOneCall) {
    SocketPair pair;
    auto line = make_socket_backend(pair.line);
    pair.drain();
    std::string screen(4000, 'x');
    screen[0] = '\xFF';
    screen[2000] = '\xFF';
    screen += "\xDB\xB0\r\n";
    ASSERT_TRUE(line->transmit(reinterpret_cast<const std::uint8_t*>(screen.data()), screen.size()));
    std::string expected = screen;
    // The later position is replaced first: doubling the byte at 0 would move the one at 2000 to
    // 2001.
    expected.replace(2000, 1, "\xFF\xFF");
    expected.replace(0, 1, "\xFF\xFF");
    EXPECT_EQ(pair.drain(), expected);
}

TEST(LinesSocket, OneTransmitIsOneSend) {
    // On a packet socket every send(2) arrives as one packet.
    int fds[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_SEQPACKET, 0, fds), 0);
    auto line = make_socket_backend(fds[0]);
    std::string screen(3000, 'x');
    screen[100] = '\xFF';
    screen[200] = '\xFF';
    ASSERT_TRUE(line->transmit(reinterpret_cast<const std::uint8_t*>(screen.data()), screen.size()));
    char packet[8192];
    EXPECT_EQ(::recv(fds[1], packet, sizeof packet, 0), static_cast<ssize_t>(offer.size()));
    // 3000 bytes and one more for each of the two 255s. Had the doubled bytes gone out in sends of
    // their own, this packet would be shorter.
    EXPECT_EQ(::recv(fds[1], packet, sizeof packet, 0), 3002);
    // Without a byte 255 the screen goes out as it stands, in one send too.
    std::string plain(3000, 'y');
    ASSERT_TRUE(line->transmit(reinterpret_cast<const std::uint8_t*>(plain.data()), plain.size()));
    ASSERT_EQ(::recv(fds[1], packet, sizeof packet, 0), 3000);
    EXPECT_EQ(std::string(packet, 3000), plain);
    // No packet is left over, so neither screen was followed by a second send.
    EXPECT_EQ(::recv(fds[1], packet, sizeof packet, MSG_DONTWAIT), -1);
    line.reset();
    ::close(fds[0]);
    ::close(fds[1]);
}

TEST(LinesSocket, InputLosesEveryTelnetCommandAndReadsEnterAsOneCr) {
    struct Case {
        const char* what;
        std::string sent;
        std::string received;
    };
    // Some literals are split right after a hex escape, because the escape would otherwise swallow
    // a following B or C as another digit. Strings with a zero byte that must arrive carry an
    // explicit length.
    const Case cases[] = {
        {"option requests", "A" + iac + "\xFD\x01" "B" + iac + "\xFB\x1F" "C", "ABC"},
        {"subnegotiation", "x" + iac + "\xFA\x1F\x00\x50\x00\x18" + iac + "\xF0" "y", "xy"},
        {"plain commands", "1" + iac + "\xF1" "2" + iac + "\xF9" "3" + iac + "\xF4", "123"},
        {"doubled 255", "a" + iac + iac + "b", "a\xFF" "b"},
        {"CR NUL", std::string("n\r\0m", 4), "n\rm"},
        {"CR LF", "n\r\nm", "n\rm"},
        {"CR alone", "n\rm", "n\rm"},
        {"two Enters", std::string("\r\0\r\n", 4), "\r\r"},
        {"LF alone stays", "n\nm", "n\nm"},
        {"NUL alone stays", std::string("n\0m", 3), std::string("n\0m", 3)},
        {"CP437 bytes", "\xB0\xDB\x80", "\xB0\xDB\x80"},
    };
    // The small capacities spread one input over several reads, so the decoder has to remember its
    // place between them. With capacity 1, CR NUL CR LF must still give two CRs, although each NUL
    // or LF is judged in the light of a CR already handed out.
    for (std::size_t capacity : {std::size_t{1}, std::size_t{3}, std::size_t{256}}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.what) + ", capacity " + std::to_string(capacity));
            SocketPair pair;
            auto line = make_socket_backend(pair.line);
            pair.drain();
            pair.send(c.sent);
            EXPECT_EQ(receive_all(*line, capacity), c.received);
            EXPECT_TRUE(line->carrier());
        }
    }
}

TEST(LinesSocket, InputAfterAnUnagreedCompressionStartIsReadAsItCame) {
    // IAC SB COMPRESS2 IAC SE was never agreed to: the 34 bytes after it,
    // which would inflate to 10000 A's, are keys like any others.  Each read
    // still gets at most what it asked for.
    SocketPair pair;
    auto line = make_socket_backend(pair.line);
    pair.drain();
    const std::string start_compression = iac + "\xFA\x56" + iac + "\xF0";
    const std::string ten_thousand_a(
        "\x78\xDA\xED\xC1\x01\x0D\x00\x00\x00\xC2\xA0\x6C\xEF\x5F\xCA\x1C\x6E\x40\x01\x00\x00"
        "\x00\x00\x00\x00\x00\x00\xC0\xBF\x01\x87\xC1\xEB\x98",
        34);
    pair.send(start_compression + ten_thousand_a);
    std::string got;
    std::uint8_t buffer[8];
    // Stops after five empty reads, or at 10000 bytes, which only inflated input could reach: read
    // as plain keys the block gives 33.
    for (int idle = 0; idle < 5 && got.size() < 10000;) {
        buffer[7] = 0xEE;  // a guard just past what was asked for
        std::size_t n = line->receive(buffer, 7);
        ASSERT_LE(n, 7u);
        ASSERT_EQ(buffer[7], 0xEE);
        if (n == 0) {
            ++idle;
            ::poll(nullptr, 0, 10);
        }
        got.append(reinterpret_cast<char*>(buffer), n);
    }
    std::string plain = ten_thousand_a;
    plain.erase(6, 1);  // its CR NUL reads as one CR
    EXPECT_EQ(got, plain);
    EXPECT_TRUE(line->carrier());
    EXPECT_EQ(pair.drain(50), "");  // nothing to answer
}

// Every case runs once for each place its bytes can be cut, including before the first and after
// the last. A case of 9 bytes thus runs 10 times, each on a new line so that no decoder state
// carries over. The first part is read out completely before the second is written.
TEST(LinesSocket, AnUnagreedCompressionStartIsDroppedWholeWhereverTheReadsSplitIt) {
    struct Case {
        const char* what;
        std::string sent;
        std::string received;
    };
    const std::string sb = iac + "\xFA", se = iac + "\xF0", compress = "\x56";
    // What a 255 means depends on what came before it. In FF FB FF FA 56 the second FF is the
    // option number of a WILL, so FA and 56 are keys and the FF F0 after them is a lone command
    // that disappears. After a doubled 255 the same FA and 56 are keys as well.
    const Case cases[] = {
        {"ended by SE", sb + compress + se + "abc\r", "abc\r"},
        {"with a body and a 255 in it", sb + compress + "1" + iac + iac + "2" + se + "abc\r", "abc\r"},
        {"ended by another command", sb + compress + iac + "\xF1" "abc\r", "abc\r"},
        {"followed by another", sb + compress + sb + compress + se + "abc\r", "abc\r"},
        {"ending another subnegotiation", sb + "\x18" "x" + sb + compress + se + "abc\r", "abc\r"},
        {"another option's subnegotiation", "a" + sb + "\x18" "x" + se + "bc\r", "abc\r"},
        {"after a literal 255 it is data", "a" + iac + iac + "\xFA\x56" + se + "b\r", "a\xFF\xFA\x56" "b\r"},
        {"after option 255 it is data", iac + "\xFB" + iac + "\xFA\x56" + se + "b\r", "\xFA\x56" "b\r"},
        {"what follows is not inflated", sb + compress + se + "\x78\xDA\xED\xC1\x01", "\x78\xDA\xED\xC1\x01"},
    };
    for (const Case& c : cases) {
        for (std::size_t split = 0; split <= c.sent.size(); ++split) {
            SCOPED_TRACE(std::string(c.what) + ", split at " + std::to_string(split));
            SocketPair pair;
            auto line = make_socket_backend(pair.line);
            std::string got;
            pair.send(c.sent.substr(0, split));
            got += receive_now(*line, 64);
            pair.send(c.sent.substr(split));
            got += receive_now(*line, 64);
            EXPECT_EQ(got, c.received);
            EXPECT_TRUE(line->carrier());
        }
    }
}

// The fixed seed makes a failure repeatable. Nothing is expected of the decoded keys here: the
// test checks only the bounds of each read and that the carrier stays up.
TEST(LinesSocket, RandomInputNeverOverrunsTheReaderNorDropsTheLine) {
    std::mt19937 random(2026);
    SocketPair pair;
    auto line = make_socket_backend(pair.line);
    pair.drain();
    // One byte longer than the largest capacity of 64, so that the guard at buffer[capacity]
    // always lies inside the array.
    std::uint8_t buffer[65];
    for (int round = 0; round < 200; ++round) {
        std::string noise(512, '\0');
        for (char& c : noise) {
            // Half of the bytes come from a few command values, above all 255. Evenly spread bytes
            // would seldom form a command or leave one unfinished at the end of a round.
            unsigned r = random() % 16;
            c = static_cast<char>(r < 4 ? 0xFF : r < 6 ? 0xFA + r % 6 : r < 8 ? 0xF0 : random() % 256);
        }
        pair.send(noise);
        for (int reads = 0; reads < 1000; ++reads) {
            std::size_t capacity = 1 + random() % 64;
            buffer[capacity] = 0xEE;
            std::size_t n = line->receive(buffer, capacity);
            ASSERT_LE(n, capacity);
            ASSERT_EQ(buffer[capacity], 0xEE);
            if (n == 0) break;
        }
        pair.drain(0);  // answers to whatever the noise asked
    }
    EXPECT_TRUE(line->carrier());
}

TEST(LinesSocket, RandomInputReadsAsLibtelnetReadsIt) {
    // Noise without CR (whose reading is ours) and without COMPRESS2's
    // number: every key libtelnet finds in it, and only those, arrive.
    std::mt19937 random(1143);
    // Static because the callback is passed as a plain function pointer, so the lambda can capture
    // nothing. It is therefore cleared before use, in case the test is repeated in one process.
    static std::string decoded;
    // The entry with option -1 ends the table, so the reference supports no options at all.
    const telnet_telopt_t none[] = {{-1, 0, 0}};
    telnet_t* reference = telnet_init(
        none,
        [](telnet_t*, telnet_event_t* event, void*) {
            if (event->type == TELNET_EV_DATA) decoded.append(event->data.buffer, event->data.size);
        },
        0, nullptr);
    decoded.clear();
    SocketPair pair;
    auto line = make_socket_backend(pair.line);
    // A new line treats a NUL or LF at the very start as the rest of an Enter, which libtelnet
    // does not do. One ordinary key first takes the line out of that state.
    std::string noise = "S";  // past the start's CR state
    while (noise.size() < 20000) {
        unsigned r = random() % 16;
        char c = static_cast<char>(r < 4 ? 0xFF : r < 6 ? 0xFA + r % 6 : r < 8 ? 0xF0 : random() % 256);
        if (c != '\r' && c != '\x56') noise += c;
    }
    // The reference gets all the noise in one call, while the line gets it in pieces of 1 to 64
    // bytes with read sizes of their own. Equal results therefore also show that the cuts do not
    // matter.
    telnet_recv(reference, noise.data(), noise.size());
    telnet_free(reference);
    std::string got;
    for (std::size_t at = 0; at < noise.size();) {
        std::size_t piece = std::min<std::size_t>(1 + random() % 64, noise.size() - at);
        pair.send(noise.substr(at, piece));
        at += piece;
        got += receive_now(*line, 1 + random() % 64);
        // Takes away the answers to requests in the noise, so that they cannot fill the socket and
        // hold up the line.
        pair.drain(0);
    }
    EXPECT_EQ(got, decoded);
    EXPECT_TRUE(line->carrier());
}

// The CR is handed over as soon as it comes, without waiting to see what follows. The line must
// then remember it across reads and drop a NUL or LF that opens the next packet.
TEST(LinesSocket, EnterSplitAcrossPacketsIsStillOneCr) {
    SocketPair pair;
    auto line = make_socket_backend(pair.line);
    pair.send("a\r");
    EXPECT_EQ(receive_all(*line, 64), "a\r");
    pair.send(std::string("\0b\r", 3));
    EXPECT_EQ(receive_all(*line, 64), "b\r");
    pair.send("\nc");
    EXPECT_EQ(receive_all(*line, 64), "c");
}

// A new line starts as if a CR had just been read, so a leading LF is not taken for a key.
TEST(LinesSocket, TheRestOfAnEnterReadBeforeTheHandOverIsDropped) {
    // A server that read the caller's name up to its CR leaves the LF behind.
    SocketPair pair;
    auto line = make_socket_backend(pair.line);
    pair.send("\nL");
    EXPECT_EQ(receive_all(*line, 64), "L");
}

// DO ECHO and DO SUPPRESS-GO-AHEAD only confirm what the line offered, so answering them would be
// superfluous. Window size was never asked for, so its WILL is refused.
TEST(LinesSocket, AnswersTheClientsRequestsAndRefusesUnknownOptions) {
    SocketPair pair;
    auto line = make_socket_backend(pair.line);
    pair.drain();
    // The client agrees to what was offered and asks for window size.
    pair.send(iac + "\xFD\x01" + iac + "\xFD\x03" + iac + "\xFB\x1F" "k");
    EXPECT_EQ(receive_all(*line, 64), "k");
    EXPECT_EQ(pair.drain(), iac + "\xFE\x1F");  // DONT NAWS, nothing else
}

TEST(LinesSocket, ARepeatedRequestIsAnsweredAtMostOnce) {
    // The state asked for is the state already in, or a refusal already
    // given: a repeat gets no answer, so a loop of requests cannot make a
    // loop of answers.
    struct Case {
        const char* what;
        std::string request;
        std::string answers;
    };
    const std::string will = iac + "\xFB", wont = iac + "\xFC", do_ = iac + "\xFD", dont = iac + "\xFE";
    // The two directions of an option are tracked apart: DO 99 and WILL 99 each get one refusal.
    // Refusals are also kept for each option, so alternating 98 and 99 gives two answers and not
    // 20000. WILL 99 and WONT 99 in turn give one, since a refused option never came on and there
    // is nothing to switch off. A command that cuts a subnegotiation short is still carried out.
    const Case cases[] = {
        {"DO ECHO, offered", do_ + "\x01", ""},
        {"WILL SGA, taken", will + "\x03", do_ + "\x03"},
        {"WILL BINARY, asked for", will + std::string(1, '\0'), ""},
        {"DONT SGA, offered", dont + "\x03", ""},
        {"DONT 99, off", dont + "\x63", ""},
        {"WONT 99, off", wont + "\x63", ""},
        {"DO 99, unknown", do_ + "\x63", wont + "\x63"},
        {"WILL 99, unknown", will + "\x63", dont + "\x63"},
        {"WILL ECHO, not taken", will + "\x01", dont + "\x01"},
        {"DO and WILL 99", do_ + "\x63" + will + "\x63", wont + "\x63" + dont + "\x63"},
        {"DO 98 and DO 99", do_ + "\x62" + do_ + "\x63", wont + "\x62" + wont + "\x63"},
        {"WILL 99 and WONT 99", will + "\x63" + wont + "\x63", dont + "\x63"},
        {"DO 99 ending a subnegotiation", iac + "\xFA\x18" "x" + do_ + "\x63", wont + "\x63"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SocketPair pair;
        auto line = make_socket_backend(pair.line);
        pair.drain();
        std::string requests;
        for (int i = 0; i < 10000; ++i) requests += c.request;
        // The whole flood is written before the line reads any of it, up to 70001 bytes in the
        // last case, so the socket buffer has to hold it.
        pair.send(requests + "k");
        EXPECT_EQ(receive_now(*line, 64), "k");
        EXPECT_EQ(pair.drain(50), c.answers);
    }
}

TEST(LinesSocket, ADescriptorThatIsNoSocketStillCarriesTheLine) {
    // An inetd-style start may hand over a terminal or pipe instead.
    int master = -1, slave = -1;
    ASSERT_EQ(::openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
    // Raw mode keeps the terminal driver from echoing, editing or translating bytes, so any change
    // seen in the test comes from the line itself.
    termios raw{};
    ::tcgetattr(slave, &raw);
    ::cfmakeraw(&raw);
    ::tcsetattr(slave, TCSANOW, &raw);
    auto line = make_socket_backend(slave);
    const std::string out = "menu\xFF";
    ASSERT_TRUE(line->transmit(reinterpret_cast<const std::uint8_t*>(out.data()), out.size()));
    std::string got;
    char buffer[256];
    pollfd p{master, POLLIN, 0};
    // 12 bytes of offer and 6 of text, the 255 being doubled. A terminal may hand these over in
    // several pieces, hence the loop.
    while (got.size() < offer.size() + 6 && ::poll(&p, 1, 1000) > 0) {
        ssize_t n = ::read(master, buffer, sizeof buffer);
        if (n <= 0) break;
        got.append(buffer, static_cast<std::size_t>(n));
    }
    EXPECT_EQ(got, offer + "menu\xFF\xFF");
    ASSERT_EQ(::write(master, "L\r\n", 3), 3);
    EXPECT_EQ(receive_all(*line, 16), "L\r");
    EXPECT_TRUE(line->carrier());
    line.reset();
    ::close(slave);
    ::close(master);
}

// Bytes sent before the close must still be delivered. The loss shows once reading has reached the
// end of the file: then there is no carrier, no descriptor to wait on, and sending fails.
TEST(LinesSocket, EndOfFileIsCarrierLoss) {
    SocketPair pair;
    auto line = make_socket_backend(pair.line);
    pair.send("last");
    ::close(pair.caller);
    pair.caller = -1;
    EXPECT_EQ(receive_all(*line, 64), "last");
    EXPECT_FALSE(line->carrier());
    EXPECT_EQ(line->wait_fd(), -1);
    const std::uint8_t byte = 'x';
    EXPECT_FALSE(line->transmit(&byte, 1));
}

TEST(LinesSocket, SendingToAClosedPeerFailsWithoutSigpipe) {
    // SIGPIPE is left at its default here: a send that raised it would end the test run.
    SocketPair pair;
    auto line = make_socket_backend(pair.line);
    ::close(pair.caller);
    pair.caller = -1;
    const std::string text(1000, 'z');
    bool sent = true;
    // Up to three sends are allowed for the closed peer to be noticed. The first failure ends the
    // loop.
    for (int i = 0; i < 3 && sent; ++i)
        sent = line->transmit(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
    EXPECT_FALSE(sent);
    EXPECT_FALSE(line->carrier());
}

TEST(LinesSocket, ResetIsCarrierLoss) {
    int listener = ::socket(AF_INET, SOCK_STREAM, 0);
    // The port stays 0, so the system picks a free one, and getsockname() writes it back into
    // address for the connect below. The listen backlog lets connect() finish before accept() is
    // called, so one thread can play both sides.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    socklen_t length = sizeof address;
    ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length);
    ::listen(listener, 1);
    int client = ::socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_EQ(::connect(client, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    int server = ::accept(listener, nullptr, nullptr);
    ASSERT_GE(server, 0);

    auto line = make_socket_backend(server);
    // Lingering for zero seconds makes close() abort the connection with a reset, where it would
    // otherwise end it in the normal way.
    linger abort_on_close{1, 0};
    ::setsockopt(client, SOL_SOCKET, SO_LINGER, &abort_on_close, sizeof abort_on_close);
    ::close(client);  // the peer sends a reset
    // The keys do not matter: reading is what makes the line meet the error.
    receive_all(*line, 64);
    EXPECT_FALSE(line->carrier());
    line.reset();
    ::close(server);
    ::close(listener);
}

// The second argument is the send bound in milliseconds. With small buffers and nobody reading,
// 256 KB cannot fit, so the send must wait, give up after 200 ms and count the carrier as lost.
// The lower limit of 190 leaves a little room for timer rounding.
TEST(LinesSocket, ACallerWhoStopsReadingCannotHoldTheLinePastTheSendBound) {
    SocketPair pair;
    int small = 4096;
    ::setsockopt(pair.line, SOL_SOCKET, SO_SNDBUF, &small, sizeof small);
    ::setsockopt(pair.caller, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
    auto line = make_socket_backend(pair.line, 200);
    const std::string screen(256 * 1024, 'q');
    auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(line->transmit(reinterpret_cast<const std::uint8_t*>(screen.data()), screen.size()));
    auto took = std::chrono::steady_clock::now() - start;
    EXPECT_GE(took, std::chrono::milliseconds(190));
    EXPECT_LT(took, std::chrono::milliseconds(scaled_ms(5000)));
    EXPECT_FALSE(line->carrier());
}

// The bound limits a wait without progress, not the whole send. The reader needs at least 8 reads
// of 8 KB with 60 ms before each, 480 ms in all, which is beyond the 300 ms bound although each
// single gap is well within it.
TEST(LinesSocket, ASlowReaderWhoKeepsReadingIsNotCutOff) {
    SocketPair pair;
    int small = 4096;
    ::setsockopt(pair.line, SOL_SOCKET, SO_SNDBUF, &small, sizeof small);
    auto line = make_socket_backend(pair.line, 300);
    // The offer has to be gone before the fork, because the child counts every byte it reads as
    // part of the screen.
    pair.drain();
    const std::string screen(64 * 1024, 'r');
    pid_t reader = ::fork();
    // The child shares the open sockets. It leaves through _exit(), so it runs none of the
    // parent's destructors and no further tests, and its exit status tells whether the whole
    // screen came.
    if (reader == 0) {
        // Reads slowly: every piece comes within the bound, the whole takes longer.
        char buffer[8192];
        std::size_t total = 0;
        while (total < screen.size()) {
            ::poll(nullptr, 0, 60);
            ssize_t n = ::read(pair.caller, buffer, sizeof buffer);
            if (n <= 0) break;
            total += static_cast<std::size_t>(n);
        }
        ::_exit(total == screen.size() ? 0 : 1);
    }
    EXPECT_TRUE(line->transmit(reinterpret_cast<const std::uint8_t*>(screen.data()), screen.size()));
    int status = 0;
    ::waitpid(reader, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

// The process's peak resident size in kB since the last reset_peak_resident().
long peak_resident_kb() {
    std::ifstream status("/proc/self/status");
    std::string word;
    // The file is read word by word: the number is the word after the label. Without that label
    // the result is -1.
    while (status >> word)
        if (word == "VmHWM:" && status >> word) return std::stol(word);
    return -1;
}
// Writing 5 to clear_refs sets the peak back to the present size. The temporary stream is flushed
// and closed at the end of the statement, so the reset is done on return.
void reset_peak_resident() { std::ofstream("/proc/self/clear_refs") << "5"; }

// Option requests that each change a state, so each is answered.
std::string alternating_requests(int pairs) {
    std::string requests;
    for (int i = 0; i < pairs; ++i) requests += iac + "\xFD\x01" + iac + "\xFE\x01";  // DO, DONT ECHO
    return requests;
}

// One thread plays both sides, so its sends must not block. The line has to stop at its bound
// without storing answers endlessly, which the limits on bytes accepted and on memory growth
// check.
TEST(LinesSocket, ACallerWhoFloodsRequestsAndReadsNothingIsDroppedAtTheSendBound) {
    SocketPair pair;
    auto line = make_socket_backend(pair.line, 300);
    const std::string requests = alternating_requests(16 * 1024);
    // Done after the request string is built, so that its memory does not count as growth.
    reset_peak_resident();
    long peak_before = peak_resident_kb();
    auto start = std::chrono::steady_clock::now();
    std::size_t pushed = 0;
    std::uint8_t keys[4096];
    while (pushed < 24 * 1024 * 1024 && line->carrier()) {
        // Goes on where the last partial send stopped and wraps round at the end, so the line sees
        // one unbroken run of whole requests.
        std::size_t at = pushed % requests.size();
        ssize_t n = ::send(pair.caller, requests.data() + at, requests.size() - at, MSG_DONTWAIT);
        if (n > 0) pushed += static_cast<std::size_t>(n);
        EXPECT_EQ(line->receive(keys, sizeof keys), 0u);
    }
    auto took = std::chrono::steady_clock::now() - start;
    long growth_kb = peak_resident_kb() - peak_before;
    EXPECT_FALSE(line->carrier());
    EXPECT_LT(pushed, 4u * 1024 * 1024);
    // Under an emulator the code it translates meanwhile grows the process too.
    EXPECT_LT(growth_kb, under_emulator() ? 8192 : 2048);
    EXPECT_GE(took, std::chrono::milliseconds(290));
    EXPECT_LT(took, std::chrono::milliseconds(scaled_ms(5000)));
}

// 40 keys, each behind 1000 request pairs, must all arrive while the answers compete for a small
// buffer. The output comes to 240011 bytes: 12 of offer, 40000 answers to DONT, 39999 to DO, and
// the final "ok".
TEST(LinesSocket, AClientWhoReadsGetsEveryAnswerAndEveryKeyThroughAFlood) {
    SocketPair pair;
    int small = 4096;
    ::setsockopt(pair.line, SOL_SOCKET, SO_SNDBUF, &small, sizeof small);
    ::setsockopt(pair.caller, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
    auto line = make_socket_backend(pair.line, 300);
    const int pairs_per_key = 1000, key_count = 40;
    std::string sent, expected_keys;
    for (int k = 0; k < key_count; ++k) {
        sent += alternating_requests(pairs_per_key) + static_cast<char>('a' + k % 26);
        expected_keys += static_cast<char>('a' + k % 26);
    }
    // DO ECHO takes up the offer; then each DONT and DO is answered.
    std::string expected_output = offer;
    for (int i = 0; i < pairs_per_key * key_count; ++i)
        expected_output += (i > 0 ? iac + "\xFB\x01" : "") + iac + "\xFC\x01";
    expected_output += "ok";

    // The client looks away twice, each time well within the bound, so
    // that answers back up in the line and wait there for room.
    std::string output;
    // Only this thread touches output until the join. It stops at the expected size, at end of
    // file or after 2 s of silence, so a missing answer cannot hang the test.
    std::thread reader([&] {
        char buffer[4096];
        pollfd p{pair.caller, POLLIN, 0};
        bool looked_away = false;
        ::poll(nullptr, 0, 100);
        while (output.size() < expected_output.size() && ::poll(&p, 1, 2000) > 0) {
            if (!looked_away && output.size() > expected_output.size() / 2) {
                ::poll(nullptr, 0, 100);
                looked_away = true;
            }
            ssize_t n = ::recv(pair.caller, buffer, sizeof buffer, MSG_DONTWAIT);
            if (n > 0) output.append(buffer, static_cast<std::size_t>(n));
            else if (n == 0) break;
        }
    });
    std::string keys;
    std::uint8_t buffer[64];
    for (std::size_t at = 0; at < sent.size() && line->carrier();) {
        // Must not block: this same thread reads the line, and a blocking send would wait for room
        // that only the next receive() can make.
        ssize_t n = ::send(pair.caller, sent.data() + at, sent.size() - at, MSG_DONTWAIT);
        if (n > 0) at += static_cast<std::size_t>(n);
        std::size_t got = line->receive(buffer, sizeof buffer);
        keys.append(reinterpret_cast<char*>(buffer), got);
    }
    keys += receive_now(*line, sizeof buffer);
    const std::string ok = "ok";
    // Sent while answers may still be waiting in the line. The expected output has it last, so it
    // must not overtake them.
    EXPECT_TRUE(line->transmit(reinterpret_cast<const std::uint8_t*>(ok.data()), ok.size()));
    reader.join();
    EXPECT_EQ(keys, expected_keys);
    EXPECT_TRUE(output == expected_output) << output.size() << " bytes out of " << expected_output.size();
    EXPECT_TRUE(line->carrier());
}

TEST(LinesSocket, AHangUpSignalEndsASendThatIsWaitingForRoom) {
    SocketPair pair;
    int small = 4096;
    ::setsockopt(pair.line, SOL_SOCKET, SO_SNDBUF, &small, sizeof small);
    auto line = make_socket_backend(pair.line);  // the full 30 s bound
    // The flags stay zero, so without SA_RESTART the signal interrupts a waiting system call. The
    // alarm fires once, after 100 ms, while the send is stuck on a caller who reads nothing.
    struct sigaction hang_up{}, before{};
    hang_up.sa_handler = [](int) { hangup_signalled = 1; };
    ::sigaction(SIGALRM, &hang_up, &before);
    itimerval in_100_ms{{0, 0}, {0, 100000}};
    ::setitimer(ITIMER_REAL, &in_100_ms, nullptr);
    const std::string screen(1024 * 1024, 's');
    auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(line->transmit(reinterpret_cast<const std::uint8_t*>(screen.data()), screen.size()));
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(scaled_ms(5000)));
    EXPECT_FALSE(line->carrier());
    ::sigaction(SIGALRM, &before, nullptr);
    // The flag is global and carrier() depends on it, so leaving it set would make later tests see
    // a lost line.
    hangup_signalled = 0;
}

// The flag is looked at on each call and the loss is not remembered: once the scoped value is put
// back, the same line has its carrier again.
TEST(LinesSocket, AHangUpSignalIsCarrierLoss) {
    SocketPair pair;
    auto line = make_socket_backend(pair.line);
    {
        ScopedValue signalled(hangup_signalled, 1);
        EXPECT_FALSE(line->carrier());
    }
    EXPECT_TRUE(line->carrier());
}

}  // namespace
