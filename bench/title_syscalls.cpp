// The system calls castle makes to put the title screen in front of the
// caller, over the SOCKET line and over the STDIO line, counted from outside
// with ptrace: from the exec to the title's last byte at the caller, and
// from the opening of CASTLE.ANS to that byte (the display itself).  The
// display's goal is a handful of calls plus one per flush, whatever the
// title's size; plain_door sending the same bytes is the plain limit, and
// the calls from exec are judged as the castle's over its.  The castle is
// counted on a run after the day's first (which also rewrites the visitor
// list, counted beside it), on one processor and on two (the traced door
// on a processor of its own); the counts hardly depend on it, but each
// setup is judged.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "bench/support/bench_figure.h"
#include "bench/support/bench_support.h"
#include "bench/support/syscall_trace.h"
#include <sched.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

constexpr long handful = 10;
constexpr double goal_ratio = 1.5;
constexpr int timeout_ms = 20000;

std::string file_bytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

void write_file(const fs::path& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
}

// The bench host with the given line in its control file.
fs::path make_host(const std::string& line_keyword) {
    fs::path host = make_bench_host(5, 8);
    write_file(host / "NODE1.DAT", line_keyword + "\r\n");
    return host;
}

}  // namespace

// Traces with this process on the door's processor, which the traced
// program inherits, and back on the caller's after.
SyscallTrace trace_on(const ProcessorSetup& setup, const std::string& program, const std::vector<std::string>& args,
                      const fs::path& dir, const std::string& marked, const std::string& tail) {
    cpu_set_t door{};
    CPU_ZERO(&door);
    if (setup.door_cpu >= 0) {
        CPU_SET(setup.door_cpu, &door);
        ::sched_setaffinity(0, sizeof door, &door);
    }
    SyscallTrace trace = trace_until_text(program, args, dir, marked, tail, timeout_ms);
    use_processor_setup(setup);
    return trace;
}

int main() {
    std::string title = file_bytes(fs::path(CASTLE_DATA_DIR) / "CASTLE.ANS");
    title = title.substr(0, title.find('\x1a'));  // what is sent of it
    if (title.size() < 64) return 1;
    std::string tail = title.substr(title.size() - 48);
    std::printf("title: %zu bytes sent\n", title.size());

    fs::path plain_dir = fs::temp_directory_path() / ("castle-bench-title-" + std::to_string(::getpid()));
    fs::create_directories(plain_dir);
    write_file(plain_dir / "TITLE.SCR", title);

    bool met = true;
    for (const ProcessorSetup& setup : processor_setups()) {
        use_processor_setup(setup);
        for (const char* line : {"SOCKET", "STDIO"}) {
            fs::path host = make_host(line);
            std::string castle_program = std::string(CASTLE_BIN_DIR) + "/castle";
            SyscallTrace first = trace_on(setup, castle_program, {"1"}, host, "CASTLE.ANS", tail);
            SyscallTrace castle = trace_on(setup, castle_program, {"1"}, host, "CASTLE.ANS", tail);
            SyscallTrace plain = trace_on(setup, std::string(CASTLE_BIN_DIR) + "/plain_door", {"TITLE.SCR"},
                                          plain_dir, "TITLE.SCR", tail);
            fs::remove_all(host);
            if (!plain.reached) {
                std::printf("title_syscalls: plain_door never sent the title\n");
                return 1;
            }
            if (!first.reached || !castle.reached || castle.from_open < 0) {
                std::printf("title_syscalls: castle on the %s line never sent the title\n", line);
                return 1;
            }
            long goal = handful + castle.sends_after_open;
            std::printf("%s, %s line: %ld calls from exec (the day's first run %ld), %ld from the open of CASTLE.ANS, "
                        "%ld of them flushes (bound: %ld, a handful and one a flush); plain_door %ld from exec, "
                        "%ld from the open of its screen\n",
                        setup.label.c_str(), line, castle.from_exec, first.from_exec, castle.from_open,
                        castle.sends_after_open, goal, plain.from_exec, plain.from_open);
            std::string on = std::string(", ") + line + " line, " + setup.label;
            print_figure("title system calls from exec, the day's first run" + on,
                         static_cast<double>(first.from_exec), "calls", "-",
                         plain_value(static_cast<double>(plain.from_exec), "calls"));
            print_figure("title system calls from exec" + on, static_cast<double>(castle.from_exec), "calls", "-",
                         plain_value(static_cast<double>(plain.from_exec), "calls"));
            print_figure("title display system calls" + on, static_cast<double>(castle.from_open), "calls",
                         "<= " + std::to_string(goal) + " calls",
                         plain_value(static_cast<double>(plain.from_open), "calls"));
            print_ratio_figure(std::string("title system calls from exec over the plain door's, ") + line + " line",
                               setup.label, static_cast<double>(castle.from_exec),
                               static_cast<double>(plain.from_exec), "calls", goal_ratio);
            met = met && castle.from_open <= goal &&
                  static_cast<double>(castle.from_exec) <= goal_ratio * static_cast<double>(plain.from_exec);
        }
    }
    fs::remove_all(plain_dir);
    return met ? 0 : 2;
}
