// Ending the program: the exit handler chain, halts and the run-time error report.
//
// Every end of the program goes through halt(): the exit handlers run newest
// first (so the door runtime's handler, installed last, runs before the
// terminal is given back), then the process exits with the code.  In-process
// tests set halt_throws, and halt() throws ProgramHalt after the handlers have
// run, so a whole visit can be driven inside one test.
#pragma once

#include <csignal>
#include <string>
#include <string_view>

using ExitHandler = void (*)();

// Runs before every handler pushed earlier.
void push_exit_handler(ExitHandler handler);
// Whether the handler is waiting to run (installing one only once).
bool exit_handler_installed(ExitHandler handler);

[[noreturn]] void halt(int exit_code);

// The report on the local screen and, once the terminal is given back, on
// standard error; then halt with the code.
[[noreturn]] void halt_with_report(std::string_view report, int exit_code);

// "Runtime error N at PLACE" on the local screen and standard error, exit code N.
[[noreturn]] void run_time_error(int code, std::string_view place);
// The same for a fault whose cause the number does not tell: the reason in
// plain words goes into the report's log line and, ahead of the report, to
// standard error, where the sysop of a node without a screen looks.
[[noreturn]] void run_time_error_explained(int code, std::string_view place, std::string_view reason);

// Plain words for why a run-time error happened, asked for as it is
// reported (the game may know more than the error number tells); empty for
// "nothing to add", and then the error number and the system's last error
// speak.  The system's error (errno) as it stood when the error was raised
// is passed along.
using ErrorReasonSource = std::string (*)(int code, std::string_view place, int system_error);
void set_error_reason_source(ErrorReasonSource source);

// Told of every report that ends the program (run-time errors and the
// runtime's own), with the reason, before any exit handler runs: the
// sysop's run log.
using ReportObserver = void (*)(std::string_view report, std::string_view reason, int exit_code);
void set_report_observer(ReportObserver observer);

// The plain words for a DOS error number, with the system's reason when
// there is one: "access denied (Permission denied)".
std::string describe_dos_error(int code, int system_error);

// The DOS error number for an errno value (2, 3, 5, 101 ...).
int dos_error_for_errno(int error_number, bool writing = false);

// The sysop's local screen and terminal as the end of the program uses
// them.  The console sets them as it is linked in, so that this layer
// needs nothing above it; a program without a console has none.
using ReportScreen = void (*)(std::string_view text);
void set_report_screen(ReportScreen screen);
struct TerminalRestore {
    bool (*attached)();           // whether the terminal is taken
    void (*detach)();             // gives it back, after the exit handlers
    void (*emergency_restore)();  // the same, async-signal-safe
};
void set_terminal_restore(const TerminalRestore& restore);

// A line for the sysop that must outlive the screen: written to standard
// error at the end of the program, after the terminal is given back (at
// once when no terminal is taken).
void note_for_sysop(std::string_view line);

// DOS error numbers used by the run-time error report.
constexpr int dos_file_not_found = 2;
constexpr int dos_path_not_found = 3;
constexpr int dos_access_denied = 5;
constexpr int dos_not_enough_memory = 8;
constexpr int dos_read_past_end = 100;
constexpr int dos_write_error = 101;
constexpr int dos_file_not_open = 103;
constexpr int dos_invalid_numeric = 106;

struct ProgramHalt {
    int exit_code;
};
extern bool halt_throws;

// Set by SIGHUP and SIGTERM; the door runtime takes it for a lost carrier.
extern volatile std::sig_atomic_t hangup_signalled;

// SIGPIPE ignored, SIGHUP/SIGTERM/SIGINT only set hangup_signalled, fatal
// signals give the terminal back before the process dies.  Also installs the
// out-of-memory handler below.
void install_signal_handlers();
// The fatal signals' handlers alone: asked for by the terminal when it is
// taken (and by install_signal_handlers while one is held).  Without a
// terminal to give back they would do nothing a signal's default does not,
// so a run on a caller's line alone sets none.
void arm_fatal_signal_handlers();

// Readable once a hang-up signal has come (after install_signal_handlers;
// -1 before, or when no pipe could be had): a wait that polls it as well
// cannot sleep through a signal that came just after its last look at
// hangup_signalled.  The first call makes the pipe, readable at once when
// a signal came before.
int hangup_wake_fd();
// Forgets a hang-up signal that came (flag and pipe): a new run in the same
// process.
void clear_hangup_signal();

// An allocation that fails is the run-time error "not enough memory" (8) at
// "memory", through the exit handlers like any other, never an abort.  A
// small reserve set aside here is given back first, so that the report and
// the exit handlers still find memory.  Each call sets the reserve aside
// again if it was spent.
void install_out_of_memory_handler();

// Forget every exit handler and the delay watch (tests start each run afresh).
void reset_exit_handlers();
