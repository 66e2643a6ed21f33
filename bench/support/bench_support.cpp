// What the benchmarks share.
#include "bench/support/bench_support.h"

#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "tools/host_standin.h"

double now_seconds() {
    // The monotonic clock is not set back or forward with the time of day. Its start is arbitrary,
    // so only differences between two readings mean anything.
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

namespace {

// Set by use_processor_setup and read in each child after the fork; -1 leaves the child unpinned.
int door_processor = -1;

}  // namespace

void pin_to_processor(int cpu) {
    if (cpu < 0) return;
    cpu_set_t set;
    CPU_ZERO(&set);
    CPU_SET(cpu, &set);
    ::sched_setaffinity(0, sizeof set, &set);
}

std::vector<ProcessorSetup> processor_setups() {
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    std::vector<int> cpus;
    // Asks for the processors this process may use rather than those the machine has, since
    // pinning outside that set fails. A failed call leaves the list empty.
    if (::sched_getaffinity(0, sizeof allowed, &allowed) == 0)
        for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu)
            if (CPU_ISSET(cpu, &allowed)) cpus.push_back(cpu);
    std::vector<ProcessorSetup> setups;
    // The caller still gets one setup to run, with nothing pinned.
    if (cpus.empty()) return {{"one processor", -1, -1}};
    // With processors 2 and 5 allowed, the first setup puts both sides on 2 and the second puts
    // the caller on 2 and the door on 5.
    setups.push_back({"one processor (cpu " + std::to_string(cpus[0]) + ")", cpus[0], cpus[0]});
    if (cpus.size() >= 2)
        setups.push_back({"two processors (caller cpu " + std::to_string(cpus[0]) + ", door cpu " +
                              std::to_string(cpus[1]) + ")",
                          cpus[0], cpus[1]});
    return setups;
}

void use_processor_setup(const ProcessorSetup& setup) {
    pin_to_processor(setup.caller_cpu);
    // Takes effect at the next start_on_socket_pair; a door already running stays where it is.
    door_processor = setup.door_cpu;
}

std::filesystem::path make_bench_host(int graphics_mode, int players) {
    // mkdtemp replaces the X's in place, so the string must be writable and afterwards holds the
    // real path.
    std::string pattern = (std::filesystem::temp_directory_path() / "castle-bench-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp");
    std::filesystem::path host = pattern;
    HostSetup setup;
    setup.host_dir = host;
    setup.castle_dir = host / "castle";
    setup.drop.graphics_mode = graphics_mode;
    setup.drop.comm_port = 1;
    setup.control_lines = {"STDIO"};
    while (static_cast<int>(setup.players.size()) < players)
        setup.players.push_back(make_player("Warrior" + std::to_string(setup.players.size()), "Real Person", 5));
    make_host_directory(setup);
    make_castle_directory(setup.castle_dir);
    // The directory is the caller's to remove.
    return host;
}

CastleChild start_on_socket_pair(const std::vector<std::string>& argv, const std::filesystem::path& dir,
                                 bool on_descriptor_3, int socket_type) {
    int pair[2];
    // Close-on-exec drops the child's copy of our end at the exec. If the program kept that copy,
    // closing ours would never reach it as end of input.
    if (::socketpair(AF_UNIX, socket_type | SOCK_CLOEXEC, 0, pair) != 0) throw std::runtime_error("socketpair");
    // execv takes writable pointers. args points into these copies, so words must not change once
    // args is filled.
    std::vector<std::string> words = argv;
    std::vector<char*> args;
    for (std::string& word : words) args.push_back(word.data());
    args.push_back(nullptr);
    CastleChild child;
    child.pid = ::fork();
    if (child.pid == 0) {
        // Done in the child, so the caller keeps its own processor; the pinning survives the exec.
        pin_to_processor(door_processor);
        ::setsid();
        int null_fd = ::open("/dev/null", O_RDWR);
        if (on_descriptor_3) {
            ::dup2(pair[1], 3);
            ::dup2(null_fd, 0);
            ::dup2(null_fd, 1);
        } else {
            ::dup2(pair[1], 0);
            ::dup2(pair[1], 1);
        }
        ::dup2(null_fd, 2);
        // finish_castle reports 126 for a directory that could not be entered and 127 for a
        // program that could not be run. _exit leaves the parent's copied output buffers
        // unflushed.
        if (::chdir(dir.c_str()) != 0) _exit(126);
        ::execv(args[0], args.data());
        _exit(127);
    }
    ::close(pair[1]);
    child.fd = pair[0];
    return child;
}

CastleChild start_castle(const std::filesystem::path& host) {
    return start_on_socket_pair({std::string(CASTLE_BIN_DIR) + "/castle", "1"}, host);
}

bool read_until(CastleChild& child, const std::string& text, int timeout_ms, std::string* seen) {
    std::string local;
    // With `seen` given, new bytes are added to what it holds and the search covers all of it, so
    // text already there counts as arrived.
    std::string& buffer = seen ? *seen : local;
    double deadline = now_seconds() + timeout_ms / 1000.0;
    while (buffer.find(text) == std::string::npos) {
        // Worked out anew each turn, so a slow trickle of output cannot stretch the timeout.
        int left = static_cast<int>((deadline - now_seconds()) * 1000);
        if (left <= 0) return false;
        pollfd p{child.fd, POLLIN, 0};
        // A timeout or an interrupted poll goes back to the top, where the deadline decides.
        if (::poll(&p, 1, left) <= 0) continue;
        char chunk[8192];
        ssize_t n = ::read(child.fd, chunk, sizeof chunk);
        if (n <= 0) return false;
        buffer.append(chunk, static_cast<std::size_t>(n));
    }
    return true;
}

void send_keys(CastleChild& child, const std::string& keys) {
    if (::write(child.fd, keys.data(), keys.size()) < 0) throw std::runtime_error("write");
}

// The wait has no timeout, so the child must already have been told to end or been killed.
rusage finish_castle(CastleChild& child, int* exit_code) {
    rusage usage{};
    int status = 0;
    ::wait4(child.pid, &status, 0, &usage);
    // A signal is reported as 128 plus its number, as shells do: SIGKILL (9) gives 137.
    if (exit_code) *exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    ::close(child.fd);
    return usage;
}

long long cpu_ticks(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), {});
    // The program's name stands in parentheses and may itself hold spaces or a ')', so the fields
    // are counted from the last one.
    std::size_t paren = text.rfind(')');
    if (paren == std::string::npos) return -1;
    // Skipping the parenthesis and the space makes the first word read field 3, which is why the
    // loop starts at 3.
    std::istringstream fields(text.substr(paren + 2));
    std::string field;
    long long utime = 0, stime = 0;
    for (int i = 3; i <= 15 && fields >> field; ++i) {
        if (i == 14) utime = std::stoll(field);
        if (i == 15) stime = std::stoll(field);
    }
    return utime + stime;
}

long long write_calls(pid_t pid) {
    std::ifstream io("/proc/" + std::to_string(pid) + "/io");
    std::string key;
    long long value = 0;
    while (io >> key >> value)
        if (key == "syscw:") return value;
    return -1;
}
