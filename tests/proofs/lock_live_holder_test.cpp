// The player-file lock against a holder that is slow but alive, one that
// died, and a program that takes the lock away from its holder.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <poll.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "castle/records/player_file.h"
#include "platform/base/clock.h"
#include "platform/files/held_lock.h"
#include "tests/support/child_process.h"
#include "tests/support/harness.h"
#include "tests/support/crash_injection.h"
#include "tests/support/scoped_value.h"

namespace fs = std::filesystem;

namespace {

class LockLiveHolder : public CastleFixture {};

// Another node holding PLAYER.DAX until it reads a byte from `release`; it
// writes a byte to `ready` once it holds the lock, and ends with 0 when its
// lock file was still its own when it let go.
pid_t start_holder(int ready, int release) {
    return start_child([=] {
        HeldLock held;
        int error = 0;
        if (!take_lock_file("PLAYER.DAX", held, error)) ::_exit(2);
        char byte = 1;
        if (::write(ready, &byte, 1) != 1) ::_exit(3);
        pollfd wait{release, POLLIN, 0};
        ::poll(&wait, 1, 30000);
        bool own = lock_still_held("PLAYER.DAX", held);
        release_lock_file("PLAYER.DAX", held, error);
        ::_exit(own ? 0 : 4);
    });
}

struct Pipe {
    int fds[2] = {-1, -1};
    Pipe() { EXPECT_EQ(::pipe(fds), 0); }
    ~Pipe() {
        for (int fd : fds)
            if (fd >= 0) ::close(fd);
    }
};

long waits = 0;
int release_at_wait = 0;
int release_fd = -1;

void count_waits_and_release() {
    if (++waits == release_at_wait) {
        char byte = 1;
        EXPECT_EQ(::write(release_fd, &byte, 1), 1);
    }
}

// A waiter past its nine waits asks whether the lock file's holder is
// alive; a holder that is keeps its lock however long it holds it.
TEST_F(LockLiveHolder, ALiveHolderKeepsItsLockPastTheStaleBound) {
    Pipe ready, release;
    pid_t holder = start_holder(ready.fds[1], release.fds[0]);
    char byte = 0;
    pollfd wait{ready.fds[0], POLLIN, 0};
    ASSERT_EQ(::poll(&wait, 1, 10000), 1);
    ASSERT_EQ(::read(ready.fds[0], &byte, 1), 1);
    EXPECT_EQ(lock_holder_pid("PLAYER.DAX"), holder);

    waits = 0;
    release_at_wait = 40;  // four times the stale bound
    release_fd = release.fds[1];
    {
        ScopedValue<DelayWatch> watch(delay_watch, count_waits_and_release);
        lock_file("PLAYER.DAT");
    }
    EXPECT_EQ(exit_code_of(holder), 0) << "the holder's lock file was taken from it";
    EXPECT_GE(waits, release_at_wait) << "went in before the holder let go";
    unlock_file("PLAYER.DAT");
    EXPECT_FALSE(fs::exists(dir / "PLAYER.DAX"));
}

// A node that died holding the lock left its lock file, with no holder:
// stale after nine waits, as the protocol says.
TEST_F(LockLiveHolder, TheLockFileOfADeadHolderIsBrokenAfterNineWaits) {
    pid_t holder = start_child([] {
        HeldLock held;
        int error = 0;
        ::_exit(take_lock_file("PLAYER.DAX", held, error) ? 0 : 2);
    });
    ASSERT_EQ(exit_code_of(holder), 0);
    ASSERT_TRUE(fs::exists(dir / "PLAYER.DAX"));
    long before = delay_calls;
    lock_file("PLAYER.DAT");
    EXPECT_EQ(delay_calls - before, 9);
    EXPECT_TRUE(fs::exists(dir / "PLAYER.DAX")) << "this run's own lock in its place";
    unlock_file("PLAYER.DAT");
}

// The lock file waited on goes during the ninth wait and another node makes
// a fresh one (which it may not hold the advisory lock of yet): the fresh
// one is no older for the waits on the first, and is never broken at once.
int replace_at_wait = 0;
long replaced_at_call = -1;

void replace_the_lock_once() {
    if (++waits != replace_at_wait) return;
    fs::remove("PLAYER.DAX");
    std::ofstream("PLAYER.DAX.fresh").close();
    const timespec times[2] = {{0, UTIME_OMIT}, {1, 0}};  // its own time, as a later lock has
    ::utimensat(AT_FDCWD, "PLAYER.DAX.fresh", times, 0);
    fs::rename("PLAYER.DAX.fresh", "PLAYER.DAX");
    replaced_at_call = delay_calls;
}

TEST_F(LockLiveHolder, AFreshLockMadeDuringTheNinthWaitIsNotBrokenWithTheOld) {
    std::ofstream(dir / "PLAYER.DAX").close();
    waits = 0;
    replace_at_wait = 17;  // inside the ninth wait: the watch runs twice a wait
    long before = delay_calls;
    {
        ScopedValue<DelayWatch> watch(delay_watch, replace_the_lock_once);
        lock_file("PLAYER.DAT");
    }
    ASSERT_GT(replaced_at_call, 0);
    EXPECT_GE(delay_calls - replaced_at_call, 8) << "the fresh lock was broken with the waits on the old one";
    EXPECT_GE(delay_calls - before, 17);
    unlock_file("PLAYER.DAT");
}

// A program that knows only the lock files takes the lock from a node that
// holds it and writes: the node's next rewrite is refused before it replaces
// the file, and the other's lock file is left alone.
TEST_F(LockLiveHolder, ARewriteUnderALockTakenAwayIsAbandoned) {
    open_door();
    std::string players_before = file_bytes(dir / "PLAYER.DAT");
    player.gold += 12345;
    int code = run("", [] {
        lock_file("PLAYER.DAT");
        fs::remove("PLAYER.DAX");
        std::ofstream("PLAYER.DAX").close();  // the other program's lock
        write_back_player();
    });
    EXPECT_EQ(code, 5);
    EXPECT_EQ(file_bytes(dir / "PLAYER.DAT"), players_before) << "the other program's write was undone";
    EXPECT_TRUE(fs::exists(dir / "PLAYER.DAX")) << "the other program's lock was erased";
    std::error_code ignored;
    for (const fs::directory_entry& entry : fs::directory_iterator(dir, ignored))
        EXPECT_EQ(entry.path().filename().string().find(".tmp"), std::string::npos) << entry.path();
}

}  // namespace
