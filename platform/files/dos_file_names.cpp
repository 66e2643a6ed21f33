// DOS names on Linux: a name taken apart, each component that does not
// exist exactly matched ignoring case, and a data file opened by its name.
#include "platform/files/dos_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string>
#include <vector>

#include "dos_file_internal.h"
#include "platform/files/file_journal.h"
#include "platform/base/halt.h"

namespace {

// What the glance of the path's directory shows under its last name: false
// when no glance of that directory is held (or the path ends in no name of
// its own); `entry` null when the glance shows nothing there.
bool glanced_entry_of(const std::string& path, const GlanceEntry*& entry) {
    std::string base = base_name_of(path);
    if (base.empty() || base == "." || base == "..") return false;
    const std::vector<GlanceEntry>* entries = glance_if_held(directory_of(path));
    if (entries == nullptr) return false;
    entry = glanced_entry(*entries, base);
    return true;
}

}  // namespace

bool path_exists(const std::string& path) {
    if (glance_if_held(path) != nullptr) return true;  // a directory read as spelled
    const GlanceEntry* entry = nullptr;
    if (glanced_entry_of(path, entry)) return entry != nullptr;
    struct stat info{};
    return ::lstat(path.c_str(), &info) == 0;
}

GlancedName glanced_name(const std::string& path) {
    const GlanceEntry* entry = nullptr;
    if (!glanced_entry_of(path, entry)) return GlancedName::unknown;
    if (entry == nullptr) return GlancedName::missing;
    return entry->type == DT_REG ? GlancedName::regular_file : GlancedName::unknown;
}

namespace {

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
    std::string best;
    if (const std::vector<GlanceEntry>* entries = glance_at(directory.empty() ? "." : directory)) {
        for (const GlanceEntry& entry : *entries)
            if (equal_ignoring_case(entry.name, component) && (best.empty() || entry.name < best)) best = entry.name;
        return best.empty() ? component : best;
    }
    // The entries read straight into a buffer: no directory stream to set up.
    int fd = ::open(directory.empty() ? "." : directory.c_str(), O_RDONLY | O_DIRECTORY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return component;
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

}  // namespace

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

// Opens a data file without waiting: the descriptor of a regular file, or -1
// with the DOS error.  not_a_file tells that something other than a regular
// file or a directory stands there (error 5 then).
int open_data_file(const std::string& path, int flags, int& error, bool& not_a_file, long long* size) {
    not_a_file = false;
    // Within the start-up's glance, a file read where the glance saw a
    // regular file a moment ago needs no status of its own: its reader takes
    // a short read for the end.  (The journal's look needs the glance too.)
    bool reading = (flags & O_ACCMODE) == O_RDONLY;
    bool glanced_regular = reading && glance_at(directory_of(path)) != nullptr &&
                           glanced_name(path) == GlancedName::regular_file;
    int fd = ::open(path.c_str(), flags | open_flags);
    if (fd < 0) {
        not_a_file = errno == ENXIO || errno == ENODEV;
        error = open_error(path, errno, (flags & O_ACCMODE) != O_RDONLY);
        return -1;
    }
    if (glanced_regular) {
        if (!settle_journal(path, error)) {
            ::close(fd);
            return -1;
        }
        if (size != nullptr) *size = -1;
        return fd;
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
    if (size != nullptr) *size = static_cast<long long>(info.st_size);
    return fd;
}

int open_data_file(const std::string& path, int flags, int& error) {
    bool not_a_file = false;
    return open_data_file(path, flags, error, not_a_file);
}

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

namespace {

// The path of the name's first `count` components as spelled.
std::string spelled_prefix(const DosName& parts, std::size_t count) {
    std::string path = parts.absolute ? "/" : "";
    for (std::size_t i = 0; i < count; ++i) append_component(path, parts.components[i]);
    return path;
}

}  // namespace

// The first `count` components resolved.  A path that exists as spelled is
// taken with one look; only when it does not is its directory resolved and
// the last component looked for there ignoring case.  `exact` tells that
// the result is the spelling itself.
std::string resolve_prefix(const DosName& parts, std::size_t count, bool& exact) {
    std::string spelled = spelled_prefix(parts, count);
    exact = true;
    if (count == 0 || glance_if_held(spelled) != nullptr) return spelled;  // none, or a directory read as spelled
    // Within the start-up's glance, a directory that reads as spelled
    // answers for its entries at once.
    const std::string& component = parts.components[count - 1];
    if (component != "." && component != "..") {
        std::string directory = spelled_prefix(parts, count - 1);
        if (directory.empty()) directory = ".";
        if (glance_at(directory) != nullptr) {
            if (path_exists(spelled)) return spelled;
            std::string path = spelled_prefix(parts, count - 1);
            std::string matched = match_missing_component(path, component);
            exact = matched == component;
            append_component(path, matched);
            return path;
        }
    }
    if (path_exists(spelled)) return spelled;
    bool directory_exact = false;
    std::string path = resolve_prefix(parts, count - 1, directory_exact);
    // In a directory taken as spelled, the exact name is known to be missing.
    std::string matched = directory_exact && component != "." && component != ".."
                              ? match_missing_component(path, component)
                              : match_component(path, component);
    exact = directory_exact && matched == component;
    append_component(path, matched);
    return path;
}

namespace {

std::string finished_path(const DosName& parts, std::string path) {
    if (path.empty()) path = ".";
    if (parts.trailing_separator && path != "/") path += "/";
    return path;
}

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

// Opens a data file by its DOS name: by the spelling first, which is the
// file whenever it exists so (no look at each directory on the way), then,
// when nothing opens there, by the resolved name.
int open_dos_file(std::string_view dos_name, int flags, int& error, bool& not_a_file, long long* size) {
    int fd = open_data_file(spelled_dos_path(dos_name), flags, error, not_a_file, size);
    if (fd >= 0 || not_a_file) return fd;
    return open_data_file(resolve_dos_path(dos_name), flags, error, not_a_file, size);
}

int open_dos_file(std::string_view dos_name, int flags, int& error) {
    bool not_a_file = false;
    return open_dos_file(dos_name, flags, error, not_a_file);
}

bool dos_file_exists(std::string_view dos_name) {
    int fd = ::open(resolve_dos_path(dos_name).c_str(), O_RDONLY | open_flags);
    if (fd < 0) return errno == ENXIO || errno == ENODEV;  // there, but no file
    ::close(fd);
    return true;
}
