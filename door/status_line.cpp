// The sysop's status line on row 25: who is on, the title block, the time
// left; the help line; the time limit.
//
// Row 25 lies outside the game's window, so it is drawn cell by cell rather
// than through the cursor: a write into its last column would scroll the
// whole screen.
#include <string>

#include "door/door.h"
#include "door_internal.h"
#include "run_ends.h"
#include "door_settings.h"
#include "platform/base/clock.h"
#include "platform/console/text_screen.h"

namespace {

constexpr int status_row = 25;
constexpr int time_column = 74;

struct StatusPen {
    int column = 1;
    std::uint8_t attribute = 0x07;
};

std::uint8_t attribute_of(int foreground, int background) {
    return static_cast<std::uint8_t>(((background & 7) << 4) | (foreground & 0x0F) | ((foreground & 0x10) ? 0x80 : 0));
}

// The colours of the status line take effect only with local colour on;
// otherwise it is drawn in the screen's own attribute.
void pen_colour(StatusPen& pen, int foreground, int background) {
    if (door_settings.local_colour) pen.attribute = attribute_of(foreground, background);
}

void pen_write(StatusPen& pen, std::string_view text) {
    for (char c : text) {
        if (pen.column > screen_columns) return;
        screen_put_cell(pen.column, status_row, static_cast<std::uint8_t>(c), pen.attribute);
        ++pen.column;
    }
}

void clear_from(StatusPen& pen, int column) {
    for (int c = column; c <= screen_columns; ++c) screen_put_cell(c, status_row, ' ', pen.attribute);
}

int name_code_colour(char code) {
    if (code >= '0' && code <= '9') return code - '0';
    switch (code) {
    case '!': return 11;
    case '@': return 12;
    case '#': return 13;
    case '$': return 14;
    case '%': return 15;
    default: return -1;
    }
}

// The status-line name with its colour codes acted on; a code the table does
// not know, or a backtick at the end, is left out.
void write_coded_name(StatusPen& pen, const std::string& name) {
    for (std::size_t i = 0; i < name.size(); ++i) {
        if (name[i] != '`') {
            pen_write(pen, std::string_view(&name[i], 1));
            continue;
        }
        if (i + 1 < name.size()) {
            int colour = name_code_colour(name[i + 1]);
            if (colour >= 0) pen_colour(pen, colour, 4);
        }
        ++i;
    }
}

void draw_title_block(StatusPen& pen) {
    std::string node = std::to_string(door_settings.node_number);
    int length = static_cast<int>((" " + program_title + " - Node " + node).size());
    pen.column = 38 - length / 2;
    if (pen.column < 1) pen.column = 1;
    pen_colour(pen, 0, 4);
    pen_write(pen, "\xB3 ");
    pen_colour(pen, 14, 4);
    pen_write(pen, program_title + " ");
    pen_colour(pen, 15, 4);
    pen_write(pen, "- ");
    pen_colour(pen, 12, 4);
    pen_write(pen, "Node " + node + " ");
    pen_colour(pen, 0, 4);
    pen_write(pen, "\xB3");
}

long elapsed_seconds_at(const DosTime& now) {
    int hour = now.hour;
    if (hour < door_state.start_time.hour) hour += 24;  // one midnight crossed
    long now_seconds = hour * 3600L + now.minute * 60L + now.second;
    long start_seconds = door_state.start_time.hour * 3600L + door_state.start_time.minute * 60L + door_state.start_time.second;
    return now_seconds - start_seconds;
}

long elapsed_seconds() { return elapsed_seconds_at(get_time()); }

// The cursor is hidden while the row is drawn; drawing in cells leaves the
// cursor's place and the colours of the game's text as they were.
void begin_drawing() { screen_show_cursor(false); }

void end_drawing() {
    if (!door_settings.local_screen_off) screen_show_cursor(true);
}

}  // namespace

long door_elapsed_seconds() { return elapsed_seconds(); }
long door_elapsed_seconds_at(const DosTime& now) { return elapsed_seconds_at(now); }

namespace {

std::int16_t minutes_left_after(long elapsed) {
    return static_cast<std::int16_t>(door_settings.minutes_allowed + door_state.time_adjustment -
                                     ((elapsed / 3600) * 60 + (elapsed % 3600) / 60));
}

}  // namespace

std::int16_t minutes_left() { return minutes_left_after(elapsed_seconds()); }

void status_refresh() {
    TimeOfDayOnce time;
    status_refresh(time);
}

void status_refresh(TimeOfDayOnce& time) {
    begin_drawing();
    StatusPen pen;
    pen.attribute = screen_attribute();
    pen_colour(pen, door_settings.status_foreground, 4);
    std::uint8_t status_attribute = pen.attribute;

    if (door_state.full_redraw_due) {
        clear_from(pen, 1);
        pen.column = 1;
        pen_colour(pen, 14, 4);
        write_coded_name(pen, door_settings.status_line_name);
        draw_title_block(pen);
        door_state.full_redraw_due = false;
        door_state.last_seconds_drawn = 999;
    }

    // One look at the clock for the time limit and the time shown.
    long elapsed = elapsed_seconds_at(time.now());
    if (minutes_left_after(elapsed) < door_state.timeout_threshold && door_state.time_check) {
        screen_show_cursor(true);
        time_out_exit();
    }

    long seconds_left = (static_cast<long>(door_settings.minutes_allowed) + door_state.time_adjustment) * 60 - elapsed;
    int seconds_part = static_cast<int>(((seconds_left % 60) + 60) % 60);
    if (seconds_part != door_state.last_seconds_drawn) {
        pen.attribute = status_attribute;
        clear_from(pen, time_column);
        pen.column = time_column;
        pen_colour(pen, 15, 4);
        char digits[3] = {static_cast<char>('0' + seconds_part / 10), static_cast<char>('0' + seconds_part % 10), 0};
        pen_write(pen, std::to_string(seconds_left / 60) + ":" + digits);
        door_state.last_seconds_drawn = seconds_part;
    }
    end_drawing();
}

void toggle_help_line() {
    begin_drawing();
    door_state.last_seconds_drawn = 999;
    StatusPen pen;
    pen.attribute = screen_attribute();
    pen_colour(pen, 0, 4);
    clear_from(pen, 1);
    pen_write(pen, " F1=Help Toggle \xB3 F2=Chat \xB3 F7=+5Min \xB3 F8=-5Min \xB3 F10=Eject \xB3");
    if (door_state.help_line_shown) {
        door_state.full_redraw_due = true;
        door_state.help_line_shown = false;
    } else {
        door_state.help_line_shown = true;
    }
    end_drawing();
}

void adjust_time(int minutes) {
    door_state.time_adjustment = static_cast<std::int16_t>(door_state.time_adjustment + minutes);
}
