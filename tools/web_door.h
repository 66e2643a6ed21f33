// The node server's web door: one page with a terminal and a WebSocket on
// an HTTP port, each browser caller relayed to a socket pair whose other end
// the server seats like a telnet connection (name prompt, node, castle).
#pragma once

#include <poll.h>

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "platform/lines/line.h"

struct WebDoorOptions {
    std::string address = "127.0.0.1";
    int port = -1;            // -1: no web door
    std::string origin;       // the only Origin let in; "" = the page's own host
    std::string root;         // the page's files; "" = beside the program
    int send_bound_ms = line_send_bound_ms;  // a browser taking nothing this long is dropped
};

// Splits "ADDRESS:PORT" or a bare "PORT" (then loopback); false when neither.
bool parse_web_address(const std::string& text, std::string& address, int& port);

// Listens; `arrived` gets the server's end of each new caller's line.
// False with the reason when the port cannot be had.
bool web_door_start(const WebDoorOptions& options, void (*arrived)(int fd), std::string& error);
int web_door_port();
void web_door_stop();

// The relays' descriptors, appended to the server's poll set, and what the
// wait found on them (the vector as web_door_wait left it, from `first`).
void web_door_add_fds(std::vector<pollfd>& fds);
void web_door_serve(const std::vector<pollfd>& fds, std::size_t first);
// The soonest moment a relay's send bound runs out; 0 for none.
long long web_door_deadline();

// Waits at most timeout_ms for the server's descriptors (revents filled in,
// as poll does) while libwebsockets serves its own connections.
int web_door_wait(std::vector<pollfd>& fds, int timeout_ms);

// A caller's line of raw bytes on a connected socket (the login's side of a
// web caller: no telnet on it).
std::unique_ptr<LineBackend> make_raw_socket_line(int fd, int send_bound_ms);
