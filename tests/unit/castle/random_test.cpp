// The random generator: every value below the bound is about equally likely,
// 0 for a bound of 0, and a re-seed from the frozen clock replays a draw.
#include <gtest/gtest.h>

#include <array>

#include "castle/shared/random.h"
#include "platform/base/clock.h"

namespace {

TEST(Random, UniformBelowTheBoundAndReplayableUnderAFrozenClock) {
    freeze_clock(2024, 3, 5, 12, 0, 0);
    reseed_random();
    EXPECT_EQ(random_below(0), 0u);
    EXPECT_EQ(random_below(1), 0u);

    constexpr int draws = 60000;
    std::array<int, 6> counts{};
    for (int i = 0; i < draws; ++i) {
        std::uint32_t r = random_below(6);
        ASSERT_LT(r, 6u);
        ++counts[r];
    }
    for (int count : counts) {
        EXPECT_GT(count, draws / 6 * 9 / 10);
        EXPECT_LT(count, draws / 6 * 11 / 10);
    }
    // The largest bound the fights use.
    for (int i = 0; i < 1000; ++i) ASSERT_LT(random_below(65535), 65535u);

    reseed_random();
    std::uint32_t first = random_below(1000000);
    reseed_random();
    EXPECT_EQ(random_below(1000000), first);
    advance_clock_ms(1);
    reseed_random();
    EXPECT_NE(random_below(1000000), first);
    unfreeze_clock();
}

}  // namespace
