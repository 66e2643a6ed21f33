// The system calls castle makes to put the title screen in front of the
// caller, over the SOCKET line and over the STDIO line, counted from outside
// with ptrace: from the exec to the title's last byte at the caller, and
// from the opening of CASTLE.ANS to that byte (the display itself).  The
// display's goal is a handful of calls plus one per flush, whatever the
// title's size; plain_door sending the same bytes is the plain limit.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "bench/support/bench_figure.h"
#include "bench/support/bench_support.h"
#include "bench/support/syscall_trace.h"
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

constexpr long handful = 10;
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

int main() {
    std::string title = file_bytes(fs::path(CASTLE_DATA_DIR) / "CASTLE.ANS");
    title = title.substr(0, title.find('\x1a'));  // what is sent of it
    if (title.size() < 64) return 1;
    std::string tail = title.substr(title.size() - 48);
    std::printf("title: %zu bytes sent\n", title.size());

    fs::path plain_dir = fs::temp_directory_path() / ("castle-bench-title-" + std::to_string(::getpid()));
    fs::create_directories(plain_dir);
    write_file(plain_dir / "TITLE.SCR", title);
    SyscallTrace plain = trace_until_text(std::string(CASTLE_BIN_DIR) + "/plain_door", {"TITLE.SCR"}, plain_dir,
                                          "TITLE.SCR", tail, timeout_ms);
    fs::remove_all(plain_dir);
    if (!plain.reached) {
        std::printf("title_syscalls: plain_door never sent the title\n");
        return 1;
    }
    std::printf("plain_door: %ld calls from exec, %ld from the open of its screen\n", plain.from_exec,
                plain.from_open);

    bool met = true;
    for (const char* line : {"SOCKET", "STDIO"}) {
        fs::path host = make_host(line);
        SyscallTrace castle =
            trace_until_text(std::string(CASTLE_BIN_DIR) + "/castle", {"1"}, host, "CASTLE.ANS", tail, timeout_ms);
        fs::remove_all(host);
        if (!castle.reached || castle.from_open < 0) {
            std::printf("title_syscalls: castle on the %s line never sent the title\n", line);
            return 1;
        }
        long goal = handful + castle.sends_after_open;
        std::printf("%s line: %ld calls from exec, %ld from the open of CASTLE.ANS, %ld of them flushes "
                    "(bound: %ld, a handful and one a flush)\n",
                    line, castle.from_exec, castle.from_open, castle.sends_after_open, goal);
        print_figure(std::string("title system calls from exec, ") + line + " line",
                     static_cast<double>(castle.from_exec), "calls", "-",
                     plain_value(static_cast<double>(plain.from_exec), "calls"));
        print_figure(std::string("title display system calls, ") + line + " line",
                     static_cast<double>(castle.from_open), "calls",
                     "<= " + std::to_string(goal) + " calls",
                     plain_value(static_cast<double>(plain.from_open), "calls"));
        met = met && castle.from_open <= goal;
    }
    return met ? 0 : 2;
}
