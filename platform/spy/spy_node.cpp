// A node's side of castle-spy.
#include "platform/spy/spy_node.h"

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <utility>
#include <vector>

#include "platform/base/clock.h"
#include "platform/console/keyboard.h"
#include "platform/lines/line.h"
#include "platform/spy/spy_directory.h"
#include "platform/console/text_screen.h"

// Runs the node's end of the spy socket inside the caller's own poll loop. A start, made at once
// or put off to the first poll, binds the listener; spy_node_poll_fds then lists the descriptors,
// and spy_node_service reads keys, sends leftovers and lets in new viewers. Screen changes are
// found by comparing text_screen with one shadow copy shared by every viewer, so each viewer in
// the list must have been sent all the shadow holds. Closing a viewer only marks it; the entries
// are erased later, outside the loops over them. All state is file-level and has no locking.
SpyViewerHook spy_before_new_viewer = nullptr;

namespace {

// An fd of -1 marks a closed viewer whose entry still waits for drop_closed_viewers. Loops over
// viewers can therefore close one without invalidating their iterators.
struct Viewer {
    int fd = -1;
    SpyStream input;
    std::string output;  // sent in order, never blocking
};

// -1 means not listening; spy_node_stop removes the socket file only when this is a real
// descriptor.
int listen_fd = -1;
unsigned long listeners_made = 0;
std::string socket_path;
int node_number = 0;
// Read when binding and again in spy_node_stop, where a non-empty value keeps the parent directory
// from being removed.
std::string configured_place;
SpyInfoSource info_source = nullptr;
std::vector<Viewer> viewers;
std::deque<SpyKey> viewer_keys;
// Monotonic milliseconds, so a change of the wall clock does not disturb the idle time.
long long last_input_ms = 0;
long sends_made = 0;

// A start put off to the first wait.
struct PendingStart {
    bool due = false;
    std::string host_dir;
    int node = 0;
    SpyInfoSource info_source = nullptr;
    SpyFaultReport report = nullptr;
};
PendingStart pending_start;

// What every viewer has been sent.
ScreenCell shadow[screen_rows][screen_columns];
int shadow_cursor_column = 0, shadow_cursor_row = 0;
bool shadow_cursor_visible = true;
// The value of text_screen.changes at the last comparison; while it is equal, spy_node_flush need
// not scan the cells.
unsigned long published_changes = 0;

// The path must leave room for its terminating zero: with Linux's 108-byte sun_path, 107
// characters fit and 108 are refused rather than cut.
bool fill_address(sockaddr_un& address, const std::string& path) {
    address = {};
    address.sun_family = AF_UNIX;
    if (path.size() >= sizeof address.sun_path) return false;
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    return true;
}

// A socket whose run was killed refuses connections; a live one accepts.
bool stale_socket(const std::string& path) {
    struct stat status {};
    if (::lstat(path.c_str(), &status) != 0 || !S_ISSOCK(status.st_mode)) return false;
    int probe = spy_connect(path);
    if (probe >= 0) ::close(probe);
    // errno still comes from spy_connect here, because close runs only when the probe succeeded.
    // Other failures do not count as stale, so the file is then left alone.
    return probe < 0 && errno == ECONNREFUSED;
}

void close_viewer(Viewer& viewer) {
    if (viewer.fd >= 0) ::close(viewer.fd);
    viewer.fd = -1;
}

void drop_closed_viewers() {
    std::erase_if(viewers, [](const Viewer& v) { return v.fd < 0; });
}

// One non-blocking send of what is pending; a viewer too far behind, or
// gone, is dropped.
void send_pending(Viewer& viewer) {
    if (viewer.fd < 0 || viewer.output.empty()) return;
    ++sends_made;
    bool not_socket = false;
    ssize_t sent = send_some(viewer.fd, reinterpret_cast<const std::uint8_t*>(viewer.output.data()),
                             viewer.output.size(), not_socket);
    if (sent > 0) {
        // A short send leaves the rest at the front, so the next send goes on in the middle of a
        // frame without losing the order.
        viewer.output.erase(0, static_cast<std::size_t>(sent));
    } else if (sent < 0 && !would_block(errno)) {
        close_viewer(viewer);
        return;
    }
    // Checked after the send, so only what the socket did not take counts. The limit is 262144
    // bytes, and a whole screen frame is 8007 (3 + 4 + 2000 * 4), so about 32 of them may wait.
    if (viewer.output.size() > spy_viewer_backlog) close_viewer(viewer);
}

// Collects the cells to send and brings the shadow up to date in the same pass. The result must
// therefore reach all viewers, or go to a new one only after a flush has served the others.
SpyScreen screen_changes(bool whole) {
    SpyScreen screen;
    screen.whole = whole;
    screen.cursor_column = text_screen.cursor_column;
    screen.cursor_row = text_screen.cursor_row;
    screen.cursor_visible = text_screen.cursor_visible;
    for (int r = 0; r < screen_rows; ++r) {
        for (int c = 0; c < screen_columns; ++c) {
            ScreenCell cell = text_screen.cells[r][c];
            ScreenCell& had = shadow[r][c];
            if (!whole && cell.character == had.character && cell.attribute == had.attribute) continue;
            // The arrays count from 0 and the protocol from 1: cells[0][79] goes out as row 1,
            // column 80.
            screen.cells.push_back({static_cast<std::uint8_t>(r + 1), static_cast<std::uint8_t>(c + 1), cell.character,
                                    cell.attribute});
            had = cell;
        }
    }
    shadow_cursor_column = screen.cursor_column;
    shadow_cursor_row = screen.cursor_row;
    shadow_cursor_visible = screen.cursor_visible;
    published_changes = text_screen.changes;
    return screen;
}

void accept_viewer() {
    int fd = ::accept4(listen_fd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (fd < 0) return;
    ucred peer{};
    socklen_t size = sizeof peer;
    // The kernel reports the peer's user, so the check does not depend on anything the peer sends.
    // Only this process's effective user and root get further.
    bool trusted = ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &size) == 0 &&
                   (peer.uid == ::geteuid() || peer.uid == 0);
    if (!trusted) {
        ::close(fd);
        return;
    }
    SpyInfo info;
    if (info_source != nullptr) info_source(info);
    // Set after info_source has run, so the node number and idle time are the ones kept here
    // whatever the source wrote. Idle time is cut to whole seconds: 2999 ms gives 2.
    info.node = node_number;
    info.idle_seconds = static_cast<long>((monotonic_ms() - last_input_ms) / 1000);
    if (static_cast<int>(viewers.size()) >= spy_viewer_limit) {
        // Told, so that the viewer can say the node is full rather than gone:
        // a few bytes a fresh socket always takes, sent once, never waited on.
        std::string refusal(reinterpret_cast<const char*>(spy_hello), sizeof spy_hello);
        spy_encode_info(info, refusal);
        spy_encode_full(refusal);
        bool not_socket = false;
        (void)send_some(fd, reinterpret_cast<const std::uint8_t*>(refusal.data()), refusal.size(), not_socket);
        ::close(fd);
        return;
    }
    // The viewers already there get what changed first, so that one shadow
    // stays true for all of them.
    spy_node_flush();
    Viewer viewer;
    viewer.fd = fd;
    viewer.output.assign(reinterpret_cast<const char*>(spy_hello), sizeof spy_hello);
    spy_encode_info(info, viewer.output);
    spy_encode_screen(screen_changes(true), viewer.output);
    viewers.push_back(std::move(viewer));
    // Tried at once rather than at the next flush; what the socket does not take stays in output
    // and makes spy_node_poll_fds ask for POLLOUT.
    send_pending(viewers.back());
    drop_closed_viewers();
}

// Takes at most 512 bytes a call; poll reports the descriptor again while more is waiting. A key
// cut in two by this is kept in viewer.input until its rest comes.
void read_viewer(Viewer& viewer) {
    std::uint8_t bytes[512];
    ssize_t got = ::recv(viewer.fd, bytes, sizeof bytes, MSG_DONTWAIT);
    if (got < 0 && would_block(errno)) return;
    // Zero means the viewer closed its end; any other error ends the connection too.
    if (got <= 0) {
        close_viewer(viewer);
        return;
    }
    std::vector<SpyFrame> frames;
    // Only key frames are accepted from a viewer. On a protocol error the frames read in this call
    // are discarded with the local vector.
    if (!spy_read(viewer.input, bytes, static_cast<std::size_t>(got), "K", frames)) {
        close_viewer(viewer);
        return;
    }
    for (const SpyFrame& frame : frames) {
        SpyKey key;
        // Unlike a wrong frame type, a bad key payload leaves the keys before it in this batch
        // queued.
        if (!spy_decode_key(frame.payload, key)) {
            close_viewer(viewer);
            return;
        }
        // A key that finds 256 already waiting is lost, but still resets the idle time below.
        if (viewer_keys.size() < spy_viewer_key_limit) viewer_keys.push_back(key);
        spy_node_note_input();
    }
}

// The node's listening socket, owner-only; a stale one is replaced.  -ENOENT
// when the directory went away just then.
int bind_listener(const std::string& host_dir, int node, std::string& path, std::string& fault) {
    std::string directory = spy_directory(host_dir, true, fault, configured_place);
    // -ENOENT asks spy_node_start for another try; -1 is final.
    if (directory.empty()) return errno == ENOENT ? -ENOENT : -1;
    path = spy_socket_path(directory, node);
    sockaddr_un address;
    if (!fill_address(address, path)) {
        fault = path + ": too long for a socket";
        return -1;
    }
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        fault = std::string("socket: ") + std::strerror(errno);
        return -1;
    }
    int bound = ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    // bind never takes over an existing file, so the stale one has to be unlinked before the
    // second try.
    if (bound != 0 && errno == EADDRINUSE && stale_socket(path)) {
        ::unlink(path.c_str());
        bound = ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    }
    if (bound != 0) {
        int error = errno;
        fault = path + (error == EADDRINUSE ? ": in use by a running node" : std::string(": ") + std::strerror(error));
        ::close(fd);
        return error == ENOENT ? -ENOENT : -1;
    }
    // The mode is set before listen, so no connection can be accepted while the file still has the
    // mode bind gave it.
    if (::chmod(path.c_str(), 0600) != 0 || ::listen(fd, 8) != 0) {
        fault = path + ": " + std::strerror(errno);
        ::unlink(path.c_str());
        ::close(fd);
        return -1;
    }
    return fd;
}

