// The sysop's run log.
#include "run_log.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include "door/door.h"
#include "platform/clock.h"
#include "platform/dos_file.h"
#include "platform/halt.h"

namespace {

struct RunLog {
    std::string path;  // empty: no log
    bool off = false;
    bool opened = false;  // tried once this run
    bool failed = false;  // told the sysop already
    bool end_written = false;
    int fd = -1;
    std::string node = "-";
    std::string caller = "-";
    std::vector<std::string> waiting;
};
RunLog run_log;

// Control characters would break the one-line-per-event form.
std::string printable(std::string_view text) {
    std::string out;
    for (char c : text) out += static_cast<unsigned char>(c) < 32 || c == 127 ? '?' : c;
    return out;
}

std::string two_digits(int n) {
    char text[8];
    std::snprintf(text, sizeof text, "%02d", n);
    return text;
}

void tell_sysop_once(const std::string& what, int error) {
    if (run_log.failed) return;
    run_log.failed = true;
    note_for_sysop("Run log " + run_log.path + " " + what + ": " + std::strerror(error) +
                   "; the game goes on without it.");
}

// A big log goes aside to its old copy; the rename is atomic, so a crash
// leaves the log whole under one name or the other.  Only the file still at
// the name is moved (another node may have moved it first).
void rotate_if_big(const std::string& path) {
    struct stat opened {};
    struct stat named {};
    if (::fstat(run_log.fd, &opened) != 0 || opened.st_size < static_cast<off_t>(run_log_limit)) return;
    if (::stat(path.c_str(), &named) != 0 || named.st_ino != opened.st_ino || named.st_dev != opened.st_dev) return;
    if (::rename(path.c_str(), run_log_old_name(path).c_str()) != 0) return;
    ::close(run_log.fd);
    run_log.fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOCTTY, 0644);
}

void write_line(const std::string& event) {
    if (run_log.fd < 0) return;
    std::string line = run_log_line(run_log.node, run_log.caller, event) + "\r\n";
    ssize_t n;
    do n = ::write(run_log.fd, line.data(), line.size());
    while (n < 0 && errno == EINTR);
    if (n != static_cast<ssize_t>(line.size())) tell_sysop_once("could not be written", n < 0 ? errno : ENOSPC);
}

}  // namespace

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
    run_log.caller = start == std::string::npos ? "-" : printable(plain.substr(start, end - start + 1));
}

void run_log_event(std::string_view event) {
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
    run_log.fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOCTTY, 0644);
    if (run_log.fd >= 0) rotate_if_big(path);
    if (run_log.fd < 0) {
        tell_sysop_once("could not be opened", errno);
        return;
    }
    for (const std::string& event : waiting) write_line(event);
}

void run_log_reset() {
    if (run_log.fd >= 0) ::close(run_log.fd);
    run_log = RunLog{};
}

std::string run_log_old_name(const std::string& path) {
    std::size_t slash = path.find_last_of('/');
    std::size_t base = slash == std::string::npos ? 0 : slash + 1;
    std::string name = path.substr(base);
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
