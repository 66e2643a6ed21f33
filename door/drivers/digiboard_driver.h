// The DigiBoard driver: an intelligent serial board's interrupt 14h calls,
// the port in DX as the comm port number - 1 (platform/pc/int14_digiboard.h
// has their registers).
#pragma once

#include <cstdint>
#include <string>

#include "send_result.h"

void digiboard_driver_reset();

// Reads the driver's name, version and board type (function 06h with AL =
// FFh, 01h, 02h) into the identification text.
void digiboard_select(int port);
std::string digiboard_identification();

bool digiboard_open(int port);  // false when the driver answers FFh
void digiboard_set_rate(int port, std::int32_t rate);
// Waits (bounded, serial_wait.h) until the board has room, then sends; a
// lost carrier drops the byte.  Either is reported, not acted on.
SendResult digiboard_send(int port, std::uint8_t byte);
bool digiboard_byte_waiting(int port);
std::uint8_t digiboard_take(int port);  // 0 for a byte that does not count
bool digiboard_carrier(int port);
void digiboard_drain(int port);
void digiboard_discard(int port);
