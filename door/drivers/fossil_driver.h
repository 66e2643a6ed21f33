// The FOSSIL driver: the interrupt 14h calls the runtime makes, the port in
// DX as the comm port number - 1.
//
// With the FOSSIL set up outside (XFOSSIL) the port is neither initialised,
// given a rate, nor closed: opening only purges output and input.
#pragma once

#include <cstdint>
#include <string>

#include "send_result.h"

void fossil_driver_reset();

// Reads the driver information (function 1Bh) and keeps its identification
// text: the characters up to the first zero byte, at most 61.
void fossil_select(int port);
std::string fossil_identification();
bool fossil_is_bnu();  // the identification text contains "BNU"

bool fossil_open(int port, bool set_up_outside);  // true when it answers 1954h
void fossil_set_rate(int port, std::int32_t rate);
SendResult fossil_send(int port, std::uint8_t byte);  // the FOSSIL waits for room itself: always sent
bool fossil_byte_waiting(int port);
std::uint8_t fossil_take(int port);
bool fossil_carrier(int port);
void fossil_drain(int port);
void fossil_discard(int port);
void fossil_close(int port);

// The rate code of function 00h: AL, and whether BX and CX carry 27100.
struct FossilRateCode {
    std::uint8_t al;
    bool bnu_extension;
};
FossilRateCode fossil_rate_code(std::int32_t rate, bool bnu);
constexpr std::uint16_t fossil_bnu_extension = 27100;
