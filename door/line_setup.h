// Puts the caller's line behind the comm port, as the control file says.
#pragma once

#include <memory>
#include <string>

#include "platform/lines/line.h"

// What stands in the way of the caller's line: the text for the sysop
// ("serial port /dev/ttyS0 cannot be opened: No such file or directory")
// and the exit code of its kind (setup_exit_codes.h).
struct LineFault {
    std::string text;
    int exit_code = 0;
};

// Called by door_open before the driver opens the port.  False, with the
// fault, when the line cannot be had.
bool attach_caller_line(LineFault& fault);

// The tty device of the comm port: COMDEVICE's, or the port's own.
std::string caller_tty_device();

// The port the caller's line and the driver sit on.  A serial device is on
// its comm port; a line that is no serial port (SOCKET, STDIO) takes any
// comm port from 1 to 255, and one outside the standard table of COM1-COM4
// goes on COM1: its number then only names the node's port in the log.
int caller_line_port();

// The sysop's own terminal on standard input and output.  There, comm port
// 0 is the sysop's local visit whatever line the control file names.
bool sysop_terminal_on_standard_io();

// In-process tests hand door_open the line to use instead.
extern std::unique_ptr<LineBackend> test_line_backend;
