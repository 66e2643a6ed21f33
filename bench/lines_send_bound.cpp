// A caller who stops reading cannot hold a node past the send bound.
//
// Through the node server: the caller reaches the grounds menu, then keeps
// pressing keys that redraw screens and never reads again.  The castle's
// output backs up (the kernel's send buffer grows to megabytes first) until
// it cannot send; the figure is the time from the castle's last progress
// (the last change of its socket's send queue, as /proc/net/tcp shows it)
// to the castle's end, and the node is then free again for the next caller.
#include <linux/sockios.h>

#include <cstdio>
#include <string>
#include <sys/stat.h>

#include "bench/lines_bench.h"
#include "bench/support/bench_figure.h"

using namespace lines_bench;

namespace {

// The inode of the socket a process has on standard input.
unsigned long socket_inode(pid_t pid) {
    char target[64] = {};
    std::string link = "/proc/" + std::to_string(pid) + "/fd/0";
    ssize_t n = ::readlink(link.c_str(), target, sizeof target - 1);
    if (n <= 0) return 0;
    return std::strtoul(target + std::string(target).find('[') + 1, nullptr, 10);
}

// The send queue of the TCP socket with that inode; -1 when it is gone.
long send_queue(unsigned long inode) {
    std::ifstream tcp("/proc/net/tcp");
    std::string line;
    std::getline(tcp, line);
    while (std::getline(tcp, line)) {
        std::istringstream fields(line);
        std::string slot, local, remote, state, queues, timer, retransmits, uid, timeout;
        unsigned long node = 0;
        fields >> slot >> local >> remote >> state >> queues >> timer >> retransmits >> uid >> timeout >> node;
        if (node == inode) return std::strtol(queues.substr(0, queues.find(':')).c_str(), nullptr, 16);
    }
    return -1;
}

}  // namespace

int main() {
    HostSetup setup;
    Demo demo;
    make_demo(demo, setup);
    Server server = start_node_server(demo.host, 1);
    if (server.port == 0) return 1;
    std::vector<std::string> names = plain_names(demo.host / "PLAYER.DAT");

    Caller caller(server.port, 4096);
    if (!caller.connected || names.empty() || !caller.enter_grounds(names[0])) {
        std::printf("lines_send_bound: could not reach the grounds menu\n");
        stop_node_server(server);
        return 1;
    }
    std::vector<pid_t> nodes = children_of(server.pid);
    pid_t castle = nodes.empty() ? -1 : nodes[0];

    // Keys without reading; watch the castle's send queue and its end.
    unsigned long inode = castle > 0 ? socket_inode(castle) : 0;
    long queued = 0, last_queued = -2;
    int unread = 0;
    double last_progress = now_ms(), ended = 0;
    double give_up = now_ms() + 120000;
    const std::string keys = "H\rH\rH\rH\r";
    while (now_ms() < give_up) {
        ::send(caller.fd, keys.data(), keys.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
        queued = send_queue(inode);
        if (queued >= 0 && queued != last_queued) {
            last_queued = queued;
            last_progress = now_ms();
        }
        pollfd p{caller.fd, POLLRDHUP, 0};
        if (::poll(&p, 1, 10) > 0 && (p.revents & (POLLRDHUP | POLLHUP | POLLERR))) {
            ended = now_ms();
            break;
        }
    }
    ::ioctl(caller.fd, SIOCINQ, &unread);
    // The node server reaps the castle and frees the node.
    double reap_deadline = now_ms() + 5000;
    while (castle > 0 && ::kill(castle, 0) == 0 && now_ms() < reap_deadline) ::poll(nullptr, 0, 20);
    bool castle_gone = castle > 0 && ::kill(castle, 0) != 0;
    Caller next(server.port);
    bool node_free = next.expect("node 1.", 5000);
    stop_node_server(server);
    if (ended == 0) {
        std::printf("lines_send_bound: the node was still held after 120 s\n");
        print_figure("node held after its caller stops reading", (now_ms() - last_progress) / 1000.0, "s", "<= 35 s",
                     "-");
        return 2;
    }
    double held = (ended - last_progress) / 1000.0;
    std::printf("caller stopped reading (%d bytes unread at the caller, %ld in the castle's send queue): node held "
                "%.1f s after the castle's last progress (bound about 30 s); castle ended: %s; node 1 free again: %s\n",
                unread, last_queued, held, castle_gone ? "yes" : "no", node_free ? "yes" : "no");
    print_figure("node held after its caller stops reading", held, "s", "<= 35 s", "-");
    return held <= 35.0 && node_free ? 0 : 2;
}
