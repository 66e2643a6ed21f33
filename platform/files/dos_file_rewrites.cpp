// Crash-safe rewrites of DOS files (through a scratch copy renamed over the
// file, or in place under its journal) and fixed-size records.
#include "platform/files/dos_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

#include "dos_file_internal.h"
#include "platform/files/file_journal.h"
#include "platform/base/halt.h"

namespace {

// A scratch file's name as the writer with that pid makes it for `base`;
// true and the pid when `name` is one.
constexpr std::string_view scratch_suffix = ".tmp";
constexpr std::size_t scratch_random_length = 6;  // mkstemp's letters and digits

bool is_scratch_name(std::string_view name, std::string_view base, pid_t& pid) {
    if (name.size() < base.size() + 2 || name[0] != '.' || name.substr(1, base.size()) != base ||
        name[base.size() + 1] != '.')
        return false;
    std::string_view rest = name.substr(base.size() + 2);  // pid . random suffix
    std::size_t digits = 0;
    long long value = 0;
    while (digits < rest.size() && rest[digits] >= '0' && rest[digits] <= '9' && digits < 10)
        value = value * 10 + (rest[digits++] - '0');
    if (digits == 0 || rest[0] == '0' || value > INT_MAX) return false;
    rest.remove_prefix(digits);
    if (rest.size() != 1 + scratch_random_length + scratch_suffix.size() || rest[0] != '.' ||
        rest.substr(1 + scratch_random_length) != scratch_suffix)
        return false;
    for (char c : rest.substr(1, scratch_random_length))
        if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'))) return false;
    pid = static_cast<pid_t>(value);
    return true;
}

// Scratch files of earlier rewrites of `base` that were never renamed (their
// writer was killed) are removed: those whose writer is gone, and those older
// than an hour (its pid may have been given to another process since).
// Only regular files named exactly so; a link is never followed.
constexpr time_t scratch_lifetime_seconds = 3600;

}  // namespace

void remove_stale_scratch_files(const std::string& directory, const std::string& base) {
    // A glance that shows none is enough.
    if (const std::vector<GlanceEntry>* entries = glance_if_held(directory)) {
        pid_t pid = 0;
        if (std::none_of(entries->begin(), entries->end(),
                         [&](const GlanceEntry& e) { return is_scratch_name(e.name, base, pid); }))
            return;
    }
    int dir_fd = ::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir_fd < 0) return;
    DIR* dir = ::fdopendir(dir_fd);
    if (dir == nullptr) {
        ::close(dir_fd);
        return;
    }
    std::vector<std::string> stale;
    time_t now = ::time(nullptr);
    while (dirent* entry = ::readdir(dir)) {
        pid_t pid = 0;
        if (!is_scratch_name(entry->d_name, base, pid)) continue;
        struct stat info{};
        if (::fstatat(dir_fd, entry->d_name, &info, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(info.st_mode)) continue;
        bool writer_gone = ::kill(pid, 0) != 0 && errno == ESRCH;
        if (writer_gone || now - info.st_mtime > scratch_lifetime_seconds) stale.emplace_back(entry->d_name);
    }
    for (const std::string& name : stale) ::unlinkat(dir_fd, name.c_str(), 0);
    ::closedir(dir);
}

bool write_all(int fd, std::string_view bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    return true;
}

bool write_all_at(int fd, std::string_view bytes, std::uint64_t offset) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = ::pwrite(fd, bytes.data() + done, bytes.size() - done, static_cast<off_t>(offset + done));
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    return true;
}

void sync_directory(const std::string& directory) {
    int dir_fd = ::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir_fd < 0) return;
    ::fsync(dir_fd);
    ::close(dir_fd);
}

std::string directory_of(const std::string& path) {
    std::size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? "." : (slash == 0 ? "/" : path.substr(0, slash));
}

std::string base_name_of(const std::string& path) {
    std::size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

namespace {

// The file's bytes from `from` to its end (or only up to `to`) copied to
// `out` a piece at a time; the file's size in `size`.
bool copy_piecewise(int in, int out, std::uint64_t from, std::uint64_t to, std::uint64_t& size, int& error) {
    char buffer[65536];
    std::uint64_t at = from;
    for (;;) {
        std::size_t wanted = static_cast<std::size_t>(std::min<std::uint64_t>(sizeof buffer, to - at));
        if (wanted == 0) break;
        ssize_t n = ::pread(in, buffer, wanted, static_cast<off_t>(at));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            error = read_error(errno);
            return false;
        }
        if (n == 0) break;
        if (!write_all(out, std::string_view(buffer, static_cast<std::size_t>(n)))) {
            error = dos_error_for_errno(errno, true);
            return false;
        }
        at += static_cast<std::uint64_t>(n);
    }
    size = at;
    return true;
}

}  // namespace