void start_when_due() {
    if (!pending_start.due) return;
    // Moved out first because spy_node_start calls spy_node_stop, which clears pending_start;
    // passing its host_dir directly would leave the start with an emptied string. It also means a
    // failed start is reported once and not repeated at each wait.
    PendingStart start = std::exchange(pending_start, {});
    std::string fault;
    if (!spy_node_start(start.host_dir, start.node, start.info_source, fault) && start.report != nullptr)
        start.report(fault);
}

}  // namespace

bool spy_node_start(const std::string& host_dir, int node, SpyInfoSource source, std::string& fault) {
    spy_node_stop();
    std::string path;
    // The last node of the host directory may have removed the directories
    // just then: a few more tries.
    int fd = -ENOENT;
    // At most four tries, and only while the result is -ENOENT. The state below is set after
    // success, so a failed start leaves the node stopped.
    for (int tries = 0; tries < 4 && fd == -ENOENT; ++tries) fd = bind_listener(host_dir, node, path, fault);
    if (fd < 0) return false;
    // Every end of the process that runs exit handlers removes the socket,
    // also one that never reaches the door's own.
    static bool stop_at_exit = std::atexit(spy_node_stop) == 0;
    (void)stop_at_exit;
    listen_fd = fd;
    ++listeners_made;
    socket_path = path;
    node_number = node;
    info_source = source;
    last_input_ms = monotonic_ms();
    return true;
}

