// How the tests start the built programs, and how long they wait for them.
//
// A cross build's programs cannot be run by this machine's kernel: they are
// started through the build's launcher (the emulator and its arguments,
// CASTLE_LAUNCHER, a ';'-separated list whose first word is an absolute
// path), and everything they do takes longer there.  CASTLE_TIME_SCALE in
// the environment stretches the tests' waits for them.
#pragma once

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#ifndef CASTLE_LAUNCHER
#define CASTLE_LAUNCHER ""
#endif

// The launcher's words; none when the programs run natively.
inline std::vector<std::string> launcher_words() {
    std::vector<std::string> words;
    std::string list = CASTLE_LAUNCHER;
    for (std::size_t start = 0; start < list.size();) {
        std::size_t end = list.find(';', start);
        if (end == std::string::npos) end = list.size();
        if (end > start) words.push_back(list.substr(start, end - start));
        start = end + 1;
    }
    return words;
}

inline bool under_emulator() { return !launcher_words().empty(); }

// The words that run `program` with `arguments`: the launcher's, then the program's.
inline std::vector<std::string> launch_words(const std::string& program, const std::vector<std::string>& arguments) {
    std::vector<std::string> words = launcher_words();
    words.push_back(program);
    words.insert(words.end(), arguments.begin(), arguments.end());
    return words;
}

// Replaces this (forked) process with `program`; returns only when it cannot.
inline void exec_program(const std::string& program, const std::vector<std::string>& arguments = {}) {
    std::vector<std::string> words = launch_words(program, arguments);
    std::vector<char*> argv;
    for (std::string& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);
    ::execv(argv[0], argv.data());
}

// How many times longer than natively the programs take: 1 natively, or
// CASTLE_TIME_SCALE.
inline double time_scale() {
    static const double scale = [] {
        const char* text = std::getenv("CASTLE_TIME_SCALE");
        double value = text ? std::atof(text) : 1.0;
        return value >= 1.0 ? value : 1.0;
    }();
    return scale;
}

// A wait of `milliseconds` on this machine, stretched by the time scale.
inline int scaled_ms(long long milliseconds) { return static_cast<int>(milliseconds * time_scale()); }

// Waits until the condition holds, looking every 20 ms, for at most the
// stretched timeout; whether it came to hold.
template <typename Condition>
bool eventually(Condition condition, int timeout_ms = 5000) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(scaled_ms(timeout_ms));
    while (!condition()) {
        if (std::chrono::steady_clock::now() >= deadline) return false;
        ::poll(nullptr, 0, 20);
    }
    return true;
}

// SIGTERM to a started program, then its exit code (128 + the signal that
// ended it); -1 when it did not end within the stretched timeout and had to
// be killed.  The pid is spent either way.
inline int stop_program(pid_t& pid, int timeout_ms = 10000) {
    if (pid <= 0) return -1;
    ::kill(pid, SIGTERM);
    int status = 0;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(scaled_ms(timeout_ms));
    while (::waitpid(pid, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() >= deadline) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
            pid = -1;
            return -1;
        }
        ::poll(nullptr, 0, 20);
    }
    pid = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// The host's list of add-ons names the castle's command line as it stands,
// which a foreign castle cannot run: the launcher goes at its head (nothing
// changes natively).  False when the list does not hold `castle_line`.
inline bool put_launcher_before(const std::filesystem::path& list, const std::string& castle_line) {
    std::string prefix;
    for (const std::string& word : launcher_words()) prefix += word + " ";
    if (prefix.empty()) return true;
    std::ifstream in(list, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), {});
    std::size_t at = bytes.find(castle_line);
    if (at == std::string::npos) return false;
    bytes.insert(at, prefix);
    std::ofstream(list, std::ios::binary | std::ios::trunc) << bytes;
    return true;
}

