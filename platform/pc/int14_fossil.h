// An interrupt 14h FOSSIL service over the comm ports' lines.
//
// Functions 00h to 0Ah and 1Bh, the port in DX (0 for COM1).  Initialise
// (04h) answers AX = 1954h, BL = 1Bh (the highest function), BH = 5 (the
// revision) for a port that has a line behind it.  The identification text
// that the driver information (1Bh) points at is our own.
//
// Where this service differs from a driver on a PC, and why:
// - Rate codes (00h): the top three bits of AL choose 19200, 38400, 300,
//   600, 1200, 2400, 4800 or 9600; but 43h, 63h and 83h are taken as
//   57600, 76800 and 115200, as the high-speed drivers the door runtime
//   expects read them (no caller reaches us at 300 to 1200 bits per
//   second), and with BX = CX = 27100 (the BNU form) 63h is 57600 and 83h is
//   115200.
// - Transmit with wait (01h) never waits: the line's buffer takes the byte,
//   or the line has failed and the byte is dropped.
// - Receive with wait (02h) waits while the carrier holds, at most 30
//   seconds; then AH = 80h.
// - Bytes are taken from the line one at a time, when status (03h) or
//   receive (02h) asks and nothing is held; purging input (0Ah) drops the
//   byte held.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/pc/int14.h"

constexpr std::uint16_t fossil_signature = 0x1954;

void fossil_service(Int14Registers& registers);

// Interrupt 14h as programs reach the FOSSIL: the service itself, until a
// program hooks it as a DOS program hooks interrupt 14h (it keeps the entry
// it finds, puts its own there and passes the calls on).  Power-on puts the
// service back.
extern Int14Service fossil_int14;

// Power-on: every port closed, nothing held, the identification text placed
// in resident memory (the installed flag and the text are the machine's
// make-up and stay).
void fossil_service_power_on();

// The machine's make-up, for tests: whether a FOSSIL is installed at all
// (without one, initialise does not answer 1954h), and its identification
// text (held resident with a zero byte after it, unless no_terminator; at
// most a resident block of it).  A new text is resident at once.
extern bool fossil_service_installed;
void fossil_service_set_identification(std::string_view text, bool no_terminator = false);
std::string fossil_service_default_identification();

// DTR of comm port 1-4 as the FOSSIL drives it (raised by initialise, set
// by function 06h): what the modem sees.
bool fossil_service_dtr(int comm_port);
