// The sysop's terminal: draws the text-screen model with ncursesw and turns
// the terminal's keys into PC keys on the keyboard queue.
//
// CP437 is shown as the matching Unicode characters, the 16 PC colours and
// blinking as the terminal allows; only cells that changed are redrawn.
// A terminal of fewer than 25 rows shows the game's rows 1-24 in place and
// the status line (row 25) in its window title; one of fewer than 24 rows
// follows the cursor down.  A narrower one shows the left columns.  A
// resize redraws everything.
// F1-F10 arrive as extended keys 59-68, cursor and other function keys with
// their PC scan codes.  The terminal is given back at every end: normal
// halt, run-time error, signal.
#pragma once

// Takes the terminal on the given descriptors when they are a terminal.
// Returns false (and does nothing) otherwise.
bool terminal_attach(int input_fd, int output_fd);
bool terminal_attached();

// Draws what changed in the model since the last call.
void terminal_present();

// Moves the terminal's pending keys to the keyboard queue (the keyboard
// asks for them; nothing else does).
void terminal_read_keys();

// Descriptor to poll for keys, or -1; a wait that polled it says what it saw,
// so the first look for keys after a quiet wait costs nothing.
int terminal_input_fd();
void terminal_note_wait(bool readable);

// Gives the terminal back as it was found.  Safe to call more than once.
void terminal_detach();

// Async-signal-safe part of giving the terminal back (termios and cursor).
void terminal_emergency_restore();

// The Unicode character of a CP437 byte.
char32_t cp437_to_unicode(unsigned char byte);