void spy_node_start_at_first_wait(const std::string& host_dir, int node, SpyInfoSource info_source,
                                  SpyFaultReport report) {
    // Stops first, since spy_node_stop would otherwise drop the start recorded on the next line.
    spy_node_stop();
    pending_start = {true, host_dir, node, info_source, report};
}

void spy_node_stop() {
    pending_start = PendingStart{};
    for (Viewer& viewer : viewers) close_viewer(viewer);
    viewers.clear();
    viewer_keys.clear();
    if (listen_fd >= 0) {
        ::close(listen_fd);
        ::unlink(socket_path.c_str());
        // The host directory's spy directory goes with its last node, and
        // the place with the last node of every host directory (the
        // sysop's own SPYDIR stays).
        std::string directory = socket_path.substr(0, socket_path.rfind('/'));
        // rmdir removes only an empty directory, so another node's socket, or another host
        // directory's folder one level up, makes it fail and keeps the directory.
        if (::rmdir(directory.c_str()) == 0 && configured_place.empty())
            ::rmdir(directory.substr(0, directory.rfind('/')).c_str());
    }
    listen_fd = -1;
    socket_path.clear();
}

void spy_node_set_place(const std::string& configured) { configured_place = configured; }

bool spy_node_listening() { return listen_fd >= 0; }
unsigned long spy_node_listeners_made() { return listeners_made; }
int spy_node_viewer_count() { return static_cast<int>(viewers.size()); }
std::string spy_node_socket_path() { return socket_path; }

