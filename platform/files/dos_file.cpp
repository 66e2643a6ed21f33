// DOS file services on Linux: names, text lines, readers, whole-file reads,
// appends, crash-safe rewrites, records, erase.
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
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "platform/files/file_journal.h"
#include "platform/base/halt.h"

namespace {

bool path_exists(const std::string& path) {
    struct stat info{};
    return ::lstat(path.c_str(), &info) == 0;
}

bool equal_ignoring_case(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        unsigned char x = static_cast<unsigned char>(a[i]), y = static_cast<unsigned char>(b[i]);
        if (x >= 'a' && x <= 'z') x = static_cast<unsigned char>(x - 32);
        if (y >= 'a' && y <= 'z') y = static_cast<unsigned char>(y - 32);
        if (x != y) return false;
    }
    return true;
}

// The entry of the directory whose name matches ignoring case (the first in
// byte order when several do), or the name as spelled: for a name that does
// not exist exactly.
std::string match_missing_component(const std::string& directory, const std::string& component) {
    // Without letters, no other spelling can exist.
    if (std::none_of(component.begin(), component.end(), [](char c) {
            return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
        }))
        return component;
    // The entries read straight into a buffer: no directory stream to set up.
    int fd = ::open(directory.empty() ? "." : directory.c_str(), O_RDONLY | O_DIRECTORY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return component;
    std::string best;
    alignas(dirent64) char entries[16384];
    for (;;) {
        ssize_t n = ::getdents64(fd, entries, sizeof entries);
        if (n <= 0) break;
        for (ssize_t at = 0; at < n;) {
            const dirent64* entry = reinterpret_cast<const dirent64*>(entries + at);
            at += entry->d_reclen;
            std::string_view name(entry->d_name);
            if (equal_ignoring_case(name, component) && (best.empty() || name < best)) best = name;
        }
    }
    ::close(fd);
    return best.empty() ? component : best;
}

// The component as spelled when it exists so, else its match ignoring case.
std::string match_component(const std::string& directory, const std::string& component) {
    std::string exact = directory.empty() ? component : directory + "/" + component;
    if (directory == "/") exact = "/" + component;
    if (component == "." || component == ".." || path_exists(exact)) return component;
    return match_missing_component(directory, component);
}

std::string place_of(std::string_view dos_name) { return std::string(dos_name); }

int open_error(const std::string& path, int error_number, bool writing) {
    if (error_number == ENOENT) {
        std::string parent = path.substr(0, path.find_last_of('/') == std::string::npos ? 0 : path.find_last_of('/'));
        if (!parent.empty() && !path_exists(parent)) return dos_path_not_found;
        return dos_file_not_found;
    }
    // A FIFO without a reader, a socket, a device without its hardware.
    if (error_number == ENXIO || error_number == ENODEV) return dos_access_denied;
    return dos_error_for_errno(error_number, writing);
}

constexpr int open_flags = O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
constexpr std::size_t reader_buffer_size = 65536;

// Opens a data file without waiting: the descriptor of a regular file, or -1
// with the DOS error.  not_a_file tells that something other than a regular
// file or a directory stands there (error 5 then).
int open_data_file(const std::string& path, int flags, int& error, bool& not_a_file) {
    not_a_file = false;
    int fd = ::open(path.c_str(), flags | open_flags);
    if (fd < 0) {
        not_a_file = errno == ENXIO || errno == ENODEV;
        error = open_error(path, errno, (flags & O_ACCMODE) != O_RDONLY);
        return -1;
    }
    struct stat info{};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        not_a_file = !S_ISDIR(info.st_mode);
        ::close(fd);
        error = dos_access_denied;
        return -1;
    }
    // Read-only for everyone, root too.  What a writer killed in the middle
    // of a rewrite in place left is put back first.
    if (((flags & O_ACCMODE) != O_RDONLY && (info.st_mode & 0222) == 0) || !settle_journal(path, error)) {
        ::close(fd);
        if ((flags & O_ACCMODE) != O_RDONLY && (info.st_mode & 0222) == 0) error = dos_access_denied;
        return -1;
    }
    return fd;
}

int open_data_file(const std::string& path, int flags, int& error) {
    bool not_a_file = false;
    return open_data_file(path, flags, error, not_a_file);
}

int read_error(int error_number) { return error_number == EISDIR ? dos_access_denied : dos_read_past_end; }

