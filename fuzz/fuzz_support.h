// What the fuzz targets share: a private working directory, the fuzz input
// as a file in it, and runs that end in the program's halt.
//
// Every target runs in-process on the product's own code.  A halt (the
// run-time error report included) is a correct end for bad input: halt()
// throws ProgramHalt here, as in the in-process tests, and the target goes
// on with the next input.  A crash, hang, leak or sanitizer report is not.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/base/halt.h"

// The process's private directory (made on first use, removed at exit); the
// current directory from then on.
const std::string& fuzz_directory();

// Empties the private directory, so that no run sees what the last one left.
void fuzz_clear_directory();

// Writes the bytes to a file of the private directory; the file's path.
std::string fuzz_write_file(const std::string& name, std::string_view bytes);

// The common start of every run: halts throw, the clock is frozen (delays
// pass at once), no keys wait on the local keyboard, the screen is blank.
void fuzz_begin_run();

// Runs the body; the exit code of the halt that ended it, or -1 when it
// returned.
template <typename Body>
int fuzz_run_to_halt(Body&& body) {
    try {
        body();
        return -1;
    } catch (const ProgramHalt& halted) {
        return halted.exit_code;
    }
}

// The door's start takes over the fatal signals to give the terminal back;
// the sanitizers' own handlers are put back afterwards so that a crash is
// reported with its reproducer.
class KeepSanitizerSignals {
public:
    KeepSanitizerSignals();
    ~KeepSanitizerSignals();
    KeepSanitizerSignals(const KeepSanitizerSignals&) = delete;
    KeepSanitizerSignals& operator=(const KeepSanitizerSignals&) = delete;

private:
    struct Saved;
    Saved* saved_;
};

inline std::string_view as_text(const std::uint8_t* data, std::size_t size) {
    return {reinterpret_cast<const char*>(data), size};
}

// Stops the fuzzer with a message when a property of the reader does not
// hold: libFuzzer records the input as a crash.
[[noreturn]] void fuzz_property_failed(const char* what);
#define FUZZ_CHECK(condition) \
    do {                      \
        if (!(condition)) fuzz_property_failed(#condition); \
    } while (0)