namespace {

ReplaceCheck replace_check = nullptr;

// What a rewrite makes of the file: `bytes` as its whole content, or put
// in place of its own from `offset` on (bytes_at_end: behind its end).
struct Change {
    bool whole = true;
    std::uint64_t offset = 0;
    std::string_view bytes;
};

// The scratch copy's content: the new bytes, or the old file's with the
// change made, copied a piece at a time.
bool fill_scratch(int fd, const std::string& path, const Change& change, int& fill_error) {
    if (change.whole) {
        if (write_all(fd, change.bytes)) return true;
        fill_error = dos_error_for_errno(errno, true);
        return false;
    }
    int in = open_data_file(path, O_RDONLY, fill_error);
    if (in < 0) return false;
    std::uint64_t size = 0, rest = 0;
    bool copied = copy_piecewise(in, fd, 0, change.offset, size, fill_error);
    if (copied && change.offset != bytes_at_end && size < change.offset) {
        fill_error = dos_read_past_end;
        copied = false;
    }
    if (copied && !write_all(fd, change.bytes)) {
        fill_error = dos_error_for_errno(errno, true);
        copied = false;
    }
    if (copied && change.offset != bytes_at_end)
        copied = copy_piecewise(in, fd, change.offset + change.bytes.size(), bytes_at_end, rest, fill_error);
    ::close(in);
    return copied;
}

// The mode's write bits and the system's say for the castle's user (root's
// included): false when either forbids writing.
bool may_write(const std::string& path, const struct stat& info) {
    if ((info.st_mode & 0222) == 0) return false;
    return ::faccessat(AT_FDCWD, path.c_str(), W_OK, AT_EACCESS) == 0 || (errno != EACCES && errno != EPERM && errno != EROFS);
}

// The existing file written in place under its journal: for a file whose
// owner or group a new copy could not be given.
bool rewrite_file_in_place(const std::string& name_path, const std::string& path, const Change& change, int& error) {
    int fd = open_data_file(path, O_RDWR, error);
    if (fd < 0) return false;
    struct stat old{};
    if (::fstat(fd, &old) != 0) {
        error = dos_access_denied;
        ::close(fd);
        return false;
    }
    std::uint64_t size = static_cast<std::uint64_t>(old.st_size);
    std::uint64_t offset = change.whole ? 0 : (change.offset == bytes_at_end ? size : change.offset);
    bool ok = offset <= size;
    if (!ok) error = dos_read_past_end;  // as the copy's read on the way to it finds
    std::uint64_t new_size = change.whole ? change.bytes.size() : std::max(size, offset + change.bytes.size());
    if (ok) ok = rewrite_in_place(name_path, fd, old, offset, change.bytes, new_size, replace_check, error);
    ::close(fd);
    return ok;
}

// Writes the file anew, crash-safe, keeping its owner, group, mode and
// extended attributes: through a scratch copy renamed over it when the copy
// can be given them all, else in place under a journal.
bool rewrite(std::string_view dos_name, const Change& change, int& error) {
    std::string path = resolve_dos_path(dos_name);
    const std::string name_path = path;  // where its journal goes
    struct stat entry{};
    struct stat old{};
    bool had_old = ::lstat(path.c_str(), &entry) == 0;
    if (had_old) {
        // Only a regular file is replaced; through a link, the file itself
        // (in its own directory), never the link.  A link that leads nowhere,
        // or to a device, a FIFO, a directory, is left as it is.
        if (::stat(path.c_str(), &old) != 0 || !S_ISREG(old.st_mode)) {
            error = dos_access_denied;
            return false;
        }
        char real[PATH_MAX];
        if (S_ISLNK(entry.st_mode)) {
            if (::realpath(path.c_str(), real) == nullptr) {
                error = dos_access_denied;
                return false;
            }
            path = real;
        }
        if (!settle_journal(name_path, error)) return false;
        if (!may_write(path, old)) {
            error = dos_access_denied;
            return false;
        }
    }

    std::string directory = directory_of(path);
    std::string base = base_name_of(path);
    remove_stale_scratch_files(directory, base);
    std::string scratch = (directory == "/" ? "" : directory) + "/." + base + "." + std::to_string(::getpid()) + "." +
                          std::string(scratch_random_length, 'X') + std::string(scratch_suffix);

    int fd = ::mkstemps(scratch.data(), static_cast<int>(scratch_suffix.size()));
    if (fd < 0) {
        error = open_error(scratch, errno, true);
        if (error == dos_file_not_found) error = dos_path_not_found;
        return false;
    }
    // A copy that cannot be the old file's owner's and group's (only root
    // gives a file away; an owner keeps only a group of its own) is not
    // made: the file is written in place.
    bool in_place = had_old && ::fchown(fd, old.st_uid, old.st_gid) != 0;
    int fill_error = 0;
    bool ok = !in_place && fill_scratch(fd, path, change, fill_error);
    if (ok) {
        if (had_old) {
            // The mode before the ACL, whose mask a chmod rewrites.
            ::fchmod(fd, old.st_mode & 07777);
            int in = open_data_file(path, O_RDONLY, fill_error);
            in_place = in < 0 || !copy_extended_attributes(in, fd);
            if (in >= 0) ::close(in);
            ok = !in_place;
            fill_error = 0;
        } else {
            mode_t mask = ::umask(0);
            ::umask(mask);
            ::fchmod(fd, 0666 & ~mask);
        }
    }
    if (ok) ok = ::fsync(fd) == 0;
    int saved = errno;
    ::close(fd);
    if (ok && replace_check != nullptr) {
        fill_error = replace_check();
        ok = fill_error == 0;
    }
    if (ok && ::rename(scratch.c_str(), path.c_str()) != 0) {
        ok = false;
        saved = errno;
    }
    if (!had_old) forget_directory_glances();  // a name made; a rename over one changes none
    if (!ok) {
        ::unlink(scratch.c_str());
        if (in_place) return rewrite_file_in_place(name_path, path, change, error);
        error = fill_error != 0 ? fill_error : dos_error_for_errno(saved, true);
        return false;
    }
    sync_directory(directory);
    return true;
}

}  // namespace

