// castle-spy: lists the nodes running in a host directory, or shows one
// node's local screen live in the sysop's terminal and types the sysop's
// keys on its local keyboard (F1, F2, F7, F8, F10 as at the node).
//
//   castle-spy [-d HOSTDIR] [-s SPYDIR]      the running nodes: node, caller, time left, idle
//   castle-spy [-d HOSTDIR] [-s SPYDIR] N    watch node N; Ctrl-] detaches, the node runs on
//
// HOSTDIR is the host game's directory, the current one by default; SPYDIR
// the place of the sockets when the nodes' control file names one (SPYDIR).
// Without -s the places the host directory's control files name (NODE*.DAT,
// tavrin.ctl) are looked in as well as the default ones.
// Nodes of another user are named as such: only that user or root may watch
// them, and root sees every user's.
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/base/clock.h"
#include "platform/console/keyboard.h"
#include "platform/lines/line.h"
#include "platform/spy/spy_directory.h"
#include "platform/spy/spy_node.h"
#include "platform/spy/spy_protocol.h"
#include "platform/console/terminal.h"
#include "platform/console/text_screen.h"

namespace {

// Connects to a node's socket, greets it, and either collects one info frame per node for a
// listing or mirrors one node's screen while sending keys back. In watch mode, decoded screen
// frames go into the global text_screen, terminal_present draws that model, and typed keys are
// encoded as frames on the same socket. The terminal is attached only once the greeting is sent,
// and it is given back before any closing message is printed. Stop signals merely set stop_signal,
// which the watch loop checks around its wait.
constexpr std::uint8_t detach_key = 0x1D;  // Ctrl-]
constexpr int listing_wait_ms = 1000;      // per node, for its info frame

volatile std::sig_atomic_t stop_signal = 0;

void on_stop_signal(int signal) { stop_signal = signal; }

// The terminal is restored first because the process does not survive the second raise. Putting
// the default action back makes it end with the original signal, so the parent sees the true
// cause.
void on_fatal_signal(int signal) {
    terminal_emergency_restore();
    std::signal(signal, SIG_DFL);
    std::raise(signal);
}

void install_signal_handlers() {
    struct sigaction stop {};
    // The flags stay zero, so SA_RESTART is not set: a wait interrupted by one of these signals
    // returns, and watch can look at stop_signal.
    stop.sa_handler = on_stop_signal;
    sigemptyset(&stop.sa_mask);
    for (int s : {SIGTERM, SIGINT, SIGHUP, SIGQUIT}) sigaction(s, &stop, nullptr);
    // Writing to a connection the node has closed then fails with an error that send_all can
    // report, instead of killing the process while it holds the terminal.
    std::signal(SIGPIPE, SIG_IGN);
    for (int s : {SIGSEGV, SIGBUS, SIGABRT, SIGFPE, SIGILL}) std::signal(s, on_fatal_signal);
}

// Everything sent to the node, within the lines' send bound.
bool send_all(int fd, const std::string& bytes) {
    return send_bounded(fd, reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
}

// The node's info frame, or false when it does not answer in time; `full`
// when it has no viewer place left.
bool read_info(int fd, SpyInfo& info, bool& full) {
    SpyStream stream;
    bool have_info = false;
    full = false;
    long long deadline = monotonic_ms() + listing_wait_ms;
    for (;;) {
        long long left = deadline - monotonic_ms();
        if (left <= 0) return have_info;
        pollfd probe{fd, POLLIN, 0};
        if (::poll(&probe, 1, static_cast<int>(left)) <= 0) continue;
        std::uint8_t bytes[4096];
        ssize_t got = ::recv(fd, bytes, sizeof bytes, 0);
        if (got <= 0) return have_info;
        std::vector<SpyFrame> frames;
        if (!spy_read(stream, bytes, static_cast<std::size_t>(got), "ISF", frames)) return false;
        // The frame after the info says whether the node took this viewer.
        for (const SpyFrame& frame : frames) {
            if (frame.type == spy_frame_info) {
                if (!spy_decode_info(frame.payload, info)) return false;
                have_info = true;
            } else if (have_info) {
                full = frame.type == spy_frame_full;
                return true;
            }
        }
    }
}

// Each of the others' places said on standard error.
void tell_others(const SpyPlaces& places) {
    for (const std::string& other : places.others) std::fprintf(stderr, "castle-spy: %s\n", other.c_str());
}

// Minutes are not split into hours: 125 gives 2:05 and 3725 gives 62:05. Negative values show as
// 0:00.
std::string clock_text(long seconds) {
    if (seconds < 0) seconds = 0;
    char text[32];
    std::snprintf(text, sizeof text, "%ld:%02ld", seconds / 60, seconds % 60);
    return text;
}

// A name shown on the sysop's terminal: control bytes as '?'.
std::string printable(const std::string& name) {
    std::string shown;
    // The loop variable is unsigned so that bytes from 0x80 up compare as large values; they
    // become '?' too, one for one, which keeps the name's length.
    for (unsigned char c : name) shown.push_back(c >= 0x20 && c < 0x7F ? static_cast<char>(c) : '?');
    return shown;
}

int list_nodes(const SpyPlaces& places) {
    std::vector<std::pair<int, std::string>> nodes;  // number, socket
    for (const std::string& directory : places.directories) {
        std::error_code error;
        for (const auto& entry : std::filesystem::directory_iterator(directory, error)) {
            int node = spy_node_of_name(entry.path().filename().string());
            if (node >= 0) nodes.emplace_back(node, entry.path().string());
        }
    }
    std::sort(nodes.begin(), nodes.end());
    std::printf("%-5s %-30s %-9s %s\n", "Node", "Caller", "Time left", "Idle");
    int shown = 0;
    for (const auto& [node, path] : nodes) {
        // A socket left by a killed run refuses: that node is not running.
        int fd = spy_connect(path);
        if (fd < 0) continue;
        send_all(fd, std::string(reinterpret_cast<const char*>(spy_hello), sizeof spy_hello));
        SpyInfo info;
        bool full = false;
        bool answered = read_info(fd, info, full);
        ::close(fd);
        if (!answered) continue;
        std::printf("%-5d %-30s %-9s %s%s\n", node, printable(info.caller).c_str(), clock_text(info.seconds_left).c_str(),
                    clock_text(info.idle_seconds).c_str(), full ? "  full: no viewer place left" : "");
        ++shown;
    }
    tell_others(places);
    if (shown == 0 && !places.others.empty()) return 1;
    if (shown == 0) std::printf("No nodes are running.\n");
    return 0;
}

// Changes only the cells the frame carries; the others keep their content from earlier frames.
// Rows must be 1 to 25 and columns 1 to 80, as the indexes are not checked here. The counter is
// bumped once for the whole frame, after the cells are in place.
void apply_screen(const SpyScreen& screen) {
    for (const SpyCell& cell : screen.cells)
        text_screen.cells[cell.row - 1][cell.column - 1] = {cell.character, cell.attribute};
    text_screen.cursor_column = screen.cursor_column;
    text_screen.cursor_row = screen.cursor_row;
    text_screen.cursor_visible = screen.cursor_visible;
    ++text_screen.changes;
}

// Sends the sysop's keys; false when the detach key was typed.
bool forward_keys(int fd, bool& send_failed) {
    while (keyboard_pressed()) {
        std::uint8_t key = keyboard_read();
        // Keys typed before the detach key have already been sent; those after it stay unread.
        if (key == detach_key) return false;
        SpyKey spy_key{false, key};
        // A zero byte announces an extended key whose code is the next byte: F1 arrives as 0 then
        // 59 and is sent as {true, 59}.
        if (key == 0) spy_key = {true, keyboard_read()};
        std::string frame;
        spy_encode_key(spy_key, frame);
        if (!send_all(fd, frame)) send_failed = true;
    }
    return true;
}

enum class WatchEnd { node_ended, detached, bad_data, signalled, full };

WatchEnd watch(int fd) {
    SpyStream stream;
    for (;;) {
        terminal_present();
        if (stop_signal) return WatchEnd::signalled;
        pollfd fds[2] = {{fd, POLLIN, 0}, {terminal_input_fd(), POLLIN, 0}};
        int count = fds[1].fd >= 0 ? 2 : 1;
        int ready = ::poll(fds, static_cast<nfds_t>(count), -1);
        if (stop_signal) return WatchEnd::signalled;
        if (count == 2) terminal_note_wait(ready < 0 || fds[1].revents != 0);
        if (ready > 0 && fds[0].revents != 0) {
            std::uint8_t bytes[16384];
            ssize_t got = ::recv(fd, bytes, sizeof bytes, MSG_DONTWAIT);
            if (got == 0 || (got < 0 && errno != EAGAIN && errno != EINTR)) return WatchEnd::node_ended;
            std::vector<SpyFrame> frames;
            if (got > 0 && !spy_read(stream, bytes, static_cast<std::size_t>(got), "SIF", frames))
                return WatchEnd::bad_data;
            for (const SpyFrame& frame : frames) {
                if (frame.type == spy_frame_full) return WatchEnd::full;
                SpyScreen screen;
                SpyInfo info;
                if (frame.type == spy_frame_screen ? !spy_decode_screen(frame.payload, screen)
                                                   : !spy_decode_info(frame.payload, info))
                    return WatchEnd::bad_data;
                if (frame.type == spy_frame_screen) apply_screen(screen);
            }
        }
        bool send_failed = false;
        if (!forward_keys(fd, send_failed)) return WatchEnd::detached;
        if (send_failed) return WatchEnd::node_ended;
    }
}

int watch_node(const SpyPlaces& places, int node) {
    int fd = -1;
    for (const std::string& directory : places.directories)
        if (fd < 0) fd = spy_connect(spy_socket_path(directory, node));
    if (fd < 0) {
        tell_others(places);
        if (places.others.empty()) std::fprintf(stderr, "castle-spy: node %d is not running.\n", node);
        return 1;
    }
    // A full node may refuse the viewer before its hello is sent: what the
    // node sent then still waits to be read, and says why.
    (void)send_all(fd, std::string(reinterpret_cast<const char*>(spy_hello), sizeof spy_hello));
    screen_reset();
    if (!terminal_attach(STDIN_FILENO, STDOUT_FILENO)) {
        std::fprintf(stderr, "castle-spy: watching a node needs a terminal on standard input and output.\n");
        ::close(fd);
        return 2;
    }
    WatchEnd end = watch(fd);
    terminal_detach();
    ::close(fd);
    switch (end) {
    case WatchEnd::node_ended: std::printf("Node %d has ended.\n", node); return 0;
    case WatchEnd::detached: std::printf("Detached from node %d; it runs on.\n", node); return 0;
    case WatchEnd::bad_data:
        std::fprintf(stderr, "castle-spy: node %d sent what this viewer does not understand.\n", node);
        return 1;
    case WatchEnd::signalled: return 128 + stop_signal;
    case WatchEnd::full:
        std::fprintf(stderr, "castle-spy: node %d is full: %d viewers watch it already.\n", node, spy_viewer_limit);
        return 1;
    }
    return 1;
}

std::string upper(std::string text) {
    for (char& c : text)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return text;
}

// The SPYDIR lines of one control file, read as the node reads them: the
// keyword in any case as the line's first word, the path after it trimmed,
// a line with ';' first or second skipped.  A relative path is the host
// directory's, where the node runs.
void add_spy_dirs_of(const std::filesystem::path& file, const std::filesystem::path& host,
                     std::vector<std::string>& places) {
    constexpr std::size_t largest_control_file = 64 * 1024;
    std::ifstream in(file, std::ios::binary);
    std::string text(largest_control_file, '\0');
    in.read(text.data(), static_cast<std::streamsize>(text.size()));
    text.resize(static_cast<std::size_t>(in.gcount()));
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(start, end - start);
        start = end + 1;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.find(';') < 2) continue;
        std::size_t word = line.find_first_not_of(' ');
        if (word == std::string::npos) continue;
        std::size_t word_end = std::min(line.find(' ', word), line.size());
        if (upper(line.substr(word, word_end - word)) != "SPYDIR") continue;
        std::size_t path = line.find_first_not_of(' ', word_end);
        if (path == std::string::npos) continue;
        std::string place = line.substr(path, line.find_last_not_of(' ') + 1 - path);
        std::filesystem::path full = std::filesystem::path(place).is_absolute() ? std::filesystem::path(place) : host / place;
        if (std::find(places.begin(), places.end(), full.string()) == places.end()) places.push_back(full.string());
    }
}

