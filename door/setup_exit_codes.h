// The exit codes of setup faults.  A node that cannot serve its caller ends
// with a code of its own, apart from a visit's 0 and from the numbers of the
// run-time errors, so that the BBS can tell a broken node from a finished
// visit and the sysop what to mend.  The numbers follow sysexits.h.
#pragma once

constexpr int exit_socket_fault = 65;          // SOCKET n: descriptor not open, or no socket
constexpr int exit_device_missing = 66;        // the serial device does not exist
constexpr int exit_device_not_a_terminal = 67; // the serial device is no tty
constexpr int exit_no_carrier = 68;            // no carrier on a line without NOMODEMSIGNALS
constexpr int exit_port_not_initialised = 69;  // the driver could not initialise the port
constexpr int exit_device_unusable = 74;       // the device failed otherwise (I/O error, busy ...)
constexpr int exit_device_not_permitted = 77;  // the BBS user may not open the device
constexpr int exit_bad_control_value = 78;     // a control-file value that ends the run (STATUS)
