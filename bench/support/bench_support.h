// What the benchmarks share: a demo host directory and a castle run over a
// socket pair as its standard input and output (the STDIO line).
#pragma once

#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/types.h>

#include <filesystem>
#include <string>
#include <vector>

struct CastleChild {
    pid_t pid = -1;
    int fd = -1;  // our end of the caller's line
};

// Which processors a run uses: the caller (this process) and the door (the
// programs started after it).  "one processor" puts both on one; "two
// processors" pins them apart.
struct ProcessorSetup {
    std::string label;
    int caller_cpu = -1;
    int door_cpu = -1;
};

// One processor, and two when this process may use two, chosen among the
// processors it may use.
std::vector<ProcessorSetup> processor_setups();

// Pins this process to the setup's caller processor; the programs started
// from now on run on its door processor.
void use_processor_setup(const ProcessorSetup& setup);
// Pins the calling process to one processor (-1: leaves it as it is); for a
// child a benchmark forks itself, on the caller's side.
void pin_to_processor(int cpu);

// A host directory for node 1 on the STDIO line with the given graphics mode
// and number of players.
std::filesystem::path make_bench_host(int graphics_mode, int players);

// A program on a socket pair of the given type: the child's end is its
// standard input and output, or descriptor 3 (a SOCKET 3 line) with standard
// input and output on /dev/null; standard error goes to /dev/null.  It runs
// in dir, in a session of its own.
CastleChild start_on_socket_pair(const std::vector<std::string>& argv, const std::filesystem::path& dir,
                                 bool on_descriptor_3 = false, int socket_type = SOCK_STREAM);

// castle 1 in the host directory, the pair as its STDIO line.
CastleChild start_castle(const std::filesystem::path& host);

// Reads from the line until `text` has arrived (or the timeout passes);
// true when it did.
bool read_until(CastleChild& child, const std::string& text, int timeout_ms, std::string* seen = nullptr);
void send_keys(CastleChild& child, const std::string& keys);

// Waits for the end and returns the child's resource use.
rusage finish_castle(CastleChild& child, int* exit_code = nullptr);

double now_seconds();

// utime + stime of a process, in clock ticks; -1 when it is gone.
long long cpu_ticks(pid_t pid);

// The write system calls the process has made (its /proc io counter; socket
// sends are not counted there), or -1.
long long write_calls(pid_t pid);
