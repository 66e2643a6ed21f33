// What both interrupt 14h services do alike over the comm ports' lines: the
// port DX names, the one received byte a service holds for its caller, and
// the line status byte.
//
// Received bytes are taken from the line one at a time, when the caller asks
// and nothing is held, so they wait in the line rather than in the service.
#pragma once

#include <cstdint>

#include "platform/pc/int14.h"

// DX names the port, 0 for COM1: the comm port 1-4, or 0 for none.
int int14_comm_port(const Int14Registers& registers);

struct HeldByte {
    bool holding = false;
    std::uint8_t byte = 0;
};

// True while a byte is held, taking one from the line when none is.
bool int14_fetch(int port, HeldByte& held);

// AX of a receive call: the held byte (given up), or AH = 80h when none is.
std::uint16_t int14_hand_over(HeldByte& held);

// The line status: bit 0 a byte is held (fetching one), bit 5 the line
// takes bytes, bit 6 everything sent has gone out.
std::uint8_t int14_line_status(int port, HeldByte& held);
