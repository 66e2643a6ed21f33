// Ending the program: the exit handler chain, halts and the run-time error report.
#include "platform/halt.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <new>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/terminal.h"
#include "platform/text_screen.h"

bool halt_throws = false;
volatile std::sig_atomic_t hangup_signalled = 0;

namespace {

std::vector<ExitHandler> exit_handlers;
bool halting = false;
std::string final_report;  // for standard error, once the terminal is given back

void run_exit_handlers() {
    // A handler that halts again (a write that finds the carrier gone, say)
    // must not run the chain twice.
    while (!exit_handlers.empty()) {
        ExitHandler handler = exit_handlers.back();
        exit_handlers.pop_back();
        handler();
    }
}

void on_hangup(int) { hangup_signalled = 1; }

// Enough for the report, the exit handlers and giving the terminal back.
constexpr std::size_t memory_reserve_size = 64 * 1024;
void* memory_reserve = nullptr;

void on_allocation_failure() {
    if (memory_reserve != nullptr) {
        std::free(memory_reserve);
        memory_reserve = nullptr;
        run_time_error(dos_not_enough_memory, "memory");
    }
    // The reserve is spent as well (the report or an exit handler ran out
    // again): the terminal is given back and the program ends at once.
    terminal_emergency_restore();
    static constexpr char report[] = "Runtime error 8 at memory\n";
    if (::write(STDERR_FILENO, report, sizeof report - 1) < 0) {
        // Nothing more can be done about a standard error that is gone.
    }
    if (halt_throws) throw ProgramHalt{dos_not_enough_memory};
    ::_exit(dos_not_enough_memory);
}

void on_fatal(int signal_number) {
    terminal_emergency_restore();
    std::signal(signal_number, SIG_DFL);
    std::raise(signal_number);
}

}  // namespace

void push_exit_handler(ExitHandler handler) { exit_handlers.push_back(handler); }

void reset_exit_handlers() {
    exit_handlers.clear();
    halting = false;
    delay_watch = nullptr;
}

void halt(int exit_code) {
    if (!halting) {
        halting = true;
        run_exit_handlers();
        terminal_detach();
        halting = false;
    }
    if (!final_report.empty()) {
        if (::write(STDERR_FILENO, final_report.data(), final_report.size()) < 0) {
            // Nothing more can be done about a standard error that is gone.
        }
        final_report.clear();
    }
    if (halt_throws) throw ProgramHalt{exit_code};
    std::fflush(stdout);
    std::exit(exit_code);
}

void halt_with_report(std::string_view report, int exit_code) {
    screen_write("\r\n");
    screen_write(report);
    screen_write("\r\n");
    // Written after the sysop's terminal is restored, where it stays in view.
    final_report = std::string(report) + "\n";
    halt(exit_code);
}

void run_time_error(int code, std::string_view place) {
    halt_with_report("Runtime error " + std::to_string(code) + " at " + std::string(place), code);
}

void install_out_of_memory_handler() {
    if (memory_reserve == nullptr) memory_reserve = std::malloc(memory_reserve_size);
    std::set_new_handler(on_allocation_failure);
}

void install_signal_handlers() {
    install_out_of_memory_handler();
    struct sigaction action{};
    action.sa_handler = SIG_IGN;
    sigaction(SIGPIPE, &action, nullptr);

    action.sa_handler = on_hangup;
    sigemptyset(&action.sa_mask);
    for (int s : {SIGHUP, SIGTERM, SIGINT}) sigaction(s, &action, nullptr);

    action.sa_handler = on_fatal;
    action.sa_flags = SA_RESETHAND;
    for (int s : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGQUIT}) sigaction(s, &action, nullptr);
}
