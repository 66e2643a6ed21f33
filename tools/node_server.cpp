// The host-game stand-in's node server: telnet callers on a loopback port,
// and browser callers through its web door, each played on a node of its
// own by the add-on from 3RDPARTY.DAT.
//
//   node_server [-d host_dir] [-n max_nodes] [-t minutes] [--web [ADDRESS:]PORT] [port]
//
// A demo and test tool, not a BBS: it checks no passwords, so the telnet
// port only ever listens on 127.0.0.1, and the web door does unless told
// an address.  Port 0 takes a free port; the ports in use are printed on
// standard output, the telnet port's line first.
//
// A web caller's line is a socket pair relayed to the WebSocket (see
// web_door.h); the server seats it as it seats a telnet connection, and the
// castle gets it as raw UTF-8 bytes on standard input and output: the
// command line's /MW makes it read NODE<n>W.DAT, the node's control file
// with STDIO and UTF8 in place of its line.
//
// Per connection: the next free node number, the caller's player name
// (matched with its colour codes removed, ignoring case), that player's
// on_now set under the player-file lock, INFO.<node> and, when missing,
// NODE<node>.DAT (a copy of the lowest-numbered node's control file there,
// or of TAVRIN.CTL, with SOCKET added unless it names SOCKET; SOCKET and
// UTF8 AUTO when there is neither, so each caller's terminal decides
// between UTF-8 and CP437); then the add-on's command line runs with the
// node number for its asterisk and the connection as its standard input
// (and on descriptor n too, when the node's control file says SOCKET n).
// No shell is involved: the line is split at blanks and executed directly.
// A player already on one of the server's nodes is told so and asked again.
// When the node ends, on_now goes back to 0 (once the player's last node has
// ended).  A caller who finds every node taken waits half a second for one
// to end before being told the nodes are busy.  SIGTERM, SIGINT and SIGHUP
// end the server: the running nodes get a hang-up (the add-on takes it for a
// lost carrier), are waited for, and their players are marked off line.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <signal.h>
#include <sys/signalfd.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

#include "castle/records/player_record.h"
#include "platform/files/dos_file.h"
#include "platform/files/held_lock.h"
#include "platform/lines/line_socket.h"
#include "tools/host_standin.h"
#include "web_door.h"

