// The sysop's run log.
#include "run_log.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include "door/door.h"
#include "platform/base/clock.h"
#include "platform/files/dos_file.h"
#include "platform/base/halt.h"

namespace {

struct RunLog {
    std::string path;  // empty: no log
    bool off = false;
    bool opened = false;  // tried once this run
    bool failed = false;  // told the sysop already
    bool end_written = false;
    bool in_a_piece = false;  // the log ends in a piece of a line
    int fd = -1;
    std::string node = "-";
    std::string caller = "-";
    std::vector<std::string> waiting;
};
RunLog run_log;

// Control characters would break the one-line-per-event form.
std::string printable(std::string_view text) {
    std::string out;
    // The cast keeps bytes from 128 up: 0xB3 counts as 179 and stays, where a signed char would be
    // negative and fall below 32. A tab (9) becomes '?'.
    for (char c : text) out += static_cast<unsigned char>(c) < 32 || c == 127 ? '?' : c;
    return out;
}

std::string two_digits(int n) {
    char text[8];
    std::snprintf(text, sizeof text, "%02d", n);
    return text;
}

void tell_sysop_once(const std::string& what) {
    if (run_log.failed) return;
    run_log.failed = true;
    note_for_sysop("Run log " + run_log.path + " " + what + "; the game goes on without it.");
}

std::string because(const char* what, int error) { return std::string(what) + ": " + std::strerror(error); }

bool same_file(const struct stat& a, const struct stat& b) { return a.st_ino == b.st_ino && a.st_dev == b.st_dev; }

// The rotation's lock is the log's own: another node holds it only for its
// checks and its rename, so a few short tries are enough.  A lock refused for
// good (a file system without locks) lets the rotation go on as before.
bool lock_for_rotation(int fd) {
    constexpr int tries = 20;
    constexpr int pause_ms = 5;
    for (int i = 0; i < tries; ++i) {
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0) return true;
        if (errno != EWOULDBLOCK && errno != EINTR) return true;
        ::poll(nullptr, 0, pause_ms);
    }
    return false;
}

void (*rotation_hook)() = nullptr;

// Starts the next line on a line of its own when the log ends in a piece
// of one (a write cut short by a full disk, in this run or an earlier one).
// The log's last byte is read through its own descriptor, or, when the log
// could be opened for writing only, through a descriptor of its own; a log
// the run may not read is taken as whole.
// Another node's line can be caught half copied in (its size grows a page
// at a time), so an end that is no line end counts only if it is still the
// end a moment later.
bool ends_in_a_piece(int fd, const std::string& path, const struct stat& opened) {
    constexpr int settle_ms = 20;
    struct stat reading {};
    if (opened.st_size == 0) return false;
    char last = '\n';
    ssize_t got = ::pread(fd, &last, 1, opened.st_size - 1);
    if (got < 0 && errno == EBADF) {
        int reader = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
        if (reader < 0) return false;
        got = ::fstat(reader, &reading) == 0 && same_file(reading, opened) ? ::pread(reader, &last, 1, opened.st_size - 1)
                                                                            : -1;
        ::close(reader);
    }
    if (got != 1 || last == '\n') return false;
    ::poll(nullptr, 0, settle_ms);
    return ::fstat(fd, &reading) == 0 && reading.st_size == opened.st_size;
}

void write_line(const std::string& event) {
    if (run_log.fd < 0) return;
    std::string line = (run_log.in_a_piece ? "\r\n" : "") + run_log_line(run_log.node, run_log.caller, event) + "\r\n";
    ssize_t n;
    do n = ::write(run_log.fd, line.data(), line.size());
    while (n < 0 && errno == EINTR);
    if (n == static_cast<ssize_t>(line.size())) run_log.in_a_piece = false;
    else if (n > 0) run_log.in_a_piece = true;
    if (n != static_cast<ssize_t>(line.size())) tell_sysop_once(because("could not be written", n < 0 ? errno : ENOSPC));
}

}  // namespace

// Never waits on the file: a FIFO or a device would hold the node before
// the caller is greeted, deaf to the hang-up, so only a regular file (or a
// link to one) is a log, and it is opened without blocking.
// (A regular file or no file where the start-up's glance looked a moment
// ago needs no look of its own; the open's own status settles it after.)
int run_log_open_file(const std::string& path, std::string& why, struct stat* status) {
    struct stat named {};
    if (glanced_name(path) == GlancedName::unknown && ::stat(path.c_str(), &named) == 0 && !S_ISREG(named.st_mode)) {
        why = "is not a regular file";
        return -1;
    }
    // Read and write, so that its last byte can be read through it; a log
    // this user may only write to is opened for writing.
    constexpr int flags = O_APPEND | O_CREAT | O_CLOEXEC | O_NOCTTY | O_NONBLOCK;
    int fd = ::open(path.c_str(), O_RDWR | flags, 0644);
    if (fd < 0 && errno == EACCES) fd = ::open(path.c_str(), O_WRONLY | flags, 0644);
    if (fd < 0) {
        why = because("could not be opened", errno);
        return -1;
    }
    struct stat opened {};
    if (::fstat(fd, &opened) != 0 || !S_ISREG(opened.st_mode)) {
        ::close(fd);
        why = "is not a regular file";
        return -1;
    }
    if (status != nullptr) *status = opened;
    return fd;
}

