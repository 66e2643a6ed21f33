// The file services against what can stand in a data file's place: FIFOs,
// sockets, directories and links to them; bounded reads; line endings;
// scratch files left by killed writers; running out of memory.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <new>

#include "door/control_file.h"
#include "door/door_settings.h"
#include "platform/files/dos_file.h"
#include "platform/base/halt.h"
#include "tests/support/harness.h"
#include "tests/support/sanitizers.h"
#include "tests/support/output_fixture.h"


namespace fs = std::filesystem;

namespace {

// Each test works in a directory of its own, with halts arriving as exceptions. Most compare a
// listing from before with one from after, which also shows files that were made, changed or left
// behind unasked.
class FilesHardening : public ::testing::Test {
protected:
    void SetUp() override {
        dir = make_temp_directory("files-test");
        // Without this the first expected halt would end the whole test program instead of
        // reaching halt_code.
        halt_throws = true;
        reset_exit_handlers();
    }
    void TearDown() override {
        reset_exit_handlers();
        halt_throws = false;
        // Closing a socket does not take its name out of the directory; the removal below does
        // that.
        for (int fd : sockets) ::close(fd);
        // The overload with an error code is used so that a failed clean-up does not throw out of
        // the tear-down.
        std::error_code ignored;
        fs::remove_all(dir, ignored);
    }

    std::string path(const std::string& name) const { return (dir / name).string(); }
    void write(const std::string& name, std::string_view bytes) {
        std::ofstream(dir / name, std::ios::binary) << bytes;
    }
    void make_fifo(const std::string& name) { ASSERT_EQ(::mkfifo(path(name).c_str(), 0600), 0); }
    // Binding is what makes the directory entry. The descriptor is kept so that the socket stays
    // open for the length of the test.
    void make_socket(const std::string& name) {
        int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::string where = path(name);
        // The strict comparison leaves room for the closing zero byte, which the zeroed address
        // already holds.
        ASSERT_LT(where.size(), sizeof address.sun_path);
        where.copy(address.sun_path, where.size());
        ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        sockets.push_back(fd);
    }

    // Every entry of the directory: its kind and what it holds or names.
    std::map<std::string, std::string> listing() const { return directory_listing(dir, false); }

