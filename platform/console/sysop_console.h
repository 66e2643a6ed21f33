// The installer's console: the sysop's terminal, or a script on standard input.
//
// On a terminal, keys are read one at a time without echo (raw mode), lines
// with echo and backspace, and colour is sent as ANSI sequences; the terminal
// is given back at every end of the program, run-time errors and signals
// included.  When the input is not a terminal, keys and lines are read from
// it as they come (every byte a key, a line up to its line end), so a run can
// be scripted.  The end of the input ends the program at once with exit
// code 0.
//
// Text is CP437.  On a terminal with a UTF-8 locale the bytes from 128 up are
// shown as their Unicode characters; on another terminal they are written
// unchanged.  Output that is no terminal (a file, a pipe) is plain UTF-8
// text: no colour or other escape sequences, a cleared screen only a fresh
// line, CP437 as Unicode, LF line ends.
// Output is gathered and written with one system call at each flush point:
// before every key or line is read, on console_flush, and at the end.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// Takes the console on the given descriptors and pushes the exit handler
// that gives it back.  Raw mode only when input_fd is a terminal.
void console_open(int input_fd, int output_fd);
bool console_on_terminal();

// PC colours 0-15 as ANSI colour; clearing the screen homes the cursor.
void console_set_colour(int colour);
void console_clear_screen();

void console_write(std::string_view cp437_text);
void console_write_line(std::string_view cp437_text = {});
// Text typed by the sysop (paths), echoed as the terminal sent it.
void console_write_typed(std::string_view text);

void console_flush();

// Enter reads as 13 (CR, or LF, or CR LF from a script); a cursor or
// function key on a terminal reads as a single 0.
unsigned char console_read_key();

// A line of at most max_length bytes, without its line end.
std::string console_read_line(std::size_t max_length);

// Flushes and gives the terminal back; safe to call more than once.
void console_close();

// The bytes the console sends for a CP437 byte on a UTF-8 terminal.
std::string cp437_as_utf8(unsigned char byte);
