// The roll of knights: KNIGHT.DAT in the add-on's directory, one knight's
// real name a line, in the order the knights were dubbed.
//
// Every pass over the roll is made under its lock KNIGHT.DAX, the player
// file's protocol, held for that pass only and never across a wait for the
// caller, so two nodes never lose each other's changes.  Where both locks
// are held, the player file's is taken first.
#pragma once

#include <functional>
#include <string>

std::string knight_roll_name();

// True when a line of the roll is the caller's real name, or when the
// caller was dubbed in this visit and their line is still to come (with
// the record that carries the title).
bool is_knight();

// Takes the last line that is the caller's real name off the roll; no such
// line, no change.  A dubbing of this visit is taken back too.
void strike_from_roll();

// Writes the caller's record through `write_record` (which replaces
// PLAYER.DAT crash-safe, or ends the program with the run-time error) and,
// when the caller was dubbed in this visit and is not yet on the roll, puts
// their line on the roll with it: the record and the line both land, or
// neither does, whatever fails or wherever the program is killed.  Takes
// the player file's lock (a run may hold it already) and the roll's.
void write_record_with_roll(const std::function<void()>& write_record);
