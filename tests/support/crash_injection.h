// Killing a file-changing operation at many instants and checking what it
// leaves behind.
//
// The operation runs in a child that stops itself (SIGSTOP) just before its
// first step.  It is killed with SIGKILL at every system call (the child
// traced with PTRACE_SYSCALL and killed at the entry of its k-th call, for
// every k up to the count of an uninterrupted run), inside every system
// call (let go from that entry and killed a few microseconds later, which
// may land while the kernel is at it), and at random instants drawn over the measured length
// of an uninterrupted run.  After each kill
// every file in the operation's directories is either exactly as before or
// exactly as after an uninterrupted run; anything else left there (a scratch
// file, a lock) must be taken away by the next uninterrupted run, which
// then leaves the directories exactly as after.
#pragma once

#include <sys/ptrace.h>
#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "tests/support/child_process.h"
#include "tests/support/sanitizers.h"

struct CrashOperation {
    std::string name;
    // Every file the operation touches lies directly in one of these; the
    // test lays them out as before the operation, once.
    std::vector<std::filesystem::path> directories;
    // A child stopped just before the operation; with `traced` it has asked
    // to be traced first.
    std::function<pid_t(bool traced)> start;
    // A scratch copy (by path) may also be left holding the whole new
    // content of the file it copies (by path).
    std::map<std::string, std::string> scratch_copies;
    // A file that others append to unguarded, so that it can only be
    // appended to, never replaced whole (the news): left as before with
    // part of the new bytes, ending at a page boundary, it is counted as
    // cut, not failed.  The kernel cuts a write there when its writer is
    // killed inside it, and nothing the writer does can prevent it.
    std::string shared_append;
    // Run after each kill, before the files are looked at: what the next
    // open of a file does first (play back the journal of a rewrite in
    // place), so that they are compared as a reader finds them.
    std::function<void()> next_open;
    int timed_kills = 200;
    std::uint32_t seed = 1;
    // Files (by path) that change together: after each kill, once `settle`
    // has run on what the kill left (a child that does what the next run
    // does first, such as settling a journal; none, nothing is run), they
    // are all as before or all as after.
    std::vector<std::string> together;
    std::function<pid_t()> settle;
};

struct CrashReport {
    long long run_us = 0;   // an uninterrupted run, from its start to its end
    int system_calls = 0;   // made by an uninterrupted run
    int system_call_stride = 1;  // every system call, or every n-th
    int system_call_kills = 0;  // at each entry and inside each call
    int timed_kills = 0;
    int failures = 0;
    int cut_appends = 0;  // kills that left the shared append cut at a page
    std::vector<std::string> first_failures;  // the first few, to print
};

// The whole file ("" when missing).
std::string file_bytes(const std::filesystem::path& file);

// Runs every kill (run_crash_injection), records its counts as the test's
// properties and expects no failure, at least `least_kills` kills in all,
// and natively some of them at system calls.
CrashReport expect_whole_after_every_kill(const CrashOperation& operation, int least_kills = 1);

// Runs every kill and prints one line with the counts (and the failures).
// On return the directories hold what an uninterrupted run leaves.
CrashReport run_crash_injection(const CrashOperation& operation);

// Fewer random instants under the sanitizers, where every run is slower.
constexpr int sanitized_share(int kills) {
#ifdef CASTLE_TEST_ASAN
    return kills / 4;
#else
    return kills;
#endif
}

// Where the tests lay out their directories: a memory file system when
// there is one (/dev/shm), where the rewrites' syncs cost nothing, since
// every operation runs hundreds of times; the temporary directory else.
std::filesystem::path crash_test_root();

// TMPDIR set to crash_test_root() while it lives, for a fixture that makes
// its directory in the temporary directory.
class CrashTestTemporaries {
public:
    CrashTestTemporaries();
    ~CrashTestTemporaries();
    CrashTestTemporaries(const CrashTestTemporaries&) = delete;
    CrashTestTemporaries& operator=(const CrashTestTemporaries&) = delete;

private:
    std::string previous_;
    bool had_previous_;
};

// A fresh directory under crash_test_root(), removed with all it holds.
struct CrashTestDirectory {
    CrashTestDirectory();
    ~CrashTestDirectory();
    CrashTestDirectory(const CrashTestDirectory&) = delete;
    CrashTestDirectory& operator=(const CrashTestDirectory&) = delete;
    std::filesystem::path path;
};

// In-process work in a forked child, stopped before it starts; its exit
// code as start_child gives it.
template <typename Work>
pid_t start_stopped_child(bool traced, Work work) {
    return start_child([traced, work] {
        if (traced) ::ptrace(PTRACE_TRACEME, 0, nullptr, nullptr);
        ::raise(SIGSTOP);
        work();
    });
}

// A built program run in `directory` with standard input from `input` and
// its output thrown away, stopped before the program is loaded.
pid_t start_stopped_program(bool traced, const std::string& program, const std::vector<std::string>& arguments,
                            const std::filesystem::path& directory, const std::filesystem::path& input);
