// The castle's run state and its spine: start-up, the grounds menu, leaving.
#pragma once

#include <cstdint>
#include <string>

extern std::string node_argument;  // the first argument, verbatim
extern std::string host_dir;
extern std::string castle_dir;
extern std::int16_t player_index;
extern bool visited_today;
extern std::string news_log_name;  // set by read_interface_file

// The whole program: start-up, the visit, exit code 0 after the final key.
int castle_main(int argc, char** argv);

std::string date_stamp();  // today's visitor-list stamp
void reset_daily_list();
void read_config();
void read_interface_file();
void check_visited_today();
void castle_grounds_menu();
void leave_castle();
