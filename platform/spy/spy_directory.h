// Where a host directory's nodes put their spy sockets:
// <place>/<hash of the host directory's real path>/node<N>.sock, the place
// being the first of
//   - the directory the node's control file names with SPYDIR (castle-spy
//     is told the same with -s DIR);
//   - the runtime directory the system gives the user, its castle-spy
//     folder: $XDG_RUNTIME_DIR when it is set and the user's alone (mode
//     0700), else /run/user/<uid> when it is the user's;
//   - the host directory's own hidden folder .castle-spy.
// Only the user can make anything in any of them, so nobody else can take
// the place first.  Every directory the node makes is 0700 and used only
// when it is a real directory of the user's alone; the sockets are 0600.
// The last node of a host directory takes its directories with it.
//
// castle-spy looks in every place the nodes may have chosen (root: every
// user's runtime directory as well), and names what it finds of another
// user's.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

// The node's directory for the host directory `host_dir` (taken by its real
// path); `configured` is SPYDIR's directory, empty for the default place.
// With `create` the directories are made when missing.  Empty, with `fault`
// said, when it cannot be had or is not this user's alone (then naming the
// path and its owner).
std::string spy_directory(const std::string& host_dir, bool create, std::string& fault,
                          const std::string& configured = "");

// What castle-spy finds of a host directory's nodes.
struct SpyPlaces {
    std::vector<std::string> directories;  // node directories it may watch
    std::vector<std::string> others;       // what belongs to another user, said in words
};
// False, with `fault` said, when the host directory itself cannot be had.
bool spy_find_places(const std::string& host_dir, const std::string& configured, SpyPlaces& places,
                     std::string& fault);

// The user's name for `uid` from /etc/passwd ("uid N" when none).
std::string spy_user_name(uid_t uid);

std::string spy_socket_path(const std::string& directory, int node);
// A connected socket to the node listening at `path`, or -1 with errno
// (ECONNREFUSED: a socket left by a run that was killed).
int spy_connect(const std::string& path);
// The node number of a socket's file name ("node3.sock" -> 3), or -1.
int spy_node_of_name(const std::string& file_name);
