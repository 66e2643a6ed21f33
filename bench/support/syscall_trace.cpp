// Counting a traced program's system calls with ptrace(PTRACE_SYSCALL).
#include "bench/support/syscall_trace.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ptrace.h>
#include <sys/signalfd.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstring>

namespace {

long long monotonic_now_ms() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<long long>(t.tv_sec) * 1000 + t.tv_nsec / 1000000;
}

// The text at `address` in the tracee, up to a NUL (at most 4 KB).
std::string tracee_text(pid_t pid, std::uint64_t address) {
    // Read a machine word at a time. A word without a NUL is added whole, so the text's size is
    // also the offset of the next word.
    std::string text;
    while (text.size() < 4096) {
        // The peeked word is the return value, so -1 may be real data; only errno, cleared
        // beforehand, tells a failure apart.
        errno = 0;
        long word = ::ptrace(PTRACE_PEEKDATA, pid, reinterpret_cast<void*>(address + text.size()), nullptr);
        // An unreadable address ends the text with what was gathered so far.
        if (errno != 0) break;
        char bytes[sizeof word];
        std::memcpy(bytes, &word, sizeof word);
        for (char c : bytes) {
            if (c == 0) return text;
            text += c;
        }
    }
    return text;
}

// Matches the last part of a path without regard to case: "art/castle.ans" fits "CASTLE.ANS",
// "OLDCASTLE.ANS" does not, because the character before the name must be a slash.
bool names_file(const std::string& path, const std::string& name) {
    if (path.size() < name.size()) return false;
    std::size_t at = path.size() - name.size();
    if (at > 0 && path[at - 1] != '/') return false;
    for (std::size_t i = 0; i < name.size(); ++i)
        if (std::toupper(static_cast<unsigned char>(path[at + i])) != std::toupper(static_cast<unsigned char>(name[i])))
            return false;
    return true;
}

bool is_send(std::uint64_t nr) {
    // All of these take the descriptor as their first argument, which the counting below relies
    // on.
    return nr == SYS_write || nr == SYS_writev || nr == SYS_sendto || nr == SYS_sendmsg || nr == SYS_pwrite64;
}

// open(2) itself, which some machines (aarch64) do not have: there every
// open is an openat.
bool is_plain_open(long nr) {
#ifdef SYS_open
    return nr == SYS_open;
#else
    (void)nr;
    return false;
#endif
}

void take_arrived(int fd, std::string& received) {
    char chunk[8192];
    for (;;) {
        // Does not wait: the loop ends when nothing more has arrived, the other end is closed or
        // the read fails.
        ssize_t n = ::recv(fd, chunk, sizeof chunk, MSG_DONTWAIT);
        if (n <= 0) return;
        received.append(chunk, static_cast<std::size_t>(n));
    }
}

}  // namespace

