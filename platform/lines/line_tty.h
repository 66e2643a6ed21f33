// The caller's line as a serial tty device: a modem or null-modem cable on
// a serial port, a USB adapter, or a pseudo-terminal.
//
// The device runs raw, 8 data bits, no parity, 1 stop bit, at the rate the
// drivers set, with no flow control of its own.  Carrier is DCD and clear to
// send is CTS as the modem lines report them.  A line without modem signals
// (a three-wire cable, a pseudo-terminal) counts both as present while the
// device is open.  DTR is left on when the line closes: hanging up is the
// caller's or the BBS's business.
#pragma once

#include <memory>
#include <string>

#include "platform/lines/line.h"

// Null when the device cannot be opened or is not a terminal.
std::unique_ptr<LineBackend> make_tty_backend(const std::string& device_path, bool no_modem_signals,
                                              int send_bound_ms = line_send_bound_ms);
// The same, with the system's reason in `reason` when it is null.
std::unique_ptr<LineBackend> open_tty_backend(const std::string& device_path, bool no_modem_signals,
                                              std::string& reason, int send_bound_ms = line_send_bound_ms);

// The device of comm port n when the control file names none.
std::string default_tty_device(int port);
