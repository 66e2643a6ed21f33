// The time limit ends a call that sits idle in the wait for a key, in the
// minute it runs out, with the sysop's F7 and F8 counted.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include "door/door.h"
#include "door/door_internal.h"
#include "platform/base/clock.h"
#include "platform/input_wait.h"
#include "platform/console/keyboard.h"
#include "platform/lines/line.h"
#include "platform/lines/line_socket.h"
#include "platform/spy/spy_node.h"
#include "tests/support/harness.h"

namespace {

// Every wait that finds nothing lets 60 ms of the frozen clock pass, so
// the status refreshes (one per 1001 counted polls) come a minute apart.
void a_little_time_passes() { advance_clock_ms(60); }

class DoorIdleTime : public CastleFixture {};

TEST_F(DoorIdleTime, TheLimitEndsAnIdleWaitInTheMinuteItRunsOut) {
    struct Case {
        const char* what;
        int minutes_allowed;
        std::uint8_t sysop_key;  // scan code, 0 for none
        long ends_in_minute;
    };
    const Case cases[] = {
        {"as allowed", 2, 0, 2},
        {"F7 gives five minutes more", 1, scan_f7, 6},
        {"F8 takes five away", 7, scan_f8, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        freeze_clock(2024, 3, 5, 12, 0, 0);
        setup.drop.minutes = c.minutes_allowed;
        open_door(5);
        spy_node_stop();  // nothing to wait on: each wait hands over to the hook at once
        if (c.sysop_key != 0) keyboard_push_extended(c.sysop_key);
        line.hold_carrier = true;
        idle_hook = a_little_time_passes;
        int code = run("", [] { door_read_key(); });
        idle_hook = nullptr;
        EXPECT_EQ(code, 0);
        EXPECT_EQ(caller_output(), "\r\n");
        EXPECT_EQ(door_elapsed_seconds() / 60, c.ends_in_minute);
        line_detach_all();
    }
}

// Nobody sees the status line (no terminal, no spy viewer) of a caller on
// a socket, so the wait sleeps to the first refresh that can meet the time
// limit, not to the next one: a second before the minute runs out, that is
// a second.
TEST_F(DoorIdleTime, OutOfSightTheWaitSleepsToTheRefreshThatCanEndTheCall) {
    freeze_clock(2024, 3, 5, 12, 0, 0);
    setup.drop.minutes = 1;
    open_door(5);
    int pair[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair), 0);
    line_attach(1, make_socket_backend(pair[1]));
    advance_clock_ms(59'000);
    idle_hook = [] { advance_clock_ms(1000); };  // the frozen clock keeps up with the sleep
    long long start = monotonic_ms();
    int code = run("", [] { door_read_key(); });
    long long took = monotonic_ms() - start;
    idle_hook = nullptr;
    EXPECT_EQ(code, 0);
    EXPECT_EQ(door_elapsed_seconds(), 60);
    EXPECT_GE(took, 900);
    EXPECT_LT(took, 3000);
    line_detach_all();
    ::close(pair[0]);
    ::close(pair[1]);
}

}  // namespace
