// An interrupt 14h service of an intelligent serial board over the comm
// ports' lines, the port in DX (0 for COM1).  The board's transmit buffer
// is the line's output buffer.
//
// The calls and their registers, in this driver's own layout:
//   01h  send AL; AH = line status, bit 7 when the byte could not be sent
//   02h  take a byte: AL, with AH = 0; AH = 80h when none is waiting
//        (the bits 8Eh mark a byte that does not count)
//   03h  status: AH = line status (bit 0 a byte waits, bit 5 room in the
//        transmit buffer, bit 6 transmit buffer empty), AL = modem status
//        (bit 4 CTS, bit 5 DSR, bit 7 DCD)
//   06h  information, ES:BX set to a zero-ended text: AL = FFh the driver's
//        name, 01h its version, 02h the board type; AH = FFh for another AL
//   09h  line rate in bits per second, CX the high and BX the low word;
//        AH = 0, or FFh for a rate of 0
//   0Ch  open the port: AH = 0, or FFh when no board serves it
//   11h  the transmit buffer: AL = 00h waits until it has gone out, 01h
//        throws it away
// Received bytes are taken from the line one at a time, when 02h or 03h
// asks and nothing is held.
#pragma once

#include <cstdint>
#include <string>

#include "platform/pc/int14.h"

void digiboard_service(Int14Registers& registers);

// Interrupt 14h as programs reach the board's driver: the service itself
// until a program hooks it; power-on puts the service back.
extern Int14Service digiboard_int14;

// Power-on: every port with nothing held, the three texts placed in
// resident memory.
void digiboard_service_power_on();

// The machine's make-up, for tests: without a board every open answers FFh.
extern bool digiboard_service_installed;

// The three texts of function 06h.
std::string digiboard_service_name();
std::string digiboard_service_version();
std::string digiboard_service_board_type();
