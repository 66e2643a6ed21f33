// The built programs against odd and huge data files: a FIFO in a data
// file's place ends the run at once with access denied; a huge visitor list
// or player file costs no memory; running out of memory is run-time error 8.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <map>

#include "platform/halt.h"
#include "tests/e2e_support.h"
#include "tests/harness.h"
#include "tests/install_test_support.h"

#if defined(__SANITIZE_ADDRESS__)
#define FILES_TEST_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define FILES_TEST_ASAN 1
#endif
#endif

namespace fs = std::filesystem;

namespace {

long long now_ms() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

// The castle for node 1 with the caller on standard input and output and
// standard error kept; its peak memory is taken when it ends.
class MeasuredCastle {
public:
    explicit MeasuredCastle(const fs::path& directory) {
        int pair[2], errors[2];
        if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0 || ::pipe2(errors, O_CLOEXEC) != 0)
            throw std::runtime_error("socketpair or pipe");
        std::string program = built_program("castle");
        pid_ = ::fork();
        if (pid_ == 0) {
            ::setsid();
            ::dup2(pair[1], STDIN_FILENO);
            ::dup2(pair[1], STDOUT_FILENO);
            ::dup2(errors[1], STDERR_FILENO);
            if (::chdir(directory.c_str()) != 0) ::_exit(126);
            ::execl(program.c_str(), program.c_str(), "1", static_cast<char*>(nullptr));
            ::_exit(127);
        }
        ::close(pair[1]);
        ::close(errors[1]);
        line_ = pair[0];
        errors_ = errors[0];
    }
    ~MeasuredCastle() {
        if (!ended_) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
        ::close(line_);
        ::close(errors_);
    }
    MeasuredCastle(const MeasuredCastle&) = delete;
    MeasuredCastle& operator=(const MeasuredCastle&) = delete;

    bool expect(const std::string& text, int timeout_ms = 5000) {
        long long deadline = now_ms() + timeout_ms;
        while (caller.find(text, mark_) == std::string::npos) {
            long long left = deadline - now_ms();
            if (left <= 0 || !pump(static_cast<int>(std::min(left, 50LL)))) return false;
        }
        mark_ = caller.find(text, mark_) + text.size();
        return true;
    }
    void send(const std::string& bytes) {
        if (::write(line_, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size())) ADD_FAILURE();
    }
    // The exit code, or -1 when the castle had to be killed at the deadline.
    int finish(int timeout_ms = 5000) {
        long long deadline = now_ms() + timeout_ms;
        int status = 0;
        rusage usage{};
        while (!ended_) {
            if (::wait4(pid_, &status, WNOHANG, &usage) == pid_) {
                ended_ = true;
            } else if (now_ms() >= deadline) {
                ::kill(pid_, SIGKILL);
                ::wait4(pid_, &status, 0, &usage);
                ended_ = true;
                status = -1;
            } else {
                pump(20);
            }
        }
        for (long long drained = now_ms() + 1000; now_ms() < drained && pump(50);) {
        }
        max_rss_kb = usage.ru_maxrss;
        if (status == -1) return -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }

    std::string caller;
    std::string errors;
    long max_rss_kb = 0;

private:
    // Takes in what arrives within the timeout; false once both ends are closed.
    bool pump(int timeout_ms) {
        pollfd fds[2] = {{line_open_ ? line_ : -1, POLLIN, 0}, {errors_open_ ? errors_ : -1, POLLIN, 0}};
        if (!line_open_ && !errors_open_) return false;
        if (::poll(fds, 2, timeout_ms) < 0) return false;
        char buffer[8192];
        for (int i = 0; i < 2; ++i) {
            if (fds[i].revents == 0) continue;
            ssize_t n = ::read(fds[i].fd, buffer, sizeof buffer);
            if (n > 0)
                (i == 0 ? caller : errors).append(buffer, static_cast<std::size_t>(n));
            else
                (i == 0 ? line_open_ : errors_open_) = false;
        }
        return line_open_ || errors_open_;
    }
    bool line_open_ = true;
    bool errors_open_ = true;
    pid_t pid_ = -1;
    int line_ = -1;
    int errors_ = -1;
    bool ended_ = false;
    std::size_t mark_ = 0;
};

class FilesEndToEnd : public HostDirectoryFixture {
protected:
    void make_host() {
        setup.drop.comm_port = 1;
        setup.drop.graphics_mode = 5;  // no RIP probe
        setup.control_lines = {"STDIO"};
        make_host_directory(setup);
        make_castle_directory(setup.castle_dir);
        // Today's list already: the start-up leaves it as it is.
        std::ofstream(dir / "INCASTLE.DAT", std::ios::binary) << install_test::todays_stamp() << "\r\n";
    }

    // A whole visit: the title, the menu, leave, the final key.
    int visit(MeasuredCastle& castle) {
        if (!castle.expect("\x1b[2J")) return -2;
        // A key sent while the title is still being sent is read by the
        // display; the menu ignores those to spare.
        for (int tries = 0; tries < 20; ++tries) {
            castle.send("x");
            if (castle.expect("Your choice, sire :", 250)) break;
        }
        castle.send("L");
        if (!castle.expect("Recover")) return -3;
        castle.send("k");
        return castle.finish();
    }

    // Every entry under the host directory: its kind and what it holds.
    std::map<std::string, std::string> snapshot() const {
        std::map<std::string, std::string> entries;
        for (const fs::directory_entry& entry : fs::recursive_directory_iterator(dir)) {
            std::string name = fs::relative(entry.path(), dir).string();
            if (name == "PLAYER.DAX") continue;  // the lock's fate on a run-time error is the lock's own
            if (entry.is_symlink())
                entries[name] = "link to " + fs::read_symlink(entry.path()).string();
            else if (entry.is_regular_file())
                entries[name] = "file " + file_text(entry.path());
            else
                entries[name] = "kind " + std::to_string(static_cast<int>(entry.status().type()));
        }
        return entries;
    }
};

