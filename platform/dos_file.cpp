// DOS file services on Linux: names, text lines, whole-file reads, appends,
// crash-safe rewrites, records, erase.
#include "platform/dos_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/halt.h"

namespace {

// Turns DOS-spelled names into Linux paths and reads, writes, replaces and erases the files behind
// them. Operations that take a name resolve it afresh through resolve_dos_path, which looks up one
// component after another with match_component, and they close any descriptor they open before
// returning, so no state is kept between calls. System errors become DOS error numbers in
// open_error and dos_error_for_errno. The try_ functions and create_exclusive hand that number
// back, while the others pass it with the name to run_time_error and count on that call not
// returning.
bool path_exists(const std::string& path) {
    struct stat info{};
    return ::lstat(path.c_str(), &info) == 0;
}

// Folds just the ASCII letters; other bytes, those above 127 included, must be equal as they are.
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
// byte order when several do), or the name as spelled.
std::string match_component(const std::string& directory, const std::string& component) {
    // An empty directory stands for the current one, so the name is tested without a prefix. The
    // root is handled apart to avoid a double slash.
    std::string exact = directory.empty() ? component : directory + "/" + component;
    if (directory == "/") exact = "/" + component;
    // An exact spelling wins over other matches and saves reading the directory. The test does not
    // follow links, so a link that leads nowhere still counts as present.
    if (component == "." || component == ".." || path_exists(exact)) return component;
    DIR* dir = ::opendir(directory.empty() ? "." : directory.c_str());
    // A directory that cannot be read leaves the name as spelled; the caller's own open then meets
    // the error and reports it.
    if (dir == nullptr) return component;
    std::vector<std::string> matches;
    while (dirent* entry = ::readdir(dir)) {
        if (equal_ignoring_case(entry->d_name, component)) matches.emplace_back(entry->d_name);
    }
    ::closedir(dir);
    if (matches.empty()) return component;
    // readdir gives entries in no fixed order, so sorting makes the choice repeatable. Capitals
    // sort before small letters: of PLAYER.DAT and player.dat the first is taken.
    std::sort(matches.begin(), matches.end());
    return matches.front();
}

std::string place_of(std::string_view dos_name) { return std::string(dos_name); }

// ENOENT alone does not tell whether the file or its directory is missing, so the parent is looked
// up. For DATA/X.DAT without a DATA the answer is path not found; for a bare X.DAT the parent is
// empty and it is file not found.
int open_error(const std::string& path, int error_number, bool writing) {
    if (error_number == ENOENT) {
        std::string parent = path.substr(0, path.find_last_of('/') == std::string::npos ? 0 : path.find_last_of('/'));
        if (!parent.empty() && !path_exists(parent)) return dos_path_not_found;
        return dos_file_not_found;
    }
    return dos_error_for_errno(error_number, writing);
}

// One write may take just part of the bytes: if 4096 of 10000 go out, the next starts at 4096. On
// false, errno still holds the reason, and some bytes may already be in the file.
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

}  // namespace

std::string resolve_dos_path(std::string_view dos_name) {
    // A name with a NUL in it (a damaged CASTLE.CFG, say) names no file: the
    // system would read it only up to the NUL, which is another file
    // altogether.  It resolves below a file, where nothing can be opened or
    // created (path not found).
    if (dos_name.find('\0') != std::string_view::npos) return "/dev/null/NUL";
    std::string name(dos_name);
    std::replace(name.begin(), name.end(), '\\', '/');
    bool absolute = false;
    if (name.size() >= 2 && name[1] == ':' &&
        ((name[0] >= 'A' && name[0] <= 'Z') || (name[0] >= 'a' && name[0] <= 'z'))) {
        // The prefix goes whatever follows it, so C:\DATA\X.DAT becomes /DATA/X.DAT, and C:X.DAT
        // becomes /X.DAT, not a file in the current directory.
        name.erase(0, 2);
        absolute = true;  // a drive's path is taken from the root
    }
    if (!name.empty() && name[0] == '/') absolute = true;

    std::vector<std::string> components;
    std::size_t start = 0;
    while (start <= name.size()) {
        std::size_t end = name.find('/', start);
        if (end == std::string::npos) end = name.size();
        // Empty pieces are dropped, so doubled, leading and trailing separators add no component.
        // Whether the path is absolute and whether it ends in a separator is therefore kept apart.
        if (end > start) components.push_back(name.substr(start, end - start));
        start = end + 1;
    }

    std::string path = absolute ? "/" : "";
    bool trailing_separator = !name.empty() && name.back() == '/';
    // Each component is looked up in the path matched so far, so directories may differ in case
    // too: data\PLAYER.DAT can become DATA/player.dat. Below a missing directory nothing is found,
    // and the rest stays as spelled.
    for (const std::string& component : components) {
        std::string matched = match_component(path, component);
        if (path.empty())
            path = matched;
        else if (path == "/")
            path += matched;
        else
            path += "/" + matched;
    }
    // An empty name, which has no components, comes out as the current directory.
    if (path.empty()) path = ".";
    if (trailing_separator && path != "/") path += "/";
    return path;
}

