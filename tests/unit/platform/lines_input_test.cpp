// The port's input buffer: what the line has is taken in one receive call,
// however the devices take it, and nothing is lost or read twice.  The
// bounded send: a peer who stops reading never holds us past the bound.
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "platform/base/clock.h"

#include "platform/lines/line.h"

namespace {

// A line with `waiting` bytes that counts the receive calls made of it.
struct CountingLine : LineBackend {
    std::string waiting;
    int receive_calls = 0;
    std::size_t receive(std::uint8_t* buffer, std::size_t capacity) override {
        ++receive_calls;
        std::size_t n = std::min(capacity, waiting.size());
        waiting.copy(reinterpret_cast<char*>(buffer), n);
        waiting.erase(0, n);
        return n;
    }
    bool transmit(const std::uint8_t*, std::size_t) override { return true; }
    bool carrier() override { return true; }
    int wait_fd() override { return -1; }
};

TEST(LinesInput, WhatTheLineHasIsTakenInOneCall) {
    auto owned = std::make_unique<CountingLine>();
    CountingLine& line = *owned;
    std::string typed;
    for (int i = 0; i < 3000; ++i) typed += static_cast<char>('a' + i % 26);
    line.waiting = typed;
    line_attach(1, std::move(owned));

    std::string taken;
    std::uint8_t byte = 0;
    while (line_receive(1, &byte, 1) == 1) taken += static_cast<char>(byte);
    EXPECT_EQ(taken, typed);
    EXPECT_EQ(line.receive_calls, 2);  // all of it, then the call that finds nothing
    EXPECT_FALSE(line_input_held(1));

    line.waiting = "xy";
    ASSERT_EQ(line_receive(1, &byte, 1), 1u);
    EXPECT_TRUE(line_input_held(1));
    line_detach_all();  // a new line starts with nothing held
    EXPECT_FALSE(line_input_held(1));
}

// A pipe in blocking mode (shared with whoever started us, so its mode is
// not ours to change) whose reader has stopped: the send gives up at the
// bound instead of blocking in write.
TEST(LinesInput, ASendIntoAFullBlockingPipeEndsAtTheBound) {
    int pipe_fds[2];
    ASSERT_EQ(::pipe(pipe_fds), 0);
    std::string screen(256 * 1024, 'x');
    long long start = monotonic_ms();
    EXPECT_FALSE(send_bounded(pipe_fds[1], reinterpret_cast<const std::uint8_t*>(screen.data()), screen.size(), 200));
    long long took = monotonic_ms() - start;
    EXPECT_GE(took, 150);
    EXPECT_LT(took, 2000);
    ::close(pipe_fds[0]);
    ::close(pipe_fds[1]);
}

}  // namespace
