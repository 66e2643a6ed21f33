// The web door: libwebsockets serves the page's files and the WebSocket on
// connections the server accepts itself; each WebSocket is relayed to a
// socket pair, bounded both ways.
//
// Debian builds libwebsockets without its external-poll hooks, so the wait
// is lws's own: the server's descriptors stand behind one epoll descriptor
// that lws watches as a raw file, and a timer of lws's ends the wait when
// the server's next deadline comes.  One thread, one wait, nothing spins.
#include "web_door.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <libwebsockets.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>

namespace {

// A message from the page is keys or a paste; anything larger is refused.
constexpr std::size_t message_limit = 8192;
constexpr std::size_t relay_chunk = 16384;      // castle output per frame
constexpr std::size_t typed_limit = 65536;      // typed and not yet taken by the line
constexpr int web_send_buffer_bytes = 65536;    // per browser, so a stalled one is found soon
const char* const door_path = "/door";

struct Relay {
    lws* wsi = nullptr;  // null once the WebSocket is gone
    int fd = -1;         // the relay's end of the socket pair
    std::vector<unsigned char> out = std::vector<unsigned char>(LWS_PRE + relay_chunk);
    std::size_t out_count = 0;
    bool out_waiting = false;  // `out` waits for the WebSocket to take it
    long long waiting_since = 0;
    std::string typed;         // from the browser, not yet taken by the line
    bool reading_paused = false;
    bool line_ended = false;   // the login or the castle closed its end
    bool message_done = true;  // the last piece received ended its message
    std::size_t message_bytes = 0;
};

struct Session {
    Relay* relay;
};

WebDoorOptions door;
void (*caller_arrived)(int) = nullptr;
lws_context* context = nullptr;
lws_vhost* vhost = nullptr;
int listener = -1;
int server_fds = -1;  // the epoll descriptor lws watches for the server
std::vector<int> registered;
std::vector<std::unique_ptr<Relay>> relays;
std::vector<Relay*> polled;  // the relay of each descriptor web_door_add_fds appended
lws_sorted_usec_list_t wake{};

long long now_ms() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

void log(const std::string& text) {
    std::fprintf(stderr, "node_server: web: %s\n", text.c_str());
}

void lws_log(int /*level*/, const char* line) {
    std::fprintf(stderr, "node_server: web: libwebsockets: %s", line);
}

// The only files served: each request path names one of these.
struct PageFile {
    const char* path;
    const char* file;
    const char* type;
};
constexpr PageFile page_files[] = {
    {"/", "index.html", "text/html; charset=utf-8"},
    {"/index.html", "index.html", "text/html; charset=utf-8"},
    {"/terminal.js", "terminal.js", "text/javascript; charset=utf-8"},
    {"/xterm.js", "xterm.js", "text/javascript; charset=utf-8"},
    {"/xterm.css", "xterm.css", "text/css; charset=utf-8"},
};

std::string page_root() {
    if (!door.root.empty()) return door.root;
    std::error_code error;
    std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
    return error ? "web" : (self.parent_path() / "web").string();
}

int serve_page(lws* wsi, const char* uri) {
    if (lws_hdr_total_length(wsi, WSI_TOKEN_GET_URI) <= 0) {
        lws_return_http_status(wsi, HTTP_STATUS_METHOD_NOT_ALLOWED, nullptr);
        return -1;
    }
    for (const PageFile& page : page_files) {
        if (std::strcmp(uri, page.path) != 0) continue;
        static const char headers[] = "Cache-Control: no-cache\r\nX-Content-Type-Options: nosniff\r\n";
        std::string file = page_root() + "/" + page.file;
        int n = lws_serve_http_file(wsi, file.c_str(), page.type, headers, static_cast<int>(sizeof headers - 1));
        if (n < 0 || (n > 0 && lws_http_transaction_completed(wsi))) return -1;
        return 0;
    }
    lws_return_http_status(wsi, HTTP_STATUS_NOT_FOUND, nullptr);
    return -1;
}

std::string header(lws* wsi, lws_token_indexes token) {
    int length = lws_hdr_total_length(wsi, token);
    if (length <= 0 || length > 1024) return "";
    std::string text(static_cast<std::size_t>(length) + 1, '\0');
    if (lws_hdr_copy(wsi, text.data(), length + 1, token) < 0) return "";
    text.resize(static_cast<std::size_t>(length));
    return text;
}

std::string lower(std::string text) {
    for (char& c : text)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
    return text;
}

// With an origin named, only a page from there; else a page from this
// server's own host (a non-browser client sends no Origin at all).
bool origin_allowed(lws* wsi) {
    std::string origin = lower(header(wsi, WSI_TOKEN_ORIGIN));
    while (!origin.empty() && origin.back() == '/') origin.pop_back();
    if (!door.origin.empty()) {
        std::string wanted = lower(door.origin);
        while (!wanted.empty() && wanted.back() == '/') wanted.pop_back();
        return origin == wanted;
    }
    if (origin.empty()) return true;
    std::size_t scheme = origin.find("://");
    std::string host = lower(header(wsi, WSI_TOKEN_HOST));
    return scheme != std::string::npos && !host.empty() && origin.substr(scheme + 3) == host;
}

int refuse(lws* wsi, lws_close_status status, const char* why) {
    lws_close_reason(wsi, status, reinterpret_cast<unsigned char*>(const_cast<char*>(why)), std::strlen(why));
    return -1;
}

int open_relay(lws* wsi, Session* session) {
    session->relay = nullptr;
    if (!origin_allowed(wsi)) {
        log("refused a page from " + header(wsi, WSI_TOKEN_ORIGIN));
        return refuse(wsi, LWS_CLOSE_STATUS_POLICY_VIOLATION, "origin not allowed");
    }
    int pair[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0)
        return refuse(wsi, LWS_CLOSE_STATUS_UNEXPECTED_CONDITION, "no line");
    ::fcntl(pair[0], F_SETFL, O_NONBLOCK);
    auto relay = std::make_unique<Relay>();
    relay->wsi = wsi;
    relay->fd = pair[0];
    session->relay = relay.get();
    relays.push_back(std::move(relay));
    caller_arrived(pair[1]);
    return 0;
}

// Hands the typed bytes to the line as far as it takes them; the browser is
// read again once the backlog is down.
void give_to_line(Relay& relay) {
    while (!relay.typed.empty() && !relay.line_ended) {
        ssize_t n = ::send(relay.fd, relay.typed.data(), relay.typed.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
        if (n > 0) {
            relay.typed.erase(0, static_cast<std::size_t>(n));
        } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) {
            break;
        } else {
            relay.line_ended = true;
            relay.typed.clear();
            lws_callback_on_writable(relay.wsi);
        }
    }
    bool pause = relay.typed.size() > typed_limit;
    if (pause != relay.reading_paused && relay.wsi != nullptr) {
        lws_rx_flow_control(relay.wsi, pause ? 0 : 1);
        relay.reading_paused = pause;
    }
}

int from_browser(lws* wsi, Relay* relay, const void* in, std::size_t length) {
    if (relay == nullptr) return -1;
    if (relay->message_done) relay->message_bytes = 0;
    relay->message_bytes += length;
    std::size_t rest = lws_remaining_packet_payload(wsi);
    relay->message_done = rest == 0 && lws_is_final_fragment(wsi);
    if (relay->message_bytes + rest > message_limit)
        return refuse(wsi, LWS_CLOSE_STATUS_MESSAGE_TOO_LARGE, "message too large");
    if (relay->line_ended) return 0;
    relay->typed.append(static_cast<const char*>(in), length);
    give_to_line(*relay);
    return 0;
}

int to_browser(lws* wsi, Relay* relay) {
    if (relay == nullptr) return -1;
    if (relay->out_count > 0) {
        int n = lws_write(wsi, relay->out.data() + LWS_PRE, relay->out_count, LWS_WRITE_BINARY);
        if (n < static_cast<int>(relay->out_count)) return -1;
        relay->out_count = 0;
        relay->out_waiting = false;
    }
    if (relay->line_ended) return refuse(wsi, LWS_CLOSE_STATUS_NORMAL, "");
    return 0;
}

// The line's output, one piece at a time: the next is read only when the
// WebSocket has taken the last, so a browser that stops reading stops the
// castle at its own send bound, and this relay's drops it at ours.
void take_from_line(Relay& relay) {
    ssize_t n = ::recv(relay.fd, relay.out.data() + LWS_PRE, relay_chunk, MSG_DONTWAIT);
    if (n > 0) {
        relay.out_count = static_cast<std::size_t>(n);
        relay.out_waiting = true;
        relay.waiting_since = now_ms();
    } else if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) {
        relay.line_ended = true;
    } else {
        return;
    }
    lws_callback_on_writable(relay.wsi);
}

