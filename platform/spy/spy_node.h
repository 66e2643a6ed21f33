// A node's side of castle-spy: a listening Unix-domain socket in the host
// directory's spy directory, the viewers connected to it, the local screen's
// changes sent to them at each flush point, and their keys handed to the
// wait for a key as if typed on the local keyboard.
//
// Without a viewer the node pays only the listening descriptor in the
// wait's poll set.  Sends never block: a viewer with more than
// spy_viewer_backlog bytes not yet taken is dropped.
#pragma once

#include <poll.h>

#include <cstddef>
#include <string>

#include "platform/spy/spy_protocol.h"

constexpr std::size_t spy_viewer_backlog = 256 * 1024;
constexpr int spy_viewer_limit = 16;

// Fills the caller's name and seconds left for the info frame.
using SpyInfoSource = void (*)(SpyInfo& info);

// Starts listening as node `node` of the host directory `host_dir`.  A stale
// socket of a killed run is replaced; a live one of the same node is not.
// False, with the fault said, when there is no socket (the node runs on).
bool spy_node_start(const std::string& host_dir, int node, SpyInfoSource info_source, std::string& fault);

// The same start made at the first wait, once the caller's first screen has
// gone out: a viewer is served only in the waits, and the caller need not
// wait for the spy directory and the socket.  A fault goes to `report` then.
using SpyFaultReport = void (*)(const std::string& fault);
void spy_node_start_at_first_wait(const std::string& host_dir, int node, SpyInfoSource info_source,
                                  SpyFaultReport report);
// The place of the sockets named by the control file (SPYDIR); empty, the
// default.  Set before the start.
void spy_node_set_place(const std::string& configured);
// Closes everything and removes the socket; a start still to come is
// dropped.  Safe to call more than once.
void spy_node_stop();
bool spy_node_listening();
// Counts the listening sockets made: a new one may have the old one's number.
unsigned long spy_node_listeners_made();
int spy_node_viewer_count();
std::string spy_node_socket_path();

// Runs before a new viewer is sent the screen, so that the first screen it
// gets is up to date (the door brings its status line up to date there).
using SpyViewerHook = void (*)();
extern SpyViewerHook spy_before_new_viewer;

// The wait's part: before the poll, the screen's changes go out and the
// descriptors are added (at most 1 + spy_viewer_limit), the listener made
// first when its start is still to come; after it, the descriptors it saw
// ready are served.
void spy_node_flush();
int spy_node_poll_fds(pollfd* fds, int room);
void spy_node_service(const pollfd* fds, int count);

// The viewers' keys, in the order they came, one taken at a time by the
// wait for a key.  They are kept apart from the sysop's keyboard so that a
// viewer's key waits its turn rather than take the place of a caller's
// byte; a viewer typing far ahead of the node loses the keys beyond
// spy_viewer_key_limit.
constexpr std::size_t spy_viewer_key_limit = 256;
bool spy_node_key_waiting();
SpyKey spy_node_take_key();

// The send system calls made to viewers so far (for the measurements).
long spy_node_sends();

// Input came from the caller or the local keyboard (for the idle time).
void spy_node_note_input();