// The socket places the host directory's control files name.
std::vector<std::string> control_file_spy_dirs(const std::string& host_dir) {
    std::vector<std::string> places;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(host_dir, error)) {
        std::string name = upper(entry.path().filename().string());
        bool node_file = name.size() > 8 && name.starts_with("NODE") && name.ends_with(".DAT");
        if ((node_file || name == "TAVRIN.CTL") && entry.is_regular_file(error))
            add_spy_dirs_of(entry.path(), host_dir, places);
    }
    return places;
}

// The places of the default search and those of the control files, each
// directory once.
bool find_places(const std::string& host_dir, const std::string& configured, SpyPlaces& places, std::string& fault) {
    if (!spy_find_places(host_dir, configured, places, fault)) return false;
    if (!configured.empty()) return true;
    for (const std::string& named : control_file_spy_dirs(host_dir)) {
        SpyPlaces more;
        std::string ignored;
        if (!spy_find_places(host_dir, named, more, ignored)) continue;
        for (const std::string& directory : more.directories)
            if (std::find(places.directories.begin(), places.directories.end(), directory) == places.directories.end())
                places.directories.push_back(directory);
        for (const std::string& other : more.others)
            if (std::find(places.others.begin(), places.others.end(), other) == places.others.end())
                places.others.push_back(other);
    }
    return true;
}