void end_relay(Relay& relay) {
    if (relay.fd >= 0) ::close(relay.fd);
    relay.fd = -1;
    relay.wsi = nullptr;
}

void drop_stalled(Relay& relay) {
    log("a browser took nothing for " + std::to_string(door.send_bound_ms) + " ms: dropped");
    lws_set_timeout(relay.wsi, PENDING_TIMEOUT_USER_OK, LWS_TO_KILL_ASYNC);
    ::close(relay.fd);  // the castle sees the hang-up
    relay.fd = -1;
    relay.line_ended = true;
    relay.out_waiting = false;
    relay.out_count = 0;
}

int on_door(lws* wsi, lws_callback_reasons reason, void* user, void* in, std::size_t length) {
    auto* session = static_cast<Session*>(user);
    switch (reason) {
    case LWS_CALLBACK_HTTP:
        return serve_page(wsi, static_cast<const char*>(in));
    case LWS_CALLBACK_HTTP_FILE_COMPLETION:
        return lws_http_transaction_completed(wsi) ? -1 : 0;
    case LWS_CALLBACK_FILTER_PROTOCOL_CONNECTION:
        return header(wsi, WSI_TOKEN_GET_URI) == door_path ? 0 : 1;
    case LWS_CALLBACK_ESTABLISHED:
        return open_relay(wsi, session);
    case LWS_CALLBACK_RECEIVE:
        return from_browser(wsi, session->relay, in, length);
    case LWS_CALLBACK_SERVER_WRITEABLE:
        return to_browser(wsi, session->relay);
    case LWS_CALLBACK_CLOSED:
        if (session->relay != nullptr) end_relay(*session->relay);
        session->relay = nullptr;
        return 0;
    default:
        return lws_callback_http_dummy(wsi, reason, user, in, length);
    }
}

