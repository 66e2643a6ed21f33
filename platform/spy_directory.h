// Where a host directory's nodes put their spy sockets:
// /tmp/castle-spy-<uid>/<hash of the host directory's real path>/node<N>.sock.
//
// /tmp rather than $XDG_RUNTIME_DIR: the BBS's nodes and the sysop's shell
// must find the same place, and a daemon has no session directory.  Both
// directories are made 0700 and used only when they are real directories,
// owned by this user and open to nobody else; the sockets are 0600.
#pragma once

#include <string>

// The directory for the host directory `host_dir` (taken by its real path).
// With `create` it is made when missing.  Empty, with `fault` said, when it
// cannot be had or is not ours alone.
std::string spy_directory(const std::string& host_dir, bool create, std::string& fault);
std::string spy_socket_path(const std::string& directory, int node);
// A connected socket to the node listening at `path`, or -1 with errno
// (ECONNREFUSED: a socket left by a run that was killed).
int spy_connect(const std::string& path);
// The node number of a socket's file name ("node3.sock" -> 3), or -1.
int spy_node_of_name(const std::string& file_name);
