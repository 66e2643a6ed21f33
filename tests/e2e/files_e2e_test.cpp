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

#include <ctime>
#include <filesystem>
#include <fstream>
#include <map>

#include "platform/base/halt.h"
#include "platform/base/clock.h"
#include "tests/support/e2e_support.h"
#include "tests/support/sanitizers.h"
#include "tests/support/harness.h"
#include "tests/support/install_test_support.h"
#include "tests/support/launcher.h"


namespace fs = std::filesystem;

namespace {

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
    int visit(ChildSession& castle) {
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

    // Every entry under the host directory (the lock's fate on a run-time
    // error is the lock's own).
    // The sysop's run log is no data file: it grows with every run.
    std::map<std::string, std::string> snapshot() const {
        std::map<std::string, std::string> files = directory_listing(dir, true, "PLAYER.DAX");
        files.erase("castle/CASTLE.LOG");
        return files;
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

        long long started = monotonic_ms();
        ChildSession castle(built_program("castle"), {"1"}, dir, Wiring::stdio_socket);
        EXPECT_EQ(castle.finish(5000), dos_access_denied) << castle.errors();
        EXPECT_LT(monotonic_ms() - started, 5000);
        std::string place = c.place[0] == '/' ? dir.string() + c.place : c.place;
        EXPECT_EQ(castle.errors(), "Runtime error 5 at " + place + "\n");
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
    ChildSession plain(built_program("castle"), {"1"}, dir, Wiring::stdio_socket);
    ASSERT_EQ(visit(plain), 0) << plain.errors();
    const long plain_rss_kb = plain.max_rss_kb();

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
        ChildSession castle(built_program("castle"), {"1"}, dir, Wiring::stdio_socket);
        EXPECT_EQ(visit(castle), 0) << castle.errors();
        EXPECT_EQ(castle.errors(), "");
        EXPECT_LT(castle.max_rss_kb(), plain_rss_kb + 8 * 1024) << "plain visit: " << plain_rss_kb << " KB";
#ifndef CASTLE_TEST_ASAN
        // An emulator's own code and translations count in the program's size.
        if (!under_emulator()) {
            EXPECT_LT(castle.max_rss_kb(), 16 * 1024);
        }
#endif
        EXPECT_EQ(fs::file_size(dir / c.file), huge + (c.file == std::string("INCASTLE.DAT")
                                                           ? setup.players[0].real_name.size() + 2
                                                           : 0));
    }
}

#ifndef CASTLE_TEST_ASAN
// The installer running out of memory on a long list: run-time error 8 with
// its report, not an abort.  (Address-sanitized builds reserve more address
// space than any such limit allows.)
TEST(FilesInstallerMemory, RunningOutIsRunTimeError8) {
    if (under_emulator()) GTEST_SKIP() << "qemu-user does not hold its guest to a data size limit";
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
        exec_program(install_test::installer_path);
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
