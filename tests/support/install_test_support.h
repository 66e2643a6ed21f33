// Running the built installer in a temporary directory: with a script on
// standard input, or under a pseudo-terminal drawn by libvterm.  Every wait
// is bounded; a program that overstays is killed and reported as timed out.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>
#include <utmp.h>
#include <vterm.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/launcher.h"

namespace install_test {

inline const std::string installer_path = std::string(CASTLE_BIN_DIR) + "/install";

// Owns a fresh directory under /tmp and removes it with all its contents at the end of its life.
// Copying is forbidden, since a copy's destructor would delete the directory under the other
// object.
struct TempDir {
    std::string path;
    TempDir() {
        char name[] = "/tmp/install_test_XXXXXX";
        path = ::mkdtemp(name) ? name : "";
    }
    ~TempDir() {
        std::error_code ignored;
        std::filesystem::remove_all(path, ignored);
    }
    std::string operator/(const std::string& name) const { return path + "/" + name; }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
};

// Replaces any earlier content. The stream closes on return, so the bytes can be read by path
// straight afterwards.
inline void write_bytes(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
}

// access follows links, so a link whose target is gone counts as missing.
inline bool exists(const std::string& path) { return ::access(path.c_str(), F_OK) == 0; }

inline std::string read_bytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

// Taken from the steady clock, so a change of the system time cannot move a deadline. Only
// differences between two values mean anything.
inline long long now_ms() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

// The date stamp for today as the installer writes it.
inline std::string todays_stamp() {
    time_t now = ::time(nullptr);
    tm local{};
    ::localtime_r(&now, &local);
    // No part is padded with zeros, and the weekday counts from Sunday as 0: Tuesday, 5 March 2024
    // gives "2024352".
    return std::to_string(local.tm_year + 1900) + std::to_string(local.tm_mon + 1) +
           std::to_string(local.tm_mday) + std::to_string(local.tm_wday);
}

// Output with the ANSI sequences taken out.
inline std::string plain_text(const std::string& bytes) {
    std::string text;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        // Only sequences opened by ESC [ are removed; an ESC followed by anything else stays in
        // the text.
        if (bytes[i] == '\x1b' && i + 1 < bytes.size() && bytes[i + 1] == '[') {
            i += 2;
            while (i < bytes.size() && !(bytes[i] >= 0x40 && bytes[i] <= 0x7e)) ++i;
            continue;
        }
        text += bytes[i];
    }
    return text;
}

struct RunResult {
    // Stays -1 when the run could not be set up, so it never looks like a program's own exit code.
    int exit_code = -1;
    bool timed_out = false;
    std::string out;
    std::string err;
};

