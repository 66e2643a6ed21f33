// The wait keeps the descriptors it watches from one wait to the next.  A
// descriptor closed and opened again under the same number is a new one: a
// line put behind the port, or a viewer's socket made again, must wake the
// next wait as soon as it has something, not when the wait's deadline comes.
#include <gtest/gtest.h>

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>

#include "platform/base/halt.h"
#include "platform/input_wait.h"
#include "platform/lines/line.h"
#include "tests/support/timed_wait.h"
#include "platform/spy/spy_node.h"
#include "tests/support/launcher.h"

namespace fs = std::filesystem;

namespace {

// A line on one end of a socket pair; the test holds the caller's end.
struct PairLine : LineBackend {
    int fd;
    explicit PairLine(int line_fd) : fd(line_fd) {}
    ~PairLine() override { ::close(fd); }
    std::size_t receive(std::uint8_t* buffer, std::size_t capacity) override {
        ssize_t n = ::recv(fd, buffer, capacity, MSG_DONTWAIT);
        return n > 0 ? static_cast<std::size_t>(n) : 0;
    }
    bool transmit(const std::uint8_t*, std::size_t) override { return true; }
    bool carrier() override { return true; }
    int wait_fd() override { return fd; }
};

// A line behind port 1 whose descriptor has the number `number` (any when
// negative); returns the caller's end.
int attach_line(int number) {
    int ends[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) return -1;
    int line_fd = ends[0];
    if (number >= 0 && line_fd != number) {
        ::dup2(line_fd, number);
        ::close(line_fd);
        line_fd = number;
    }
    line_attach(1, std::make_unique<PairLine>(line_fd));
    return ends[1];
}

int connect_to(const std::string& path) {
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    path.copy(address.sun_path, sizeof address.sun_path - 1);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

int listening_fd() {
    pollfd fds[1 + spy_viewer_limit];
    return spy_node_poll_fds(fds, 1 + spy_viewer_limit) > 0 ? fds[0].fd : -1;
}

TEST(InputWaitDescriptors, ADescriptorMadeAgainUnderTheSameNumberWakesTheWait) {
    line_detach_all();
    install_signal_handlers();
    ASSERT_GE(hangup_wake_fd(), 0);
    fs::path dir = fs::temp_directory_path() / ("input_wait_descriptors_" + std::to_string(::getpid()));
    fs::create_directories(dir);
    std::string fault;

    {
        SCOPED_TRACE("a new line on the old line's descriptor");
        int caller = attach_line(-1);
        ASSERT_GE(caller, 0);
        int number = line_backend(1)->wait_fd();
        EXPECT_GE(timed_wait_ms(30), 25.0);  // quiet: the wait watched that descriptor
        line_detach_all();
        ::close(caller);
        caller = attach_line(number);
        ASSERT_EQ(line_backend(1)->wait_fd(), number);
        ASSERT_EQ(::send(caller, "k", 1, 0), 1);
        EXPECT_LT(timed_wait_ms(scaled_ms(3000)), scaled_ms(1000));
        line_detach_all();
        ::close(caller);
    }
    {
        SCOPED_TRACE("the viewers' socket made again");
        ASSERT_TRUE(spy_node_start(dir.string(), 3, nullptr, fault)) << fault;
        int number = listening_fd();
        EXPECT_GE(timed_wait_ms(30), 25.0);
        ASSERT_TRUE(spy_node_start(dir.string(), 3, nullptr, fault)) << fault;
        ASSERT_EQ(listening_fd(), number);
        int viewer = connect_to(spy_node_socket_path());
        ASSERT_GE(viewer, 0);
        EXPECT_LT(timed_wait_ms(scaled_ms(3000)), scaled_ms(1000));
        ::close(viewer);
        spy_node_stop();
    }
    fs::remove_all(dir);
    for (int signal_number : {SIGHUP, SIGTERM, SIGINT}) ::signal(signal_number, SIG_DFL);
}

}  // namespace