// Runs the program with a socket pair as its input and output and stops it at each entry to and
// exit from a system call. Entries are counted, exits are when new output is collected and
// searched for until_text. The loop ends when the text is found, the program ends or the time runs
// out; `reached` is set only in the first case. Only the started process is traced, not children
// of its own.
SyscallTrace trace_until_text(const std::string& program, const std::vector<std::string>& arguments,
                              const std::filesystem::path& directory, const std::string& marked_file,
                              const std::string& until_text, int timeout_ms) {
    SyscallTrace result;
    int pair[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) return result;

    // The tracee's stops arrive as SIGCHLD on a descriptor, so the tracer
    // waits for them in poll with the timeout.
    sigset_t child_signal, previous;
    // signalfd reports only signals that are blocked, and blocking before the fork means that not
    // even the child's first stop is missed.
    sigemptyset(&child_signal);
    sigaddset(&child_signal, SIGCHLD);
    ::sigprocmask(SIG_BLOCK, &child_signal, &previous);
    int stops = ::signalfd(-1, &child_signal, SFD_CLOEXEC | SFD_NONBLOCK);

    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const std::string& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);

    pid_t pid = ::fork();
    // The child puts the old mask back first, because a blocked SIGCHLD would be inherited through
    // the exec.
    if (pid == 0) {
        ::sigprocmask(SIG_SETMASK, &previous, nullptr);
        ::setsid();
        ::dup2(pair[1], 0);
        ::dup2(pair[1], 1);
        int null_fd = ::open("/dev/null", O_WRONLY);
        ::dup2(null_fd, 2);
        if (::chdir(directory.c_str()) != 0) _exit(126);
        ::ptrace(PTRACE_TRACEME, 0, nullptr, nullptr);
        ::raise(SIGSTOP);
        ::execv(program.c_str(), argv.data());
        _exit(127);
    }
    ::close(pair[1]);
    int line = pair[0];

    // The child stops itself before the exec, which gives time to set the options; the exec event
    // could not be relied on otherwise.
    int status = 0;
    ::waitpid(pid, &status, 0);  // the SIGSTOP before the exec
    ::ptrace(PTRACE_SETOPTIONS, pid, nullptr,
             reinterpret_cast<void*>(PTRACE_O_TRACESYSGOOD | PTRACE_O_TRACEEXEC | PTRACE_O_EXITKILL));
    ::ptrace(PTRACE_SYSCALL, pid, nullptr, nullptr);

    // Stays false until the exec has happened, so the calls the child makes on its way there are
    // left out.
    bool counting = false;
    long long deadline = monotonic_now_ms() + timeout_ms;
    bool alive = true;
    while (alive && !result.reached) {
        // Asks without waiting; only when there is no news does the loop go on to poll, which can
        // keep to the deadline.
        pid_t got = ::waitpid(pid, &status, WNOHANG | __WALL);
        if (got == 0) {
            long long left = deadline - monotonic_now_ms();
            // `alive` stays true here, so the program is killed and collected after the loop.
            if (left <= 0) break;
            pollfd p{stops, POLLIN, 0};
            ::poll(&p, 1, static_cast<int>(left));
            signalfd_siginfo info;
            // Empties the descriptor so that the next poll sleeps again. Pending SIGCHLDs merge
            // into one, so their number says nothing, and waitpid at the top finds the actual
            // state.
            while (::read(stops, &info, sizeof info) > 0) {
            }
            continue;
        }
        // A negative answer also covers a child that ended before its exec, whose status the first
        // waitpid already took.
        if (got < 0 || WIFEXITED(status) || WIFSIGNALED(status)) {
            alive = false;
            break;
        }
        // Zero resumes the program without a signal: the stops that tracing itself causes must not
        // reach it as SIGTRAP.
        int deliver = 0;
        // PTRACE_O_TRACESYSGOOD adds 0x80, so a system call stop shows 5 + 128 = 133 and cannot be
        // taken for a real SIGTRAP.
        if (WSTOPSIG(status) == (SIGTRAP | 0x80)) {
            __ptrace_syscall_info info{};
            ::ptrace(PTRACE_GET_SYSCALL_INFO, pid, reinterpret_cast<void*>(sizeof info), &info);
            if (info.op == PTRACE_SYSCALL_INFO_ENTRY && counting) {
                ++result.from_exec;
                // Comes before the test for the open, which sets the count to 1 itself; the call
                // after it makes 2.
                if (result.from_open >= 0) ++result.from_open;
                std::uint64_t nr = info.entry.nr;
                if (result.from_open < 0 && (nr == SYS_openat || is_plain_open(nr))) {
                    // openat has the directory descriptor first and the path second; open has the
                    // path first.
                    std::uint64_t path = nr == SYS_openat ? info.entry.args[1] : info.entry.args[0];
                    if (names_file(tracee_text(pid, path), marked_file)) result.from_open = 1;
                }
                // Descriptors 0 and 1 are both the socket pair, so a send on either counts;
                // standard error, 2, does not.
                if (result.from_open >= 0 && is_send(nr) && info.entry.args[0] <= 1) ++result.sends_after_open;
            } else if (info.op == PTRACE_SYSCALL_INFO_EXIT) {
                // Collected at every exit, which also keeps the socket from filling up and
                // blocking the program. The search covers everything received, so a text split
                // over two sends is found.
                take_arrived(line, result.received);
                if (counting && result.received.find(until_text) != std::string::npos) result.reached = true;
            }
        } else if (status >> 8 == (SIGTRAP | (PTRACE_EVENT_EXEC << 8))) {
            counting = true;
        } else {
            deliver = WSTOPSIG(status);  // a signal of its own goes on to it
        }
        // Once the text is found the program is left stopped, so it makes no further calls before
        // it is killed.
        if (!result.reached)
            ::ptrace(PTRACE_SYSCALL, pid, nullptr, reinterpret_cast<void*>(static_cast<long>(deliver)));
    }
    if (alive) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, &status, __WALL);
    }
    ::close(line);
    ::close(stops);
    ::sigprocmask(SIG_SETMASK, &previous, nullptr);
    return result;
}
