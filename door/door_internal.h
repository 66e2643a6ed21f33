// State and procedures shared by the door runtime's own modules; the game
// sees none of this (it uses door.h).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/base/clock.h"

struct DoorState {
    // What the runtime believes the caller's terminal shows.
    int current_foreground = 7;
    int current_background = 0;
    int default_foreground = 7;
    int default_background = 0;
    bool file_display = false;

    // Input.
    std::string input_stack;
    bool stacking_enabled = false;
    bool in_chat = false;
    bool last_key_was_local = false;  // which side the last key came from

    // Status line and time.
    DosTime start_time{};
    std::int16_t time_adjustment = 0;
    bool time_check = true;
    std::uint8_t timeout_threshold = 1;
    bool full_redraw_due = true;
    bool help_line_shown = false;
    int last_seconds_drawn = 999;

    // The line and the screen.
    bool port_opened = false;
    int text_mode_at_open = 3;
    bool opened = false;  // door_open has run
    bool visit_saved = false;  // the game has kept the caller's progress (door_note_visit_saved)
};
extern DoorState door_state;

// Sends the bytes to the caller only (nothing in local mode); a lost carrier
// ends the program before the first byte, and a send that timed out ends it
// as on carrier loss.
void send_text(std::string_view bytes);

// The local side of door_write: moves the cursor only with the local screen
// off, goes through the local ANSI interpreter during file display, else
// writes at the local cursor.
void local_write(std::string_view text);
void local_line_break();
void local_ansi_reset();              // door_open: interpreter state cleared
void local_ansi_feed(std::uint8_t c); // file display only
void local_ansi_feed_text(std::string_view text);  // the same, a text at a time

// Local colours follow a change only while local colour is on.
void local_set_foreground(int colour);
void local_set_background(int colour);

// Waiting for keys.
// Ends the program as on carrier loss when the line is gone or a hang-up
// signal came; every wait of the open door checks it.
void watch_carrier();
bool key_waiting();                   // a byte on the line or a local key
// key_waiting() is false now and is known to stay false while only text is
// queued for the caller, until the line is flushed.
bool key_checks_settled();
std::uint8_t wait_for_key();          // one key from either side, sysop keys acted on
// Keys read ahead and a half-read key sequence forgotten (door_open).
void reset_key_input();
// Bytes from the caller's line that something else took first (the
// terminal probe): they are read as keys, before what the line holds.
void return_caller_bytes(std::string_view bytes);
// Keys read and not used: the next reads take them again, in order.
void door_unread_keys(std::string_view keys);
void give_up_time_slice();

// Status line and sysop keys.
void status_refresh();
// The time of day read at most once, on first use: the pieces of one wait
// that look at it share the one reading.
struct TimeOfDayOnce {
    const DosTime& now() {
        if (!read) {
            time = get_time();
            read = true;
        }
        return time;
    }
    bool read = false;
    DosTime time{};
};
void status_refresh(TimeOfDayOnce& time);
void toggle_help_line();
void run_sysop_chat();
void adjust_time(int minutes);
long door_elapsed_seconds();  // since door_open, one midnight allowed for
long door_elapsed_seconds_at(const DosTime& now);  // the same at a time of day read already

// The run log's words for the caller's line.
std::string line_description();

// Takes the sysop's terminal (the process's standard input and output)
// unless the caller's line is on them.  Before the drop file has been read
// the line counts as there whenever the control file names it there.
void attach_sysop_terminal(bool drop_file_read);

