// The caller's line as a connected socket speaking telnet.
//
// The socket is inherited from whoever started the program (standard input
// in the inetd way, or a numbered descriptor).  At start the line offers to
// echo, to suppress go-ahead and binary transmission both ways, so CP437
// and byte 255 pass.  Input has every telnet command and option exchange
// taken out, and CR NUL or CR LF read as one CR; output has byte 255
// doubled.  The carrier is present while the connection is open.
//
// A line that is to find out the caller's character set also asks the
// client for its terminal type (TTYPE) and, where the client takes the
// CHARSET option, offers UTF-8 and CP437; what the client answers goes into
// the clues.
#pragma once

#include <memory>

#include "platform/lines/line.h"
#include "platform/lines/line_utf8.h"

// The descriptor stays the owner's: closing the line does not close it.
std::unique_ptr<LineBackend> make_socket_backend(int fd, int send_bound_ms = line_send_bound_ms);
// The same, asking for the character set; the clues outlive the line.
std::unique_ptr<LineBackend> make_socket_backend(int fd, int send_bound_ms, CharsetClues* clues);