void set_replace_check(ReplaceCheck check) { replace_check = check; }

bool try_check_writable(std::string_view dos_name, int& error) {
    std::string path = resolve_dos_path(dos_name);
    struct stat info{};
    if (::stat(path.c_str(), &info) != 0) {
        if (errno == ENOENT) return true;
        error = open_error(path, errno, true);
        return false;
    }
    if (S_ISREG(info.st_mode) && !may_write(path, info)) {
        error = dos_access_denied;
        return false;
    }
    return true;
}

bool try_rewrite_file(std::string_view dos_name, std::string_view bytes, int& error) {
    return rewrite(dos_name, Change{true, 0, bytes}, error);
}

void rewrite_bytes_at(std::string_view dos_name, std::uint64_t offset, std::string_view bytes) {
    int error = 0;
    if (!rewrite(dos_name, Change{false, offset, bytes}, error)) run_time_error(error, place_of(dos_name));
}

void rewrite_file(std::string_view dos_name, std::string_view bytes) {
    int error = 0;
    if (!try_rewrite_file(dos_name, bytes, error)) run_time_error(error, place_of(dos_name));
}

void create_empty_file(std::string_view dos_name) { rewrite_file(dos_name, ""); }

void read_record(std::string_view dos_name, long index, std::uint8_t* record, std::size_t size) {
    int error = 0;
    int fd = open_dos_file(dos_name, O_RDONLY, error);
    if (fd < 0) run_time_error(error, place_of(dos_name));
    std::size_t done = 0;
    off_t offset = static_cast<off_t>(index) * static_cast<off_t>(size);
    while (index >= 0 && done < size) {
        ssize_t n = ::pread(fd, record + done, size - done, offset + static_cast<off_t>(done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        done += static_cast<std::size_t>(n);
    }
    ::close(fd);
    if (index < 0 || done < size) run_time_error(dos_read_past_end, place_of(dos_name));
}

void write_record(std::string_view dos_name, long index, const std::uint8_t* record, std::size_t size) {
    int error = 0;
    int fd = open_dos_file(dos_name, O_WRONLY, error);
    if (fd < 0) run_time_error(error, place_of(dos_name));
    struct stat info{};
    off_t offset = static_cast<off_t>(index) * static_cast<off_t>(size);
    // The records before this one are read on the way to it.
    if (index < 0 || ::fstat(fd, &info) != 0 || info.st_size < offset) {
        ::close(fd);
        run_time_error(dos_read_past_end, place_of(dos_name));
    }
    std::size_t done = 0;
    while (done < size) {
        ssize_t n = ::pwrite(fd, record + done, size - done, offset + static_cast<off_t>(done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            error = errno;
            ::close(fd);
            run_time_error(dos_error_for_errno(error, true), place_of(dos_name));
        }
        done += static_cast<std::size_t>(n);
    }
    bool synced = ::fdatasync(fd) == 0;
    error = errno;
    ::close(fd);
    if (!synced) run_time_error(dos_error_for_errno(error, true), place_of(dos_name));
}

long record_count(std::string_view dos_name, std::size_t size) {
    int error = 0;
    int fd = open_dos_file(dos_name, O_RDONLY, error);
    if (fd < 0) run_time_error(error, place_of(dos_name));
    struct stat info{};
    bool known = ::fstat(fd, &info) == 0;
    ::close(fd);
    if (!known) run_time_error(dos_read_past_end, place_of(dos_name));
    return static_cast<long>(info.st_size / static_cast<off_t>(size));
}

void append_whole(std::string_view dos_name, std::string_view bytes) {
    rewrite_bytes_at(dos_name, bytes_at_end, bytes);
}