namespace {

// Texts the server shows its callers.
constexpr const char* greeting_text = "\r\nVaskmire host stand-in, node ";
constexpr const char* name_prompt_text = "\r\nYour warrior's name: ";
constexpr const char* unknown_name_text = "\r\nNo warrior of that name lives in this realm.\r\n";
constexpr const char* farewell_text = "Farewell.\r\n";
constexpr const char* entering_text = "\r\nEntering the realm...\r\n";
constexpr const char* busy_text = "\r\nAll nodes are busy; please call again later.\r\n";
constexpr const char* no_door_text = "\r\nThe castle is closed today; please inform the sysop.\r\n";
constexpr const char* already_on_text = "\r\nThat warrior is already in the realm on another node.\r\n";

constexpr int name_attempts = 3;
constexpr std::size_t name_capacity = 20;
constexpr int login_idle_ms = 120000;
constexpr int login_send_bound_ms = 2000;
// How long a caller who finds every node taken waits for one to end.  The
// caller sees the connection close a moment before the kernel reports the
// node's process as ended, so a caller redialling at once would otherwise
// be refused a node that is already free.
constexpr int node_wait_ms = 500;
constexpr int shutdown_grace_ms = 5000;

struct Options {
    std::string host_dir = ".";
    int max_nodes = 32;
    int minutes = 60;
    int port = -1;
    WebDoorOptions web;
};

// The way a caller came in; the name is the door's in the log.
enum class Door { telnet, web };
const char* door_name(Door door) { return door == Door::web ? "web" : "telnet"; }

struct Login {
    int fd = -1;
    Door door = Door::telnet;
    int node = 0;  // 0 while waiting for a free node
    std::unique_ptr<LineBackend> line;
    std::string typed;
    int attempts = 0;
    long long idle_deadline = 0;
};

struct RunningNode {
    int node = 0;
    int player_index = 0;
    Door door = Door::telnet;
};

std::vector<Login> logins;
std::map<pid_t, RunningNode> running;
std::map<int, int> nodes_of_player;  // player index -> nodes it plays on
Options options;

long long now_ms() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

void log(const std::string& text) {
    std::fprintf(stderr, "node_server: %s\n", text.c_str());
}

bool node_in_use(int node) {
    for (const Login& l : logins)
        if (l.node == node) return true;
    for (const auto& [pid, n] : running)
        if (n.node == node) return true;
    return false;
}

int next_free_node() {
    for (int node = 1; node <= options.max_nodes; ++node)
        if (!node_in_use(node)) return node;
    return 0;
}

void say(LineBackend& line, const std::string& text) {
    line.transmit(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
}

std::string plain_name(const std::string& name) {
    std::string plain;
    for (std::size_t i = 0; i < name.size(); ++i) {
        if (name[i] == '`') ++i;  // a colour code: the backtick and the character after it
        else plain += name[i];
    }
    return plain;
}

std::string folded(std::string text) {
    for (char& c : text)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
    return text;
}

std::string trimmed(const std::string& text) {
    std::size_t start = text.find_first_not_of(' ');
    if (start == std::string::npos) return "";
    return text.substr(start, text.find_last_not_of(' ') - start + 1);
}

bool parse_number(const char* text, int low, int high, int& value) {
    char* end = nullptr;
    long n = std::strtol(text, &end, 10);
    if (end == text || *end != '\0' || n < low || n > high) return false;
    value = static_cast<int>(n);
    return true;
}

// --- The player file, under the castle's lock protocol -----------------

constexpr const char* player_file = "PLAYER.DAT";
constexpr const char* player_lock = "PLAYER.DAX";

// Waits while another node holds the lock; a lock held past nine waits of
// 50 ms is taken for stale and removed once, unless a castle node holds it
// alive (its advisory lock): then the server waits on, thirty seconds at
// most (a node on a slow disk may hold it that long while many queue for
// it), and gives up rather than break it.
constexpr int live_lock_waits = 600;
HeldLock player_lock_held;

bool take_player_lock() {
    int error = 0;
    FileStamp waited_on;
    for (int counter = 1; !take_lock_file(player_lock, player_lock_held, error);) {
        if (error != 0 || counter > live_lock_waits) return false;
        // The waits count on one lock file; a fresh one starts them afresh.
        if (FileStamp stamp = file_stamp(player_lock); stamp != waited_on) {
            waited_on = stamp;
            counter = 1;
        }
        ::poll(nullptr, 0, 50);
        if (++counter >= 10 && break_lock_if_stale(player_lock, waited_on, error) == StaleBreak::erased) counter = 1;
    }
    return true;
}

void release_player_lock() {
    int error = 0;
    release_lock_file(player_lock, player_lock_held, error);
}

// The record number of the player by plain name, or -1.
int find_player(const std::string& typed) {
    std::string wanted = folded(trimmed(typed));
    if (wanted.empty() || !take_player_lock()) return -1;
    std::string bytes;
    int error = 0;
    bool read = try_read_file(player_file, bytes, error);
    release_player_lock();
    if (!read) return -1;
    for (std::size_t k = 0; (k + 1) * player_record_size <= bytes.size(); ++k) {
        std::span<const std::uint8_t, player_record_size> record(
            reinterpret_cast<const std::uint8_t*>(bytes.data()) + k * player_record_size, player_record_size);
        std::string name = plain_name(decode_player(record).name);
        if (name != "X" && folded(name) == wanted) return static_cast<int>(k);
    }
    return -1;
}

// Reads the record and its name; false when the file or record is missing.
bool set_on_now(int player_index, std::uint8_t value, std::string* name = nullptr) {
    if (!take_player_lock()) return false;
    bool done = false;
    std::string path = resolve_dos_path(player_file);
    int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
    if (fd >= 0) {
        std::array<std::uint8_t, player_record_size> bytes{};
        off_t at = static_cast<off_t>(player_index) * static_cast<off_t>(player_record_size);
        if (::pread(fd, bytes.data(), bytes.size(), at) == static_cast<ssize_t>(bytes.size())) {
            PlayerRecord record = decode_player(bytes);
            if (name != nullptr) *name = record.name;
            record.on_now = value;
            encode_player(record, bytes);
            done = ::pwrite(fd, bytes.data(), bytes.size(), at) == static_cast<ssize_t>(bytes.size());
        }
        ::close(fd);
    }
    release_player_lock();
    return done;
}

void player_left(int player_index) {
    if (--nodes_of_player[player_index] > 0) return;
    nodes_of_player.erase(player_index);
    if (!set_on_now(player_index, 0)) log("could not mark player " + std::to_string(player_index) + " off line");
}

// --- The add-on's command line -------------------------------------------

// The first entry of 3RDPARTY.DAT whose command line runs CASTLE.EXE.
std::string addon_command_line() {
    std::string bytes;
    int error = 0;
    if (!try_read_file("3RDPARTY.DAT", bytes, error)) return "";
    std::vector<TextLine> lines = split_text_lines(bytes);
    for (std::size_t i = 0; i < lines.size(); i += 2)
        if (folded(lines[i].text).find("CASTLE.EXE") != std::string::npos) return trimmed(lines[i].text);
    return "";
}

std::vector<std::string> command_words(const std::string& command, int node) {
    std::vector<std::string> words;
    std::size_t position = command.find_first_not_of(' ');
    while (position != std::string::npos) {
        std::size_t end = command.find(' ', position);
        std::string word = command.substr(position, end == std::string::npos ? end : end - position);
        for (std::size_t star; (star = word.find('*')) != std::string::npos;)
            word.replace(star, 1, std::to_string(node));
        words.push_back(word);
        position = end == std::string::npos ? end : command.find_first_not_of(' ', end);
    }
    if (!words.empty()) words[0] = resolve_dos_path(words[0]);
    return words;
}

// The keyword of a control-file line, folded to upper case; "" for a comment.
std::string control_keyword(const TextLine& line) {
    if (line.text.size() > 1 && (line.text[0] == ';' || line.text[1] == ';')) return "";
    std::string text = trimmed(line.text);
    return folded(text.substr(0, text.find(' ')));
}

// The control file a new node copies: the lowest-numbered node's that is
// there, else the runtime's fallback file, which the nodes would read
// without one of their own.  "" when there is none.
std::string control_template() {
    std::string bytes;
    int error = 0;
    for (int node = 1; node <= options.max_nodes; ++node)
        if (try_read_file("NODE" + std::to_string(node) + ".DAT", bytes, error)) return bytes;
    if (try_read_file("TAVRIN.CTL", bytes, error)) return bytes;
    return "";
}

// A missing NODE<n>.DAT: the directory's own options (UTF8, STATUS, MAXTIME
// ...), with SOCKET added unless they name it, since the caller is on the
// connection whatever line the copied file names.
std::string new_control_file() {
    std::string bytes = control_template();
    if (bytes.empty()) return dos_line("SOCKET") + dos_line("UTF8 AUTO");
    bool names_socket = false;
    for (const TextLine& line : split_text_lines(bytes)) names_socket = names_socket || control_keyword(line) == "SOCKET";
    if (names_socket) return bytes;
    if (!bytes.empty() && bytes.back() != '\n') bytes += "\r\n";
    return bytes + dos_line("SOCKET");
}

// A web caller's control file, NODE<n>W.DAT: the node's own options with
// the line taken out and raw UTF-8 bytes on standard input and output put
// in (the page is a UTF-8 terminal; no telnet, no probe needed).
constexpr const char* web_control_suffix = "W";

std::string web_control_file(const std::string& node_control) {
    std::string bytes;
    for (const TextLine& line : split_text_lines(node_control)) {
        std::string keyword = control_keyword(line);
        if (keyword == "SOCKET" || keyword == "STDIO" || keyword == "COMDEVICE" || keyword == "UTF8") continue;
        bytes += dos_line(line.text);
    }
    return bytes + dos_line("STDIO") + dos_line("UTF8");
}

void write_web_control_file(int node) {
    std::string node_control;
    int error = 0;
    try_read_file("NODE" + std::to_string(node) + ".DAT", node_control, error);
    std::string wanted = web_control_file(node_control);
    std::string name = "NODE" + std::to_string(node) + web_control_suffix + ".DAT";
    std::string there;
    if (try_read_file(name, there, error) && there == wanted) return;
    if (!try_rewrite_file(name, wanted, error))
        throw std::runtime_error("cannot write " + name + " (DOS error " + std::to_string(error) + ")");
}

void write_node_files(int node, int player_index, const std::string& name) {
    DropFile drop;
    drop.player_index = player_index;
    drop.graphics_mode = 3;
    drop.minutes = options.minutes;
    drop.status_name = name;
    drop.comm_port = 1;
    drop.line_rate = 38400;
    drop.locked_rate = 0;
    write_drop_file(resolve_dos_path("INFO." + std::to_string(node)), drop);
    std::string control = "NODE" + std::to_string(node) + ".DAT";
    int error = 0;
    if (!dos_file_exists(control) && !try_rewrite_file(control, new_control_file(), error))
        throw std::runtime_error("cannot write " + control + " (DOS error " + std::to_string(error) + ")");
}

// The descriptor the node's control file names with SOCKET n (0 for a bare
// SOCKET, or none): the connection is put there as well as on standard input.
int control_file_socket(int node) {
    std::string bytes;
    int error = 0;
    int fd = 0;
    if (!try_read_file("NODE" + std::to_string(node) + ".DAT", bytes, error)) return fd;
    for (const TextLine& line : split_text_lines(bytes)) {
        std::string text = trimmed(line.text);
        std::string keyword = control_keyword(line);
        if (keyword != "SOCKET") continue;
        std::string rest = trimmed(text.substr(keyword.size()));
        int n = 0;
        fd = parse_number(rest.substr(0, rest.find(' ')).c_str(), 0, 255, n) ? n : 0;
    }
    return fd;
}

// Puts descriptor `from` on number `to` for the program started next; a
// descriptor already there only loses its close-on-exec flag.
bool hand_on(int from, int to) {
    if (from == to) return ::fcntl(to, F_SETFD, 0) == 0;
    return ::dup2(from, to) >= 0;
}

// Runs the add-on with the connection as its standard input (and as the
// control file's SOCKET n); a web caller's line is its standard output too.
pid_t start_node(int fd, int socket_fd, Door door, const std::vector<std::string>& words) {
    pid_t pid = ::fork();
    if (pid != 0) return pid;
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    ::signal(SIGPIPE, SIG_DFL);
    int null_fd = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    int out_fd = door == Door::web ? fd : null_fd;
    if (!hand_on(fd, STDIN_FILENO) || null_fd < 0 || !hand_on(out_fd, STDOUT_FILENO)) ::_exit(127);
    if (door == Door::telnet && socket_fd != STDIN_FILENO && !hand_on(fd, socket_fd)) ::_exit(127);
    std::vector<char*> argv;
    for (const std::string& w : words) argv.push_back(const_cast<char*>(w.c_str()));
    argv.push_back(nullptr);
    ::execv(argv[0], argv.data());
    ::_exit(127);
}

// --- Connections -----------------------------------------------------------

void close_login(std::size_t i) {
    ::close(logins[i].fd);
    logins.erase(logins.begin() + static_cast<std::ptrdiff_t>(i));
}

void reap_nodes() {
    int status = 0;
    for (pid_t pid; (pid = ::waitpid(-1, &status, WNOHANG)) > 0;) {
        auto it = running.find(pid);
        if (it == running.end()) continue;
        std::string how = WIFEXITED(status) ? "exit code " + std::to_string(WEXITSTATUS(status))
                                            : "signal " + std::to_string(WTERMSIG(status));
        // The player is marked off line before the end is logged: a reader of
        // the log finds the host's files settled.
        std::string ended = "node " + std::to_string(it->second.node) + " (" + door_name(it->second.door) + ") ended (" + how + ")";
        int player_index = it->second.player_index;
        running.erase(it);
        player_left(player_index);
        log(ended);
    }
}

// Gives the nodes that are free to the callers waiting for one, first come
// first served, once every node that has ended is freed.
void seat_waiting_callers() {
    reap_nodes();
    for (Login& login : logins) {
        if (login.node != 0) continue;
        int node = next_free_node();
        if (node == 0) return;
        login.node = node;
        say(*login.line, greeting_text + std::to_string(node) + ".\r\n" + name_prompt_text);
        login.idle_deadline = now_ms() + login_idle_ms;
    }
}

void add_caller(int fd, Door door) {
    Login login;
    login.fd = fd;
    login.door = door;
    login.line = door == Door::web ? make_raw_socket_line(fd, login_send_bound_ms)
                                   : make_socket_backend(fd, login_send_bound_ms);
    login.idle_deadline = now_ms() + node_wait_ms;
    logins.push_back(std::move(login));
    seat_waiting_callers();
}

void web_caller_arrived(int fd) { add_caller(fd, Door::web); }

void accept_caller(int listener) {
    int fd = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) return;
    // Each screen goes out in one send: holding a small one back until the
    // caller acknowledges the last (Nagle) would only add the caller's
    // delayed acknowledgement to every prompt.  The node's door inherits it.
    int on = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    add_caller(fd, Door::telnet);
}

// The name is complete: hand the connection to the add-on, or ask again.
// True when the login is over (handed over or refused).
bool name_entered(Login& login) {
    int player_index = find_player(login.typed);
    login.typed.clear();
    // A warrior plays on one node at a time, as in the host game.
    bool already_on = player_index >= 0 && nodes_of_player.count(player_index) != 0;
    if (player_index < 0 || already_on) {
        say(*login.line, already_on ? already_on_text : unknown_name_text);
        if (++login.attempts >= name_attempts) {
            say(*login.line, farewell_text);
            return true;
        }
        say(*login.line, name_prompt_text);
        return false;
    }
    std::vector<std::string> words = command_words(addon_command_line(), login.node);
    if (login.door == Door::web && !words.empty()) words.push_back(std::string("/M") + web_control_suffix);
    if (words.empty() || ::access(words[0].c_str(), X_OK) != 0) {
        log("no runnable castle command line in 3RDPARTY.DAT");
        say(*login.line, no_door_text);
        return true;
    }
    std::string name;
    if (!set_on_now(player_index, 1, &name)) {
        say(*login.line, no_door_text);
        return true;
    }
    ++nodes_of_player[player_index];
    try {
        write_node_files(login.node, player_index, name);
        if (login.door == Door::web) write_web_control_file(login.node);
    } catch (const std::exception& failure) {
        log(failure.what());
        player_left(player_index);
        say(*login.line, no_door_text);
        return true;
    }
    say(*login.line, entering_text);
    login.line->close();
    pid_t pid = start_node(login.fd, control_file_socket(login.node), login.door, words);
    if (pid < 0) {
        player_left(player_index);
        say(*login.line, no_door_text);
        return true;
    }
    running[pid] = {login.node, player_index, login.door};
    log("node " + std::to_string(login.node) + " (" + door_name(login.door) + "): " + plain_name(name) + " entered (pid " +
        std::to_string(pid) + ")");
    return true;
}

// Echoes the caller's typing; Enter ends the name.  True when the login is over.
bool serve_login(Login& login) {
    std::uint8_t typed[256];
    std::size_t n = login.line->receive(typed, sizeof typed);
    if (!login.line->carrier()) return true;
    if (n > 0) login.idle_deadline = now_ms() + login_idle_ms;
    std::string echo;
    for (std::size_t i = 0; i < n; ++i) {
        std::uint8_t c = typed[i];
        if (c == '\r') {
            if (!echo.empty()) say(*login.line, echo);
            echo.clear();
            if (name_entered(login)) return true;
        } else if ((c == 8 || c == 127) && !login.typed.empty()) {
            login.typed.pop_back();
            echo += "\b \b";
        } else if (c >= 32 && c < 127 && login.typed.size() < name_capacity) {
            login.typed += static_cast<char>(c);
            echo += static_cast<char>(c);
        }
    }
    if (!echo.empty()) say(*login.line, echo);
    return false;
}

// Hangs up every node and waits for them (killing what outlasts the grace).
void end_all_nodes() {
    for (std::size_t i = logins.size(); i-- > 0;) close_login(i);
    for (const auto& [pid, node] : running) ::kill(pid, SIGHUP);
    long long deadline = now_ms() + shutdown_grace_ms;
    while (!running.empty()) {
        reap_nodes();
        if (running.empty()) break;
        if (now_ms() >= deadline) {
            for (const auto& [pid, node] : running) ::kill(pid, SIGKILL);
            deadline = now_ms() + shutdown_grace_ms;
        }
        ::poll(nullptr, 0, 20);
    }
}

int open_listener(int port) {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) return -1;
    int yes = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);  // loopback only, always
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(fd, 64) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

