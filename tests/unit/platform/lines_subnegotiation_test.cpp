// Telnet subnegotiations of any length on the socket line: never keys.
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>

#include "platform/lines/line_socket.h"

namespace {

const std::string iac = "\xFF";
const std::string sb_ttype = iac + "\xFA\x18";
const std::string se = iac + "\xF0";

// What the line decodes of `sent`, written in pieces of `piece` bytes with
// a read (of `capacity` at most) after each.
std::string keys_of(const std::string& sent, std::size_t piece, std::size_t capacity) {
    int fds[2];
    EXPECT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
    std::string keys;
    {
        auto line = make_socket_backend(fds[0]);
        auto take = [&] {
            // A read that decodes nothing may leave more on the socket.
            std::uint8_t buffer[64];
            for (;;) {
                std::size_t n = line->receive(buffer, capacity);
                keys.append(reinterpret_cast<char*>(buffer), n);
                pollfd p{fds[0], POLLIN, 0};
                if (n == 0 && ::poll(&p, 1, 0) <= 0) break;
            }
        };
        for (std::size_t at = 0; at < sent.size(); at += piece) {
            std::string part = sent.substr(at, piece);
            EXPECT_EQ(::write(fds[1], part.data(), part.size()), static_cast<ssize_t>(part.size()));
            take();
        }
        take();
        EXPECT_TRUE(line->carrier());
    }
    ::close(fds[0]);
    ::close(fds[1]);
    return keys;
}

TEST(LinesSubnegotiation, ALongOneIsDroppedUpToItsEnd) {
    const std::string flood(20 * 1024, 'W');
    struct Case {
        const char* what;
        std::string sent;
        const char* keys;
    };
    const Case cases[] = {
        {"20 KB of W", "x" + sb_ttype + flood + se + "y", "xy"},
        {"doubled 255s inside it", "x" + sb_ttype + flood + iac + iac + flood + se + "y", "xy"},
        {"an IAC SE inside a doubled 255 is not its end", "x" + sb_ttype + flood + iac + iac + "\xF0" "W" + se + "y",
         "xy"},
        {"ended by another command", "x" + sb_ttype + flood + iac + "\xF1" "y", "xy"},
        {"followed by a short one", "x" + sb_ttype + flood + se + sb_ttype + "\x00" "ab" + se + "y", "xy"},
        {"a short one after a long one ended by IAC SB",
         "x" + sb_ttype + flood + iac + "\xFA\x1F\x00\x50\x00\x18" + se + "y", "xy"},
    };
    for (const Case& c : cases) {
        for (std::size_t piece : {std::size_t{1000}, std::size_t{7}, std::size_t{65536}}) {
            if (piece == 7 && c.sent.size() > 50000) continue;  // byte-sized pieces of the longest would be slow
            SCOPED_TRACE(std::string(c.what) + ", pieces of " + std::to_string(piece));
            EXPECT_EQ(keys_of(c.sent, piece, 16), c.keys);
        }
    }
}

}  // namespace