// A big log goes aside to its old copy; the rename is atomic, so a crash
// leaves the log whole under one name or the other.  The node that renames
// holds the lock of the file it checked until the rename is done, so the
// file it renames is the one it found big: a node that checked a log another
// node has moved since finds another file at the name and leaves it.
int run_log_rotate(int fd, const std::string& path, std::string& warning, const struct stat* status) {
    struct stat opened {};
    struct stat named {};
    if (status != nullptr) opened = *status;
    else if (::fstat(fd, &opened) != 0) return fd;
    if (opened.st_size < static_cast<off_t>(run_log_limit)) return fd;
    // Not had at once: another node is moving it; our lines follow the file.
    if (!lock_for_rotation(fd)) return fd;
    bool moved = ::stat(path.c_str(), &named) != 0 || !same_file(named, opened);
    if (!moved) {
        if (rotation_hook != nullptr) rotation_hook();
        std::string old_name = run_log_old_name(path);
        if (::rename(path.c_str(), old_name.c_str()) != 0) {
            warning = "is past " + std::to_string(run_log_limit) + " bytes and cannot be moved to " + old_name +
                      ": " + std::strerror(errno) + "; it goes on growing";
            ::flock(fd, LOCK_UN);
            return fd;
        }
    }
    ::close(fd);  // and with it the lock, once the rename is done
    return -1;
}

void run_log_set_rotation_hook(void (*hook)()) { rotation_hook = hook; }

void run_log_set_default_path(const std::string& path) { run_log.path = path; }
void door_set_log_file(const std::string& path) { run_log_set_default_path(path); }
void door_log_event(std::string_view event) { run_log_event(event); }
void run_log_set_path(const std::string& path) {
    run_log.path = path;
    run_log.off = false;
}
void run_log_turn_off() { run_log.off = true; }
void run_log_set_node(const std::string& node) { run_log.node = node.empty() ? "-" : printable(node); }

void run_log_set_caller(const std::string& name) {
    std::string plain = name;
    strip_colour_codes(plain);
    std::size_t start = plain.find_first_not_of(' ');
    std::size_t end = plain.find_last_not_of(' ');
    // A name that is empty or all spaces shows as "-". For " Ann  " start is 1 and end is 3, so
    // three characters are kept.
    run_log.caller = start == std::string::npos ? "-" : printable(plain.substr(start, end - start + 1));
}

void run_log_event(std::string_view event) {
    // The queue holds its own copy, so the caller's text need not outlive the call.
    if (!run_log.opened) run_log.waiting.emplace_back(event);
    else write_line(std::string(event));
}

void run_log_end(std::string_view event) {
    // The first end is the cause; what the run meets on its way out is not.
    if (run_log.end_written) return;
    run_log.end_written = true;
    run_log_event(event);
}

bool run_log_end_written() { return run_log.end_written; }

void run_log_open() {
    if (run_log.opened) return;
    run_log.opened = true;
    std::vector<std::string> waiting;
    waiting.swap(run_log.waiting);
    if (run_log.off || run_log.path.empty()) return;
    std::string path = resolve_dos_path(run_log.path);
    std::string why;
    std::string warning;
    struct stat opened {};
    run_log.fd = run_log_open_file(path, why, &opened);
    if (run_log.fd >= 0 && (run_log.fd = run_log_rotate(run_log.fd, path, warning, &opened)) < 0)
        run_log.fd = run_log_open_file(path, why, &opened);
    if (run_log.fd < 0) {
        tell_sysop_once(why);
        return;
    }
    run_log.in_a_piece = ends_in_a_piece(run_log.fd, path, opened);
    // A log that cannot go aside grows without bound: the sysop hears of it
    // at every run, here and in the log.
    if (!warning.empty()) {
        note_for_sysop("Run log " + run_log.path + " " + warning + ".");
        write_line("the run log " + warning);
    }
    for (const std::string& event : waiting) write_line(event);
}

void run_log_reset() {
    if (run_log.fd >= 0) ::close(run_log.fd);
    // The path, node and caller go too, so they must be set again before the next run_log_open.
    run_log = RunLog{};
}

std::string run_log_old_name(const std::string& path) {
    std::size_t slash = path.find_last_of('/');
    std::size_t base = slash == std::string::npos ? 0 : slash + 1;
    std::string name = path.substr(base);
    // More than four characters are required so that something stands before the ending:
    // "/d/A.LOG" gives "/d/A.OLD", but "/d/.LOG" gives "/d/.LOG.old".
    if (name.size() > 4 && name.compare(name.size() - 4, 4, ".LOG") == 0) return path.substr(0, path.size() - 4) + ".OLD";
    if (name.size() > 4 && name.compare(name.size() - 4, 4, ".log") == 0) return path.substr(0, path.size() - 4) + ".old";
    return path + ".old";
}

std::string run_log_line(std::string_view node, std::string_view caller, std::string_view event) {
    DosDate date = get_date();
    DosTime time = get_time();
    return std::to_string(date.year) + "-" + two_digits(date.month) + "-" + two_digits(date.day) + " " +
           two_digits(time.hour) + ":" + two_digits(time.minute) + ":" + two_digits(time.second) + " node " +
           std::string(node) + " " + std::string(caller) + " " + printable(event);
}
