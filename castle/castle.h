// The castle's run state and its spine: start-up, the grounds menu, leaving.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "castle/records/player_record.h"

constexpr int player_names_capacity = 256;

// Everything one visit knows, in one place; start-up resets it in one
// statement.  The locations reach it by the names below.
struct CastleState {
    std::string node_argument;  // the first argument, verbatim
    std::string host_dir;
    std::string castle_dir;
    std::int16_t player_index = 0;
    bool visited_today = false;
    // Dubbed by the king in this visit: on the roll from then on, although
    // the line goes into KNIGHT.DAT only on leaving, with the record.
    bool dubbed_this_visit = false;
    PlayerRecord player;     // the caller's record
    std::string saved_name;  // the caller's name as read, colour codes included
    std::array<std::string, player_names_capacity> player_names;  // entries 1..player_count
    std::int16_t player_count = 0;
};
extern CastleState castle_state;

extern std::string& node_argument;
extern std::string& host_dir;
extern std::string& castle_dir;
extern std::int16_t& player_index;
extern bool& visited_today;
extern PlayerRecord& player;
extern std::string& saved_name;
extern std::array<std::string, player_names_capacity>& player_names;
extern std::int16_t& player_count;

// The program's start-up, up to the title screen: the state reset, the day's
// visitor list, the configuration, the door, the caller's record and the
// players' names.
void castle_start_up(int argc, char** argv);

// The whole program: start-up, the visit, exit code 0 after the final key.
int castle_main(int argc, char** argv);

void reset_daily_list();
void read_config();
void read_interface_file();
void check_visited_today();
void castle_grounds_menu();
void leave_castle();
