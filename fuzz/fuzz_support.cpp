// The fuzz targets' shared working directory and run set-up.
#include "fuzz/fuzz_support.h"

#include <fcntl.h>
#include <sanitizer/common_interface_defs.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>

#include "platform/base/clock.h"
#include "platform/input_wait.h"
#include "platform/console/keyboard.h"
#include "platform/lines/line.h"
#include "platform/console/text_screen.h"

namespace {

std::string directory;

void remove_directory() {
    if (directory.empty()) return;
    std::error_code ignored;
    std::filesystem::current_path("/", ignored);
    std::filesystem::remove_all(directory, ignored);
}

constexpr int kept_signals[] = {SIGSEGV, SIGBUS, SIGABRT, SIGFPE, SIGILL, SIGINT, SIGTERM, SIGHUP, SIGALRM, SIGUSR1, SIGUSR2};
constexpr std::size_t kept_count = sizeof kept_signals / sizeof kept_signals[0];

}  // namespace

const std::string& fuzz_directory() {
    if (directory.empty()) {
        // In memory where there is a tmpfs: a disk file system flushes on
        // every truncation and rename over a file, thousands of times a second.
        std::error_code error;
        std::filesystem::path base = std::filesystem::is_directory("/dev/shm", error) && ::access("/dev/shm", W_OK) == 0
                                         ? std::filesystem::path("/dev/shm")
                                         : std::filesystem::temp_directory_path();
        std::string pattern = (base / "castle-fuzz-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr) {
            std::perror("castle fuzz: mkdtemp");
            std::abort();
        }
        directory = pattern;
        std::atexit(remove_directory);
        // A reader that fails may take the sysop's terminal for its report;
        // a fuzzer started from a terminal keeps it.
        if (::isatty(STDIN_FILENO)) {
            int null_fd = ::open("/dev/null", O_RDONLY);
            if (null_fd >= 0) ::dup2(null_fd, STDIN_FILENO);
            if (null_fd > STDIN_FILENO) ::close(null_fd);
        }
        std::filesystem::current_path(directory);
    }
    return directory;
}

void fuzz_clear_directory() {
    std::filesystem::current_path(fuzz_directory());
    for (const auto& entry : std::filesystem::directory_iterator(fuzz_directory()))
        std::filesystem::remove_all(entry.path());
}

std::string fuzz_write_file(const std::string& name, std::string_view bytes) {
    std::string path = fuzz_directory() + "/" + name;
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out) {
        std::perror("castle fuzz: writing the input");
        std::abort();
    }
    return path;
}

void fuzz_begin_run() {
    fuzz_directory();
    halt_throws = true;
    reset_exit_handlers();
    line_detach_all();
    keyboard_clear();
    keyboard_scripted = true;
    idle_hook = nullptr;
    hangup_signalled = 0;
    screen_reset();
    freeze_clock(2024, 3, 5, 12, 0, 0);
}

struct KeepSanitizerSignals::Saved {
    struct sigaction actions[kept_count];
};

KeepSanitizerSignals::KeepSanitizerSignals() : saved_(new Saved) {
    for (std::size_t i = 0; i < kept_count; ++i) ::sigaction(kept_signals[i], nullptr, &saved_->actions[i]);
}

KeepSanitizerSignals::~KeepSanitizerSignals() {
    for (std::size_t i = 0; i < kept_count; ++i) ::sigaction(kept_signals[i], &saved_->actions[i], nullptr);
    delete saved_;
}

void fuzz_property_failed(const char* what) {
    // Through the sanitizers' report: it reaches the log also when the
    // fuzzer has closed the target's standard error.
    std::string summary = std::string("castle fuzz: property failed: ") + what;
    __sanitizer_report_error_summary(summary.c_str());
    std::abort();
}
