// The node server started as a child process, for the tests and benchmarks
// that call in through it.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <string>
#include <vector>

struct LaunchedServer {
    pid_t pid = -1;
    int port = 0;      // 0 when the server named none in time
    int web_port = 0;  // the web door's, when the options asked for one
};

// Runs `program -d host_dir [options] 0` with standard input and error on
// /dev/null and reads the port it took from the first line it prints
// ("listening on 127.0.0.1:PORT"), waiting at most `wait_ms`.  The program
// is started through `launcher` (an emulator's words, an absolute path
// first) when one is given.  Its standard error goes to `log_file` when one
// is named (the server logs there how each node ended).  With --web among
// the options the web door's port is read from the line after
// ("web door on http://ADDRESS:PORT/").
LaunchedServer launch_node_server(const std::string& program, const std::filesystem::path& host_dir,
                                  const std::vector<std::string>& options,
                                  const std::vector<std::string>& launcher = {}, int wait_ms = 5000,
                                  const std::filesystem::path& log_file = {});
