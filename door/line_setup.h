// Puts the caller's line behind the comm port, as the control file says.
#pragma once

#include <memory>

#include "platform/line.h"

// Called by door_open before the driver opens the port.
void attach_caller_line();

// In-process tests hand door_open the line to use instead.
extern std::unique_ptr<LineBackend> test_line_backend;
