// PLAYER.DAT and its lock PLAYER.DAX, the caller's record and the table of
// all players' names.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "castle.h"
#include "castle/records/player_record.h"
#include "door/door.h"  // strip_colour_codes

bool file_exists(std::string_view name);
void lock_file(std::string_view data_file_name);
void unlock_file(std::string_view data_file_name);
std::string lock_file_name(std::string_view data_file_name);
// PLAYER.DAT read front to back, a run of records at a time (the file may be
// far larger than any table): each whole record with its number; a short
// record at the end is no record.  The caller holds the lock.  The count of
// records read.
long for_each_player_record(const std::function<void(long index, PlayerRecord record)>& take);

void load_player();
void load_player_names();
// Both from one pass over the file under one hold of the lock, as the
// start-up wants them: the same record, names and errors.
void load_player_and_names();
// Takes the lock itself and writes the caller's record to its slot; the lock
// stays taken, for the caller to append to the visitor list and release it.
void write_back_player();
