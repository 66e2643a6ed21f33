// A hang-up signal that comes between the wait's last look at the flag and
// its sleep still ends the sleep at once: the handler leaves the hang-up
// pipe readable, and the wait polls it.
#include <gtest/gtest.h>

#include <poll.h>

#include <csignal>

#include <chrono>

#include "platform/base/halt.h"
#include "platform/input_wait.h"
#include "platform/lines/line.h"
#include "tests/support/child_process.h"
#include "tests/support/timed_wait.h"

namespace {

TEST(HangupWake, ASignalAfterTheLastLookStillEndsTheSleep) {
    line_detach_all();
    install_signal_handlers();
    ASSERT_GE(hangup_wake_fd(), 0);
    for (int signal_number : {SIGHUP, SIGTERM, SIGINT}) {
        SCOPED_TRACE(signal_number);
        std::raise(signal_number);
        ASSERT_EQ(hangup_signalled, 1);
        // The flag as the wait's look saw it just before the signal came.
        hangup_signalled = 0;
        EXPECT_LT(timed_wait_ms(10000), 2000.0);
        clear_hangup_signal();
        EXPECT_EQ(hangup_signalled, 0);
        EXPECT_GE(timed_wait_ms(50), 40.0) << "a forgotten signal still woke the wait";
    }
    for (int signal_number : {SIGHUP, SIGTERM, SIGINT}) std::signal(signal_number, SIG_DFL);
}

// The pipe is made by the first wait: a signal that came before it, at the
// start or between the wait's look and the pipe's making, still wakes it.
TEST(HangupWake, ASignalBeforeTheFirstWaitStillEndsItsSleep) {
    pid_t child = start_child([] {
        line_detach_all();
        install_signal_handlers();
        std::raise(SIGHUP);
        // What a wait that looked at the flag just before the signal polls.
        pollfd wake{hangup_wake_fd(), POLLIN, 0};
        if (wake.fd < 0) ::_exit(2);
        ::_exit(::poll(&wake, 1, 0) == 1 ? 0 : 3);
    });
    EXPECT_EQ(exit_code_of(child), 0);
}

}  // namespace