// The server's epoll descriptor: readable means the server has work.
int on_server_fds(lws* /*wsi*/, lws_callback_reasons /*reason*/, void* /*user*/, void* /*in*/, std::size_t /*length*/) {
    return 0;
}

const lws_protocols protocols[] = {
    {"castle-door", on_door, sizeof(Session), message_limit, 0, nullptr, 0},
    {"castle-server-fds", on_server_fds, 0, 0, 0, nullptr, 0},
    {nullptr, nullptr, 0, 0, 0, nullptr, 0},
};

// A connection that shows no sign of life for a minute is pinged; one that
// stays silent a minute longer is hung up (a lost connection ends its node).
const lws_retry_bo_t idle_policy = {nullptr, 0, 0, 60, 120, 0};

int open_web_listener(const std::string& address, int port) {
    sockaddr_storage storage{};
    socklen_t length = 0;
    auto* v4 = reinterpret_cast<sockaddr_in*>(&storage);
    auto* v6 = reinterpret_cast<sockaddr_in6*>(&storage);
    if (::inet_pton(AF_INET, address.c_str(), &v4->sin_addr) == 1) {
        v4->sin_family = AF_INET;
        v4->sin_port = htons(static_cast<std::uint16_t>(port));
        length = sizeof *v4;
    } else if (::inet_pton(AF_INET6, address.c_str(), &v6->sin6_addr) == 1) {
        v6->sin6_family = AF_INET6;
        v6->sin6_port = htons(static_cast<std::uint16_t>(port));
        length = sizeof *v6;
    } else {
        errno = EINVAL;
        return -1;
    }
    int fd = ::socket(storage.ss_family, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) return -1;
    int yes = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&storage), length) != 0 || ::listen(fd, 64) != 0) {
        int error = errno;
        ::close(fd);
        errno = error;
        return -1;
    }
    return fd;
}