bool dos_file_exists(std::string_view dos_name) {
    // Opening is the test, so a file that is there but may not be read counts as not existing.
    int fd = ::open(resolve_dos_path(dos_name).c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    ::close(fd);
    return true;
}

int dos_error_for_errno(int error_number, bool writing) {
    switch (error_number) {
    case ENOENT:
        return dos_file_not_found;
    case ENOTDIR:
    case ENAMETOOLONG:
        return dos_path_not_found;
    case EACCES:
    case EPERM:
    case EROFS:
    case EISDIR:
    case EEXIST:
        return dos_access_denied;
    case EBADF:
        return dos_file_not_open;
    default:
        // Errors without a DOS number of their own depend on the direction: a full disk while
        // writing gives dos_write_error, a device error while reading gives dos_read_past_end.
        return writing ? dos_write_error : dos_read_past_end;
    }
}

bool try_read_file(std::string_view dos_name, std::string& bytes, int& error) {
    std::string path = resolve_dos_path(dos_name);
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        error = open_error(path, errno, false);
        return false;
    }
    // Cleared only once the file is open, so a failed open leaves the caller's bytes alone. A
    // failure during reading leaves the part read so far.
    bytes.clear();
    char buffer[65536];
    for (;;) {
        ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0) {
            if (errno == EINTR) continue;
            // Linux opens a directory for reading without complaint and refuses at the first read,
            // so that case is caught here.
            error = errno == EISDIR ? dos_access_denied : dos_read_past_end;
            ::close(fd);
            return false;
        }
        if (n == 0) break;
        bytes.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(fd);
    return true;
}

std::string read_file(std::string_view dos_name) {
    std::string bytes;
    int error = 0;
    if (!try_read_file(dos_name, bytes, error)) run_time_error(error, place_of(dos_name));
    return bytes;
}

