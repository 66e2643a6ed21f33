// The node's reader of a castle-spy viewer's messages: a node listening in
// the run's host directory, a viewer connecting and sending arbitrary bytes,
// the node serving its socket until it has dropped the viewer or taken
// every byte.  The keys it takes wait on the node's viewer-key queue.
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "fuzz/fuzz_support.h"
#include "platform/spy/spy_directory.h"
#include "platform/spy/spy_node.h"

namespace {

void serve_once(int timeout_ms) {
    pollfd fds[1 + spy_viewer_limit];
    spy_node_flush();
    int count = spy_node_poll_fds(fds, 1 + spy_viewer_limit);
    ::poll(fds, static_cast<nfds_t>(count), timeout_ms);
    spy_node_service(fds, count);
}

void drain(int fd) {
    std::uint8_t bytes[16384];
    while (::recv(fd, bytes, sizeof bytes, MSG_DONTWAIT) > 0) {
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz_begin_run();
    if (!spy_node_listening()) {
        std::string fault;
        if (!spy_node_start(fuzz_directory(), 1, nullptr, fault)) {
            std::fprintf(stderr, "spy node fuzz: no socket: %s\n", fault.c_str());
            std::abort();
        }
        std::atexit([] { spy_node_stop(); });
    }
    int viewer = spy_connect(spy_node_socket_path());
    FUZZ_CHECK(viewer >= 0);
    serve_once(1000);  // accepted: hello, info and the whole screen sent
    FUZZ_CHECK(spy_node_viewer_count() == 1);
    drain(viewer);

    std::size_t sent = 0;
    while (sent < size) {
        ssize_t n = ::send(viewer, data + sent, size - sent, MSG_DONTWAIT | MSG_NOSIGNAL);
        if (n <= 0) break;
        sent += static_cast<std::size_t>(n);
    }
    ::shutdown(viewer, SHUT_WR);
    // Each service takes up to 512 bytes; the end of the bytes closes the viewer.
    for (std::size_t turn = 0; turn < size / 64 + 8 && spy_node_viewer_count() > 0; ++turn) {
        serve_once(100);
        drain(viewer);
    }
    FUZZ_CHECK(spy_node_viewer_count() == 0);
    ::close(viewer);
    while (spy_node_key_waiting()) spy_node_take_key();
    return 0;
}
