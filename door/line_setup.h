// Puts the caller's line behind the comm port, as the control file says.
#pragma once

#include <memory>
#include <string>

#include "platform/line.h"

// Called by door_open before the driver opens the port.  False, with what
// stands in the way in `fault` ("serial port /dev/ttyS0: No such file or
// directory"), when the line cannot be had.
bool attach_caller_line(std::string& fault);

// The tty device of the comm port: COMDEVICE's, or the port's own.
std::string caller_tty_device();

// In-process tests hand door_open the line to use instead.
extern std::unique_ptr<LineBackend> test_line_backend;
