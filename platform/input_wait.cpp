// The one blocking wait of the program.
#include "platform/input_wait.h"

#include <poll.h>
#include <signal.h>
#include <time.h>

#include "platform/base/halt.h"
#include "platform/console/keyboard.h"
#include "platform/lines/line.h"
#include "platform/pc/hardware.h"
#include "platform/spy/spy_node.h"
#include "platform/console/terminal.h"

IdleHook idle_hook = nullptr;

namespace {

constexpr int unpolled_line_ms = 100;

// poll(2), except that a hang-up signal that came just before it cannot
// leave it sleeping.  The signal handler makes the hang-up pipe readable, so
// polling that as well closes the gap between the last look at the flag and
// the sleep at no cost; without the pipe the signals are held from the look
// until ppoll lets them in, atomically.
int wait_unless_signalled(pollfd* fds, nfds_t count, int timeout_ms) {
    if (int wake = hangup_wake_fd(); wake >= 0) {
        if (hangup_signalled) return -1;
        fds[count] = {wake, POLLIN, 0};
        return ::poll(fds, count + 1, timeout_ms);
    }
    sigset_t held;
    sigset_t previous;
    sigemptyset(&held);
    for (int s : {SIGHUP, SIGTERM, SIGINT}) sigaddset(&held, s);
    if (::sigprocmask(SIG_BLOCK, &held, &previous) != 0) return ::poll(fds, count, timeout_ms);
    int ready = -1;
    if (!hangup_signalled) {
        timespec timeout{timeout_ms / 1000, (timeout_ms % 1000) * 1000000L};
        ready = ::ppoll(fds, count, timeout_ms < 0 ? nullptr : &timeout, &previous);
    }
    ::sigprocmask(SIG_SETMASK, &previous, nullptr);
    return ready;
}

}  // namespace

void wait_for_input(int timeout_ms) {
    line_flush_all();
    terminal_present();
    spy_node_flush();

    pollfd fds[line_ports + 3 + spy_viewer_limit];  // and the hang-up pipe
    int polled[line_ports];
    nfds_t count = 0;
    // Bytes already received need no wait, and no look at the lines.
    bool input_held = false;
    for (int port = 1; port <= line_ports; ++port) input_held = input_held || line_input_held(port);
    // Nor do keys already on a queue: a key that came with another in one
    // read is taken at the next look, not when something else wakes the node.
    bool keys_held = keyboard_queued() || spy_node_key_waiting();
    if (input_held || keys_held) timeout_ms = 0;
    for (int port = 1; port <= line_ports && !input_held; ++port) {
        LineBackend* backend = line_backend(port);
        int fd = backend != nullptr ? backend->wait_fd() : -1;
        if (backend != nullptr && backend->ready_now()) timeout_ms = 0;
        // A line with no descriptor cannot cut the sleep short: it is looked
        // at again after a short one.
        if (backend != nullptr && fd < 0 && (timeout_ms < 0 || timeout_ms > unpolled_line_ms)) timeout_ms = unpolled_line_ms;
        if (fd < 0) continue;
        polled[count] = port;
        fds[count++] = {fd, POLLIN, 0};
    }
    nfds_t line_count = count;
    int terminal_fd = terminal_input_fd();
    nfds_t terminal_at = count;
    if (terminal_fd >= 0) fds[count++] = {terminal_fd, POLLIN, 0};
    nfds_t spy_at = count;
    count += static_cast<nfds_t>(spy_node_poll_fds(fds + count, 1 + spy_viewer_limit));

    // Nothing to wait on and nothing due: a test's script ran dry.
    if (count == 0 && idle_hook != nullptr) timeout_ms = 0;
    int ready = wait_unless_signalled(fds, count, timeout_ms);
    // A wait cut short by a signal (a resized terminal among them) saw
    // nothing either way: the next look is not spared.
    bool interrupted = ready < 0;
    bool input_seen = false;
    for (nfds_t i = 0; i < line_count; ++i) {
        bool seen = fds[i].revents != 0;
        line_note_wait(polled[i], interrupted || seen);
        input_seen = input_seen || seen;
    }
    if (terminal_fd >= 0) {
        bool seen = fds[terminal_at].revents != 0;
        terminal_note_wait(interrupted || seen);
        input_seen = input_seen || seen;
    }
    if (input_seen || input_held) spy_node_note_input();
    if (ready > 0) spy_node_service(fds + spy_at, static_cast<int>(count - spy_at));
    hardware_service();  // the serial lines' bytes come in
    if (ready == 0 && !keys_held && idle_hook != nullptr) idle_hook();
}