// Text and ending put together give back the input bytes: "a\r\nb\nc" becomes a with CR LF, b with
// LF and c with no ending. A final line feed adds no empty line after it, and empty input gives no
// lines.
std::vector<TextLine> split_text_lines(std::string_view bytes) {
    std::vector<TextLine> lines;
    std::size_t start = 0;
    while (start < bytes.size()) {
        std::size_t end = bytes.find('\n', start);
        if (end == std::string_view::npos) {
            lines.push_back({std::string(bytes.substr(start)), ""});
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

std::vector<TextLine> read_text_lines(std::string_view dos_name) { return split_text_lines(read_file(dos_name)); }

std::string dos_line(std::string_view text) { return std::string(text) + "\r\n"; }

void append_to_file(std::string_view dos_name, std::string_view bytes) {
    std::string path = resolve_dos_path(dos_name);
    // Without O_CREAT a missing file is an error, not a new file. O_APPEND puts each write at the
    // file's current end, even if another process has made it longer meanwhile.
    int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
    if (fd < 0) run_time_error(open_error(path, errno, true), place_of(dos_name));
    bool ok = write_all(fd, bytes);
    // Saved before close, which may set errno itself.
    int error = errno;
    ::close(fd);
    if (!ok) run_time_error(dos_error_for_errno(error, true), place_of(dos_name));
}

bool try_rewrite_file(std::string_view dos_name, std::string_view bytes, int& error) {
    std::string path = resolve_dos_path(dos_name);
    // Through a link the file itself is replaced, not the link.
    char real[PATH_MAX];
    if (path_exists(path) && ::realpath(path.c_str(), real) != nullptr) path = real;

    std::size_t slash = path.find_last_of('/');
    // DATA/X.DAT splits into DATA and X.DAT, /X.DAT into / and X.DAT, and a bare X.DAT gets the
    // directory "." so that the scratch path can be built the same way.
    std::string directory = slash == std::string::npos ? "." : (slash == 0 ? "/" : path.substr(0, slash));
    std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
    // The scratch file must lie in the target's directory, because rename cannot cross file
    // systems. For DATA/X.DAT the pattern is DATA/.X.DAT.XXXXXX, and mkstemp replaces the six X's.
    std::string scratch = (directory == "/" ? "" : directory) + "/." + base + ".XXXXXX";

    struct stat old{};
    bool had_old = ::stat(path.c_str(), &old) == 0;
    if (had_old && S_ISDIR(old.st_mode)) {
        error = dos_access_denied;
        return false;
    }

    // mkstemp writes the name it chose into scratch, and the rename and unlink below use that
    // name.
    int fd = ::mkstemp(scratch.data());
    if (fd < 0) {
        error = open_error(scratch, errno, true);
        // The caller did not ask for the scratch file, so its "file not found" is reported as a
        // missing path.
        if (error == dos_file_not_found) error = dos_path_not_found;
        return false;
    }
    bool ok = write_all(fd, bytes);
    if (ok) {
        // mkstemp makes the file readable and writable by its owner alone, so the mode has to be
        // set in both branches.
        if (had_old) {
            ::fchmod(fd, old.st_mode & 07777);
            if (::fchown(fd, old.st_uid, old.st_gid) != 0) {
                // Only root may give a file away; the caller then owns the new copy.
            }
        } else {
            // The mask can be read only by setting it, so it is put back at once. A mask of 022
            // gives a new file 0666 & ~022 = 0644.
            mode_t mask = ::umask(0);
            ::umask(mask);
            ::fchmod(fd, 0666 & ~mask);
        }
        // The data must be on disk before the rename. Otherwise a crash could leave the new name
        // pointing at content that was never written.
        ok = ::fsync(fd) == 0;
    }
    int saved = errno;
    ::close(fd);
    // The rename swaps the files in one step, so a reader finds either the old content or the
    // whole new one.
    if (ok && ::rename(scratch.c_str(), path.c_str()) != 0) {
        ok = false;
        saved = errno;
    }
    // Whatever failed, the target has not been touched; just the scratch file is removed.
    if (!ok) {
        ::unlink(scratch.c_str());
        error = dos_error_for_errno(saved, true);
        return false;
    }
    // Syncing the directory makes the rename itself last through a crash. A failure here is not
    // reported, since the new file is already in place.
    int dir_fd = ::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir_fd >= 0) {
        ::fsync(dir_fd);
        ::close(dir_fd);
    }
    return true;
}

void rewrite_file(std::string_view dos_name, std::string_view bytes) {
    int error = 0;
    if (!try_rewrite_file(dos_name, bytes, error)) run_time_error(error, place_of(dos_name));
}

void create_empty_file(std::string_view dos_name) { rewrite_file(dos_name, ""); }

bool try_erase_file(std::string_view dos_name, int& error) {
    std::string path = resolve_dos_path(dos_name);
    // A missing file counts as success and leaves error unchanged. In erase_file the same case is
    // a run-time error.
    if (::unlink(path.c_str()) == 0 || errno == ENOENT) return true;
    error = dos_error_for_errno(errno, true);
    return false;
}

void erase_file(std::string_view dos_name) {
    std::string path = resolve_dos_path(dos_name);
    if (::unlink(path.c_str()) != 0) run_time_error(open_error(path, errno, true), place_of(dos_name));
}

void read_record(std::string_view dos_name, long index, std::uint8_t* record, std::size_t size) {
    std::string path = resolve_dos_path(dos_name);
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) run_time_error(open_error(path, errno, false), place_of(dos_name));
    std::size_t done = 0;
    // Records count from 0: index 3 with records of 200 bytes starts at byte 600.
    off_t offset = static_cast<off_t>(index) * static_cast<off_t>(size);
    while (index >= 0 && done < size) {
        ssize_t n = ::pread(fd, record + done, size - done, offset + static_cast<off_t>(done));
        if (n < 0 && errno == EINTR) continue;
        // End of file and a read error both stop the loop, and the short count below turns either
        // into dos_read_past_end. The caller's buffer may be partly filled by then.
        if (n <= 0) break;
        done += static_cast<std::size_t>(n);
    }
    ::close(fd);
    if (index < 0 || done < size) run_time_error(dos_read_past_end, place_of(dos_name));
}

void write_record(std::string_view dos_name, long index, const std::uint8_t* record, std::size_t size) {
    std::string path = resolve_dos_path(dos_name);
    int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
    if (fd < 0) run_time_error(open_error(path, errno, true), place_of(dos_name));
    struct stat info{};
    // The file must reach at least to this offset. With 100-byte records and a file of 300 bytes,
    // index 3 is accepted and adds a record at the end, while index 4 would leave a gap and is
    // refused.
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
            int error = errno;
            ::close(fd);
            run_time_error(dos_error_for_errno(error, true), place_of(dos_name));
        }
        done += static_cast<std::size_t>(n);
    }
    // The call does not return normally until the record has been handed to the disk, so a failed
    // sync is an error like a failed write.
    bool synced = ::fdatasync(fd) == 0;
    int error = errno;
    ::close(fd);
    if (!synced) run_time_error(dos_error_for_errno(error, true), place_of(dos_name));
}

long record_count(std::string_view dos_name, std::size_t size) {
    std::string path = resolve_dos_path(dos_name);
    struct stat info{};
    if (::stat(path.c_str(), &info) != 0) run_time_error(open_error(path, errno, false), place_of(dos_name));
    // A partial record at the end is not counted: 250 bytes in records of 100 give 2. The size
    // must not be 0.
    return static_cast<long>(info.st_size / static_cast<off_t>(size));
}

bool create_exclusive(std::string_view dos_name, int& error) {
    std::string path = resolve_dos_path(dos_name);
    // O_EXCL makes the check and the creation one step, so of several processes trying at once
    // just one gets true. As the name was resolved first, a file that differs only in case also
    // counts as existing.
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) {
        // Error 0 together with false means that the file was already there; any other number is a
        // real failure.
        error = errno == EEXIST ? 0 : open_error(path, errno, true);
        return false;
    }
    ::close(fd);
    return true;
}
