// 3RDPARTY.DAT entries, and whole-entry appends.
//
// An entry is appended whole: a crash or a full disk cannot leave half of
// one and shift the pairing of every entry after it, nor half an
// announcement in the news.
#include "addon_list.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/files/dos_file.h"
#include "platform/base/halt.h"

std::string castle_command_line(std::string_view castle_directory) {
    return std::string(castle_directory) + "CASTLE.EXE *";
}

std::string command_line_flaw(std::string_view castle_directory) {
    for (char c : castle_directory) {
        switch (c) {
        case ' ': return "a blank: the host game splits its command line at blanks";
        case '*': return "an asterisk (*): the host game puts the node number in its place";
        case '\r':
        case '\n': return "a line end: it would break the host's list of add-ons, two lines an entry";
        case '\0': return "a NUL byte: the program's name would end there";
        default: break;
        }
    }
    return "";
}

std::string without_entries(std::string_view list, std::string_view key_line) {
    std::string kept;
    bool skip_next = false;
    for (const TextLine& line : split_text_lines(list)) {
        if (skip_next) {
            skip_next = false;  // the dropped entry's menu text
            continue;
        }
        if (line.text == key_line) {
            skip_next = true;
            continue;
        }
        kept += line.text;
        kept += line.ending;
    }
    return kept;
}

namespace {

// Appends with one write to a file others append to as well (the news), all
// of the bytes or none: the room is taken first, so a full disk refuses them
// before one is written, and where it cannot be taken a write cut short is
// cut off again, unless another writer has appended behind it meanwhile.
void append_all_or_nothing(std::string_view dos_name, std::string_view bytes) {
    std::string path = resolve_dos_path(dos_name);
    std::string place(dos_name);
    int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        int error = errno;
        std::size_t slash = path.find_last_of('/');
        bool no_directory = error == ENOENT && slash != std::string::npos && slash > 0 &&
                            ::access(path.substr(0, slash).c_str(), F_OK) != 0;
        run_time_error(no_directory ? dos_path_not_found : dos_error_for_errno(error, true), place);
    }
    struct stat info{};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        run_time_error(dos_access_denied, place);
    }
    if (::fallocate(fd, FALLOC_FL_KEEP_SIZE, info.st_size, static_cast<off_t>(bytes.size())) != 0 &&
        errno != EOPNOTSUPP && errno != ENOSYS) {
        int error = errno;
        ::close(fd);
        errno = error;
        run_time_error(dos_error_for_errno(error, true), place);
    }
    std::size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) break;
        done += static_cast<std::size_t>(n);
    }
    if (done < bytes.size()) {
        int error = errno;
        off_t end = ::lseek(fd, 0, SEEK_CUR);
        if (done > 0 && end >= 0 && ::fstat(fd, &info) == 0 && info.st_size == end) {
            if (::ftruncate(fd, end - static_cast<off_t>(done)) != 0) {
                // The part written stays; the error below tells the sysop.
            }
        }
        ::close(fd);
        errno = error;
        run_time_error(dos_error_for_errno(error, true), place);
    }
    ::close(fd);
}

}  // namespace

void append_lines(std::string_view dos_name, std::initializer_list<std::string_view> lines, bool whole) {
    std::string bytes;
    std::string last;
    int error = 0;
    // Only the last byte tells whether the file ends its last line.  A file
    // that cannot be read is left to the append to report.
    if (try_read_tail(dos_name, 1, last, error) && !last.empty() && last.back() != '\n') bytes = "\r\n";
    for (std::string_view line : lines) bytes += dos_line(line);
    if (whole)
        append_whole(dos_name, bytes);
    else
        append_all_or_nothing(dos_name, bytes);
}
