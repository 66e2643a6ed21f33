// The modem lines a socket line shows the UART: carrier and clear to send
// both follow the connection and the hang-up signal, read without a call
// into the backend.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include "platform/halt.h"
#include "platform/line.h"
#include "platform/line_socket.h"
#include "tests/scoped_value.h"

namespace {

constexpr std::uint8_t both = line_signal_carrier | line_signal_clear_to_send;

struct LineCase {
    const char* name;
    bool peer_closes;
    bool hang_up;
    bool send_fails;
    std::uint8_t expected;
};

class ModemSignals : public ::testing::TestWithParam<LineCase> {};

TEST_P(ModemSignals, FollowTheConnection) {
    const LineCase& c = GetParam();
    int fds[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
    line_attach(1, make_socket_backend(fds[0], 200));
    EXPECT_EQ(line_signals(1), both);
    if (c.peer_closes) {
        ::close(fds[1]);
        fds[1] = -1;
        std::uint8_t byte = 0;
        line_note_wait(1, true);
        EXPECT_EQ(line_receive(1, &byte, 1), 0u);  // the end of file is seen here
    }
    if (c.send_fails) {
        ::shutdown(fds[0], SHUT_WR);
        line_put(1, 'x');
        line_flush(1);
    }
    {
        ScopedValue signalled(hangup_signalled, c.hang_up ? 1 : 0);
        EXPECT_EQ(line_signals(1), c.expected);
        EXPECT_EQ(line_carrier(1), c.expected != 0);
    }
    line_detach_all();
    ::close(fds[0]);
    if (fds[1] >= 0) ::close(fds[1]);
}

INSTANTIATE_TEST_SUITE_P(SocketLine, ModemSignals,
                         ::testing::Values(LineCase{"Connected", false, false, false, both},
                                           LineCase{"PeerClosed", true, false, false, 0},
                                           LineCase{"HangUpSignal", false, true, false, 0},
                                           LineCase{"SendFailed", false, false, true, 0}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