TEST_F(FilesEndToEnd, FifoInPlaceOfADataFileIsAccessDenied) {
    struct Case {
        const char* file;   // below the host directory
        const char* place;  // as the report names it, behind the host directory for a path
    };
    const Case cases[] = {
        {"INCASTLE.DAT", "INCASTLE.DAT"},
        {"PLAYER.DAT", "PLAYER.DAT"},
        {"INFO.1", "INFO.1"},
        {"castle/CASTLE.ANS", "/castle/CASTLE.ANS"},
    };
    make_host();
    const std::map<std::string, std::string> healthy = snapshot();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        fs::path file = dir / c.file;
        std::string kept = file_text(file);
        fs::remove(file);
        ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0);
        std::map<std::string, std::string> before = snapshot();

        long long started = now_ms();
        MeasuredCastle castle(dir);
        EXPECT_EQ(castle.finish(5000), dos_access_denied) << castle.errors;
        EXPECT_LT(now_ms() - started, 5000);
        std::string place = c.place[0] == '/' ? dir.string() + c.place : c.place;
        EXPECT_EQ(castle.errors, "Runtime error 5 at " + place + "\n");
        EXPECT_EQ(snapshot(), before);

        fs::remove(file);
        std::ofstream(file, std::ios::binary) << kept;
        fs::remove(dir / "PLAYER.DAX");
        ASSERT_EQ(snapshot(), healthy);
    }
}

// A visit with the file made huge: it plays as always, in little memory.
TEST_F(FilesEndToEnd, HugeFilesCostNoMemory) {
    constexpr std::uintmax_t huge = 100 * 1024 * 1024;
    make_host();
    MeasuredCastle plain(dir);
    ASSERT_EQ(visit(plain), 0) << plain.errors;
    const long plain_rss_kb = plain.max_rss_kb;

    struct Case {
        const char* file;
        std::string head;  // what stands before the sparse rest
    };
    std::string players = file_text(dir / "PLAYER.DAT");
    const Case cases[] = {
        // Today's stamp, then one line of 100 MB (of zeros, no line end).
        {"INCASTLE.DAT", install_test::todays_stamp() + "\r\n"},
        // The players, then empty records (name length 0) to 100 MB.
        {"PLAYER.DAT", players},
        // The title and its Ctrl-Z, then zeros the display never reaches.
        {"castle/CASTLE.ANS", file_text(setup.castle_dir / "CASTLE.ANS")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        make_host();
        std::ofstream(dir / c.file, std::ios::binary) << c.head;
        fs::resize_file(dir / c.file, huge);
        MeasuredCastle castle(dir);
        EXPECT_EQ(visit(castle), 0) << castle.errors;
        EXPECT_EQ(castle.errors, "");
        EXPECT_LT(castle.max_rss_kb, plain_rss_kb + 8 * 1024) << "plain visit: " << plain_rss_kb << " KB";
#ifndef FILES_TEST_ASAN
        EXPECT_LT(castle.max_rss_kb, 16 * 1024);
#endif
        EXPECT_EQ(fs::file_size(dir / c.file), huge + (c.file == std::string("INCASTLE.DAT")
                                                           ? setup.players[0].real_name.size() + 2
                                                           : 0));
    }
}

#ifndef FILES_TEST_ASAN
// The installer running out of memory on a long list: run-time error 8 with
// its report, not an abort.  (Address-sanitized builds reserve more address
// space than any such limit allows.)
TEST(FilesInstallerMemory, RunningOutIsRunTimeError8) {
    install_test::TempDir dir;
    install_test::write_bytes(dir / "CASTLE.CFG", dir.path + "/\r\nC:\\CASTLE\\\r\n");
    std::string list;
    for (int i = 0; list.size() < 15 * 1024 * 1024; ++i)
        list += "/bbs/doors/module" + std::to_string(i) + " *\r\nModule " + std::to_string(i) + "\r\n";
    install_test::write_bytes(dir / "3RDPARTY.DAT", list);
    install_test::write_bytes(dir / "script", "U");
    int errors[2];
    ASSERT_EQ(::pipe(errors), 0);
    pid_t child = ::fork();
    if (child == 0) {
        int in = ::open((dir / "script").c_str(), O_RDONLY);
        int null = ::open("/dev/null", O_WRONLY);
        ::dup2(in, 0);
        ::dup2(null, 1);
        ::dup2(errors[1], 2);
        // Ample for the installer, short of what the whole list takes apart.
        rlimit data{48 << 20, 48 << 20};
        ::setrlimit(RLIMIT_DATA, &data);
        if (::chdir(dir.path.c_str()) != 0) ::_exit(126);
        ::execl(install_test::installer_path.c_str(), "install", static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ::close(errors[1]);
    std::string report;
    bool open = true;
    long long deadline = install_test::now_ms() + 10000;
    while (open && install_test::now_ms() < deadline) {
        pollfd wait{errors[0], POLLIN, 0};
        if (::poll(&wait, 1, 100) > 0) install_test::read_available(errors[0], report, open);
    }
    ::close(errors[0]);
    bool timed_out = false;
    EXPECT_EQ(install_test::wait_bounded(child, deadline, timed_out), dos_not_enough_memory) << report;
    EXPECT_EQ(report, "Runtime error 8 at memory\n");
    EXPECT_EQ(install_test::read_bytes(dir / "3RDPARTY.DAT"), list);
}
#endif

}  // namespace
