// The plain limit's side of a benchmark: the castle's own screens captured
// in the same run, and build/bin/plain_door sending them, on a socket pair
// or behind the node server in place of the castle.
#pragma once

#include <sys/socket.h>

#include <filesystem>
#include <string>
#include <vector>

#include "bench/support/bench_support.h"

// The screens of one short visit as the castle sent them over the STDIO
// line: the title (up to the end of CASTLE.ANS), the grounds menu drawn
// anew after a location, the priest's screen and the leaving screen.
struct CastleScreens {
    std::string title, grounds, priest, leaving;
};
bool capture_castle_screens(CastleScreens& screens);

// Each screen into a file of its own under dir; the files' paths.
std::vector<std::filesystem::path> write_screen_files(const std::filesystem::path& dir,
                                                      const std::vector<std::string>& screens);

// plain_door with the screens, on a socket pair of the given type as its
// standard input and output; read_until, send_keys and finish_castle work
// on it as on the castle.  "Q" ends it.
CastleChild start_plain_door(const std::vector<std::filesystem::path>& screens, int socket_type = SOCK_STREAM);

// A host directory whose 3RDPARTY.DAT runs plain_door with the screens in
// place of the castle: the node server hands each caller's connection to it
// as standard input and output (the node's control file says SOCKET 1), so
// the caller gets the screens without the castle behind them.
void point_host_at_plain_door(const std::filesystem::path& host, const std::vector<std::filesystem::path>& screens);
