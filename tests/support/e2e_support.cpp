// End-to-end runs of the built programs.
#include "tests/support/e2e_support.h"

#include "door/door.h"

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>

#include "platform/base/clock.h"
#include "tests/support/harness.h"
#include "tests/support/launcher.h"

// Runs built programs as child processes and plays the user at the other end of their terminal or
// socket. A session forks and execs the program when constructed; its waiting calls then alternate
// between checking whether the child has ended and draining its output into strings that the tests
// search. A separate pseudo-terminal line is offered by device name instead, with no child of its
// own. The descriptors are non-blocking, so waits go through poll in short slices against a scaled
// deadline.
std::string built_program(const std::string& name) { return std::string(CASTLE_BIN_DIR) + "/" + name; }

namespace {

// Each failing step has its own exit code: 125 for the identity, 126 for the directory, 127 for
// the exec. `_exit` keeps the forked copy from running the test program's exit handlers or
// flushing its buffers.
[[noreturn]] void exec_child(const std::string& program, const std::vector<std::string>& arguments,
                             const std::filesystem::path& directory, uid_t run_as) {
    // Groups go first and the user last, since a process that has given up root may no longer
    // change its groups. A `run_as` of 0 leaves the identity alone.
    if (run_as != 0 && (::setgroups(0, nullptr) != 0 || ::setresgid(run_as, run_as, run_as) != 0 ||
                        ::setresuid(run_as, run_as, run_as) != 0))
        _exit(125);
    if (::chdir(directory.c_str()) != 0) _exit(126);
    exec_program(program, arguments);
    _exit(127);
}

long long now_ms() { return monotonic_ms(); }

}  // namespace

ChildSession::ChildSession(const std::string& program, const std::vector<std::string>& arguments,
                           const std::filesystem::path& directory, Wiring wiring, uid_t run_as) {
    if (wiring == Wiring::pty) {
        winsize size{};
        size.ws_row = 25;
        size.ws_col = 80;
        pid_ = ::forkpty(&fd_, nullptr, nullptr, &size);
        if (pid_ < 0) throw std::runtime_error("forkpty failed");
        if (pid_ == 0) {
            ::setenv("TERM", "xterm-256color", 1);
            ::setenv("LANG", "C.UTF-8", 1);
            ::setenv("LC_ALL", "C.UTF-8", 1);
            exec_child(program, arguments, directory, run_as);
        }
    } else {
        int pair[2], errors[2];
        // Close-on-exec keeps these originals out of the program; the duplicates made on its
        // standard descriptors do not inherit the flag.
        if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0 || ::pipe2(errors, O_CLOEXEC) != 0)
            throw std::runtime_error("socketpair or pipe");
        pid_ = ::fork();
        if (pid_ < 0) throw std::runtime_error("fork failed");
        if (pid_ == 0) {
            ::setsid();
            int null_fd = ::open("/dev/null", O_RDWR);
            if (wiring == Wiring::stdio_socket) {
                ::dup2(pair[1], 0);
                ::dup2(pair[1], 1);
            } else {
                ::dup2(null_fd, 0);
                ::dup2(null_fd, 1);
                ::dup2(pair[1], 3);
            }
            ::dup2(errors[1], 2);
            exec_child(program, arguments, directory, run_as);
        }
        ::close(pair[1]);
        ::close(errors[1]);
        fd_ = pair[0];
        errors_fd_ = errors[0];
        ::fcntl(errors_fd_, F_SETFL, ::fcntl(errors_fd_, F_GETFL) | O_NONBLOCK);
    }
    ::fcntl(fd_, F_SETFL, ::fcntl(fd_, F_GETFL) | O_NONBLOCK);
}

ChildSession::~ChildSession() {
    // A child already reaped must not be signalled: its process id may belong to another process
    // by now.
    if (!ended_ && pid_ > 0) {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
    }
    if (fd_ >= 0) ::close(fd_);
    if (errors_fd_ >= 0) ::close(errors_fd_);
}

void ChildSession::read_available(int timeout_ms) {
    // poll skips a negative descriptor and reports no events for it, so a side that is closed
    // needs no special case.
    pollfd p[2] = {{fd_, POLLIN, 0}, {errors_fd_, POLLIN, 0}};
    if (fd_ < 0 && errors_fd_ < 0) return;
    if (::poll(p, 2, timeout_ms) <= 0) return;
    char buffer[8192];
    for (int i = 0; i < 2; ++i) {
        if (p[i].fd < 0 || p[i].revents == 0) continue;
        // Reads until nothing is left; this ends because the descriptors are non-blocking.
        for (;;) {
            ssize_t n = ::read(p[i].fd, buffer, sizeof buffer);
            if (n <= 0) break;
            (i == 0 ? output_ : errors_).append(buffer, static_cast<std::size_t>(n));
        }
    }
}

// False while the child still runs. wait4 is used because it also yields the peak memory of this
// one child.
bool ChildSession::reap(bool wait) {
    rusage usage{};
    if (::wait4(pid_, &status_, wait ? 0 : WNOHANG, &usage) != pid_) return false;
    ended_ = true;
    max_rss_kb_ = usage.ru_maxrss;
    return true;
}

