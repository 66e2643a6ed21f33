// The roll of knights: KNIGHT.DAT in the add-on's directory, one knight's
// real name a line, in the order the knights were dubbed.
//
// Every pass over the roll is made under its lock KNIGHT.DAX, the player
// file's protocol, held for that pass only and never across a wait for the
// caller, so two nodes never lose each other's changes.
#pragma once

#include <string>

std::string knight_roll_name();

// True when a line of the roll is the caller's real name, or when the
// caller was dubbed in this visit: their line goes on the roll when they
// leave, together with the record that carries the title.
bool is_knight();

// Takes the last line that is the caller's real name off the roll; no such
// line, no change.  A dubbing of this visit is taken back too.
void strike_from_roll();

// The caller's real name as the roll's new last line.
void add_to_roll();
