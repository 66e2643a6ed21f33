// The registers of an interrupt 14h call, as the serial services take them.
#pragma once

#include <cstdint>

struct Int14Registers {
    std::uint16_t ax = 0;
    std::uint16_t bx = 0;
    std::uint16_t cx = 0;
    std::uint16_t dx = 0;
    std::uint16_t es = 0;
    std::uint16_t di = 0;
    // The caller's buffer at ES:DI, as this machine addresses it.
    std::uint8_t* buffer = nullptr;
};

inline std::uint8_t high_byte(std::uint16_t word) { return static_cast<std::uint8_t>(word >> 8); }
inline std::uint8_t low_byte(std::uint16_t word) { return static_cast<std::uint8_t>(word & 0xFF); }
inline std::uint16_t make_word(std::uint8_t high, std::uint8_t low) {
    return static_cast<std::uint16_t>((high << 8) | low);
}
