// The one blocking wait of the program.
#include "platform/input_wait.h"

#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/epoll.h>
#include <sys/timerfd.h>
#include <time.h>
#include <unistd.h>

#include <cstdint>
#include <iterator>

#include "platform/base/halt.h"
#include "platform/console/keyboard.h"
#include "platform/lines/line.h"
#include "platform/pc/hardware.h"
#include "platform/spy/spy_node.h"
#include "platform/console/terminal.h"

IdleHook idle_hook = nullptr;

namespace {

constexpr int unpolled_line_ms = 100;
constexpr std::uint32_t wake_index = 1000;
constexpr std::uint32_t timer_index = 1001;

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

// The usual wait watches the same descriptors every time (the caller's line,
// the spy's listening socket, the hang-up pipe) and sleeps at most until a
// deadline far off (the next look at the time limit).  Rather than hand the
// kernel a poll set and a timeout at every wait, the descriptors stay in one
// epoll set, made again only when the list changes, and the deadline is a
// timer in that set that stays armed from wait to wait while it falls no
// later than the wait's own deadline and no earlier than halfway to it.  A
// timer that rings before the wait's deadline is set to it and the wait goes
// on, so the wait ends exactly when poll's would.
struct FixedWait {
    int epoll_fd = -1;
    int timer_fd = -1;
    int fds[line_ports + 2] = {};  // the set's descriptors, the hang-up pipe last
    int fd_count = 0;
    unsigned long line_attachments = 0;  // as they were when the set was made
    unsigned long spy_listeners = 0;
    long long armed_ns = 0;        // the timer's expiry; 0: disarmed
    bool rang = false;             // it expired and has not been set since
};
FixedWait fixed;

void forget_fixed_wait() {
    if (fixed.epoll_fd >= 0) ::close(fixed.epoll_fd);
    if (fixed.timer_fd >= 0) ::close(fixed.timer_fd);
    fixed = FixedWait{};
}

// The steady clock is CLOCK_MONOTONIC, the timer's clock.
long long monotonic_ns(std::chrono::steady_clock::time_point at) {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(at.time_since_epoch()).count();
}
long long monotonic_ns() { return monotonic_ns(std::chrono::steady_clock::now()); }

// The epoll set for these descriptors and the pipe; false when none can be made.
bool fixed_wait_ready(const pollfd* fds, nfds_t count, int wake) {
    if (count + 1 > static_cast<nfds_t>(std::size(fixed.fds))) return false;
    // The same numbers are not always the same descriptors: one closed and
    // made again (a new line, a new listening socket) has left the set.
    bool same = fixed.epoll_fd >= 0 && fixed.fd_count == static_cast<int>(count) + 1 && fixed.fds[count] == wake &&
                fixed.line_attachments == line_attachments() && fixed.spy_listeners == spy_node_listeners_made();
    for (nfds_t i = 0; same && i < count; ++i) same = fixed.fds[i] == fds[i].fd;
    if (same) return true;
    // A child forked from the node makes a set and a timer of its own: the
    // timer is shared with the parent otherwise.
    static bool fork_handler = (::pthread_atfork(nullptr, nullptr, forget_fixed_wait), true);
    (void)fork_handler;
    forget_fixed_wait();
    fixed.epoll_fd = ::epoll_create1(EPOLL_CLOEXEC);
    fixed.timer_fd = ::timerfd_create(CLOCK_MONOTONIC, TFD_CLOEXEC | TFD_NONBLOCK);
    bool ok = fixed.epoll_fd >= 0 && fixed.timer_fd >= 0;
    auto add = [&](int fd, std::uint32_t index) {
        epoll_event event{};
        event.events = EPOLLIN;
        event.data.u32 = index;
        ok = ok && ::epoll_ctl(fixed.epoll_fd, EPOLL_CTL_ADD, fd, &event) == 0;
    };
    for (nfds_t i = 0; i < count; ++i) add(fds[i].fd, static_cast<std::uint32_t>(i));
    add(wake, wake_index);
    add(fixed.timer_fd, timer_index);
    if (!ok) {
        forget_fixed_wait();
        return false;
    }
    for (nfds_t i = 0; i < count; ++i) fixed.fds[i] = fds[i].fd;
    fixed.fds[count] = wake;
    fixed.fd_count = static_cast<int>(count) + 1;
    fixed.line_attachments = line_attachments();
    fixed.spy_listeners = spy_node_listeners_made();
    return true;
}

bool set_timer(long long expiry_ns) {
    itimerspec when{};
    when.it_value = {static_cast<time_t>(expiry_ns / 1000000000LL), static_cast<long>(expiry_ns % 1000000000LL)};
    if (::timerfd_settime(fixed.timer_fd, TFD_TIMER_ABSTIME, &when, nullptr) != 0) return false;
    fixed.armed_ns = expiry_ns;
    fixed.rang = false;
    return true;
}

// What is left of a timeout counted from from_ns, for poll(2), which
// counts from now; whole milliseconds rounded up, so never short.
int left_from(int timeout_ms, long long from_ns) {
    if (timeout_ms <= 0 || from_ns < 0) return timeout_ms;
    long long left_ns = from_ns + timeout_ms * 1000000LL - monotonic_ns();
    return left_ns <= 0 ? 0 : static_cast<int>((left_ns + 999999) / 1000000);
}

// poll(2) on the fixed set: the same answer, in fds' revents.  The
// timeout counts from from_ns (from now when negative).
int wait_fixed(pollfd* fds, nfds_t count, int timeout_ms, long long from_ns) {
    long long deadline = 0;
    if (timeout_ms > 0) {
        long long now = from_ns >= 0 ? from_ns : monotonic_ns();
        deadline = now + timeout_ms * 1000000LL;
        bool keeps = !fixed.rang && fixed.armed_ns != 0 && fixed.armed_ns <= deadline &&
                     fixed.armed_ns - now >= (deadline - now) / 2;
        if (!keeps && !set_timer(deadline)) return wait_unless_signalled(fds, count, left_from(timeout_ms, from_ns));
    } else if (fixed.rang && !set_timer(0)) {
        return wait_unless_signalled(fds, count, timeout_ms);  // a rung timer would end every wait
    }
    for (;;) {
        epoll_event events[line_ports + 3];
        int n = ::epoll_wait(fixed.epoll_fd, events, static_cast<int>(std::size(events)), timeout_ms == 0 ? 0 : -1);
        if (n < 0) return -1;
        int ready = 0;
        bool timer_rang = false;
        for (int i = 0; i < n; ++i) {
            std::uint32_t index = events[i].data.u32;
            if (index == timer_index) {
                timer_rang = true;
                continue;
            }
            ++ready;
            if (index == wake_index) continue;
            std::uint32_t got = events[i].events;
            fds[index].revents = static_cast<short>(((got & EPOLLIN) ? POLLIN : 0) | ((got & EPOLLHUP) ? POLLHUP : 0) |
                                                    ((got & EPOLLERR) ? POLLERR : 0));
        }
        if (timer_rang) {
            fixed.rang = true;
            fixed.armed_ns = 0;
        }
        if (ready > 0 || timeout_ms == 0) return ready;
        if (timeout_ms < 0) {
            if (!set_timer(0)) return 0;  // a timer left from an earlier wait: this one has none
            continue;
        }
        if (monotonic_ns() >= deadline) return 0;
        if (!set_timer(deadline)) return 0;  // rang early: on to this wait's own deadline
    }
}

void wait_from(int timeout_ms, long long from_ns) {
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
    int ready;
    int wake = hangup_wake_fd();
    if (wake >= 0 && terminal_fd < 0 && spy_node_viewer_count() == 0 && fixed_wait_ready(fds, count, wake))
        ready = hangup_signalled ? -1 : wait_fixed(fds, count, timeout_ms, from_ns);
    else
        ready = wait_unless_signalled(fds, count, left_from(timeout_ms, from_ns));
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

}  // namespace

void wait_for_input(int timeout_ms) { wait_from(timeout_ms, -1); }

void wait_for_input(int timeout_ms, std::chrono::steady_clock::time_point from) {
    wait_from(timeout_ms, monotonic_ns(from));
}
