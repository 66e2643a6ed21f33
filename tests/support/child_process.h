// Work run in a forked child, for the tests that run several nodes at once
// and for the crash injection harness.
#pragma once

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/base/halt.h"
#include "tests/support/launcher.h"

// Runs `work` in a child process; a run-time error (thrown under the tests'
// halt) ends it with its code, anything else thrown with 1.
template <typename Work>
pid_t start_child(Work work) {
    pid_t child = ::fork();
    if (child != 0) return child;
    int code = 0;
    try {
        work();
    } catch (const ProgramHalt& halted) {
        code = halted.exit_code;
    } catch (...) {
        code = 1;
    }
    ::_exit(code);
}

// The child's exit code once it has ended (128 + signal when killed).
inline int exit_code_of(pid_t child) {
    int status = 0;
    ::waitpid(child, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}
