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

// One call of a service: AH the function, AL its argument, DX the comm port
// counted from 0 (port 1 is DX = 0).
using Int14Service = void (*)(Int14Registers&);
inline Int14Registers int14_call(Int14Service service, std::uint8_t function, int port, std::uint8_t al = 0) {
    Int14Registers r;
    r.ax = make_word(function, al);
    r.dx = static_cast<std::uint16_t>(port - 1);
    service(r);
    return r;
}
