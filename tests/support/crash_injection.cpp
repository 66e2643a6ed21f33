// Killing a file-changing operation at many instants (see crash_injection.h).
#include "tests/support/crash_injection.h"
#include "tests/support/launcher.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstdio>
#include <fstream>
#include <map>
#include <optional>
#include <random>
#include <set>
#include <stdexcept>

namespace {

namespace fs = std::filesystem;

// Every entry of the directories by its full path: a regular file's bytes
// behind "file ", anything else only by its kind.
using Snapshot = std::map<std::string, std::string>;

Snapshot snapshot_of(const std::vector<fs::path>& directories) {
    Snapshot entries;
    for (const fs::path& directory : directories)
        for (const fs::directory_entry& entry : fs::directory_iterator(directory)) {
            if (entry.is_regular_file() && !entry.is_symlink())
                entries[entry.path().string()] = "file " + file_bytes(entry.path());
            else
                entries[entry.path().string()] =
                    "kind " + std::to_string(static_cast<int>(entry.symlink_status().type()));
        }
    return entries;
}

bool is_file(const std::string& entry) { return entry.starts_with("file "); }

// The directories as in `before` again; what is named in `keep` stays.
void restore(const std::vector<fs::path>& directories, const Snapshot& before, const std::set<std::string>& keep = {}) {
    for (const fs::path& directory : directories)
        for (const fs::directory_entry& entry : fs::directory_iterator(directory)) {
            std::string path = entry.path().string();
            if (!before.contains(path) && !keep.contains(path)) fs::remove(entry.path());
        }
    for (const auto& [path, entry] : before)
        if (is_file(entry))
            std::ofstream(path, std::ios::binary | std::ios::trunc) << std::string_view(entry).substr(5);
}

long long now_us() {
    using namespace std::chrono;
    return duration_cast<microseconds>(steady_clock::now().time_since_epoch()).count();
}

// Waits for the child's self-stop; false when it ended instead.
bool wait_for_stop(pid_t child) {
    int status = 0;
    if (::waitpid(child, &status, WUNTRACED) != child) return false;
    return WIFSTOPPED(status);
}

#ifdef CASTLE_TEST_ASAN
constexpr int most_system_call_points = 40;
constexpr int kills_inside_a_write = 4;
#else
constexpr int most_system_call_points = 100000;
constexpr int kills_inside_a_write = 12;
#endif

bool is_write(long call) {
    return call == SYS_write || call == SYS_pwrite64 || call == SYS_writev || call == SYS_pwritev ||
           call == SYS_pwritev2;
}

// Sleeps to the microsecond: the timer's slack is taken down for it.
void pause_us(long long microseconds) {
    ::prctl(PR_SET_TIMERSLACK, 1UL);
    timespec pause{static_cast<time_t>(microseconds / 1000000), static_cast<long>(microseconds % 1000000) * 1000};
    ::nanosleep(&pause, nullptr);
}

int kill_and_reap(pid_t child) {
    ::kill(child, SIGKILL);
    int status = 0;
    ::waitpid(child, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// Lets a traced child run to the entry of its system call number `stop_at`
// (counted from 1 after its self-stop) and returns there with the child
// stopped; or runs it to its end (stop_at 0) and returns the count of its
// system calls.  -1 when the child ended before (or cannot be traced).  `call` is the number of
// the system call it stopped at.
int run_to_system_call(pid_t child, int stop_at, int& exit_code, long& call) {
    constexpr long options = PTRACE_O_TRACESYSGOOD | PTRACE_O_EXITKILL;
    if (::ptrace(PTRACE_SETOPTIONS, child, nullptr, reinterpret_cast<void*>(options)) != 0) {
        exit_code = kill_and_reap(child);  // not traced: tracing is not allowed here
        return -1;
    }
    int entries = 0;
    int signal = 0;  // the self-stop is swallowed
    for (;;) {
        ::ptrace(PTRACE_SYSCALL, child, nullptr, reinterpret_cast<void*>(static_cast<long>(signal)));
        signal = 0;
        int status = 0;
        if (::waitpid(child, &status, 0) != child) return -1;
        if (WIFEXITED(status) || WIFSIGNALED(status)) {
            exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            return stop_at == 0 ? entries : -1;
        }
        if (!WIFSTOPPED(status)) continue;
        if (WSTOPSIG(status) != (SIGTRAP | 0x80)) {
            signal = WSTOPSIG(status) == SIGTRAP ? 0 : WSTOPSIG(status);  // the child's own signals go on
            continue;
        }
        __ptrace_syscall_info info{};
        ::ptrace(PTRACE_GET_SYSCALL_INFO, child, reinterpret_cast<void*>(sizeof info), &info);
        if (info.op != PTRACE_SYSCALL_INFO_ENTRY) continue;
        call = static_cast<long>(info.entry.nr);
        if (++entries == stop_at) return entries;
    }
}

std::string describe(const std::optional<std::string>& entry) {
    if (!entry) return "missing";
    if (!is_file(*entry)) return *entry;
    return std::to_string(entry->size() - 5) + " bytes";
}

// Where two contents first part, for a message.
std::string first_difference(const std::string& got, const std::string& wanted) {
    auto part = std::mismatch(got.begin(), got.end(), wanted.begin(), wanted.end());
    return "differs from after at byte " + std::to_string(std::max<long>(0, part.first - got.begin() - 5));
}

std::optional<std::string> entry_in(const Snapshot& snapshot, const std::string& path) {
    auto found = snapshot.find(path);
    if (found == snapshot.end()) return std::nullopt;
    return found->second;
}

// The files left by a kill: each as before or as after; the entries that
// are neither (named in `litter`) are for the next run to take away.
// The file as before with a part of what an append adds, cut at a page
// boundary.
bool cut_at_page(const std::optional<std::string>& now, const std::optional<std::string>& was,
                 const std::optional<std::string>& will) {
    constexpr std::size_t page = 4096;
    if (!now || !was || !will || !is_file(*now) || !is_file(*was) || !is_file(*will)) return false;
    std::size_t size = now->size() - 5;
    return will->starts_with(*now) && now->starts_with(*was) && size % page == 0;
}

// The sysop's run log takes each event in one appending write: a run after
// a kill adds whole lines to it (the lock it took for stale), as before or
// as after.
bool run_log_grown(const std::string& path, const std::optional<std::string>& now,
                   const std::optional<std::string>& was, const std::optional<std::string>& will) {
    if (!path.ends_with("/CASTLE.LOG") || !now || !is_file(*now) || !now->ends_with("\r\n")) return false;
    for (const std::optional<std::string>& state : {was, will})
        if (state && is_file(*state) && now->starts_with(*state) && (state->size() == 5 || state->ends_with("\r\n")))
            return true;
    return false;
}

void compare(const Snapshot& left, const Snapshot& before, const Snapshot& after, const CrashOperation& operation,
             std::vector<std::string>& faults, std::set<std::string>& litter, int& cut_appends) {
    std::set<std::string> paths;
    for (const Snapshot* snapshot : {&left, &before, &after})
        for (const auto& entry : *snapshot) paths.insert(entry.first);
    for (const std::string& path : paths) {
        std::optional<std::string> now = entry_in(left, path), was = entry_in(before, path),
                                   will = entry_in(after, path);
        if (now == was || now == will || run_log_grown(path, now, was, will)) continue;
        auto copied = operation.scratch_copies.find(path);
        if (copied != operation.scratch_copies.end() && now && now == entry_in(after, copied->second)) continue;
        if (path == operation.shared_append && cut_at_page(now, was, will)) {
            ++cut_appends;
            continue;
        }
        if (!was && !will) {
            litter.insert(path);
            if (!is_file(*now)) faults.push_back(path + " left behind, not a file: " + *now);
            continue;
        }
        std::string where = now && will ? ", " + first_difference(*now, *will) : "";
        faults.push_back(path + " is " + describe(now) + ", neither as before (" + describe(was) + ") nor as after (" +
                         describe(will) + ")" + where);
    }
}

// The files that change together, after the settling: all as before or all
// as after.
void together_faults(const CrashOperation& operation, const Snapshot& before, const Snapshot& after,
                     std::vector<std::string>& faults) {
    if (operation.settle) {
        int code = exit_code_of(operation.settle());
        if (code != 0) faults.push_back("the settling ended with " + std::to_string(code));
    }
    const Snapshot settled = snapshot_of(operation.directories);
    std::string as_before, as_after, neither;
    for (const std::string& path : operation.together) {
        std::optional<std::string> now = entry_in(settled, path);
        std::string& list = now == entry_in(before, path) ? as_before : now == entry_in(after, path) ? as_after : neither;
        list += " " + fs::path(path).filename().string();
    }
    if (!neither.empty() || (!as_before.empty() && !as_after.empty()))
        faults.push_back("apart after the settling: as before" + as_before + ", as after" + as_after + ", neither" +
                         neither);
}

// An uninterrupted untraced run; its length in microseconds and exit code.
long long run_whole(const CrashOperation& operation, int& exit_code) {
    pid_t child = operation.start(false);
    if (!wait_for_stop(child)) {
        exit_code = -1;
        return 0;
    }
    long long started = now_us();
    ::kill(child, SIGCONT);
    exit_code = exit_code_of(child);
    return now_us() - started;
}

}  // namespace

fs::path crash_test_root() {
    std::error_code error;
    if (fs::is_directory("/dev/shm", error) && ::access("/dev/shm", W_OK | X_OK) == 0) return "/dev/shm";
    return fs::temp_directory_path();
}

CrashTestTemporaries::CrashTestTemporaries() {
    const char* previous = std::getenv("TMPDIR");
    had_previous_ = previous != nullptr;
    if (had_previous_) previous_ = previous;
    std::string root = crash_test_root().string();
    ::setenv("TMPDIR", root.c_str(), 1);
}

CrashTestTemporaries::~CrashTestTemporaries() {
    if (had_previous_)
        ::setenv("TMPDIR", previous_.c_str(), 1);
    else
        ::unsetenv("TMPDIR");
}

CrashTestDirectory::CrashTestDirectory() {
    std::string pattern = (crash_test_root() / "castle-crash-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    path = pattern;
}

CrashTestDirectory::~CrashTestDirectory() {
    std::error_code ignored;
    fs::remove_all(path, ignored);
}

pid_t start_stopped_program(bool traced, const std::string& program, const std::vector<std::string>& arguments,
                            const fs::path& directory, const fs::path& input) {
    pid_t child = ::fork();
    if (child != 0) return child;
    int in = ::open(input.c_str(), O_RDONLY);
    int null = ::open("/dev/null", O_WRONLY);
    if (in < 0 || null < 0 || ::chdir(directory.c_str()) != 0) ::_exit(126);
    ::dup2(in, 0);
    ::dup2(null, 1);
    ::dup2(null, 2);
    // The leak check at the end of a sanitized program traces the program
    // itself, which a traced program cannot; the other tests check leaks.
    const char* sanitizer = std::getenv("ASAN_OPTIONS");
    std::string options = std::string(sanitizer != nullptr ? sanitizer : "") + ":detect_leaks=0";
    ::setenv("ASAN_OPTIONS", options.c_str(), 1);
    // The first argument names the program; the launcher (an emulator, for
    // a cross build) goes in front.
    std::vector<std::string> words =
        launch_words(program, std::vector<std::string>(arguments.begin() + (arguments.empty() ? 0 : 1), arguments.end()));
    std::vector<char*> argv;
    for (std::string& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);
    if (traced) ::ptrace(PTRACE_TRACEME, 0, nullptr, nullptr);
    ::raise(SIGSTOP);
    ::execv(argv[0], argv.data());
    ::_exit(127);
}

CrashReport run_crash_injection(const CrashOperation& operation) {
    CrashReport report;
    std::vector<std::string> faults;
    auto fail = [&](const std::string& what) {
        ++report.failures;
        if (report.first_failures.size() < 8) report.first_failures.push_back(what);
    };

    const Snapshot before = snapshot_of(operation.directories);
    int exit_code = 0;
    report.run_us = std::max(100LL, run_whole(operation, exit_code));
    const Snapshot after = snapshot_of(operation.directories);
    if (exit_code != 0) fail("an uninterrupted run ended with " + std::to_string(exit_code));
    if (after == before) fail("an uninterrupted run changed nothing");

    // After a kill that left something behind: the next run from the files
    // as before, with that left in place, must end exactly as after.
    auto check_kill = [&](const std::string& instant) {
        std::set<std::string> litter;
        faults.clear();
        if (operation.next_open) operation.next_open();
        const Snapshot left = snapshot_of(operation.directories);
        compare(left, before, after, operation, faults, litter, report.cut_appends);
        if (!operation.together.empty()) {
            together_faults(operation, before, after, faults);
            restore(operation.directories, left);
        }
        if (faults.empty() && !litter.empty()) {
            restore(operation.directories, before, litter);
            int code = 0;
            run_whole(operation, code);
            Snapshot next = snapshot_of(operation.directories);
            std::set<std::string> still;
            compare(next, after, after, CrashOperation{}, faults, still, report.cut_appends);
            if (code != 0) faults.push_back("the next run ended with " + std::to_string(code));
            for (const std::string& path : still) faults.push_back(path + " was not taken away by the next run");
        }
        for (const std::string& fault : faults) fail("killed " + instant + ": " + fault);
        restore(operation.directories, before);
    };

    // Under an emulator the tests themselves run emulated, and it offers
    // them no tracing: only the kills at instants are made there.
    restore(operation.directories, before);
    long call = 0;
    if (!under_emulator()) {
        pid_t counted = operation.start(true);
        if (wait_for_stop(counted)) report.system_calls = std::max(0, run_to_system_call(counted, 0, exit_code, call));
        if (exit_code != 0 || snapshot_of(operation.directories) != after) fail("a traced run did not end as after");
        restore(operation.directories, before);
    }

    // At the entry of each system call, and let go from there and killed a
    // few microseconds later, inside the call or after it (or, when the kill
    // comes first, the call is not made).  The kernel may cut a write whose
    // writer is killed inside it, so each write is killed inside at a dozen
    // delays spread over the time it takes.  A run may make a call or two
    // fewer than the counted one; a kill after its end finds it done.  Under
    // the sanitizers, where a run costs far more, the calls are taken at a
    // stride and each write fewer times.
    std::mt19937 random(operation.seed);
    std::uniform_int_distribution<long long> inside_delay(0, 30);
    report.system_call_stride = std::max(1, report.system_calls / most_system_call_points);
    for (int k = 1; k <= report.system_calls; k += report.system_call_stride) {
        int tries = 2;  // at the entry, then inside
        for (int attempt = 0; attempt < tries; ++attempt) {
            pid_t child = operation.start(true);
            if (!wait_for_stop(child)) {
                fail("the child did not start");
                break;
            }
            int code = 0;
            bool reached = run_to_system_call(child, k, code, call) == k;
            if (attempt == 0 && reached && is_write(call)) tries = 1 + kills_inside_a_write;
            if (reached && attempt > 0) {
                ::ptrace(PTRACE_CONT, child, nullptr, nullptr);
                pause_us(tries > 2 ? (attempt - 1) * 48 / kills_inside_a_write : inside_delay(random));
            }
            if (reached) kill_and_reap(child);
            ++report.system_call_kills;
            check_kill(std::string(attempt > 0 ? "inside" : "at") + " system call " + std::to_string(k));
        }
    }

    std::uniform_int_distribution<long long> instant(0, report.run_us + report.run_us / 4);
    for (int round = 0; round < operation.timed_kills; ++round) {
        long long wait_us = instant(random);
        pid_t child = operation.start(false);
        if (!wait_for_stop(child)) {
            fail("the child did not start");
            break;
        }
        ::kill(child, SIGCONT);
        pause_us(wait_us);
        kill_and_reap(child);
        ++report.timed_kills;
        check_kill("after " + std::to_string(wait_us) + " us (round " + std::to_string(round + 1) + ")");
    }

    restore(operation.directories, after);
    std::printf("crash injection, %s: %d kills at system calls (every %d of %d), %d at instants over %lld us "
                "(seed %u), %d failures",
                operation.name.c_str(), report.system_call_kills, report.system_call_stride, report.system_calls,
                report.timed_kills, report.run_us, operation.seed, report.failures);
    if (!operation.shared_append.empty())
        std::printf(", %d left %s cut at a page", report.cut_appends,
                    fs::path(operation.shared_append).filename().c_str());
    std::printf("\n");
    for (const std::string& failure : report.first_failures) std::printf("  %s\n", failure.c_str());
    std::fflush(stdout);
    return report;
}

std::string file_bytes(const fs::path& file) {
    std::ifstream in(file, std::ios::binary | std::ios::ate);
    if (!in) return "";
    std::string bytes(static_cast<std::size_t>(in.tellg()), '\0');
    in.seekg(0);
    in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return bytes;
}

CrashReport expect_whole_after_every_kill(const CrashOperation& operation, int least_kills) {
    CrashReport report = run_crash_injection(operation);
    ::testing::Test::RecordProperty("run_us", static_cast<int>(report.run_us));
    ::testing::Test::RecordProperty("system_call_kills", report.system_call_kills);
    ::testing::Test::RecordProperty("timed_kills", report.timed_kills);
    ::testing::Test::RecordProperty("failures", report.failures);
    ::testing::Test::RecordProperty("cut_appends", report.cut_appends);
    EXPECT_EQ(report.failures, 0) << ::testing::PrintToString(report.first_failures);
    EXPECT_GE(report.system_call_kills + report.timed_kills, least_kills);
    if (!under_emulator()) {
        EXPECT_GT(report.system_call_kills, 0);  // the emulator offers no tracing
    }
    return report;
}
