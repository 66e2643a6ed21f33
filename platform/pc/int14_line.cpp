// The interrupt 14h services' common dealings with the line.
#include "int14_line.h"

#include "platform/lines/line.h"

// Turns DX into a comm port and moves received bytes from the line through a one-byte hold, which
// the receive answer and the status byte share.
int int14_comm_port(const Int14Registers& r) { return r.dx < line_ports ? r.dx + 1 : 0; }

bool int14_fetch(int port, HeldByte& held) {
    if (!held.holding && line_receive(port, &held.byte, 1) == 1) held.holding = true;
    return held.holding;
}

std::uint16_t int14_hand_over(HeldByte& held) {
    if (!held.holding) return 0x8000;
    held.holding = false;
    return held.byte;
}

std::uint8_t int14_line_status(int port, HeldByte& held) {
    std::uint8_t status = 0;
    if (int14_fetch(port, held)) status |= 0x01;
    if (!line_failed(port)) status |= 0x20;
    // A working line with output still pending gives 20h, or 21h with a byte held.
    if (!line_failed(port) && line_pending(port) == 0) status |= 0x40;
    return status;
}