    fs::path dir;
    std::vector<int> sockets;
};

// The exit code the body halted with, or body_returned.
int halt_code(const std::function<void()>& body) {
    // Works only while halt_throws is on, for only then does a halt arrive as ProgramHalt. Other
    // exceptions pass through and fail the test.
    try {
        body();
        return body_returned;
    } catch (const ProgramHalt& halted) {
        return halted.exit_code;
    }
}

// An open or read that waits is cut short after two seconds, so a file
// service that blocks fails its test instead of hanging it.
class Watchdog {
public:
    Watchdog() {
        // Zeroed flags mean that SA_RESTART is off, so a blocked open or read returns with EINTR
        // when the alarm comes. With the flag on, the call would simply be started again and the
        // test would hang.
        struct sigaction action{};
        // The handler does nothing but must exist: the default action of SIGALRM ends the process,
        // and an ignored signal interrupts no call.
        action.sa_handler = [](int) {};
        sigemptyset(&action.sa_mask);
        ::sigaction(SIGALRM, &action, &previous_);
        // The first pair is the interval and the second the delay, so the alarm fires once, after
        // two seconds, and does not repeat.
        itimerval two_seconds{{0, 0}, {2, 0}};
        ::setitimer(ITIMER_REAL, &two_seconds, nullptr);
    }
    // The timer is stopped before the old handler comes back. In the other order a late alarm
    // could meet the default action and kill the test program.
    ~Watchdog() {
        itimerval off{};
        ::setitimer(ITIMER_REAL, &off, nullptr);
        ::sigaction(SIGALRM, &previous_, nullptr);
    }

private:
    struct sigaction previous_{};
};

TEST_F(FilesHardening, WhatIsNoRegularFileIsAccessDenied) {
    make_fifo("fifo");
    make_socket("socket");
    fs::create_directory(dir / "directory");
    fs::create_symlink(dir / "fifo", dir / "link-to-fifo");
    fs::create_symlink(dir / "socket", dir / "link-to-socket");
    const char* names[] = {"fifo", "socket", "directory", "link-to-fifo", "link-to-socket"};

    // Some services halt by themselves and others return an error code. The wrappers turn the
    // second kind into a halt too, so one check on the exit code serves them all.
    struct Operation {
        const char* what;
        std::function<void(const std::string&)> run;  // halts with the error
    };
    std::uint8_t record[8] = {};
    const Operation operations[] = {
        {"whole read",
         [](const std::string& name) {
             std::string bytes;
             int error = 0;
             if (!try_read_file(name, bytes, error)) run_time_error(error, name);
         }},
        {"lines", [](const std::string& name) { read_text_lines(name, 2); }},
        {"reader",
         [](const std::string& name) {
             FileReader reader;
             // Opening and reading are both inside the body, so the error may come from either
             // step.
             reader.open(name);
             char piece[16];
             reader.read_piece(piece, sizeof piece);
         }},
        {"tail",
         [](const std::string& name) {
             std::string bytes;
             int error = 0;
             if (!try_read_tail(name, 1, bytes, error)) run_time_error(error, name);
         }},
        {"record read", [&](const std::string& name) { read_record(name, 0, record, sizeof record); }},
        {"record write", [&](const std::string& name) { write_record(name, 0, record, sizeof record); }},
        {"record count", [](const std::string& name) { record_count(name, 8); }},
        {"append", [](const std::string& name) { append_to_file(name, "x"); }},
    };
    // Taken before the loops, so that an append or a record write that replaced a FIFO by a plain
    // file would show at the end.
    std::map<std::string, std::string> before = listing();
    for (const char* name : names) {
        // A FIFO or socket is there: it is never taken for missing.
        if (std::string_view(name) != "directory") {
            Watchdog watchdog;
            EXPECT_TRUE(dos_file_exists(path(name))) << name;
        }
        for (const Operation& operation : operations) {
            SCOPED_TRACE(std::string(operation.what) + " of " + name);
            // Made anew for each operation, which gives every one of them its full two seconds.
            Watchdog watchdog;
            EXPECT_EQ(halt_code([&] { operation.run(path(name)); }), dos_access_denied);
        }
    }
    EXPECT_EQ(listing(), before);
}

TEST_F(FilesHardening, RewriteGoesThroughALinkOnlyToARegularFile) {
    make_fifo("fifo");
    make_socket("socket");
    fs::create_directory(dir / "directory");
    write("file", "old");
    fs::create_symlink(dir / "fifo", dir / "link-to-fifo");
    fs::create_symlink(dir / "socket", dir / "link-to-socket");
    fs::create_symlink(dir / "directory", dir / "link-to-directory");
    // The target does not exist, and the rewrite must not make it: a new entry named gone would
    // show in the listing.
    fs::create_symlink(dir / "gone", dir / "dangling-link");
    // A link to a link: the decision has to rest on what stands at the end of the chain, here a
    // FIFO. The relative target counts from the link's own directory.
    fs::create_symlink("link-to-fifo", dir / "link-to-link-to-fifo");
    fs::create_symlink("file", dir / "link-to-file");

    std::map<std::string, std::string> before = listing();
    for (const char* name : {"fifo", "socket", "directory", "link-to-fifo", "link-to-socket", "link-to-directory",
                             "dangling-link", "link-to-link-to-fifo"}) {
        SCOPED_TRACE(name);
        int error = 0;
        EXPECT_FALSE(try_rewrite_file(path(name), "new", error));
        EXPECT_EQ(error, dos_access_denied);
        // The halting form has to agree with the form that returns the error.
        EXPECT_EQ(halt_code([&] { rewrite_file(path(name), "new"); }), dos_access_denied);
    }
    EXPECT_EQ(listing(), before);

    // Through a link to a regular file the file is replaced; the link stays.
    int error = 0;
    EXPECT_TRUE(try_rewrite_file(path("link-to-file"), "new", error));
    // A listing entry is the kind followed by the contents. Only the target's entry changes, so a
    // link replaced by a regular file would fail the comparison.
    before["file"] = "file new";
    EXPECT_EQ(listing(), before);
}

TEST_F(FilesHardening, WholeReadsAreBounded) {
    std::ofstream(dir / "BIG.DAT").close();
    // Growing an empty file this way sets its length without filling the disk.
    fs::resize_file(dir / "BIG.DAT", whole_file_limit + 1);  // sparse
    std::string bytes;
    int error = 0;
    EXPECT_FALSE(try_read_file(path("BIG.DAT"), bytes, error));
    EXPECT_EQ(error, dos_not_enough_memory);
    EXPECT_EQ(halt_code([&] { read_file(path("BIG.DAT")); }), dos_not_enough_memory);

    // The limit itself is still allowed; one byte more is refused with error 8, as above.
    fs::resize_file(dir / "BIG.DAT", whole_file_limit);
    EXPECT_TRUE(try_read_file(path("BIG.DAT"), bytes, error));
    EXPECT_EQ(bytes.size(), whole_file_limit);
}

// split_text_lines and the reader cut the same lines, and text and ending
// together give back every byte.
TEST_F(FilesHardening, LineEndings) {
    struct Case {
        const char* what;
        std::string bytes;
        std::vector<std::pair<std::string, std::string>> lines;  // text, ending
    };
    // A line ends at LF, along with one CR right before it, or at the end of the file, where one
    // last CR counts as the ending. So A CR CR LF gives the text A CR with the ending CR LF, and B
    // CR CR at the end gives B CR with the ending CR.
    const Case cases[] = {
        {"CR LF and LF", "A\r\nB\nC", {{"A", "\r\n"}, {"B", "\n"}, {"C", ""}}},
        {"a CR ends the last line", "STATUS OFF\r\nSTDIO\r", {{"STATUS OFF", "\r\n"}, {"STDIO", "\r"}}},
        {"a CR alone", "\r", {{"", "\r"}}},
        {"only the last CR is the ending", "A\r\r\nB\r\r", {{"A\r", "\r\n"}, {"B\r", "\r"}}},
        {"a CR inside a line stays", "A\rB\n", {{"A\rB", "\n"}}},
        {"empty lines", "\r\n\n", {{"", "\r\n"}, {"", "\n"}}},
        {"nothing", "", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::pair<std::string, std::string>> split, read;
        std::string again;
        for (const TextLine& line : split_text_lines(c.bytes)) {
            split.emplace_back(line.text, line.ending);
            // Text and ending joined must rebuild the input, so no byte is lost or counted twice.
            again += line.text + line.ending;
        }
        EXPECT_EQ(split, c.lines);
        EXPECT_EQ(again, c.bytes);
        // The same bytes go through a file, so that the two ways of cutting lines cannot drift
        // apart.
        write("LINES.TXT", c.bytes);
        for (const TextLine& line : read_text_lines(path("LINES.TXT"))) read.emplace_back(line.text, line.ending);
        EXPECT_EQ(read, c.lines);
    }
}

// An overlong line keeps its first text_line_capacity bytes and its real ending. What lies between
// is skipped, so the next read starts at the following line and not in the middle of the long one.
TEST_F(FilesHardening, LongLinesAreCutAndTheRestSkipped) {
    const std::string longest(text_line_capacity, 'x');
    struct Case {
        const char* what;
        std::string line;   // as in the file, before "\r\nnext\r\n"
        std::string text;   // as read
    };
    // In the last case the text is one byte short of the capacity, so the CR is the last byte that
    // fits and the LF falls outside. The reader must still join the two as one ending.
    const Case cases[] = {
        {"as long as a line is kept", longest, longest},
        {"one byte longer", longest + "y", longest},
        {"far longer", longest + std::string(3 * text_line_capacity, 'y'), longest},
        {"a CR that is the last byte kept is still the ending", longest.substr(1), longest.substr(1)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        write("LONG.TXT", c.line + "\r\nnext\r\nlast\r");
        FileReader reader;
        reader.open(path("LONG.TXT"));
        TextLine line;
        ASSERT_TRUE(reader.read_line(line));
        EXPECT_EQ(line.text, c.text);
        EXPECT_EQ(line.ending, "\r\n");
        ASSERT_TRUE(reader.read_line(line));
        EXPECT_EQ(line.text, "next");
        ASSERT_TRUE(reader.read_line(line));
        EXPECT_EQ(line.text, "last");
        EXPECT_EQ(line.ending, "\r");
        EXPECT_FALSE(reader.read_line(line));
    }
}

TEST_F(FilesHardening, ControlFileWhoseLastLineEndsInACarriageReturn) {
    // If the last CR stayed in the text, the line would not equal STDIO and the line kind would
    // not be set.
    write("NODE1.DAT", "STATUS OFF\r\nSTDIO\r");
    // The settings are global, so they start from the defaults here and are put back at the end
    // for the tests that follow.
    door_settings = DoorSettings{};
    read_control_file(path("NODE1.DAT"));
    EXPECT_EQ(door_settings.line_kind, LineKind::stdio);
    EXPECT_FALSE(door_settings.status_line_on);
    door_settings = DoorSettings{};
}

TEST_F(FilesHardening, StaleScratchFilesGoOnTheNextRewrite) {
    // A child that has ended and been waited for gives a process number that was real but no
    // longer belongs to a running writer.
    pid_t dead = ::fork();
    // Leaves at once, without running the test program's exit handlers or flushing its copied
    // buffers.
    if (dead == 0) ::_exit(0);
    ASSERT_GT(dead, 0);
    ::waitpid(dead, nullptr, 0);
    const std::string live = std::to_string(::getpid());
    // Builds names such as .LIST.DAT.1234.a1B2c3.tmp: a dot, the file, the writer's process
    // number, six random characters and the suffix.
    auto scratch = [](const std::string& base, const std::string& pid, const char* random) {
        return "." + base + "." + pid + "." + random + ".tmp";
    };

    write("LIST.DAT", "old");
    write(scratch("LIST.DAT", std::to_string(dead), "a1B2c3"), "dead writer's");
    write(scratch("LIST.DAT", std::to_string(dead), "zzzzzz"), "dead writer's too");
    write(scratch("LIST.DAT", live, "q9Q9q9"), "live writer's");
    write(scratch("LIST.DAT", live, "OLDOLD"), "a writer's of long ago");
    // Access and change time, both 7200 seconds back. Age overrules a live process number, so this
    // file goes while the fresh one of the same process stays.
    timespec two_hours_ago[2] = {{::time(nullptr) - 7200, 0}, {::time(nullptr) - 7200, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, path(scratch("LIST.DAT", live, "OLDOLD")).c_str(), two_hours_ago, 0), 0);
    // Kept: what is not a regular file, another file's scratch, near misses.
    write("victim", "kept");
    // Named like a dead writer's scratch, but neither the link nor the file it points to may be
    // touched.
    fs::create_symlink(dir / "victim", dir / scratch("LIST.DAT", std::to_string(dead), "link00"));
    fs::create_directory(dir / scratch("LIST.DAT", std::to_string(dead), "dir000"));
    write(scratch("OTHER.DAT", std::to_string(dead), "a1B2c3"), "another file's");
    write(scratch("LIST.DAT", std::to_string(dead), "short"), "five letters");
    // Read as a number this is the same process, so the name has to be compared by its spelling.
    write(scratch("LIST.DAT", "0" + std::to_string(dead), "a1B2c3"), "a leading zero");
    write("." + std::string("LIST.DAT.") + std::to_string(dead) + ".a1B2c3.tmpx", "another suffix");
    write("LIST.DAT." + std::to_string(dead) + ".a1B2c3.tmp", "no dot in front");

    // Only the three names erased below may go. As the listings must match exactly, the rewrite's
    // own scratch file must be gone too.
    std::map<std::string, std::string> expected = listing();
    expected.erase(scratch("LIST.DAT", std::to_string(dead), "a1B2c3"));
    expected.erase(scratch("LIST.DAT", std::to_string(dead), "zzzzzz"));
    expected.erase(scratch("LIST.DAT", live, "OLDOLD"));
    expected["LIST.DAT"] = "file new";
    rewrite_file(path("LIST.DAT"), "new");
    EXPECT_EQ(listing(), expected);
}

// The title screen goes out a piece at a time, exactly as a whole.
class FilesShowFile : public OutputFixture {
protected:
    void SetUp() override {
        // The base fixture is set up first and torn down last, so the directory lives inside its
        // lifetime.
        OutputFixture::SetUp();
        dir = make_temp_directory("files-show");
    }
    void TearDown() override {
        std::error_code ignored;
        fs::remove_all(dir, ignored);
        OutputFixture::TearDown();
    }
    fs::path dir;
};

TEST_F(FilesShowFile, PiecesMakeTheWholeFile) {
    std::string art;
    // Grows past 10000 bytes, which makes the file span several pieces; the line numbers make a
    // lost or repeated piece visible.
    for (int i = 0; art.size() < 10000; ++i) art += "\x1b[1;3" + std::to_string(i % 8) + "mrow " + std::to_string(i) + "\r\n";
    struct Case {
        const char* what;
        std::string bytes;
        std::string sent;
    };
    // Ctrl-Z is the DOS end-of-file mark: nothing from it onwards is sent, only the colour reset.
    // After 4095 bytes it is the last byte of a 4096-byte piece, and after 4096 it is the first
    // byte of the next, so both sides of the boundary are tried.
    const Case cases[] = {
        {"across several pieces", art, art + "\x1b[0m"},
        {"a Ctrl-Z at the end of a piece", art.substr(0, 4095) + "\x1a" + art, art.substr(0, 4095) + "\x1b[0m"},
        {"a Ctrl-Z at the start of a piece", art.substr(0, 4096) + "\x1a" + art, art.substr(0, 4096) + "\x1b[0m"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::ofstream(dir / "TITLE.ANS", std::ios::binary) << c.bytes;
        door_state.current_foreground = 14;
        door_show_file((dir / "TITLE.ANS").string());
        EXPECT_EQ(sent(), c.sent);
    }
}

TEST_F(FilesShowFile, AFifoIsAnErrorADirectoryIsMissing) {
    ASSERT_EQ(::mkfifo((dir / "FIFO.ANS").c_str(), 0600), 0);
    Watchdog watchdog;
    EXPECT_EQ(halt_code([&] { door_show_file((dir / "FIFO.ANS").string()); }), dos_access_denied);
    EXPECT_EQ(sent(), "");
    fs::create_directory(dir / "DIR.ANS");
    // Unlike the FIFO this does not halt: the message goes to the caller's screen and the call
    // returns.
    door_show_file((dir / "DIR.ANS").string());
    EXPECT_EQ(sent(), "File " + (dir / "DIR.ANS").string() + " missing - please inform sysop\r\n");
}

#ifndef CASTLE_TEST_ASAN
// An allocation that fails is the run-time error 8, here as a halt.
TEST_F(FilesHardening, AllocationFailureHaltsWithError8) {
    // The new-handler belongs to the whole process, so the old one is kept here and put back at
    // the end.
    std::new_handler previous = std::get_new_handler();
    install_out_of_memory_handler();
    // This is 64 TiB, more than the allocator can get. Volatile keeps the compiler from working
    // out the request beforehand or dropping it.
    volatile std::size_t huge = std::size_t(1) << 46;
    void* volatile block = nullptr;
    EXPECT_EQ(halt_code([&] { block = ::operator new(huge); }), dos_not_enough_memory);
    // The exception leaves before the assignment, so the pointer is still null.
    EXPECT_EQ(block, nullptr);
    // Set aside again, it serves a second failure the same way.
    install_out_of_memory_handler();
    EXPECT_EQ(halt_code([&] { block = ::operator new(huge); }), dos_not_enough_memory);
    std::set_new_handler(previous);
}

// A program that runs out: the exit handlers run, the report, exit code 8.
TEST_F(FilesHardening, AllocationFailureEndsTheProgramWithError8) {
    int report[2], handler_ran[2];
    ASSERT_EQ(::pipe(report), 0);
    ASSERT_EQ(::pipe(handler_ran), 0);
    // Output still buffered would be copied by the fork and could be printed twice.
    std::fflush(nullptr);
    pid_t child = ::fork();
    if (child == 0) {
        ::dup2(report[1], STDERR_FILENO);
        // A static variable can be used in the lambda without a capture.
        static int marker_fd = handler_ran[1];
        // The fork copied the fixture's setting; here the halt has to end the child for real.
        halt_throws = false;
        reset_exit_handlers();
        install_signal_handlers();  // as every start of the castle does
        push_exit_handler([] {
            // A failed write ends the child with 99, which the exit code check below tells apart
            // from 8.
            if (::write(marker_fd, "ran", 3) < 0) ::_exit(99);
        });
        volatile std::size_t huge = std::size_t(1) << 46;
        void* volatile block = ::operator new(huge);
        (void)block;
        ::_exit(0);
    }
    ::close(report[1]);
    ::close(handler_ran[1]);
    int status = 0;
    // Waiting before reading works because both messages are a few bytes and fit in the pipes. A
    // child writing more than a pipe holds would block, and so would this wait.
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(WEXITSTATUS(status), dos_not_enough_memory);
    char text[256] = {};
    // The parent has closed its write ends, so if the child wrote nothing the read returns 0
    // instead of waiting forever.
    ssize_t n = ::read(report[0], text, sizeof text - 1);
    EXPECT_EQ(std::string(text, n > 0 ? static_cast<std::size_t>(n) : 0), "Runtime error 8 at memory\n");
    char marker[4] = {};
    EXPECT_EQ(::read(handler_ran[0], marker, 3), 3);
    ::close(report[0]);
    ::close(handler_ran[0]);
}
#endif

}  // namespace
