// Erasing DOS files, appends to them, and the small rest: a file created
// only when missing, a trial create, a file's stamp.
#include "platform/files/dos_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "dos_file_internal.h"
#include "platform/files/file_journal.h"
#include "platform/base/halt.h"

void append_to_file(std::string_view dos_name, std::string_view bytes) {
    int error = 0;
    int fd = open_dos_file(dos_name, O_WRONLY | O_APPEND, error);
    if (fd < 0) run_time_error(error, place_of(dos_name));
    bool ok = write_all(fd, bytes);
    error = errno;
    ::close(fd);
    if (!ok) run_time_error(dos_error_for_errno(error, true), place_of(dos_name));
}

bool try_erase_file(std::string_view dos_name, int& error) {
    std::string path = resolve_dos_path(dos_name);
    forget_directory_glances();
    if (::unlink(path.c_str()) == 0 || errno == ENOENT) return true;
    error = dos_error_for_errno(errno, true);
    return false;
}

void erase_file(std::string_view dos_name) {
    std::string path = resolve_dos_path(dos_name);
    forget_directory_glances();
    if (::unlink(path.c_str()) != 0) run_time_error(open_error(path, errno, true), place_of(dos_name));
}

FileStamp file_stamp(std::string_view dos_name) {
    struct stat info{};
    if (::stat(resolve_dos_path(dos_name).c_str(), &info) != 0) return {};
    return stamp_of(info);
}

FileStamp stamp_of(const struct stat& info) {
    return {static_cast<unsigned long long>(info.st_ino),
            static_cast<long long>(info.st_mtim.tv_sec) * 1000000000LL + info.st_mtim.tv_nsec};
}

bool create_exclusive(std::string_view dos_name, int& error) {
    std::string path = resolve_dos_path(dos_name);
    forget_directory_glances();
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | open_flags, 0666);
    if (fd < 0) {
        error = errno == EEXIST ? 0 : open_error(path, errno, true);
        return false;
    }
    ::close(fd);
    return true;
}

bool try_check_creatable(std::string_view dos_name, int& error) {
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
    // Asked, not tried: the directory must let this user add names (write)
    // and reach them (search), which is what a create there needs; a
    // read-only mount answers as well.
    std::size_t slash = path.find_last_of('/');
    // (The trailing '/' makes a file standing there not a directory.)
    std::string directory = slash == std::string::npos ? "./" : path.substr(0, slash + 1);
    if (::faccessat(AT_FDCWD, directory.c_str(), W_OK | X_OK, AT_EACCESS) == 0) return true;
    int system_error = errno;
    error = open_error(path, system_error, true);
    errno = system_error;
    return false;
}
