// A caller whose terminal speaks UTF-8 rather than CP437.
//
// Wraps another line: every byte from 127 to 255 sent goes out as the UTF-8
// form of its CP437 character, and UTF-8 typed by the caller arrives as the
// CP437 byte it stands for, or a full stop when CP437 has no such character
// (or the bytes are not UTF-8).  Bytes below 127 pass both ways unchanged.
//
// On a line that finds out per caller (UTF8 AUTO) the wrapper starts as a
// plain CP437 line and translates once `utf8` in its clues is set.  While
// the start-up awaits the terminal's cursor-position report, the wrapper
// takes that report (ESC [ row ; column R) out of the input and notes its
// column, so the caller's keys never see it.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "platform/lines/line.h"

// What the start-up learns of the caller's character set, filled in by the
// line as the answers come.
struct CharsetClues {
    bool awaiting_cursor_report = false;
    int reported_column = 0;      // of the cursor-position report; 0 until one came
    bool telnet_charset_refused = false;  // the client said WONT or REJECTED to CHARSET
    std::string telnet_charset;   // the one the telnet client accepted, or chose from its offer
    std::string terminal_type;    // the telnet client's first TTYPE IS
    bool utf8 = false;            // the line translates
};

// A character set's name as telnet clients write it, case ignored:
// "UTF-8" or "UTF8"; "CP437", "IBM437" or "437"; anything else.
enum class CharsetName { utf8, cp437, other };
CharsetName classify_charset_name(std::string_view name);

// Translates always (UTF8).
std::unique_ptr<LineBackend> make_utf8_backend(std::unique_ptr<LineBackend> inner);
// Translates while clues.utf8 holds (UTF8 AUTO); the clues outlive the line.
std::unique_ptr<LineBackend> make_utf8_backend(std::unique_ptr<LineBackend> inner, CharsetClues& clues);
