// Starting the node server and learning its port.
#include "tools/node_server_launch.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>

#include "platform/base/clock.h"

// Forks a child that execs the assembled command line with its standard output on a pipe, while
// the parent reads that pipe until the expected lines, a hang-up or the deadline, then parses the
// ports from the text. The child is neither waited for nor killed here, even when no port was
// read, so its pid is the caller's to reap.
LaunchedServer launch_node_server(const std::string& program, const std::filesystem::path& host_dir,
                                  const std::vector<std::string>& options, const std::vector<std::string>& launcher,
                                  int wait_ms, const std::filesystem::path& log_file) {
    LaunchedServer server;
    int out[2];
    if (::pipe2(out, O_CLOEXEC) != 0) return server;
    std::vector<std::string> words = launcher;
    words.insert(words.end(), {program, "-d", host_dir.string()});
    words.insert(words.end(), options.begin(), options.end());
    words.push_back("0");
    server.pid = ::fork();
    if (server.pid == 0) {
        ::dup2(out[1], STDOUT_FILENO);
        int null_fd = ::open("/dev/null", O_RDWR);
        ::dup2(null_fd, STDIN_FILENO);
        // An unopenable log falls back to /dev/null, so the launch still goes ahead.
        int error_fd = log_file.empty() ? null_fd : ::open(log_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ::dup2(error_fd < 0 ? null_fd : error_fd, STDERR_FILENO);
        std::vector<char*> argv;
        for (std::string& w : words) argv.push_back(w.data());
        argv.push_back(nullptr);
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    ::close(out[1]);
    bool web = std::find(options.begin(), options.end(), "--web") != options.end();
    std::size_t lines_wanted = web ? 2 : 1;
    std::string text;
    pollfd p{out[0], POLLIN, 0};
    long long deadline = monotonic_ms() + wait_ms;
    while (static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n')) < lines_wanted &&
           monotonic_ms() < deadline && ::poll(&p, 1, 100) >= 0) {
        char c;
        // Input is tested before hang-up, so bytes left in the pipe by an exited child are still
        // read.
        if ((p.revents & POLLIN) && ::read(out[0], &c, 1) == 1) text += c;
        else if (p.revents & POLLHUP) break;
    }
    ::close(out[0]);
    const std::string prefix = "listening on 127.0.0.1:";
    if (text.rfind(prefix, 0) == 0) server.port = std::atoi(text.c_str() + prefix.size());
    // The second line: "web door on http://ADDRESS:PORT/".
    std::size_t second = text.find('\n') + 1;
    // With no newline, npos + 1 wraps to 0, which marks the second line as absent.
    std::string web_line = second == 0 ? "" : text.substr(second, text.find('\n', second) - second);
    std::size_t colon = web_line.rfind(':');
    if (web && web_line.rfind("web door on ", 0) == 0 && colon != std::string::npos)
        server.web_port = std::atoi(web_line.c_str() + colon + 1);
    return server;
}
