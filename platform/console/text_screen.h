// The PC text screen: 80 x 25 cells, each a CP437 character and a PC
// attribute, with a cursor, a text window (a band of rows) and a cursor shape.
//
// This is the model the door runtime writes to; the terminal layer draws it
// on the sysop's terminal, and tests read it back.  Positions given to and
// taken from screen_goto / screen_where_* are relative to the window, as on
// the PC; cursor_column and cursor_row in the model are absolute (1-based).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

constexpr int screen_columns = 80;
constexpr int screen_rows = 25;

struct ScreenCell {
    std::uint8_t character = ' ';
    std::uint8_t attribute = 0x07;  // low nibble foreground, bits 4-6 background, bit 7 blink
};

struct TextScreen {
    ScreenCell cells[screen_rows][screen_columns];
    int cursor_column = 1;  // absolute, 1-based
    int cursor_row = 1;
    int window_top = 1;     // rows of the text window, 1-based inclusive
    int window_bottom = screen_rows;
    std::uint8_t attribute = 0x07;  // for text written next
    bool cursor_visible = true;
    int cursor_start_line = 6;      // scan lines of the cursor shape
    int cursor_end_line = 7;
    int text_mode = 3;              // 80x25 colour
    unsigned long changes = 0;      // bumped by every change, for the renderer
    long beeps = 0;
};
extern TextScreen text_screen;

void screen_reset();                              // blank screen, full window, cursor home
void screen_set_window(int top_row, int bottom_row);
void screen_clear_window();                       // in the current attribute; cursor to window home
void screen_clear_to_eol();
void screen_goto(int column, int row);            // window-relative; ignored when outside
int screen_where_column();                        // window-relative
int screen_where_row();
void screen_write_char(std::uint8_t character);   // BEL beeps, BS, CR and LF move; wraps and scrolls in the window
void screen_write(std::string_view text);
void screen_new_line();                           // as screen_write("\r\n")
// The cursor moved as screen_write would move it, nothing drawn and no beep;
// at the window's last row it stays there instead of scrolling.
void screen_advance_cursor(std::string_view text);
// One cell at an absolute position, outside any window; the cursor does not
// move.  Ignored outside the screen.
void screen_put_cell(int column, int row, std::uint8_t character, std::uint8_t attribute);
std::uint8_t screen_attribute();                  // the one text is written in next
// An attribute with its foreground (0-15, 16-31 blinking) changed, the
// background kept.
constexpr std::uint8_t attribute_with_colour(std::uint8_t attribute, int colour) {
    std::uint8_t blink = (colour & 0x10) ? 0x80 : 0;
    return static_cast<std::uint8_t>((attribute & 0x70) | (colour & 0x0F) | blink);
}
// Inline, as every colour change of the door sets it.
inline void screen_text_colour(int colour) { text_screen.attribute = attribute_with_colour(text_screen.attribute, colour); }
inline void screen_text_background(int colour) {  // 0-7
    text_screen.attribute = static_cast<std::uint8_t>((text_screen.attribute & 0x8F) | ((colour & 0x07) << 4));
}
void screen_set_attribute(std::uint8_t attribute);
void screen_show_cursor(bool visible);
void screen_set_cursor_shape(int start_line, int end_line);
void screen_set_text_mode(int mode);
void screen_beep();

// Test helpers: a row as text (CP437 bytes, trailing blanks kept), one cell.
std::string screen_row_text(int row);
ScreenCell screen_cell(int column, int row);