int bound_port(int fd) {
    sockaddr_in address{};
    socklen_t length = sizeof address;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    return ntohs(address.sin_port);
}

bool parse_options(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        bool has_value = i + 1 < argc;
        if (a == "-d" && has_value) options.host_dir = argv[++i];
        else if (a == "--web" && has_value) {
            if (!parse_web_address(argv[++i], options.web.address, options.web.port)) return false;
        } else if (a == "--web-origin" && has_value) options.web.origin = argv[++i];
        else if (a == "--web-root" && has_value) options.web.root = argv[++i];
        else if (a == "--web-send-bound" && has_value) {
            if (!parse_number(argv[++i], 1, 3600000, options.web.send_bound_ms)) return false;
        }
        else if (a == "-n" && has_value) {
            if (!parse_number(argv[++i], 1, 250, options.max_nodes)) return false;
        } else if (a == "-t" && has_value) {
            if (!parse_number(argv[++i], 1, 999, options.minutes)) return false;
        } else if (options.port < 0 && parse_number(argv[i], 0, 65535, options.port)) {
        } else return false;
    }
    return options.port >= 0 || options.web.port >= 0;
}

}  // namespace

constexpr const char* usage_text =
    "usage: node_server [-d host_dir] [-n max_nodes] [-t minutes] [--web [ADDRESS:]PORT]\n"
    "                   [--web-origin URL] [--web-root DIR] [--web-send-bound MS] [port]\n"
    "  port      the telnet port (127.0.0.1); 0 takes a free one\n"
    "  --web     the web door's HTTP port, on 127.0.0.1 unless an address is given\n"
    "  --web-origin  the only page origin let in (default: the page's own host)\n"
    "  --web-root    the page's folder (default: web/ beside this program)\n"
    "  --web-send-bound  how long a browser may take nothing before it is dropped\n"
    "At least one of port and --web is needed.\n";

