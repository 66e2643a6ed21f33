// End-to-end runs of the built programs: a child process in a directory,
// talked to through a socket (the caller's line) or a pseudo-terminal (the
// sysop's console).  Every wait is bounded.
#pragma once

#include <gtest/gtest.h>
#include <sys/types.h>

#include <filesystem>
#include <span>
#include <string>
#include <vector>

#include "tools/host_standin.h"

std::string built_program(const std::string& name);  // CASTLE_BIN_DIR/name

// The record number of the player whose name, colour codes removed, is
// `plain`; -1 when none is.
int player_index_of(const std::filesystem::path& player_file, const std::string& plain);

enum class Wiring {
    stdio_socket,  // standard input and output are one end of a socket pair
    fd3_socket,    // descriptor 3 is the socket; standard input/output /dev/null
    pty,           // a pseudo-terminal of 80x25 on standard input, output and error
};

// One step of a scripted caller: wait for the text, then type the keys.
struct CallerStep {
    const char* wait_for;
    const char* keys;  // "" types nothing
};

class ChildSession {
public:
    // run_as: the user (and group) the child runs as, root's tests giving
    // up their rights; 0 keeps the tests' own.
    ChildSession(const std::string& program, const std::vector<std::string>& arguments,
                 const std::filesystem::path& directory, Wiring wiring, uid_t run_as = 0);
    ~ChildSession();
    ChildSession(const ChildSession&) = delete;
    ChildSession& operator=(const ChildSession&) = delete;

    // Waits until `text` has appeared in the output since the last expect
    // (or the start); false on timeout or when the child ends first.
    bool expect(const std::string& text, int timeout_ms = 5000);
    void send(const std::string& bytes);
    // Each step in turn; a text that does not come fails the test there.
    void play(std::span<const CallerStep> steps, int timeout_ms = 5000);
    // Waits for the child's end; its exit code, or -1 on timeout (it is then
    // killed), or 128 + signal.
    int finish(int timeout_ms = 5000);
    void hang_up();  // closes our end of the line

    const std::string& output() const { return output_; }
    // What the child wrote to standard error (kept apart, except on a pty).
    const std::string& errors() const { return errors_; }
    // The child's peak resident memory, once it has ended.
    long max_rss_kb() const { return max_rss_kb_; }
    pid_t pid() const { return pid_; }
    int fd() const { return fd_; }

private:
    void read_available(int timeout_ms);
    bool reap(bool wait);
    pid_t pid_ = -1;
    int fd_ = -1;
    int errors_fd_ = -1;
    std::string output_;
    std::string errors_;
    std::size_t mark_ = 0;
    bool ended_ = false;
    int status_ = 0;
    long max_rss_kb_ = 0;
};

// A pseudo-terminal plays a serial line; the test holds its master side.
struct PtyLine {
    PtyLine();
    ~PtyLine();
    PtyLine(const PtyLine&) = delete;
    PtyLine& operator=(const PtyLine&) = delete;
    bool expect(const std::string& text, int timeout_ms = 10000);
    void send(const std::string& bytes);
    void hang_up();  // closes the master side: the device hangs up

    int master = -1;
    std::string device;  // the slave's path, for COMDEVICE
    std::string output;
};

// A temporary host directory with its castle directory made (CASTLE.ANS,
// MONSTER.DAT, KNIGHT.DAT, CASTLE.EXE); the test fills `setup` and calls
// make_host_directory itself.
class HostDirectoryFixture : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
    std::filesystem::path dir;
    HostSetup setup;
};
