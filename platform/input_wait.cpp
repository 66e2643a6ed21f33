// The one blocking wait of the program.
#include "platform/input_wait.h"

#include <poll.h>

#include "platform/line.h"
#include "platform/terminal.h"

IdleHook idle_hook = nullptr;

void wait_for_input(int timeout_ms) {
    line_flush_all();
    terminal_present();

    pollfd fds[line_ports + 1];
    nfds_t count = 0;
    for (int port = 1; port <= line_ports; ++port) {
        LineBackend* backend = line_backend(port);
        if (backend != nullptr && backend->wait_fd() >= 0) fds[count++] = {backend->wait_fd(), POLLIN, 0};
    }
    int terminal_fd = terminal_input_fd();
    if (terminal_fd >= 0) fds[count++] = {terminal_fd, POLLIN, 0};

    int ready = ::poll(fds, count, timeout_ms);
    if (terminal_fd >= 0 && ready > 0 && (fds[count - 1].revents & POLLIN)) terminal_read_keys();
    if (ready == 0 && idle_hook != nullptr) idle_hook();
}