void accept_browser() {
    int fd = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
    if (fd < 0) return;
    int on = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    ::setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &web_send_buffer_bytes, sizeof web_send_buffer_bytes);
    // On failure lws has closed the descriptor.
    if (lws_adopt_socket_vhost(vhost, fd) == nullptr)
        log("a browser's connection could not be taken");
}

void woken(lws_sorted_usec_list_t* /*sul*/) {}

std::uint32_t epoll_events(short events) {
    std::uint32_t e = 0;
    if (events & POLLIN) e |= EPOLLIN;
    if (events & POLLOUT) e |= EPOLLOUT;
    if (events & POLLRDHUP) e |= EPOLLRDHUP;
    return e;
}

void watch_server_fds(const std::vector<pollfd>& fds) {
    for (int fd : registered) ::epoll_ctl(server_fds, EPOLL_CTL_DEL, fd, nullptr);
    registered.clear();
    for (const pollfd& p : fds) {
        if (p.fd < 0) continue;
        epoll_event event{};
        event.events = epoll_events(p.events);
        event.data.fd = p.fd;
        if (::epoll_ctl(server_fds, EPOLL_CTL_ADD, p.fd, &event) == 0) registered.push_back(p.fd);
    }
}

}  // namespace

bool parse_web_address(const std::string& text, std::string& address, int& port) {
    std::size_t colon = text.rfind(':');
    std::string port_text = colon == std::string::npos ? text : text.substr(colon + 1);
    address = colon == std::string::npos ? "127.0.0.1" : text.substr(0, colon);
    if (address.size() > 2 && address.front() == '[' && address.back() == ']')
        address = address.substr(1, address.size() - 2);
    char* end = nullptr;
    long n = std::strtol(port_text.c_str(), &end, 10);
    if (port_text.empty() || *end != '\0' || n < 0 || n > 65535 || address.empty()) return false;
    in6_addr any{};
    if (::inet_pton(AF_INET, address.c_str(), &any) != 1 && ::inet_pton(AF_INET6, address.c_str(), &any) != 1)
        return false;
    port = static_cast<int>(n);
    return true;
}

bool web_door_start(const WebDoorOptions& options, void (*arrived)(int fd), std::string& error) {
    door = options;
    caller_arrived = arrived;
    listener = open_web_listener(door.address, door.port);
    if (listener < 0) {
        error = "cannot listen on " + door.address + ":" + std::to_string(door.port) + ": " + std::strerror(errno);
        return false;
    }
    lws_set_log_level(LLL_ERR | LLL_WARN, lws_log);
    lws_context_creation_info info{};
    info.options = LWS_SERVER_OPTION_EXPLICIT_VHOSTS;
    info.port = CONTEXT_PORT_NO_LISTEN_SERVER;
    info.protocols = protocols;
    info.gid = -1;
    info.uid = -1;
    info.vhost_name = "castle";
    info.retry_and_idle_policy = &idle_policy;
    context = lws_create_context(&info);
    vhost = context == nullptr ? nullptr : lws_create_vhost(context, &info);
    server_fds = ::epoll_create1(EPOLL_CLOEXEC);
    lws_sock_file_fd_type fd{};
    fd.filefd = server_fds;
    if (vhost == nullptr || server_fds < 0 ||
        lws_adopt_descriptor_vhost(vhost, LWS_ADOPT_RAW_FILE_DESC, fd, "castle-server-fds", nullptr) == nullptr) {
        error = "libwebsockets could not be set up";
        return false;
    }
    if (!std::filesystem::exists(page_root() + "/index.html") || !std::filesystem::exists(page_root() + "/xterm.js"))
        log("warning: the page's files are not in " + page_root() + " (--web-root names their folder)");
    return true;
}

int web_door_port() {
    sockaddr_storage address{};
    socklen_t length = sizeof address;
    if (listener < 0 || ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) != 0) return 0;
    if (address.ss_family == AF_INET6) return ntohs(reinterpret_cast<sockaddr_in6*>(&address)->sin6_port);
    return ntohs(reinterpret_cast<sockaddr_in*>(&address)->sin_port);
}

