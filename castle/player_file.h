// PLAYER.DAT and its lock PLAYER.DAX, the caller's record and the table of
// all players' names.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "castle/player_record.h"

extern PlayerRecord player;       // the caller's record
extern std::string saved_name;    // the caller's name as read, colour codes included
constexpr int player_names_capacity = 256;
extern std::string player_names[player_names_capacity];  // entries 1..player_count
extern std::int16_t player_count;

void strip_colour_codes(std::string& text);
bool file_exists(std::string_view name);
void lock_file(std::string_view data_file_name);
void unlock_file(std::string_view data_file_name);
std::string lock_file_name(std::string_view data_file_name);
void load_player();
void load_player_names();
void write_back_player();  // under the lock the caller holds
