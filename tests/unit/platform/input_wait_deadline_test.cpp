// The wait keeps its timer armed from one wait to the next: a wait still
// ends at its own deadline, never at one an earlier wait left behind, and a
// wait with no deadline ends only for input or a hang-up.
#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "platform/base/halt.h"
#include "platform/input_wait.h"
#include "platform/lines/line.h"
#include "tests/support/launcher.h"

namespace {

using Clock = std::chrono::steady_clock;

// A wait of timeout_ms, cut short by a hang-up signal after signal_ms when
// that is not negative; the milliseconds it took.
double wait_ms(int timeout_ms, int signal_ms = -1) {
    std::thread signaller;
    if (signal_ms >= 0)
        signaller = std::thread([signal_ms] {
            std::this_thread::sleep_for(std::chrono::milliseconds(signal_ms));
            ::kill(::getpid(), SIGHUP);
        });
    auto start = Clock::now();
    wait_for_input(timeout_ms);
    double taken = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    if (signaller.joinable()) signaller.join();
    clear_hangup_signal();
    return taken;
}

struct Case {
    const char* what;
    int earlier_timeout_ms;  // a wait cut short after 20 ms leaves its timer
    int timeout_ms;
    int signal_ms;
    double at_least_ms, below_ms;
};

TEST(InputWaitDeadline, EachWaitEndsAtItsOwnDeadline) {
    line_detach_all();
    install_signal_handlers();
    ASSERT_GE(hangup_wake_fd(), 0);
    const Case cases[] = {
        {"a shorter wait than the timer left", 400, 50, -1, 45, 300},
        {"a longer wait than the timer left", 400, 500, -1, 495, 2000},
        {"no deadline, a timer left", 300, -1, 500, 495, 2000},
        {"no deadline, a timer that rang", 0, -1, 150, 145, 2000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.earlier_timeout_ms > 0) EXPECT_LT(wait_ms(c.earlier_timeout_ms, 20), c.earlier_timeout_ms - 50);
        else wait_ms(20);  // rings
        double taken = wait_ms(c.timeout_ms, c.signal_ms);
        EXPECT_GE(taken, c.at_least_ms);
        EXPECT_LT(taken, c.below_ms);
    }
    for (int signal_number : {SIGHUP, SIGTERM, SIGINT}) ::signal(signal_number, SIG_DFL);
}

}  // namespace

namespace {

// The wait for a key reads the clock before it works out its sleep, and the
// sleep counts from that reading, however long the working out took.
TEST(InputWaitDeadline, ATimeoutCountsFromTheReadingGiven) {
    line_detach_all();
    install_signal_handlers();
    for (bool earlier_timer : {false, true}) {
        SCOPED_TRACE(earlier_timer ? "a timer left armed" : "no timer left");
        if (earlier_timer) wait_ms(400, 20);
        auto start = Clock::now();
        wait_for_input(250, start - std::chrono::milliseconds(150));
        double taken = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
        EXPECT_GE(taken, 95.0);
        EXPECT_LT(taken, 100.0 + scaled_ms(100));
    }
    for (int signal_number : {SIGHUP, SIGTERM, SIGINT}) ::signal(signal_number, SIG_DFL);
}

}  // namespace
