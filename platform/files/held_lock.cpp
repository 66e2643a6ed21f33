// Lock files held with the operating system's advisory lock.
#include "platform/files/held_lock.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "platform/files/dos_file.h"
#include "platform/base/halt.h"
#include "dos_file_internal.h"

namespace {

constexpr int lock_open_flags = O_NONBLOCK | O_NOCTTY | O_CLOEXEC;

// The whole file, exclusively, without waiting.
bool lock_whole_file(int fd) {
    struct flock whole{};
    whole.l_type = F_WRLCK;
    whole.l_whence = SEEK_SET;
    for (;;) {
        if (::fcntl(fd, F_SETLK, &whole) == 0) return true;
        if (errno != EINTR) return false;
    }
}

bool same_file(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

}  // namespace


bool take_lock_file(std::string_view dos_name, HeldLock& held, int& error) {
    std::string path = resolve_dos_path(dos_name);
    end_directory_glance();  // from here on, what others did under the lock is looked at afresh
    int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | lock_open_flags, 0666);
    if (fd < 0) {
        error = errno == EEXIST ? 0 : dos_error_for_errno(errno, true);
        if (errno == ENOENT) error = dos_path_not_found;
        return false;
    }
    // A file system without record locks still has the lock file, which is
    // all the protocol asks for; its waiters then break it after the bound.
    lock_whole_file(fd);
    struct stat info{};
    ::fstat(fd, &info);
    held = {fd, static_cast<unsigned long long>(info.st_dev), static_cast<unsigned long long>(info.st_ino), path};
    return true;
}

StaleBreak break_lock_if_stale(std::string_view dos_name, const FileStamp& waited_on, int& error) {
    end_directory_glance();
    std::string path = resolve_dos_path(dos_name);
    int fd = ::open(path.c_str(), O_RDWR | lock_open_flags);
    if (fd < 0 && (errno == EACCES || errno == EPERM || errno == EISDIR))
        fd = ::open(path.c_str(), O_RDONLY | lock_open_flags);
    if (fd < 0 && errno == ENOENT) return StaleBreak::gone;
    struct stat opened{};
    if (fd >= 0) {
        if (::fstat(fd, &opened) != 0 || stamp_of(opened) != waited_on) {
            ::close(fd);
            return StaleBreak::gone;  // another lock file by now: its waits start afresh
        }
        // Opened for reading only (another user's file), it can still be
        // asked whether someone holds it.
        struct flock probe{};
        probe.l_type = F_WRLCK;
        probe.l_whence = SEEK_SET;
        bool writable = (::fcntl(fd, F_GETFL) & O_ACCMODE) != O_RDONLY;
        bool held_elsewhere = writable ? !lock_whole_file(fd) && (errno == EAGAIN || errno == EACCES)
                                       : ::fcntl(fd, F_GETLK, &probe) == 0 && probe.l_type != F_UNLCK;
        if (held_elsewhere) {
            ::close(fd);
            return StaleBreak::alive;
        }
    }
    // The name may have been given to a fresh lock since it was opened.
    struct stat now{};
    StaleBreak result = StaleBreak::erased;
    if ((::lstat(path.c_str(), &now) != 0 && errno == ENOENT) || (fd >= 0 && !same_file(opened, now)))
        result = StaleBreak::gone;
    else if (::unlink(path.c_str()) != 0)
        result = errno == ENOENT ? StaleBreak::gone : StaleBreak::failed;
    if (result == StaleBreak::failed) error = dos_error_for_errno(errno, true);
    if (fd >= 0) ::close(fd);
    return result;
}

namespace {

// The lock file's own path: the name resolved when it was made (the file
// stands there exactly, so a lookup would find that spelling first).
std::string path_of(std::string_view dos_name, const HeldLock& held) {
    return held.path.empty() ? resolve_dos_path(dos_name) : held.path;
}

}  // namespace

bool lock_still_held(std::string_view dos_name, const HeldLock& held) {
    struct stat now{};
    if (held.fd < 0 || ::stat(path_of(dos_name, held).c_str(), &now) != 0) return false;
    return static_cast<unsigned long long>(now.st_dev) == held.device &&
           static_cast<unsigned long long>(now.st_ino) == held.inode;
}

bool release_lock_file(std::string_view dos_name, HeldLock& held, int& error) {
    bool ok = true;
    // Another program's lock in its place is left alone.
    if (lock_still_held(dos_name, held) && ::unlink(path_of(dos_name, held).c_str()) != 0 && errno != ENOENT) {
        error = dos_error_for_errno(errno, true);
        ok = false;
    }
    if (held.fd >= 0) ::close(held.fd);
    held = {};
    return ok;
}

int lock_holder_pid(std::string_view dos_name) {
    int fd = ::open(resolve_dos_path(dos_name).c_str(), O_RDONLY | lock_open_flags);
    if (fd < 0) return 0;
    struct flock probe{};
    probe.l_type = F_WRLCK;
    probe.l_whence = SEEK_SET;
    int pid = ::fcntl(fd, F_GETLK, &probe) == 0 && probe.l_type != F_UNLCK ? probe.l_pid : 0;
    ::close(fd);
    return pid;
}
