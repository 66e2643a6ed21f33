// The host game's list of add-on modules, 3RDPARTY.DAT: two lines per
// module, the command line the host runs and the text of its menu entry.
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>

constexpr std::string_view castle_menu_text = "Journey to the `4Castle `6of `4V.A.S.K. ";

// The castle's command line: the host puts the node number for the asterisk.
std::string castle_command_line(std::string_view castle_directory);

// Why the add-on directory cannot stand in the host's list, in words for the
// sysop ("a blank: ..."), or "" when it can.  The host splits the command
// line at blanks and puts the node number for every asterisk, each entry is
// two lines, and a NUL byte ends the name it is part of.
std::string command_line_flaw(std::string_view castle_directory);

// The list without the entries whose command line is key_line exactly: such
// a line goes together with the line after it.  Every other line is kept
// byte for byte, its own line end included.
std::string without_entries(std::string_view list, std::string_view key_line);

// Appends the lines (each with CR LF) to an existing file.  A last line
// left without its line end is ended first, so what is appended starts on a
// line of its own.  The host's list, which only the installer changes, is
// written anew whole (`whole`), so a kill leaves it with the lines or
// without; the news, which others append to as well, gets them in one write
// that a full disk refuses whole.  Run-time error on failure.
void append_lines(std::string_view dos_name, std::initializer_list<std::string_view> lines, bool whole = false);