int usage(FILE* to, int code) {
    std::fprintf(to,
                 "usage: castle-spy [-d HOSTDIR] [-s SPYDIR]      list the running nodes\n"
                 "       castle-spy [-d HOSTDIR] [-s SPYDIR] N    watch node N (Ctrl-] detaches)\n"
                 "HOSTDIR is the host game's directory, the current one by default;\n"
                 "SPYDIR the nodes' socket place when their control file names one (SPYDIR);\n"
                 "without -s, the places HOSTDIR's control files name are looked in too.\n");
    return code;
}

}  // namespace

int main(int argc, char** argv) {
    std::string host_dir = ".";
    std::string configured;
    int node = -1;
    for (int i = 1; i < argc; ++i) {
        std::string argument = argv[i];
        if (argument == "--help" || argument == "-h") return usage(stdout, 0);
        if (argument == "-d" && i + 1 < argc) {
            host_dir = argv[++i];
        } else if (argument == "-s" && i + 1 < argc) {
            configured = argv[++i];
        } else if (node < 0 && !argument.empty() && argument.size() <= 5 &&
                   argument.find_first_not_of("0123456789") == std::string::npos) {
            node = std::atoi(argument.c_str());
        } else {
            return usage(stderr, 2);
        }
    }
    std::string fault;
    SpyPlaces places;
    if (!find_places(host_dir, configured, places, fault)) {
        std::fprintf(stderr, "castle-spy: %s\n", fault.c_str());
        return 1;
    }
    install_signal_handlers();
    return node < 0 ? list_nodes(places) : watch_node(places, node);
}
