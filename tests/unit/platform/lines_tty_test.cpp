// The serial tty line against a pseudo-terminal pair: the program holds the
// slave as its device, the test plays the caller on the master.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <string>

#include "platform/base/halt.h"
#include "platform/lines/line_tty.h"
#include "tests/support/scoped_value.h"

namespace {

// Opens a pseudo-terminal, lets the line open the slave by name, and checks from the master, or
// through a second descriptor on the slave, what the line does to bytes and settings. The pair
// owns only the master, and a test that closes it early sets it to -1. Most tests mark the line as
// one without modem signals, since a pseudo-terminal has none and would otherwise show no carrier.
// As on the socket, reading comes before the check for a lost carrier.
struct PtyPair {
    int master = -1;
    std::string device;
    PtyPair() {
        int slave = -1;
        char name[128];
        EXPECT_EQ(::openpty(&master, &slave, name, nullptr, nullptr), 0);
        device = name;
        ::close(slave);  // the line opens the device by its name
    }
    ~PtyPair() {
        if (master >= 0) ::close(master);
    }
    void send(const std::string& bytes) const {
        ASSERT_EQ(::write(master, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    }
    std::string drain() const {
        std::string got;
        pollfd p{master, POLLIN, 0};
        int wait = 1000;
        // The check for POLLIN matters because poll() also returns on a hang-up with nothing to
        // read.
        while (::poll(&p, 1, wait) > 0 && (p.revents & POLLIN)) {
            char buffer[4096];
            ssize_t n = ::read(master, buffer, sizeof buffer);
            if (n <= 0) break;
            got.append(buffer, static_cast<std::size_t>(n));
            wait = 20;
        }
        return got;
    }
};

std::string receive_all(LineBackend& line) {
    std::string got;
    std::uint8_t buffer[256];
    // Gives up after ten quiet polls of 20 ms each, about 200 ms in all.
    for (int idle = 0; idle < 10;) {
        std::size_t n = line.receive(buffer, sizeof buffer);
        if (n > 0) {
            got.append(reinterpret_cast<char*>(buffer), n);
            continue;
        }
        pollfd p{line.wait_fd(), POLLIN, 0};
        if (line.wait_fd() < 0 || ::poll(&p, 1, 20) <= 0) ++idle;
    }
    return got;
}

TEST(LinesTty, CarriesRawBytesBothWays) {
    PtyPair pty;
    auto line = make_tty_backend(pty.device, true);
    ASSERT_NE(line, nullptr);
    EXPECT_TRUE(line->carrier());
    EXPECT_TRUE(line->clear_to_send());
    line->set_rate(38400);

    // Nothing is translated: no CR added, no signal characters, 8 bits.
    const std::string out = "menu\n\xFF\xDB\x03\x1A\r";
    ASSERT_TRUE(line->transmit(reinterpret_cast<const std::uint8_t*>(out.data()), out.size()));
    EXPECT_EQ(pty.drain(), out);
    // Includes the interrupt, XON, XOFF and delete characters, which a terminal in its usual mode
    // may act on and not pass through.
    const std::string in = "L\r\x03\x11\x13\xFF\x7F";
    pty.send(in);
    EXPECT_EQ(receive_all(*line), in);
    EXPECT_TRUE(line->carrier());
}

TEST(LinesTty, SetsTheRateAndRestoresTheDeviceAtClose) {
    PtyPair pty;
    auto line = make_tty_backend(pty.device, true);
    ASSERT_NE(line, nullptr);
    line->set_rate(2400);
    // A second descriptor on the same device shows the settings the line made and stays usable
    // after the line has closed its own. O_NOCTTY keeps the device from becoming the test's
    // controlling terminal.
    int probe = ::open(pty.device.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    ASSERT_GE(probe, 0);
    termios settings{};
    ASSERT_EQ(::tcgetattr(probe, &settings), 0);
    EXPECT_EQ(::cfgetospeed(&settings), B2400);
    EXPECT_EQ(settings.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
    EXPECT_EQ(settings.c_lflag & ICANON, 0u);
    line->close();
    ASSERT_EQ(::tcgetattr(probe, &settings), 0);
    EXPECT_NE(settings.c_lflag & ICANON, 0u);  // the pseudo-terminal's cooked default is back
    ::close(probe);
}

TEST(LinesTty, ClosingTheFarEndIsCarrierLoss) {
    PtyPair pty;
    auto line = make_tty_backend(pty.device, true);
    ASSERT_NE(line, nullptr);
    pty.send("x");
    EXPECT_EQ(receive_all(*line), "x");
    ::close(pty.master);
    pty.master = -1;
    // Reads until the line has met the hang-up. Nothing is expected of the result.
    receive_all(*line);
    EXPECT_FALSE(line->carrier());
    const std::uint8_t byte = 'y';
    EXPECT_FALSE(line->transmit(&byte, 1));
}

TEST(LinesTty, WithoutModemSignalsMarkedALineThatHasNoneHasNoCarrier) {
    // A pseudo-terminal has no DCD to read.
    PtyPair pty;
    auto line = make_tty_backend(pty.device, false);
    ASSERT_NE(line, nullptr);
    EXPECT_FALSE(line->carrier());
    EXPECT_FALSE(line->clear_to_send());
}

TEST(LinesTty, AMissingDeviceOrOneThatIsNoTerminalGivesNoLine) {
    EXPECT_EQ(make_tty_backend("/nonexistent/ttyS9", true), nullptr);
    EXPECT_EQ(make_tty_backend("/dev/null", true), nullptr);
    EXPECT_EQ(default_tty_device(1), "/dev/ttyS0");
    EXPECT_EQ(default_tty_device(4), "/dev/ttyS3");
}

TEST(LinesTty, AHangUpSignalIsCarrierLoss) {
    PtyPair pty;
    auto line = make_tty_backend(pty.device, true);
    ASSERT_NE(line, nullptr);
    {
        ScopedValue signalled(hangup_signalled, 1);
        EXPECT_FALSE(line->carrier());
    }
    // The hang-up lasted only as long as the flag was set, and the device itself was not closed by
    // it.
    EXPECT_TRUE(line->carrier());
}

}  // namespace
