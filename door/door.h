// The door console operations: the game's only way to reach the caller and
// the sysop.  Every operation serves the caller's terminal (plain text and
// ANSI sequences over the line) and the sysop's local screen at once.
#pragma once

#include <cstdint>
#include <ostream>
#include <string>
#include <string_view>

// Module initialisation at program start: keeps the arguments, detects the
// multitasker and resets the serial drivers.  Comes before door_open.
void door_init(int argc, char** argv);

// The sysop's run log unless the node's control file names another
// (LOGFILE) or none (NOLOG); given before door_open.
void door_set_log_file(const std::string& path);
// One event of the run for that log, in plain words.
void door_log_event(std::string_view event);
// The caller's progress has been kept: an end from here on (a hang-up or
// the sysop's eject at the last key) is logged as one after the visit was
// saved, not as one that lost it.
void door_note_visit_saved();

// The one line the caller is sent when the run ends with a write error (a
// full disk), after the report and before the line is dropped, while the
// line is still up.  The game's words for what was lost; until it gives
// them, the runtime's own.
void door_set_write_error_notice(std::string_view text);

// Starts the door run (control file, drop file, line, local screen, clock).
void door_open(const std::string& control_file_name);

// The first line of the drop file door_open read this run under `name`, as
// its reader cut it: the game's reader of that file takes it from here, not
// from a second read.  False when no file of that name was read.
bool door_drop_file_first_line(const std::string& name, std::string& text);

extern std::string program_title;  // up to 60 characters, shown in the status line
extern std::ostream door_output;   // every character goes to door_write at once

void door_clear_screen();
void door_clear_to_eol();
void door_write(std::string_view text);
void door_write_line(std::string_view text);
void door_write_char(char character);
void door_set_foreground(int colour);
void door_set_background(int colour);
void door_set_colour(int foreground, int background);
void door_goto_xy(int column, int row);
// Three characters each in its foreground on black, the colour after them
// left set: what the calls one by one would do, the bytes and the screen
// alike (a menu's "[K]" costs one look at the line then).
void door_write_three(const char (&text)[3], const int (&foregrounds)[3], int after);
std::uint8_t door_read_key();
std::string door_read_line();
std::int16_t door_read_number();
std::string door_read_field(int max_length, bool highlight);
void door_show_file(const std::string& file_name);

// A text with its colour codes (a backtick and the character after it)
// taken out: a player's plain name, as the status line, the run log and the
// game show it.
void strip_colour_codes(std::string& text);

// The conversion of door_read_number, also used for switches and keywords:
// leading blanks, an optional sign, decimal digits or $ and hexadecimal
// digits; anything else gives 0.  The 32-bit value.
std::int32_t door_parse_number(std::string_view text);