// Reads what is left of the file into bytes, failing beyond the limit.
bool read_rest(int fd, std::size_t limit, std::string& bytes, int& error) {
    char buffer[65536];
    for (;;) {
        ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0) {
            if (errno == EINTR) continue;
            error = read_error(errno);
            return false;
        }
        if (n == 0) return true;
        if (bytes.size() + static_cast<std::size_t>(n) > limit) {
            error = dos_not_enough_memory;
            return false;
        }
        bytes.append(buffer, static_cast<std::size_t>(n));
    }
}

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

// A DOS name taken apart: its components between separators, whether it is
// taken from the root, whether it ends in a separator.
struct DosName {
    bool absolute = false;
    bool trailing_separator = false;
    std::vector<std::string> components;
};

// False for a name with a NUL in it (a damaged CASTLE.CFG, say): it names no
// file, since the system would read it only up to the NUL, which is another
// file altogether.
bool split_dos_name(std::string_view dos_name, DosName& parts) {
    if (dos_name.find('\0') != std::string_view::npos) return false;
    std::string name(dos_name);
    std::replace(name.begin(), name.end(), '\\', '/');
    if (name.size() >= 2 && name[1] == ':' &&
        ((name[0] >= 'A' && name[0] <= 'Z') || (name[0] >= 'a' && name[0] <= 'z'))) {
        name.erase(0, 2);
        parts.absolute = true;  // a drive's path is taken from the root
    }
    if (!name.empty() && name[0] == '/') parts.absolute = true;
    std::size_t start = 0;
    while (start <= name.size()) {
        std::size_t end = name.find('/', start);
        if (end == std::string::npos) end = name.size();
        if (end > start) parts.components.push_back(name.substr(start, end - start));
        start = end + 1;
    }
    parts.trailing_separator = !name.empty() && name.back() == '/';
    return true;
}

void append_component(std::string& path, const std::string& component) {
    if (path.empty())
        path = component;
    else if (path == "/")
        path += component;
    else
        path += "/" + component;
}

// The path of the name's first `count` components as spelled.
std::string spelled_prefix(const DosName& parts, std::size_t count) {
    std::string path = parts.absolute ? "/" : "";
    for (std::size_t i = 0; i < count; ++i) append_component(path, parts.components[i]);
    return path;
}

// The first `count` components resolved.  A path that exists as spelled is
// taken with one look; only when it does not is its directory resolved and
// the last component looked for there ignoring case.  `exact` tells that
// the result is the spelling itself.
std::string resolve_prefix(const DosName& parts, std::size_t count, bool& exact) {
    std::string spelled = spelled_prefix(parts, count);
    exact = true;
    if (count == 0 || path_exists(spelled)) return spelled;
    bool directory_exact = false;
    std::string path = resolve_prefix(parts, count - 1, directory_exact);
    const std::string& component = parts.components[count - 1];
    // In a directory taken as spelled, the exact name is known to be missing.
    std::string matched = directory_exact && component != "." && component != ".."
                              ? match_missing_component(path, component)
                              : match_component(path, component);
    exact = directory_exact && matched == component;
    append_component(path, matched);
    return path;
}

std::string finished_path(const DosName& parts, std::string path) {
    if (path.empty()) path = ".";
    if (parts.trailing_separator && path != "/") path += "/";
    return path;
}

// Where a name that resolves below a file points: nothing can be opened or
// created there (path not found).
const char* const no_file_path = "/dev/null/NUL";

// The name's path as spelled, without looking at the disk: what
// resolve_dos_path gives whenever that path exists.
std::string spelled_dos_path(std::string_view dos_name) {
    DosName parts;
    if (!split_dos_name(dos_name, parts)) return no_file_path;
    return finished_path(parts, spelled_prefix(parts, parts.components.size()));
}

}  // namespace

std::string resolve_dos_path(std::string_view dos_name) {
    DosName parts;
    if (!split_dos_name(dos_name, parts)) return no_file_path;
    bool exact = false;
    return finished_path(parts, resolve_prefix(parts, parts.components.size(), exact));
}

namespace {

// Opens a data file by its DOS name: by the spelling first, which is the
// file whenever it exists so (no look at each directory on the way), then,
// when nothing opens there, by the resolved name.
int open_dos_file(std::string_view dos_name, int flags, int& error, bool& not_a_file) {
    int fd = open_data_file(spelled_dos_path(dos_name), flags, error, not_a_file);
    if (fd >= 0 || not_a_file) return fd;
    return open_data_file(resolve_dos_path(dos_name), flags, error, not_a_file);
}

int open_dos_file(std::string_view dos_name, int flags, int& error) {
    bool not_a_file = false;
    return open_dos_file(dos_name, flags, error, not_a_file);
}

}  // namespace