// The search starts at `mark_` and a match moves it past the text, so a prompt expected twice must
// appear twice: with "Name: " found at 0, the next search starts at 6.
bool ChildSession::expect(const std::string& text, int timeout_ms) {
    long long deadline = now_ms() + scaled_ms(timeout_ms);
    for (;;) {
        std::size_t found = output_.find(text, mark_);
        if (found != std::string::npos) {
            mark_ = found + text.size();
            return true;
        }
        long long left = deadline - now_ms();
        if (left <= 0) return false;
        if (!ended_) reap(false);
        // The child's last output may still sit in the kernel, so it is drained before giving up;
        // the nested call finds the text at once and moves the mark.
        if (ended_) {
            read_available(0);
            return output_.find(text, mark_) != std::string::npos && expect(text, 0);
        }
        read_available(static_cast<int>(std::min<long long>(left, 50)));
    }
}

void ChildSession::play(std::span<const CallerStep> steps, int timeout_ms) {
    for (const CallerStep& step : steps) {
        ASSERT_TRUE(expect(step.wait_for, timeout_ms)) << "waiting for " << step.wait_for << "\n" << output();
        // Empty keys make a step that just waits.
        if (*step.keys != '\0') send(step.keys);
    }
}

void ChildSession::send(const std::string& bytes) {
    std::size_t done = 0;
    long long deadline = now_ms() + scaled_ms(5000);
    while (done < bytes.size() && now_ms() < deadline) {
        ssize_t n = ::write(fd_, bytes.data() + done, bytes.size() - done);
        if (n > 0) {
            done += static_cast<std::size_t>(n);
        } else {
            // A child blocked on writing its output would not read its input, so both sides could
            // wait forever without this.
            read_available(10);  // let the child's output drain
        }
    }
}

// Returns -1 if the child had to be killed at the deadline, otherwise its exit code, or 128 plus
// the signal: 139 for signal 11.
int ChildSession::finish(int timeout_ms) {
    long long deadline = now_ms() + scaled_ms(timeout_ms);
    while (!ended_) {
        if (reap(false)) break;
        if (now_ms() >= deadline) {
            ::kill(pid_, SIGKILL);
            reap(true);
            read_available(0);
            return -1;
        }
        // Draining while waiting keeps the child from stalling on a full pipe before it can exit.
        read_available(20);
    }
    read_available(0);
    if (WIFSIGNALED(status_)) return 128 + WTERMSIG(status_);
    return WEXITSTATUS(status_);
}

void ChildSession::hang_up() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
}

PtyLine::PtyLine() {
    int slave = -1;
    char name[128];
    if (::openpty(&master, &slave, name, nullptr, nullptr) == 0) {
        device = name;
        ::close(slave);
        ::fcntl(master, F_SETFL, ::fcntl(master, F_GETFL) | O_NONBLOCK);
        ::fcntl(master, F_SETFD, FD_CLOEXEC);  // a program started later must not hold the line open
    }
}

PtyLine::~PtyLine() { hang_up(); }

// Unlike the session's `expect`, this searches from the start of `output`, so text that has
// matched once matches again.
bool PtyLine::expect(const std::string& text, int timeout_ms) {
    long long deadline = now_ms() + scaled_ms(timeout_ms);
    while (output.find(text) == std::string::npos) {
        if (master < 0 || now_ms() >= deadline) return false;
        pollfd p{master, POLLIN, 0};
        if (::poll(&p, 1, 50) > 0) {
            char buffer[4096];
            ssize_t n = ::read(master, buffer, sizeof buffer);
            // With no slave open, poll reports a hang-up at once and the read fails, so the short
            // sleep keeps the loop from spinning.
            if (n > 0) output.append(buffer, static_cast<std::size_t>(n));
            else if (n == 0 || errno != EAGAIN) ::poll(nullptr, 0, 20);  // slave not open yet
        }
    }
    return true;
}

void PtyLine::send(const std::string& bytes) {
    ASSERT_EQ(::write(master, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
}

// Setting -1 makes a second call harmless, as when the destructor follows an explicit hang-up.
void PtyLine::hang_up() {
    if (master >= 0) ::close(master);
    master = -1;
}

void HostDirectoryFixture::SetUp() {
    dir = make_temp_directory("castle-host");
    setup.host_dir = dir;
    setup.castle_dir = dir / "castle";
    make_castle_directory(setup.castle_dir);
}

// The castle directory lies inside `dir`, so one removal takes both; an error in it is ignored.
void HostDirectoryFixture::TearDown() {
    std::error_code ignored;
    std::filesystem::remove_all(dir, ignored);
}

// Zero-based position of the first player whose name equals `plain` once colour codes are stripped
// from a copy, or -1 if there is none.
int player_index_of(const std::filesystem::path& player_file, const std::string& plain) {
    std::vector<PlayerRecord> players = read_player_file(player_file);
    for (std::size_t i = 0; i < players.size(); ++i) {
        std::string name = players[i].name;
        strip_colour_codes(name);
        if (name == plain) return static_cast<int>(i);
    }
    return -1;
}