// Waits for the child, killing it at the deadline.
inline int wait_bounded(pid_t child, long long deadline_ms, bool& timed_out) {
    int status = 0;
    for (;;) {
        // The child is asked once more before the clock is looked at, so one that has already
        // ended is not reported as timed out. timed_out is only ever set here, so the caller must
        // start it as false.
        pid_t done = ::waitpid(child, &status, WNOHANG);
        if (done == child) break;
        if (now_ms() >= deadline_ms) {
            timed_out = true;
            ::kill(child, SIGKILL);
            ::waitpid(child, &status, 0);
            break;
        }
        ::usleep(1000);
    }
    // A child killed at the deadline by SIGKILL (9) gives 128 + 9 = 137.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// One read, made after poll has reported the descriptor, so it does not block. End of file or an
// error closes the stream for the caller; an interrupted read leaves it open for another try.
inline void read_available(int fd, std::string& into, bool& open) {
    char chunk[4096];
    ssize_t n = ::read(fd, chunk, sizeof chunk);
    if (n > 0)
        into.append(chunk, static_cast<std::size_t>(n));
    else if (n == 0 || errno != EINTR)
        open = false;
}

// Runs the installer in `directory` with `script` as its standard input.
// file_size_limit > 0 makes every file write past that size fail (a full disk).
inline RunResult run_scripted(const std::string& directory, const std::string& script, int timeout_ms = 10000,
                              long file_size_limit = 0) {
    RunResult result;
    // The script lies apart from the directory, which may be a full disk.
    char script_name[] = "/tmp/install_script_XXXXXX";
    int script_fd = ::mkstemp(script_name);
    if (script_fd < 0) return result;
    ::close(script_fd);
    std::string script_path = script_name;
    write_bytes(script_path, script);
    int out_pipe[2], err_pipe[2];
    if (::pipe(out_pipe) != 0 || ::pipe(err_pipe) != 0) return result;
    pid_t child = ::fork();
    if (child == 0) {
        // Opened before the name is unlinked: the descriptor keeps the script readable, and no
        // file is left behind in /tmp.
        int in = ::open(script_path.c_str(), O_RDONLY);
        ::unlink(script_path.c_str());
        ::dup2(in, 0);
        ::dup2(out_pipe[1], 1);
        ::dup2(err_pipe[1], 2);
        ::close(out_pipe[0]);
        ::close(err_pipe[0]);
        if (file_size_limit > 0) {
            // Set in the child only, and kept across exec. With SIGXFSZ ignored, a write past the
            // limit returns an error instead of killing the program. Pipes are not subject to the
            // limit, so captured output is unaffected.
            rlimit limit{static_cast<rlim_t>(file_size_limit), static_cast<rlim_t>(file_size_limit)};
            ::setrlimit(RLIMIT_FSIZE, &limit);
            ::signal(SIGXFSZ, SIG_IGN);
        }
        // Exit code 126 means the directory could not be entered, 127 that the program could not
        // be started. _exit keeps the forked copy from running the test process's exit handlers or
        // flushing its buffers.
        if (::chdir(directory.c_str()) != 0) ::_exit(126);
        exec_program(installer_path);
        ::_exit(127);
    }
    ::close(out_pipe[1]);
    ::close(err_pipe[1]);
    // The parent's copies of the write ends had to be closed first, or the reads below would never
    // see end of file.
    long long deadline = now_ms() + scaled_ms(timeout_ms);
    bool out_open = true, err_open = true;
    while ((out_open || err_open) && now_ms() < deadline) {
        // poll skips a negative descriptor and clears its revents, so a finished stream keeps its
        // place in the array without waking the loop.
        pollfd fds[2] = {{out_open ? out_pipe[0] : -1, POLLIN, 0}, {err_open ? err_pipe[0] : -1, POLLIN, 0}};
        // Both pipes are watched together, so the program cannot block on a full one while the
        // other is awaited. The wait is at least 1 ms, because a negative timeout would wait for
        // ever.
        int ready = ::poll(fds, 2, static_cast<int>(std::max(1LL, deadline - now_ms())));
        if (ready <= 0) continue;
        // Any event counts, since a hang-up may come without POLLIN; the read then finds the end
        // of file.
        if (fds[0].revents) read_available(out_pipe[0], result.out, out_open);
        if (fds[1].revents) read_available(err_pipe[0], result.err, err_open);
    }
    ::close(out_pipe[0]);
    ::close(err_pipe[0]);
    // The same deadline covers reading and waiting, so a program that used it all up while writing
    // gets no further time.
    result.exit_code = wait_bounded(child, deadline, result.timed_out);
    return result;
}

// The installer on a pseudo-terminal, its screen kept by libvterm.
struct PtySession {
    int master = -1;
    int slave = -1;  // kept open here, so the terminal's mode can be read at any time
    // Above 0 only while there is a child to reap; wait_exit sets it back to -1.
    pid_t child = -1;
    VTerm* vt = nullptr;
    VTermScreen* screen = nullptr;
    std::string raw;  // every byte the program sent

    PtySession(const std::string& directory, const char* locale) {
        // 25 rows by 80 columns, the same as the libvterm screen below, so the program lays out
        // its output for the screen that is checked.
        winsize size{25, 80, 0, 0};
        if (::openpty(&master, &slave, nullptr, nullptr, &size) != 0) return;
        child = ::fork();
        if (child == 0) {
            ::close(master);
            // login_tty starts a new session with this as its controlling terminal and puts it on
            // descriptors 0 to 2.
            int terminal = ::dup(slave);
            ::close(slave);
            ::login_tty(terminal);
            ::setenv("LC_ALL", locale, 1);
            ::setenv("TERM", "xterm", 1);
            if (::chdir(directory.c_str()) != 0) ::_exit(126);
            exec_program(installer_path);
            ::_exit(127);
        }
        vt = vterm_new(25, 80);
        vterm_set_utf8(vt, 1);
        screen = vterm_obtain_screen(vt);
        vterm_screen_reset(screen, 1);
    }
    ~PtySession() {
        // A child already reaped by wait_exit is left alone, since its pid may belong to another
        // process by now.
        if (child > 0) {
            ::kill(child, SIGKILL);
            ::waitpid(child, nullptr, 0);
        }
        if (vt) vterm_free(vt);
        if (master >= 0) ::close(master);
        if (slave >= 0) ::close(slave);
    }
    PtySession(const PtySession&) = delete;
    PtySession& operator=(const PtySession&) = delete;

    void send(const std::string& keys) {
        if (::write(master, keys.data(), keys.size()) < 0) {
        }
    }

    // Takes in what arrives within the timeout; true when something came.
    bool pump(int timeout_ms) {
        // Takes at most one chunk of 4096 bytes, so callers repeat it. The timeout is used as
        // given; wait_for and wait_exit do the scaling. The same bytes go to raw and to the
        // emulator.
        pollfd wait{master, POLLIN, 0};
        if (::poll(&wait, 1, timeout_ms) <= 0) return false;
        char chunk[4096];
        ssize_t n = ::read(master, chunk, sizeof chunk);
        if (n <= 0) return false;
        raw.append(chunk, static_cast<std::size_t>(n));
        vterm_input_write(vt, chunk, static_cast<std::size_t>(n));
        return true;
    }

    std::string row(int r) {
        char text[512];
        // The end row and end column are exclusive, so this covers exactly one row of 80 cells.
        VTermRect rect{r, r + 1, 0, 80};
        std::size_t n = vterm_screen_get_text(screen, text, sizeof text, rect);
        return std::string(text, n);
    }

    std::string screen_text() {
        std::string all;
        // Each row ends in a newline, so wait_for cannot match a text that wraps from one row to
        // the next.
        for (int r = 0; r < 25; ++r) all += row(r) + "\n";
        return all;
    }

    // Pumps until the screen shows `text`, within the timeout.
    bool wait_for(const std::string& text, int timeout_ms = 5000) {
        long long deadline = now_ms() + scaled_ms(timeout_ms);
        for (;;) {
            // The screen is looked at before the clock, so text already shown succeeds even with
            // no time left, and the last bytes pumped are still considered.
            if (screen_text().find(text) != std::string::npos) return true;
            long long left = deadline - now_ms();
            if (left <= 0) return false;
            pump(static_cast<int>(left));
        }
    }

    VTermScreenCell cell(int r, int c) {
        VTermScreenCell cell{};
        vterm_screen_get_cell(screen, VTermPos{r, c}, &cell);
        return cell;
    }

    // Row and column of the first place the screen shows `text`, or {-1, -1}.
    std::pair<int, int> find(const std::string& text) {
        for (int r = 0; r < 25; ++r) {
            std::size_t at = row(r).find(text);
            // The offset counts UTF-8 bytes, which equal columns only in ASCII: one box-drawing
            // character before the text takes three bytes and would push the result two columns
            // too far.
            if (at != std::string::npos) return {r, static_cast<int>(at)};  // ASCII rows only
        }
        return {-1, -1};
    }

    VTermPos cursor() {
        VTermPos at{};
        vterm_state_get_cursorpos(vterm_obtain_state(vt), &at);
        return at;
    }

    termios mode() {
        // Read through the slave kept open here, so it shows the settings the program made, even
        // after it has ended.
        termios t{};
        ::tcgetattr(slave, &t);
        return t;
    }

    // The exit code once the program has ended, draining its output meanwhile.
    int wait_exit(int timeout_ms, bool& timed_out) {
        long long deadline = now_ms() + scaled_ms(timeout_ms);
        int status = 0;
        timed_out = false;
        for (;;) {
            // Output is drained before each check, because a program blocked on a full terminal
            // would never reach its end.
            pump(5);
            if (::waitpid(child, &status, WNOHANG) == child) break;
            if (now_ms() >= deadline) {
                timed_out = true;
                ::kill(child, SIGKILL);
                ::waitpid(child, &status, 0);
                break;
            }
        }
        // The slave held open here prevents an end of file after the program's end, so 20 ms of
        // silence is what finishes the drain.
        while (pump(20)) {
        }
        child = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
};

}  // namespace install_test