bool dos_file_exists(std::string_view dos_name) {
    int fd = ::open(resolve_dos_path(dos_name).c_str(), O_RDONLY | open_flags);
    if (fd < 0) return errno == ENXIO || errno == ENODEV;  // there, but no file
    ::close(fd);
    return true;
}

FileReader::~FileReader() { close(); }

void FileReader::close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    not_a_file_ = false;
    start_ = end_ = 0;
}

bool FileReader::try_open(std::string_view dos_name, int& error) {
    close();
    failure_ = 0;
    place_ = std::string(dos_name);
    fd_ = open_dos_file(dos_name, O_RDONLY, error, not_a_file_);
    return fd_ >= 0 || not_a_file_;
}

void FileReader::open(std::string_view dos_name) {
    int error = 0;
    if (!try_open(dos_name, error)) run_time_error(error, place_);
}

// One read of up to size bytes: 0 at the end of the file or on a failure.
std::size_t FileReader::read_some(char* into, std::size_t size) {
    int error = not_a_file_ ? dos_access_denied : 0;
    while (error == 0 && fd_ >= 0) {
        ssize_t n = ::read(fd_, into, size);
        if (n >= 0) return static_cast<std::size_t>(n);
        if (errno != EINTR) error = read_error(errno);
    }
    if (error == 0) return 0;
    close();
    failure_ = error;
    if (stop_on_failure_) run_time_error(error, place_);
    return 0;
}

std::size_t FileReader::read_piece(char* into, std::size_t size) {
    // What a line read left over comes first.
    std::size_t done = std::min(size, end_ - start_);
    if (done > 0) std::memcpy(into, buffer_.get() + start_, done);
    start_ += done;
    while (done < size) {
        std::size_t n = read_some(into + done, size - done);
        if (n == 0) break;
        done += n;
    }
    return done;
}

bool FileReader::read_line(TextLine& line) {
    line.text.clear();
    line.ending.clear();
    std::size_t length = 0;  // the whole line's, what is cut off included
    char last = '\0';
    if (!buffer_) buffer_ = std::make_unique_for_overwrite<char[]>(reader_buffer_size);  // only what is read gets touched
    for (;;) {
        if (start_ == end_) {
            start_ = 0;
            end_ = read_some(buffer_.get(), reader_buffer_size);
            if (end_ == 0) break;
        }
        const char* from = buffer_.get() + start_;
        const void* newline = std::memchr(from, '\n', end_ - start_);
        std::size_t count = newline ? static_cast<std::size_t>(static_cast<const char*>(newline) - from) : end_ - start_;
        if (count > 0) {
            if (line.text.size() < text_line_capacity)
                line.text.append(from, std::min(count, text_line_capacity - line.text.size()));
            length += count;
            last = from[count - 1];
        }
        start_ += count;
        if (newline != nullptr) {
            ++start_;
            line.ending = "\n";
            break;
        }
    }
    if (length == 0 && line.ending.empty()) return false;
    if (last == '\r') {
        if (line.text.size() == length) line.text.pop_back();  // the CR was kept, not cut off
        line.ending.insert(0, "\r");
    }
    return true;
}

bool try_read_file(std::string_view dos_name, std::string& bytes, int& error) {
    int fd = open_dos_file(dos_name, O_RDONLY, error);
    if (fd < 0) return false;
    bytes.clear();
    struct stat info{};
    bool ok = ::fstat(fd, &info) == 0;
    if (ok && static_cast<std::size_t>(info.st_size) > whole_file_limit) {
        error = dos_not_enough_memory;
        ok = false;
    }
    if (ok) {
        bytes.reserve(static_cast<std::size_t>(info.st_size));
        ok = read_rest(fd, whole_file_limit, bytes, error);
    }
    ::close(fd);
    return ok;
}

std::string read_file(std::string_view dos_name) {
    std::string bytes;
    int error = 0;
    if (!try_read_file(dos_name, bytes, error)) run_time_error(error, place_of(dos_name));
    return bytes;
}

std::vector<TextLine> split_text_lines(std::string_view bytes) {
    std::vector<TextLine> lines;
    std::size_t start = 0;
    while (start < bytes.size()) {
        std::size_t end = bytes.find('\n', start);
        if (end == std::string_view::npos) {
            // A CR ends the last line too.
            std::string_view text = bytes.substr(start);
            if (text.back() == '\r')
                lines.push_back({std::string(text.substr(0, text.size() - 1)), "\r"});
            else
                lines.push_back({std::string(text), ""});
            break;
        }
        std::string_view text = bytes.substr(start, end - start);
        if (!text.empty() && text.back() == '\r')
            lines.push_back({std::string(text.substr(0, text.size() - 1)), "\r\n"});
        else
            lines.push_back({std::string(text), "\n"});
        start = end + 1;
    }
    return lines;
}

