// A busy lock changing hands is no stale lock: many nodes taking the lock in
// turn must not make a waiter break the lock of the node inside.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "castle/records/player_file.h"
#include "platform/base/clock.h"
#include "tests/support/harness.h"

namespace fs = std::filesystem;

namespace {

class LockHandover : public CastleFixture {};

// The other nodes: at every wait of the waiter one of them lets go and the
// next takes the lock at once (a new lock file in its place); after some
// turns the last lets go for good.
int turns_left = 0;

void other_nodes_take_turns() {
    fs::path lock = "PLAYER.DAX";
    if (turns_left <= 0) return;
    if (--turns_left == 0) {
        fs::remove(lock);
        return;
    }
    std::ofstream("PLAYER.DAX.next");
    fs::rename("PLAYER.DAX.next", lock);
}

TEST_F(LockHandover, AWaiterBreaksOnlyALockOneNodeHasKeptThroughEveryWait) {
    std::ofstream(dir / "PLAYER.DAX");
    turns_left = 40;  // twenty waits: twice the stale limit, each hold far shorter
    delay_watch = other_nodes_take_turns;
    lock_file("PLAYER.DAT");
    delay_watch = nullptr;
    EXPECT_EQ(turns_left, 0) << "the waiter went in while another node held the lock";
    EXPECT_TRUE(fs::exists(dir / "PLAYER.DAX"));
    unlock_file("PLAYER.DAT");
}

}  // namespace
