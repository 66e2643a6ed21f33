// The player-file lock between busy nodes: the waits that make a lock stale
// are waits on one lock file, not on a lock that other nodes keep giving and
// taking again.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include "castle/records/player_file.h"
#include "platform/base/clock.h"
#include "tests/support/harness.h"
#include "tests/support/scoped_value.h"

namespace {

class LockContention : public CastleFixture {};

std::filesystem::path other_lock;
int other_takes_left = 0;
int lock_broken = 0;
time_t other_stamp = 0;

// Another node that gives the lock and takes it again between any two looks
// of this one, each time a new lock file; at its last turn it gives it for good.
void other_node_takes_the_lock_again() {
    if (other_takes_left == 0) return;
    if (!std::filesystem::exists(other_lock)) ++lock_broken;
    std::filesystem::remove(other_lock);
    if (--other_takes_left == 0) return;
    std::ofstream(other_lock).close();
    // Its own time, as a lock made a moment later has.
    const timespec times[2] = {{0, UTIME_OMIT}, {++other_stamp, 0}};
    ::utimensat(AT_FDCWD, other_lock.c_str(), times, 0);
}

TEST_F(LockContention, ALockTakenAgainBetweenTheWaitsIsNeverBroken) {
    other_lock = dir / "PLAYER.DAX";
    std::ofstream(other_lock).close();
    other_takes_left = 40;
    lock_broken = 0;
    ScopedValue<DelayWatch> watch(delay_watch, other_node_takes_the_lock_again);
    long before = delay_calls;
    lock_file("PLAYER.DAT");
    EXPECT_EQ(other_takes_left, 0) << "went ahead while the other node held the lock";
    EXPECT_EQ(lock_broken, 0);
    EXPECT_GE(delay_calls - before, 19);
    EXPECT_TRUE(std::filesystem::exists(other_lock));
    unlock_file("PLAYER.DAT");
}

TEST_F(LockContention, ARunTakesItsOwnLockAgainWithoutWaiting) {
    std::filesystem::path lock = dir / "PLAYER.DAX";
    long before = delay_calls;
    lock_file("PLAYER.DAT");
    lock_file("PLAYER.DAT");
    EXPECT_EQ(delay_calls, before) << "waited on a lock this run holds";
    unlock_file("PLAYER.DAT");
    EXPECT_TRUE(std::filesystem::exists(lock)) << "the first hold still stands";
    unlock_file("PLAYER.DAT");
    EXPECT_FALSE(std::filesystem::exists(lock));
}

}  // namespace