std::vector<TextLine> read_text_lines(std::string_view dos_name, std::size_t max_lines) {
    FileReader reader;
    reader.open(dos_name);
    std::vector<TextLine> lines;
    std::size_t held = 0;
    TextLine line;
    while (lines.size() < max_lines && reader.read_line(line)) {
        held += line.text.size() + line.ending.size();
        if (held > whole_file_limit) run_time_error(dos_not_enough_memory, place_of(dos_name));
        lines.push_back(std::move(line));
    }
    return lines;
}

bool try_read_text_lines(std::string_view dos_name, std::size_t max_lines, std::vector<TextLine>& lines, int& error) {
    FileReader reader(false);
    lines.clear();
    if (!reader.try_open(dos_name, error)) return false;
    TextLine line;
    while (lines.size() < max_lines && reader.read_line(line)) lines.push_back(std::move(line));
    error = reader.failure();
    return error == 0;
}

bool try_read_tail(std::string_view dos_name, std::size_t count, std::string& bytes, int& error) {
    int fd = open_dos_file(dos_name, O_RDONLY, error);
    if (fd < 0) return false;
    bytes.clear();
    struct stat info{};
    bool ok = ::fstat(fd, &info) == 0;
    if (!ok) error = dos_read_past_end;
    std::size_t size = ok ? static_cast<std::size_t>(info.st_size) : 0;
    std::size_t done = 0;
    bytes.resize(std::min(size, count));
    while (ok && done < bytes.size()) {
        off_t at = static_cast<off_t>(size - bytes.size() + done);
        ssize_t n = ::pread(fd, bytes.data() + done, bytes.size() - done, at);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            error = read_error(errno);
            ok = false;
        }
        if (n <= 0) break;  // cut short meanwhile: what was there
        done += static_cast<std::size_t>(n);
    }
    bytes.resize(done);
    ::close(fd);
    return ok;
}

std::string dos_line(std::string_view text) { return std::string(text) + "\r\n"; }

void append_to_file(std::string_view dos_name, std::string_view bytes) {
    int error = 0;
    int fd = open_dos_file(dos_name, O_WRONLY | O_APPEND, error);
    if (fd < 0) run_time_error(error, place_of(dos_name));
    bool ok = write_all(fd, bytes);
    error = errno;
    ::close(fd);
    if (!ok) run_time_error(dos_error_for_errno(error, true), place_of(dos_name));
}

void append_whole(std::string_view dos_name, std::string_view bytes) {
    rewrite_bytes_at(dos_name, bytes_at_end, bytes);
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

bool try_erase_file(std::string_view dos_name, int& error) {
    std::string path = resolve_dos_path(dos_name);
    if (::unlink(path.c_str()) == 0 || errno == ENOENT) return true;
    error = dos_error_for_errno(errno, true);
    return false;
}

void erase_file(std::string_view dos_name) {
    std::string path = resolve_dos_path(dos_name);
    if (::unlink(path.c_str()) != 0) run_time_error(open_error(path, errno, true), place_of(dos_name));
}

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

FileStamp file_stamp(std::string_view dos_name) {
    struct stat info{};
    if (::stat(resolve_dos_path(dos_name).c_str(), &info) != 0) return {};
    return {static_cast<unsigned long long>(info.st_ino),
            static_cast<long long>(info.st_mtim.tv_sec) * 1000000000LL + info.st_mtim.tv_nsec};
}

bool create_exclusive(std::string_view dos_name, int& error) {
    std::string path = resolve_dos_path(dos_name);
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | open_flags, 0666);
    if (fd < 0) {
        error = errno == EEXIST ? 0 : open_error(path, errno, true);
        return false;
    }
    ::close(fd);
    return true;
}

bool try_create_and_erase(std::string_view dos_name, int& error) {
    DosName parts;
    std::string path;
    if (!split_dos_name(dos_name, parts)) {
        path = no_file_path;
    } else if (parts.components.empty() || parts.trailing_separator) {
        path = resolve_dos_path(dos_name);  // no file name of its own: nothing to take as spelled
    } else {
        bool exact = false;
        path = resolve_prefix(parts, parts.components.size() - 1, exact);
        append_component(path, parts.components.back());
    }
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | open_flags, 0666);
    if (fd < 0) {
        if (errno == EEXIST) return true;
        int system_error = errno;
        error = open_error(path, system_error, true);
        errno = system_error;
        return false;
    }
    ::close(fd);
    ::unlink(path.c_str());
    return true;
}
