// Bounded reads of DOS files: FileReader (a piece or a line at a time),
// whole-file reads, text lines and the tail of a file.
#include "platform/files/dos_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "dos_file_internal.h"
#include "platform/base/halt.h"
#include "platform/files/file_journal.h"

int read_error(int error_number) { return error_number == EISDIR ? dos_access_denied : dos_read_past_end; }

namespace {

constexpr std::size_t reader_buffer_size = 16384;

// Reads what is left of the file into bytes, failing beyond the limit.
// `size` is the file's size at the open: a short read that reaches it is
// the end; -1 (a regular file the glance saw, size not asked): any short
// read is.
bool read_rest(int fd, std::size_t limit, std::string& bytes, int& error, long long size = -1) {
    char buffer[65536];
    for (bool short_read = false;;) {
        if (short_read && (size < 0 || bytes.size() >= static_cast<std::size_t>(size))) return true;
        ssize_t n = ::read(fd, buffer, sizeof buffer);
        short_read = n >= 0 && static_cast<std::size_t>(n) < sizeof buffer;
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

}  // namespace

FileReader::~FileReader() { close(); }

void FileReader::close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    not_a_file_ = false;
    at_end_ = false;
    start_ = end_ = 0;
}

bool FileReader::try_open(std::string_view dos_name, int& error) {
    close();
    failure_ = 0;
    place_ = std::string(dos_name);
    unread_ = -1;
    fd_ = open_dos_file(dos_name, O_RDONLY, error, not_a_file_, &unread_);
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
        if (unread_ <= 0 && at_end_) return 0;
        ssize_t n = ::read(fd_, into, size);
        if (n >= 0) {
            // A short read that brought the last of what the file held at
            // the open is its end: no read more to be told so.  Of a file
            // whose size was not asked, any short read is.
            if (unread_ > 0) unread_ = std::max(0LL, unread_ - n);
            at_end_ = static_cast<std::size_t>(n) < size && unread_ <= 0;
            return static_cast<std::size_t>(n);
        }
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

bool try_check_readable(std::string_view dos_name, int& error) {
    std::string path = resolve_dos_path(dos_name);
    if (glanced_name(path) == GlancedName::regular_file) {
        if (::faccessat(AT_FDCWD, path.c_str(), R_OK, AT_EACCESS) == 0) return true;
        if (errno == EACCES || errno == EPERM) {
            error = dos_access_denied;
            return false;
        }
    }
    FileReader file(false);
    char byte = 0;
    if (!file.try_open(dos_name, error)) return false;
    file.read_piece(&byte, 1);
    error = file.failure();
    return error == 0;
}

bool try_read_file(std::string_view dos_name, std::string& bytes, int& error) {
    bool not_a_file = false;
    long long size = 0;
    int fd = open_dos_file(dos_name, O_RDONLY, error, not_a_file, &size);
    if (fd < 0) return false;
    bytes.clear();
    bool ok = true;
    if (size > static_cast<long long>(whole_file_limit)) {
        error = dos_not_enough_memory;
        ok = false;
    }
    if (ok) {
        if (size > 0) bytes.reserve(static_cast<std::size_t>(size));
        ok = read_rest(fd, whole_file_limit, bytes, error, size);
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
