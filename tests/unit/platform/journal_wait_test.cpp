// A reader that finds a journal waits for its writer's lock; a writer that
// was stopped holds it until it runs again, and the wait hears a hang-up
// meanwhile instead of sleeping in the lock through it.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>

#include <filesystem>
#include <fstream>

#include "platform/base/clock.h"
#include "platform/files/file_journal.h"
#include "tests/support/child_process.h"
#include "tests/support/harness.h"

namespace {

constexpr int hung_up = 7;

// A process that holds the journal's lock and then does nothing more, as a
// writer stopped in the middle of its rewrite.
pid_t hold_lock_of(const std::string& journal) {
    int ready[2];
    if (::pipe(ready) != 0) return -1;
    pid_t holder = ::fork();
    if (holder == 0) {
        int fd = ::open(journal.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0 || ::flock(fd, LOCK_EX) != 0) ::_exit(1);
        if (::write(ready[1], "x", 1) != 1) ::_exit(1);
        for (;;) ::pause();
    }
    char byte = 0;
    ::close(ready[1]);
    bool locked = ::read(ready[0], &byte, 1) == 1;
    ::close(ready[0]);
    return locked ? holder : -1;
}

TEST(JournalWait, AHangUpEndsTheWaitForAStoppedWriter) {
    std::filesystem::path dir = make_temp_directory("journal-wait");
    std::string data = (dir / "INCASTLE.DAT").string();
    std::ofstream(data, std::ios::binary) << "the visitors";
    std::string journal = journal_path_of(data);
    std::ofstream(journal, std::ios::binary) << "a journal being written";

    struct Case {
        const char* what;
        bool writer_ends;  // else the reader is hung up on
        int exit_code;
    };
    const Case cases[] = {
        {"the caller hangs up while the writer is stopped", false, hung_up},
        {"the writer ends: the reader goes on", true, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        pid_t holder = hold_lock_of(journal);
        ASSERT_GT(holder, 0);
        pid_t reader = start_child([&] {
            install_signal_handlers();
            delay_watch = [] {
                if (hangup_signalled) ::_exit(hung_up);
            };
            int error = 0;
            ::_exit(settle_journal(data, error) ? 0 : 1);
        });
        ::poll(nullptr, 0, 200);  // the reader is in its wait
        int code = -1;
        if (c.writer_ends) {
            ::kill(holder, SIGKILL);
            ::waitpid(holder, nullptr, 0);
            code = exit_code_of(reader);
        } else {
            code = stop_program(reader, 3000);  // SIGTERM, then a bounded wait
            ::kill(holder, SIGKILL);
            ::waitpid(holder, nullptr, 0);
        }
        EXPECT_EQ(code, c.exit_code);
    }
    // The journal did not check out: erased once its writer was gone.
    EXPECT_FALSE(std::filesystem::exists(journal));
    std::filesystem::remove_all(dir);
}

}  // namespace