void web_door_stop() {
    if (context != nullptr) lws_context_destroy(context);
    context = nullptr;
    for (auto& relay : relays) end_relay(*relay);
    relays.clear();
    if (listener >= 0) ::close(listener);
    listener = -1;
}

void web_door_add_fds(std::vector<pollfd>& fds) {
    std::erase_if(relays, [](const std::unique_ptr<Relay>& r) { return r->wsi == nullptr; });
    polled.clear();
    if (listener < 0) return;
    fds.push_back({listener, POLLIN, 0});
    polled.push_back(nullptr);
    for (auto& relay : relays) {
        if (relay->fd < 0) continue;
        short events = 0;
        if (!relay->out_waiting && !relay->line_ended) events |= POLLIN;
        if (!relay->typed.empty()) events |= POLLOUT;
        if (events == 0) continue;  // a hang-up is seen once the browser has taken what waits
        fds.push_back({relay->fd, events, 0});
        polled.push_back(relay.get());
    }
}

void web_door_serve(const std::vector<pollfd>& fds, std::size_t first) {
    for (std::size_t i = 0; i < polled.size() && first + i < fds.size(); ++i) {
        const pollfd& p = fds[first + i];
        Relay* relay = polled[i];
        if (relay == nullptr) {
            if (p.revents & POLLIN) accept_browser();
            continue;
        }
        if (relay->wsi == nullptr || relay->fd < 0) continue;
        if (p.revents & (POLLOUT | POLLHUP | POLLERR)) give_to_line(*relay);
        if ((p.revents & (POLLIN | POLLHUP | POLLERR)) && !relay->out_waiting && !relay->line_ended)
            take_from_line(*relay);
    }
    long long now = now_ms();
    for (auto& relay : relays)
        if (relay->wsi != nullptr && relay->out_waiting && now - relay->waiting_since >= door.send_bound_ms)
            drop_stalled(*relay);
}

long long web_door_deadline() {
    long long soonest = 0;
    for (auto& relay : relays)
        if (relay->wsi != nullptr && relay->out_waiting) {
            long long due = relay->waiting_since + door.send_bound_ms;
            soonest = soonest == 0 ? due : std::min(soonest, due);
        }
    return soonest;
}

int web_door_wait(std::vector<pollfd>& fds, int timeout_ms) {
    int ready = ::poll(fds.data(), fds.size(), 0);
    if (ready != 0) {
        lws_service(context, -1);  // lws's own work, without waiting
        return ready;
    }
    watch_server_fds(fds);
    lws_sul_schedule(context, 0, &wake, woken, static_cast<lws_usec_t>(std::max(timeout_ms, 0)) * LWS_US_PER_MS);
    lws_service(context, 0);
    lws_sul_schedule(context, 0, &wake, woken, LWS_SET_TIMER_USEC_CANCEL);
    return ::poll(fds.data(), fds.size(), 0);
}

namespace {

class RawSocketLine : public LineBackend {
public:
    RawSocketLine(int fd, int send_bound_ms) : fd_(fd), send_bound_ms_(send_bound_ms) {}
    std::size_t receive(std::uint8_t* buffer, std::size_t capacity) override {
        if (!link_up || capacity == 0) return 0;
        ssize_t n = ::recv(fd_, buffer, capacity, MSG_DONTWAIT);
        if (n > 0) return static_cast<std::size_t>(n);
        if (n == 0 || !would_block(errno)) link_up = false;
        return 0;
    }
    bool transmit(const std::uint8_t* bytes, std::size_t count) override {
        if (link_up && !send_bounded(fd_, bytes, count, send_bound_ms_, false)) link_up = false;
        return link_up;
    }
    bool carrier() override { return link_up; }
    int wait_fd() override { return link_up ? fd_ : -1; }
    void close() override {}

private:
    int fd_;
    int send_bound_ms_;
};

}  // namespace

std::unique_ptr<LineBackend> make_raw_socket_line(int fd, int send_bound_ms) {
    return std::make_unique<RawSocketLine>(fd, send_bound_ms);
}
