// Ending the program: the exit handler chain, halts and the run-time error report.
#include "platform/base/halt.h"

#include <fcntl.h>
#include <malloc.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <cstdlib>
#include <new>
#include <string>
#include <vector>

#include "platform/base/clock.h"

// The first memory reserve (see below); by a plain name, which the castle's
// link places first in the zero-filled data, where its pages split none the
// run writes.
extern "C" {
alignas(4096) char halt_memory_reserve[64 * 1024];
}

bool halt_throws = false;
volatile std::sig_atomic_t hangup_signalled = 0;

namespace {

std::vector<ExitHandler> exit_handlers;
bool halting = false;
std::string final_report;  // for standard error, once the terminal is given back
ErrorReasonSource reason_source = nullptr;
ReportObserver report_observer = nullptr;
std::string pending_reason;  // run_time_error's reason, for the observer

// The sysop's screen and terminal, as the console set them (none without one).
ReportScreen report_screen = nullptr;
TerminalRestore terminal_restore{};

void write_standard_error(const std::string& text) {
    if (::write(STDERR_FILENO, text.data(), text.size()) < 0) {
        // Nothing more can be done about a standard error that is gone.
    }
}

void run_exit_handlers() {
    // A handler that halts again (a write that finds the carrier gone, say)
    // must not run the chain twice.
    while (!exit_handlers.empty()) {
        ExitHandler handler = exit_handlers.back();
        exit_handlers.pop_back();
        handler();
    }
}

// The read end of the hang-up pipe; the handler writes a byte to the other.
int hangup_pipe[2] = {-1, -1};
bool handlers_installed = false;

void on_hangup(int) {
    hangup_signalled = 1;
    if (hangup_pipe[1] >= 0) {
        int saved = errno;
        static constexpr char byte = 1;
        if (::write(hangup_pipe[1], &byte, 1) < 0) {
            // Full: a byte is already there to wake the wait.
        }
        errno = saved;
    }
}

// Enough for the report, the exit handlers and giving the terminal back.
// Held apart from the heap and never written: it holds its share of the
// address space and commit charge without costing the run a page.  The
// first is part of the program's zero-filled data, there from the exec on
// without a system call to map it; one set aside again after it was spent
// (a test's next run) is mapped.  Spent, its whole pages go back to the
// system, for the heap to grow into.
constexpr std::size_t memory_reserve_size = sizeof halt_memory_reserve;
char* memory_reserve = nullptr;
bool first_reserve_taken = false;

void release_memory_reserve() {
    std::uintptr_t page = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
    std::uintptr_t start = reinterpret_cast<std::uintptr_t>(memory_reserve);
    std::uintptr_t first = (start + page - 1) / page * page;
    std::uintptr_t last = (start + memory_reserve_size) / page * page;
    if (last > first) ::munmap(reinterpret_cast<void*>(first), last - first);
    memory_reserve = nullptr;
}

void on_allocation_failure() {
    if (memory_reserve != nullptr) {
        release_memory_reserve();
        // The heap then grows by what each request needs, within what was freed.
        ::mallopt(M_TOP_PAD, 0);
        run_time_error(dos_not_enough_memory, "memory");
    }
    // The reserve is spent as well (the report or an exit handler ran out
    // again): the terminal is given back and the program ends at once.
    if (terminal_restore.emergency_restore != nullptr) terminal_restore.emergency_restore();
    static constexpr char report[] = "Runtime error 8 at memory\n";
    if (::write(STDERR_FILENO, report, sizeof report - 1) < 0) {
        // Nothing more can be done about a standard error that is gone.
    }
    if (halt_throws) throw ProgramHalt{dos_not_enough_memory};
    ::_exit(dos_not_enough_memory);
}

void on_fatal(int signal_number) {
    if (terminal_restore.emergency_restore != nullptr) terminal_restore.emergency_restore();
    std::signal(signal_number, SIG_DFL);
    std::raise(signal_number);
}

}  // namespace

void push_exit_handler(ExitHandler handler) { exit_handlers.push_back(handler); }

bool exit_handler_installed(ExitHandler handler) {
    for (ExitHandler h : exit_handlers)
        if (h == handler) return true;
    return false;
}

void reset_exit_handlers() {
    exit_handlers.clear();
    pending_reason.clear();
    halting = false;
    delay_watch = nullptr;
}

void halt(int exit_code) {
    if (!halting) {
        halting = true;
        run_exit_handlers();
        if (terminal_restore.detach != nullptr) terminal_restore.detach();
        halting = false;
    }
    if (!final_report.empty()) {
        write_standard_error(final_report);
        final_report.clear();
    }
    if (halt_throws) throw ProgramHalt{exit_code};
    std::fflush(stdout);
    std::exit(exit_code);
}

