// The caller's character set on a UTF8 AUTO line, found out at start-up.
//
// The telnet client may say it (CHARSET, or its terminal type); the
// terminal itself answers a probe: a two-byte UTF-8 character written at
// column 1 and a cursor-position request.  The answers are awaited in the
// RIP probe's own wait, so the start-up takes no longer.  The choice, in
// this order: the character set agreed by telnet; the column the terminal
// reported (2: the two bytes made one character, UTF-8; else CP437), since
// it is what the terminal did; the terminal type, where the table below
// knows it; else CP437.
#pragma once

#include <memory>
#include <string>

#include "platform/lines/line.h"
#include "platform/lines/line_utf8.h"

// The translation a UTF8 or UTF8 AUTO line gets around it (the line as it
// stands without either).
std::unique_ptr<LineBackend> with_caller_charset(std::unique_ptr<LineBackend> line);
// The clues a telnet line is to fill in: none unless UTF8 AUTO.
CharsetClues* charset_clues_for_line();

// Before the RIP probe's wait (UTF8 AUTO, not local mode).
void send_charset_probe();
// After it: the choice made, the line set to it and the run log told why.
void choose_caller_charset();

// The choice from the clues (`probed`: the terminal was asked).
struct CharsetChoice {
    bool utf8 = false;
    std::string reason;  // "the terminal reported column 2 after a two-byte character"
};
CharsetChoice charset_choice(const CharsetClues& clues, bool probed);

// What a telnet terminal type says of the character set it shows.
enum class TerminalTypeCharset { utf8, cp437, unknown };
TerminalTypeCharset terminal_type_charset(const std::string& type);
