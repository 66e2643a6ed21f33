// A file replaced in steps (see staged_file.h).
#include "platform/files/staged_file.h"

#include <fcntl.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/files/dos_file.h"
#include "platform/base/halt.h"

namespace {

std::string directory_of(const std::string& path) {
    // "/a.dat" has its slash at 0 and gives "/", "d/a.dat" gives "d", and a bare "a.dat" gives
    // ".".
    std::size_t slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string beside(const std::string& path, std::string_view name) {
    std::string directory = directory_of(path);
    // The root is emptied first, so a name beside "/a.dat" becomes "/name" and not "//name".
    return (directory == "/" ? "" : directory) + "/" + std::string(name);
}

// A rename or a link lasts only once its directory is on the disk.
void sync_directory(const std::string& path) {
    int fd = ::open(directory_of(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    ::fsync(fd);
    ::close(fd);
}

bool write_all(int fd, std::string_view bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return false;
        // A write may take only part: if 4 of 10 bytes went, the next turn starts at byte 4 with 6
        // left.
        done += static_cast<std::size_t>(n);
    }
    return true;
}

// Reads errno, so it must come straight after the call that failed, before another call can change
// it.
bool failed(int& error) {
    error = dos_error_for_errno(errno, true);
    return false;
}

}  // namespace

StagedFile staged_file_names(std::string_view dos_name, std::string_view scratch_name, std::string_view backup_name) {
    StagedFile staged;
    staged.path = resolve_dos_path(dos_name);
    char real[PATH_MAX];
    struct stat entry{};
    // A rename over a link would replace the link and leave its target as it was, so the path
    // becomes the target's. A link that leads nowhere keeps its own path, as realpath fails.
    if (::lstat(staged.path.c_str(), &entry) == 0 && S_ISLNK(entry.st_mode) && ::realpath(staged.path.c_str(), real))
        staged.path = real;
    staged.scratch = beside(staged.path, scratch_name);
    staged.backup = beside(staged.path, backup_name);
    return staged;
}

bool try_stage_file(const StagedFile& staged, std::string_view bytes, int& error) {
    struct stat old{};
    if (::stat(staged.path.c_str(), &old) != 0) return failed(error);
    if (!S_ISREG(old.st_mode)) {
        error = dos_access_denied;
        return false;
    }
    ::unlink(staged.scratch.c_str());
    // The mode stays 0600 while the content is written; the file's own mode is given only once all
    // of it is there.
    int fd = ::open(staged.scratch.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return failed(error);
    bool ok = write_all(fd, bytes);
    if (ok) {
        ::fchmod(fd, old.st_mode & 07777);
        if (::fchown(fd, old.st_uid, old.st_gid) != 0) {
            // Only root may give a file away; the writer then owns the new copy.
        }
        ok = ::fsync(fd) == 0;
    }
    // The close and the unlink below may change errno, so the first failure's value is kept for
    // the report.
    int saved = errno;
    ::close(fd);
    if (ok) {
        ::unlink(staged.backup.c_str());
        // Both names now stand for one inode, so a later rename over the path leaves the old
        // content reachable here. link never replaces an existing name, hence the unlink before
        // it.
        ok = ::link(staged.path.c_str(), staged.backup.c_str()) == 0;
        saved = errno;
    }
    if (!ok) {
        ::unlink(staged.scratch.c_str());
        errno = saved;
        return failed(error);
    }
    // The scratch lies in the same directory, so this one sync covers both new entries.
    sync_directory(staged.backup);
    return true;
}

bool try_put_staged_in_place(const StagedFile& staged, int& error) {
    if (::rename(staged.scratch.c_str(), staged.path.c_str()) != 0) return failed(error);
    sync_directory(staged.path);
    return true;
}

bool try_put_backup_back(const StagedFile& staged, int& error) {
    // A second name of the file itself (nothing replaced yet) renames as
    // nothing at all and stays: it is erased then.
    if (::rename(staged.backup.c_str(), staged.path.c_str()) != 0 && errno != ENOENT) return failed(error);
    // After a real rename the second name is already gone, so ENOENT counts as success here, as it
    // does when there was no backup at all.
    if (::unlink(staged.backup.c_str()) != 0 && errno != ENOENT) return failed(error);
    sync_directory(staged.path);
    return true;
}

// Once this has succeeded, try_put_backup_back finds nothing to restore and still returns true.
bool try_let_backup_go(const StagedFile& staged, int& error) {
    if (::unlink(staged.backup.c_str()) != 0 && errno != ENOENT) return failed(error);
    sync_directory(staged.backup);
    return true;
}

bool backup_exists(const StagedFile& staged) {
    struct stat entry{};
    // lstat looks at the name itself, and a failure of any kind reads as no backup.
    return ::lstat(staged.backup.c_str(), &entry) == 0;
}