bool spy_node_key_waiting() { return !viewer_keys.empty(); }

SpyKey spy_node_take_key() {
    // The default key, a character with code 0, cannot come from a viewer, as spy_decode_key
    // refuses it.
    if (viewer_keys.empty()) return {};
    SpyKey key = viewer_keys.front();
    viewer_keys.pop_front();
    return key;
}

long spy_node_sends() { return sends_made; }

void spy_node_note_input() { last_input_ms = monotonic_ms(); }

void spy_node_flush() {
    // The shadow may fall behind while nobody watches: the next viewer gets a whole screen, which
    // rewrites all of it.
    if (viewers.empty()) return;
    bool cursor_moved = text_screen.cursor_column != shadow_cursor_column ||
                        text_screen.cursor_row != shadow_cursor_row ||
                        text_screen.cursor_visible != shadow_cursor_visible;
    if (text_screen.changes != published_changes || cursor_moved) {
        SpyScreen changes = screen_changes(false);
        // The counter may have moved although every cell ended up as it was; no frame is made
        // then.
        if (!changes.cells.empty() || cursor_moved) {
            std::string frame;
            spy_encode_screen(changes, frame);
            for (Viewer& viewer : viewers) viewer.output += frame;
        }
    }
    // Runs even when nothing changed, to push out what earlier sends left over.
    for (Viewer& viewer : viewers) send_pending(viewer);
    drop_closed_viewers();
}

int spy_node_poll_fds(pollfd* fds, int room) {
    // Comes before the listen_fd test, so a listener made now is already in this poll.
    start_when_due();
    int count = 0;
    if (listen_fd < 0 || room <= 0) return 0;
    fds[count++] = {listen_fd, POLLIN, 0};
    for (const Viewer& viewer : viewers) {
        if (count >= room) break;
        // POLLOUT is asked for only with output waiting; an idle socket is nearly always writable
        // and would wake the poll at once.
        fds[count++] = {viewer.fd, static_cast<short>(POLLIN | (viewer.output.empty() ? 0 : POLLOUT)), 0};
    }
    return count;
}

void spy_node_service(const pollfd* fds, int count) {
    bool new_viewer = false;
    for (int i = 0; i < count; ++i) {
        if (fds[i].revents == 0) continue;
        if (fds[i].fd == listen_fd) {
            // Put off until the loop is done: a new viewer could be given a descriptor number just
            // closed here and be matched with the old one's events.
            new_viewer = true;
            continue;
        }
        for (Viewer& viewer : viewers) {
            if (viewer.fd != fds[i].fd) continue;
            // A hang-up or error is also handled by reading: recv then returns what is left, the
            // end or the error, and the latter two close the viewer.
            if (fds[i].revents & (POLLIN | POLLHUP | POLLERR)) read_viewer(viewer);
            if (viewer.fd >= 0 && (fds[i].revents & POLLOUT)) send_pending(viewer);
        }
    }
    // Erased before the accept, so a place freed in this round is open to the new viewer.
    drop_closed_viewers();
    if (!new_viewer) return;
    if (spy_before_new_viewer != nullptr) spy_before_new_viewer();
    accept_viewer();
}