int main(int argc, char** argv) {
    // Help asked for is an answer, on standard output; a wrong command line is an error.
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
            std::fputs(usage_text, stdout);
            return 0;
        }
    }
    if (!parse_options(argc, argv)) {
        std::fputs(usage_text, stderr);
        return 2;
    }
    if (::chdir(options.host_dir.c_str()) != 0) {
        log("cannot enter " + options.host_dir + ": " + std::strerror(errno));
        return 1;
    }
    if (addon_command_line().empty())
        log("warning: no CASTLE.EXE entry in 3RDPARTY.DAT (the installer's I in this directory adds it)");

    sigset_t handled;
    sigemptyset(&handled);
    for (int s : {SIGCHLD, SIGTERM, SIGINT, SIGHUP}) sigaddset(&handled, s);
    ::sigprocmask(SIG_BLOCK, &handled, nullptr);
    ::signal(SIGPIPE, SIG_IGN);
    int signals = ::signalfd(-1, &handled, SFD_CLOEXEC | SFD_NONBLOCK);
    int listener = options.port < 0 ? -1 : open_listener(options.port);
    if (signals < 0 || (options.port >= 0 && listener < 0)) {
        log(std::string("cannot listen on 127.0.0.1: ") + std::strerror(errno));
        return 1;
    }
    bool web = options.web.port >= 0;
    std::string why;
    if (web && !web_door_start(options.web, web_caller_arrived, why)) {
        log(why);
        return 1;
    }
    if (listener >= 0) std::printf("listening on 127.0.0.1:%d\n", bound_port(listener));
    if (web) {
        bool v6 = options.web.address.find(':') != std::string::npos;
        std::printf("web door on http://%s%s%s:%d/\n", v6 ? "[" : "", options.web.address.c_str(), v6 ? "]" : "",
                    web_door_port());
    }
    std::fflush(stdout);

    for (bool ending = false; !ending;) {
        std::vector<pollfd> fds{{signals, POLLIN, 0}, {listener, POLLIN, 0}};
        long long soonest = now_ms() + login_idle_ms;
        for (const Login& l : logins) {
            // A waiting caller's typing stays unread until the name prompt;
            // only a hang-up counts.
            fds.push_back({l.fd, static_cast<short>(l.node != 0 ? POLLIN : POLLRDHUP), 0});
            soonest = std::min(soonest, l.idle_deadline);
        }
        // A web caller who arrives during the wait joins the logins at their
        // end, unpolled this time round.
        std::size_t polled_logins = logins.size();
        std::size_t web_first = fds.size();
        if (web) {
            web_door_add_fds(fds);
            if (long long due = web_door_deadline(); due != 0) soonest = std::min(soonest, due);
        }
        int timeout = static_cast<int>(std::max<long long>(0, soonest - now_ms()));
        int ready = web ? web_door_wait(fds, timeout) : ::poll(fds.data(), fds.size(), timeout);
        if (ready < 0 && errno != EINTR) break;
        // The web door's listener and relays.
        if (web) web_door_serve(fds, web_first);

        if (fds[0].revents & POLLIN) {
            signalfd_siginfo info{};
            while (::read(signals, &info, sizeof info) == static_cast<ssize_t>(sizeof info))
                if (info.ssi_signo != SIGCHLD) ending = true;
            seat_waiting_callers();
        }
        // Logins in the order polled; a finished one leaves the list.
        bool closed_one = false;
        for (std::size_t i = polled_logins; i-- > 0;) {
            pollfd& p = fds[2 + i];
            Login& login = logins[i];
            bool over = false;
            if (login.node == 0) over = (p.revents & (POLLRDHUP | POLLHUP | POLLERR)) != 0;
            else if (p.revents & (POLLIN | POLLHUP | POLLERR)) over = serve_login(login);
            if (!over && now_ms() >= login.idle_deadline) {
                say(*login.line, login.node == 0 ? busy_text : farewell_text);
                over = true;
            }
            if (over) {
                close_login(i);
                closed_one = true;
            }
        }
        // A node given up at its name prompt goes to whoever waits for one.
        if (closed_one) seat_waiting_callers();
        if (fds[1].revents & POLLIN) accept_caller(listener);
    }
    if (listener >= 0) ::close(listener);
    end_all_nodes();
    if (web) web_door_stop();
    log("ended");
    return 0;
}
