// The telnet line's input path fed arbitrary bytes from the client: the
// filter in front of libtelnet, libtelnet, the CR handling and, for inputs
// whose first byte is odd, the UTF-8 option on top; with the first byte's
// top bit set, the line that asks for the character set (the TTYPE and
// CHARSET answers, the cursor report taken out of the keys) first.  The client's side of
// a socket pair sends the bytes and reads every answer; the caller's keys
// come out of receive, then output goes back the other way.
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>

#include "fuzz/fuzz_support.h"
#include "platform/lines/line.h"
#include "platform/lines/line_socket.h"
#include "platform/lines/line_utf8.h"

namespace {

// Everything the line sent to the client so far (answers, output).
std::string drain(int fd) {
    std::string taken;
    std::uint8_t bytes[4096];
    ssize_t n;
    while ((n = ::recv(fd, bytes, sizeof bytes, MSG_DONTWAIT)) > 0) taken.append(reinterpret_cast<char*>(bytes), static_cast<std::size_t>(n));
    return taken;
}

struct LinePair {
    int client = -1;
    int line_fd = -1;
    std::unique_ptr<LineBackend> line;

    explicit LinePair(bool utf8, CharsetClues* clues = nullptr) {
        int ends[2];
        if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) std::abort();
        client = ends[0];
        line_fd = ends[1];
        int room = 1 << 20;
        ::setsockopt(client, SOL_SOCKET, SO_SNDBUF, &room, sizeof room);
        ::setsockopt(line_fd, SOL_SOCKET, SO_SNDBUF, &room, sizeof room);
        if (clues != nullptr) {
            clues->utf8 = utf8;
            clues->awaiting_cursor_report = true;
            line = make_utf8_backend(make_socket_backend(line_fd, 1000, clues), *clues);
        } else {
            line = make_socket_backend(line_fd, 1000);
            if (utf8) line = make_utf8_backend(std::move(line));
        }
        drain(client);  // the line's offers
    }
    ~LinePair() {
        line.reset();
        ::close(client);
        ::close(line_fd);
    }

    // The client sends the bytes and hangs up; what the caller's keys were,
    // taken `capacity` at a time until the carrier drops.
    std::string type(std::string_view bytes, std::size_t capacity) {
        std::size_t sent = 0;
        while (sent < bytes.size()) {
            ssize_t n = ::send(client, bytes.data() + sent, bytes.size() - sent, MSG_DONTWAIT | MSG_NOSIGNAL);
            if (n <= 0) break;
            sent += static_cast<std::size_t>(n);
        }
        ::shutdown(client, SHUT_WR);
        // Every receive takes at least one byte from the socket while bytes
        // wait, and the end of the input then drops the carrier.
        std::string keys;
        std::uint8_t buffer[64];
        for (std::size_t turn = 0; turn < bytes.size() + 8 && line->carrier(); ++turn) {
            std::size_t got = line->receive(buffer, capacity);
            FUZZ_CHECK(got <= capacity);
            keys.append(reinterpret_cast<char*>(buffer), got);
            drain(client);
        }
        FUZZ_CHECK(!line->carrier());
        return keys;
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    bool utf8 = (data[0] & 1) != 0;
    std::size_t capacity = 1 + data[0] / 2 % 64;  // the reader's buffer, small ones too
    std::string_view input = as_text(data + 1, size - 1);

    {
        CharsetClues clues;
        bool asks = (data[0] & 0x80) != 0;
        LinePair pair(utf8, asks ? &clues : nullptr);
        std::string keys = pair.type(input, capacity);
        // No byte comes out that was not sent: decoding only shrinks.
        FUZZ_CHECK(keys.size() <= input.size());
        FUZZ_CHECK(clues.terminal_type.size() <= 40 && clues.telnet_charset.size() <= 40);
        FUZZ_CHECK(clues.reported_column >= 0 && clues.reported_column <= 9999);
    }
    // What one line sends, another reads back byte for byte (CR alone is
    // Enter and drops the NUL or LF after it, so the text has none of them).
    std::string text;
    for (char c : input)
        if (c != '\r') text += c;
    if (!text.empty() && (text[0] == '\0' || text[0] == '\n')) text.insert(0, 1, 'x');
    std::string through;
    {
        LinePair first(utf8);
        FUZZ_CHECK(first.line->transmit(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
        through = drain(first.client);
        FUZZ_CHECK(through.size() >= text.size());
    }
    LinePair second(utf8);
    FUZZ_CHECK(second.type(through, capacity) == text);
    return 0;
}
