// Lock files held with the operating system's advisory lock.
//
// The lock-file protocol that the host game shares says only "the lock is
// held while the lock file exists", and a waiter takes a lock file older
// than its bound for stale.  A node of ours that holds a lock file also
// holds a POSIX record lock (fcntl) on it, for as long as the file is its
// own, so another node of ours that would break it can ask first whether
// its holder is alive: a node slowed by its disk, or stopped for a while,
// keeps its lock.  fcntl locks are chosen over flock because they also hold
// between the machines of a shared NFSv4 directory.  A lock file with no
// such holder (a crashed node, or a program that knows only the lock files)
// is broken as the protocol says.
//
// A process's fcntl locks go when it closes any descriptor of the file, so
// nothing else in the program ever opens a lock file it holds.
#pragma once

#include <string>
#include <string_view>

#include "platform/files/dos_file.h"  // FileStamp

struct HeldLock {
    int fd = -1;
    unsigned long long device = 0;
    unsigned long long inode = 0;
    std::string path;  // where it was made: its name, resolved once
};

// Creates the lock file exclusively and takes its advisory lock.  False with
// error 0 when the file exists already; false with the DOS error when it
// cannot be made.
bool take_lock_file(std::string_view dos_name, HeldLock& held, int& error);

enum class StaleBreak {
    erased,  // no holder: the lock file was erased
    gone,    // the lock file went, or a fresh one took its name, meanwhile
    alive,   // a process holds its advisory lock: it is no stale lock
    failed,  // it could not be erased: error says why
};
// Erases the lock file when no process holds it: its advisory lock is taken
// first, so two waiters never both break it.  Only the file the waiter
// counted its waits on (`waited_on`) is broken, and the name is checked to
// still stand for it: a fresh lock made meanwhile, whose maker may not hold
// its advisory lock yet, is never erased.
StaleBreak break_lock_if_stale(std::string_view dos_name, const FileStamp& waited_on, int& error);

// True while the name still stands for the file this lock made.
bool lock_still_held(std::string_view dos_name, const HeldLock& held);

// Erases the lock file, when it is still this lock's own, and lets its
// advisory lock go.  False with the DOS error when it cannot be erased.
bool release_lock_file(std::string_view dos_name, HeldLock& held, int& error);

// The process that holds the lock file's advisory lock, or 0 when none does
// (or the file is missing): for the sysop's log and the tests.
int lock_holder_pid(std::string_view dos_name);
