// What the start-up and memory benchmarks share: a door started over a
// socket pair (castle on its STDIO or SOCKET line, or the plain door), the
// bytes of its first screen, and a process's memory as /proc reports it.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "bench/support/bench_support.h"

namespace footprint {

enum class Door { castle_stdio, castle_socket, plain };

// The processor the doors started from now on run on (-1: any).
inline int door_cpu = -1;

// Puts this process (the caller) and the doors on the setup's processors.
inline void use_setup(const ProcessorSetup& setup) {
    use_processor_setup(setup);
    door_cpu = setup.door_cpu;
}

inline void pin_to_door_cpu() {
    if (door_cpu < 0) return;
    cpu_set_t set;
    CPU_ZERO(&set);
    CPU_SET(door_cpu, &set);
    ::sched_setaffinity(0, sizeof set, &set);
}

// Starts the door in `dir` with our end of a socket pair as the caller.
// The castle on its STDIO line has the pair on standard input and output;
// on its SOCKET line on standard input only (standard output is /dev/null,
// as the node server runs it).  The plain door sends its screens to
// standard output.
inline CastleChild start_door(Door door, const std::filesystem::path& dir, const std::vector<std::string>& args) {
    int pair[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) return {};
    std::string program = std::string(CASTLE_BIN_DIR) + (door == Door::plain ? "/plain_door" : "/castle");
    std::vector<char*> argv{program.data()};
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    CastleChild child;
    child.pid = ::fork();
    if (child.pid == 0) {
        pin_to_door_cpu();
        ::setsid();
        int null_fd = ::open("/dev/null", O_WRONLY);
        ::dup2(pair[1], 0);
        ::dup2(door == Door::castle_socket ? null_fd : pair[1], 1);
        ::dup2(null_fd, 2);
        if (::chdir(dir.c_str()) != 0) _exit(126);
        ::execv(program.c_str(), argv.data());
        _exit(127);
    }
    ::close(pair[1]);
    child.fd = pair[0];
    return child;
}

// Ends a door: the castle leaves through the grounds menu and its final
// key, the plain door takes Q; one still running after 5 s is killed.
inline void stop_door(Door door, CastleChild& child) {
    if (child.pid > 0) {
        std::string keys = door == Door::plain ? "Q" : "xLk";
        if (::write(child.fd, keys.data(), keys.size()) < 0) ::kill(child.pid, SIGKILL);
        double deadline = now_seconds() + 5;
        while (::waitpid(child.pid, nullptr, WNOHANG) == 0) {
            if (now_seconds() > deadline) {
                ::kill(child.pid, SIGKILL);
                ::waitpid(child.pid, nullptr, 0);
                break;
            }
            char drain[4096];
            if (::recv(child.fd, drain, sizeof drain, MSG_DONTWAIT) <= 0) ::poll(nullptr, 0, 1);
        }
    }
    if (child.fd >= 0) ::close(child.fd);
    child = {};
}

inline std::string file_bytes(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), {});
}

// The title screen's bytes the castle sends, without the end-of-file mark.
inline std::string title_bytes(const std::filesystem::path& host) {
    std::string title = file_bytes(host / "castle" / "CASTLE.ANS");
    return title.substr(0, title.find('\x1a'));
}

inline std::string last_bytes(const std::string& text, std::size_t count = 24) {
    return text.substr(text.size() > count ? text.size() - count : 0);
}

// A /proc/PID/smaps_rollup (or smaps entry) figure in kB; -1 when missing.
struct Memory {
    long rss = -1, pss = -1, private_clean = -1, private_dirty = -1, anonymous = -1, peak_rss = -1;
    long private_total() const { return private_clean + private_dirty; }
};

inline long field_kb(const std::string& text, const std::string& name) {
    std::size_t at = text.find("\n" + name + ":");
    if (at == std::string::npos && text.rfind(name + ":", 0) == 0) at = 0;
    else if (at == std::string::npos) return -1;
    else ++at;
    return std::atol(text.c_str() + at + name.size() + 1);
}

inline Memory memory_of(pid_t pid) {
    std::string proc = "/proc/" + std::to_string(pid);
    std::string rollup = file_bytes(proc + "/smaps_rollup");
    std::string status = file_bytes(proc + "/status");
    Memory m;
    m.rss = field_kb(rollup, "Rss");
    m.pss = field_kb(rollup, "Pss");
    m.private_clean = field_kb(rollup, "Private_Clean");
    m.private_dirty = field_kb(rollup, "Private_Dirty");
    m.anonymous = field_kb(rollup, "Anonymous");
    m.peak_rss = field_kb(status, "VmHWM");
    return m;
}

// Resident and private kB per mapping name ([heap], [stack], a file's base
// name, "anon" for nameless ones), largest resident first.
struct Part {
    std::string name;
    long rss = 0, private_kb = 0;
};

inline std::vector<Part> memory_parts(pid_t pid) {
    std::ifstream smaps("/proc/" + std::to_string(pid) + "/smaps");
    std::map<std::string, Part> parts;
    std::string line, current = "anon";
    while (std::getline(smaps, line)) {
        std::istringstream words(line);
        std::string first;
        words >> first;
        if (!first.empty() && first.back() != ':') {
            // A mapping's header: range, permissions, offset, device, inode, name.
            std::string skip, name;
            words >> skip >> skip >> skip >> skip;
            std::getline(words, name);
            name.erase(0, name.find_first_not_of(' '));
            current = name.empty() ? "anon" : std::filesystem::path(name).filename().string();
            if (name.front() == '[') current = name;
            parts[current].name = current;
        } else if (first == "Rss:") {
            long kb = 0;
            words >> kb;
            parts[current].rss += kb;
        } else if (first == "Private_Clean:" || first == "Private_Dirty:") {
            long kb = 0;
            words >> kb;
            parts[current].private_kb += kb;
        }
    }
    std::vector<Part> sorted;
    for (auto& [name, part] : parts)
        if (part.rss > 0) sorted.push_back(part);
    std::sort(sorted.begin(), sorted.end(), [](const Part& a, const Part& b) { return a.rss > b.rss; });
    return sorted;
}

inline std::string describe_parts(pid_t pid) {
    std::string text;
    for (const Part& p : memory_parts(pid))
        text += "  " + p.name + " " + std::to_string(p.rss) + " kB (private " + std::to_string(p.private_kb) + " kB)\n";
    return text;
}

inline double median_of(std::vector<double> values) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

}  // namespace footprint
