// The default directories, and a typed directory with its trailing separator.
#include "install_config.h"

#include <limits.h>
#include <unistd.h>

// Supplies the two starting directories and ends a typed one in a separator, so that a file name
// can be joined on directly. The castle's directory falls back on the host's when the program's
// own path cannot be read.
std::string default_host_directory() {
    char path[PATH_MAX];
    if (::getcwd(path, sizeof path) == nullptr) return "./";
    std::string directory = path;
    if (directory.back() != '/') directory += '/';
    return directory;
}

std::string default_castle_directory() {
    char path[PATH_MAX];
    ssize_t length = ::readlink("/proc/self/exe", path, sizeof path - 1);
    if (length <= 0) return default_host_directory();
    // readlink writes no closing NUL, so the returned length bounds the string.
    std::string program(path, static_cast<std::size_t>(length));
    std::size_t slash = program.find_last_of('/');
    if (slash == std::string::npos) return default_host_directory();
    return program.substr(0, slash + 1);
}

std::string with_trailing_separator(std::string_view typed) {
    std::string directory(typed);
    if (!directory.empty() && (directory.back() == '\\' || directory.back() == '/')) return directory;
    bool drive_prefix = directory.size() >= 2 && directory[1] == ':' &&
                        ((directory[0] >= 'A' && directory[0] <= 'Z') || (directory[0] >= 'a' && directory[0] <= 'z'));
    // "C:GAMES" gets a backslash, "srv/vask" a slash, and an empty line becomes "/".
    bool dos_way = drive_prefix || directory.find('\\') != std::string::npos;
    directory += dos_way ? '\\' : '/';
    return directory;
}