void halt_with_report(std::string_view report, int exit_code) {
    std::string reason;
    reason.swap(pending_reason);
    if (report_observer != nullptr && !halting) report_observer(report, reason, exit_code);
    if (report_screen != nullptr) {
        report_screen("\r\n");
        report_screen(report);
        report_screen("\r\n");
    }
    // Written after the sysop's terminal is restored, where it stays in view.
    final_report += std::string(report) + "\n";
    halt(exit_code);
}

void run_time_error(int code, std::string_view place) {
    int system_error = errno;
    std::string reason;
    if (reason_source != nullptr && !halting) reason = reason_source(code, place, system_error);
    if (reason.empty()) reason = describe_dos_error(code, system_error);
    pending_reason = reason;
    halt_with_report("Runtime error " + std::to_string(code) + " at " + std::string(place), code);
}

void run_time_error_explained(int code, std::string_view place, std::string_view reason) {
    if (!halting) note_for_sysop(reason);
    pending_reason = std::string(reason);
    halt_with_report("Runtime error " + std::to_string(code) + " at " + std::string(place), code);
}

void set_error_reason_source(ErrorReasonSource source) { reason_source = source; }
void set_report_observer(ReportObserver observer) { report_observer = observer; }
void set_report_screen(ReportScreen screen) { report_screen = screen; }
void set_terminal_restore(const TerminalRestore& restore) { terminal_restore = restore; }

int dos_error_for_errno(int error_number, bool writing) {
    switch (error_number) {
    case ENOENT:
        return dos_file_not_found;
    case ENOTDIR:
    case ENAMETOOLONG:
        return dos_path_not_found;
    case EACCES:
    case EPERM:
    case EROFS:
    case EISDIR:
    case EEXIST:
        return dos_access_denied;
    case EBADF:
        return dos_file_not_open;
    default:
        return writing ? dos_write_error : dos_read_past_end;
    }
}

std::string describe_dos_error(int code, int system_error) {
    std::string words;
    switch (code) {
    case dos_file_not_found: words = "file not found"; break;
    case dos_path_not_found: words = "path not found"; break;
    case dos_access_denied: words = "access denied"; break;
    case dos_not_enough_memory: return "not enough memory";
    case dos_read_past_end: return "read past the end of the file";
    case dos_write_error: words = "write error"; break;
    case dos_file_not_open: return "file not open";
    case dos_invalid_numeric: return "a number was expected";
    default: words = "error " + std::to_string(code); break;
    }
    // The system's last error speaks only when it is the cause of this one.
    if (system_error != 0 && (dos_error_for_errno(system_error, false) == code || dos_error_for_errno(system_error, true) == code))
        words += std::string(" (") + std::strerror(system_error) + ")";
    return words;
}

void note_for_sysop(std::string_view line) {
    std::string text = std::string(line) + "\n";
    if (terminal_restore.attached != nullptr && terminal_restore.attached()) final_report += text;
    else write_standard_error(text);
}

void install_out_of_memory_handler() {
    if (memory_reserve == nullptr && !first_reserve_taken) {
        first_reserve_taken = true;
        memory_reserve = halt_memory_reserve;
    } else if (memory_reserve == nullptr) {
        void* reserve = ::mmap(nullptr, memory_reserve_size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        memory_reserve = reserve == MAP_FAILED ? nullptr : static_cast<char*>(reserve);
    }
    std::set_new_handler(on_allocation_failure);
}

// The pipe is made at the first wait that asks for it, not at the start: a
// run that never waits has no use for it.  A signal that came before it was
// made left only the flag, so the flag is looked at once the write end is
// there; a signal between the two writes a second byte, which does no harm.
int hangup_wake_fd() {
    if (hangup_pipe[0] < 0 && handlers_installed) {
        int ends[2];
        if (::pipe2(ends, O_NONBLOCK | O_CLOEXEC) == 0) {
            hangup_pipe[0] = ends[0];
            hangup_pipe[1] = ends[1];
            if (hangup_signalled) on_hangup(SIGHUP);
        }
    }
    return hangup_pipe[0];
}

void clear_hangup_signal() {
    hangup_signalled = 0;
    char bytes[16];
    while (hangup_pipe[0] >= 0 && ::read(hangup_pipe[0], bytes, sizeof bytes) > 0) {
    }
}

void install_signal_handlers() {
    install_out_of_memory_handler();
    struct sigaction action{};
    action.sa_handler = SIG_IGN;
    sigaction(SIGPIPE, &action, nullptr);

    handlers_installed = true;
    action.sa_handler = on_hangup;
    sigemptyset(&action.sa_mask);
    for (int s : {SIGHUP, SIGTERM, SIGINT}) sigaction(s, &action, nullptr);

    if (terminal_restore.attached != nullptr && terminal_restore.attached()) arm_fatal_signal_handlers();
}

void arm_fatal_signal_handlers() {
    struct sigaction action{};
    action.sa_handler = on_fatal;
    action.sa_flags = SA_RESETHAND;
    sigemptyset(&action.sa_mask);
    for (int s : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGQUIT}) sigaction(s, &action, nullptr);
}
