// The telnet line's input path fed arbitrary bytes from the client: the
// filter in front of libtelnet, libtelnet, the CR handling and, for inputs
// whose first byte is odd, the UTF-8 option on top.  The client's side of
// a socket pair sends the bytes and reads every answer; the caller's keys
// come out of receive, then output goes back the other way.
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>

#include "fuzz/fuzz_support.h"
#include "platform/line.h"
#include "platform/line_socket.h"
#include "platform/line_utf8.h"

namespace {

// Everything the line sent to the client so far (answers, output).
void drain(int fd) {
    std::uint8_t bytes[4096];
    while (::recv(fd, bytes, sizeof bytes, MSG_DONTWAIT) > 0) {
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    int ends[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) return 0;
    int client = ends[0];
    int line_fd = ends[1];
    int room = 1 << 20;
    ::setsockopt(client, SOL_SOCKET, SO_SNDBUF, &room, sizeof room);
    ::setsockopt(line_fd, SOL_SOCKET, SO_SNDBUF, &room, sizeof room);

    bool utf8 = (data[0] & 1) != 0;
    std::size_t capacity = 1 + data[0] / 2 % 64;  // the reader's buffer, small ones too
    const std::uint8_t* input = data + 1;
    std::size_t length = size - 1;
    {
        std::unique_ptr<LineBackend> line = make_socket_backend(line_fd, 1000);
        if (utf8) line = make_utf8_backend(std::move(line));
        drain(client);

        std::size_t sent = 0;
        while (sent < length) {
            ssize_t n = ::send(client, input + sent, length - sent, MSG_DONTWAIT | MSG_NOSIGNAL);
            if (n <= 0) break;
            sent += static_cast<std::size_t>(n);
        }
        ::shutdown(client, SHUT_WR);
        // Every receive takes at least one byte from the socket while bytes
        // wait, and the end of the input then drops the carrier.
        std::size_t received = 0;
        std::uint8_t keys[64];
        for (std::size_t turn = 0; turn < length + 8 && line->carrier(); ++turn) {
            std::size_t got = line->receive(keys, capacity);
            FUZZ_CHECK(got <= capacity);
            received += got;
            drain(client);
        }
        FUZZ_CHECK(!line->carrier());
        // No byte comes out that was not sent: decoding only shrinks.
        FUZZ_CHECK(received <= length);
        // Output: byte 255 doubled (and CP437 as UTF-8), whatever came in.
        line->transmit(input, length);
        drain(client);
        line->close();
    }
    ::close(client);
    ::close(line_fd);
    return 0;
}
