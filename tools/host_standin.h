// The host game's stand-in: makes the host directory and the castle
// directory a visit needs, and prints records and news readably.  A demo and
// test tool; the host game itself is outside this system.
//
// A file that cannot be read or written throws std::runtime_error naming it.
// read_player_file ignores a short record at the end of the file.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "castle/records/player_record.h"

// The demo players: several levels, one whose name carries colour codes, one
// empty "X" slot.  Record 0 is a plain level-1 player.
std::vector<PlayerRecord> demo_players();

// The players with more made up behind them until `count` of them are not
// empty "X" slots (a full table of names: 255).  Never removes any.
std::vector<PlayerRecord> pad_players(std::vector<PlayerRecord> players, int count);

// A player record with sensible values for its level (the raw bytes filled
// with a recognisable pattern so that carried bytes can be checked).
PlayerRecord make_player(const std::string& name, const std::string& real_name, int level);

void write_player_file(const std::filesystem::path& file, const std::vector<PlayerRecord>& players);
std::vector<PlayerRecord> read_player_file(const std::filesystem::path& file);

struct DropFile {
    int player_index = 0;
    int graphics_mode = 3;
    int minutes = 60;
    std::string status_name = "`$Demo `%Sysop";
    int comm_port = 0;          // 0: local mode
    long line_rate = 38400;
    long locked_rate = 0;
    std::string first_name = "DEMO";   // lines 7 and 8; nothing reads them
    std::string last_name = "SYSOP";
};
void write_drop_file(const std::filesystem::path& file, const DropFile& drop);

struct HostSetup {
    std::filesystem::path host_dir;
    std::filesystem::path castle_dir;
    int node = 1;
    DropFile drop;
    std::vector<std::string> control_lines;  // NODE<node>.DAT; none: the file is not written
    std::vector<PlayerRecord> players = demo_players();
    // 3RDPARTY.DAT as the installer leaves it, the castle's entry between two
    // other modules' (true); or as a host has it before the castle is
    // installed, the other modules' entries alone (false).
    bool castle_listed = true;
};

// Writes PLAYER.DAT, INFO.<node>, NODE<node>.DAT, CASTLE.CFG (pointing at the
// castle directory, with trailing '/'), LOGNOW.TXT, INCASTLE.DAT and
// 3RDPARTY.DAT into host_dir.  make_castle_directory puts CASTLE.ANS,
// MONSTER.DAT (from the data directory of the build), an empty KNIGHT.DAT
// and the CASTLE.EXE link into castle_dir.
void make_host_directory(const HostSetup& setup);
// The files the two calls would replace that are there already (matched
// ignoring case, as the castle finds them, and named as spelled on disk),
// host directory first.
std::vector<std::filesystem::path> files_make_would_replace(const HostSetup& setup);
void make_castle_directory(const std::filesystem::path& castle_dir);

// The castle's entry in 3RDPARTY.DAT: the command line (the castle directory,
// absolute with a trailing '/', then "CASTLE.EXE *") and the menu text.
std::string castle_command_line(const std::filesystem::path& castle_dir);
constexpr const char* castle_menu_text = "Journey to the `4Castle `6of `4V.A.S.K. ";
// INCASTLE.DAT as the installer leaves it: a stamp no day ever has.
constexpr const char* past_date_stamp = "19955103";

// Readable forms for the sysop and for test failures.
std::string describe_player(const PlayerRecord& player);
std::string describe_news(const std::filesystem::path& news_file);
