// The castle-spy viewer's reader of a node's messages, as the viewer runs
// it: its watch loop on a socket whose node side sends arbitrary bytes and
// then closes.  The viewer's own source is built in here (its main under
// another name) so that the loop is the one the program runs.
#define main castle_spy_main
#include "spy/castle_spy.cpp"
#undef main

#include <sys/socket.h>

#include "fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    int ends[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) return 0;
    int room = 1 << 20;
    ::setsockopt(ends[0], SOL_SOCKET, SO_SNDBUF, &room, sizeof room);
    std::size_t sent = 0;
    while (sent < size) {
        ssize_t n = ::send(ends[0], data + sent, size - sent, MSG_DONTWAIT | MSG_NOSIGNAL);
        if (n <= 0) break;
        sent += static_cast<std::size_t>(n);
    }
    ::shutdown(ends[0], SHUT_WR);
    screen_reset();
    keyboard_clear();
    WatchEnd end = watch(ends[1]);
    // A full node says so in a frame of its own.
    FUZZ_CHECK(end == WatchEnd::node_ended || end == WatchEnd::bad_data || end == WatchEnd::full);
    FUZZ_CHECK(text_screen.cursor_column >= 1 && text_screen.cursor_column <= screen_columns);
    FUZZ_CHECK(text_screen.cursor_row >= 1 && text_screen.cursor_row <= screen_rows);
    ::close(ends[0]);
    ::close(ends[1]);
    return 0;
}
