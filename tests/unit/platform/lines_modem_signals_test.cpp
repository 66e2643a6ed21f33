// The modem lines a socket line shows the UART: carrier and clear to send
// both follow the connection and the hang-up signal, read without a call
// into the backend.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include "platform/base/halt.h"
#include "platform/lines/line.h"
#include "platform/lines/line_socket.h"
#include "platform/pc/hardware.h"
#include "platform/pc/power_on.h"
#include "platform/pc/uart8250.h"
#include "tests/support/scoped_value.h"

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

// A line that keeps its link's state where the UART reads it.
struct LinkLine : LineBackend {
    LinkLine() { signals_follow_link = true; }
    std::size_t receive(std::uint8_t*, std::size_t) override { return 0; }
    bool transmit(const std::uint8_t*, std::size_t) override { return true; }
    bool carrier() override { return link_up && !hangup_signalled; }
    int wait_fd() override { return -1; }
};

// The modem status register: the lines as they are, each change reported
// once by its delta bit.
TEST(ModemStatusRegister, ReportsEachChangeOfALinkKeepingLineOnce) {
    pc_power_on();
    auto owned = std::make_unique<LinkLine>();
    LinkLine* line = owned.get();
    line_attach(1, std::move(owned));
    constexpr std::uint8_t up = msr_dcd | msr_dsr | msr_cts;
    constexpr std::uint8_t deltas = 0x0B;  // DCD, DSR and CTS changed
    const std::uint16_t status = 0x3F8 + uart_modem_status;
    EXPECT_EQ(inb(status), up);
    EXPECT_EQ(inb(status), up);
    line->link_up = false;
    EXPECT_EQ(inb(status), deltas);
    EXPECT_EQ(inb(status), 0);
    line->link_up = true;
    EXPECT_EQ(inb(status), up | deltas);
    EXPECT_EQ(inb(status), up);
    {
        ScopedValue signalled(hangup_signalled, 1);
        EXPECT_EQ(inb(status), deltas);
    }
    line_detach_all();
    pc_power_on();
}

}  // namespace
