// Counting the system calls a program makes, from outside, with ptrace: the
// program runs unchanged with one end of a socket pair as its standard input
// and output, and the counting stops when a given text has reached our end.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

struct SyscallTrace {
    bool reached = false;      // the text arrived before the timeout
    long from_exec = 0;        // calls from the end of the exec to the arrival
    long from_open = -1;       // calls from the open of the marked file on (-1: never opened)
    long sends_after_open = 0; // of those, writes and sends on standard input or output
    std::string received;      // what our end of the line got
};

// Runs `program` with `arguments` in `directory` and counts its calls until
// `until_text` has arrived on the line.  `marked_file` is a file name
// (compared without case, at the end of the path) whose opening starts the
// second count.
SyscallTrace trace_until_text(const std::string& program, const std::vector<std::string>& arguments,
                              const std::filesystem::path& directory, const std::string& marked_file,
                              const std::string& until_text, int timeout_ms);
