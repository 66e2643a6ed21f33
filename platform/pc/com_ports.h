// The PC's standard comm ports: where the UARTs of COM1 to COM4 answer and
// which interrupt line each drives.  The machine is wired so at power-on,
// and the sysop's port table starts from it.
#pragma once

#include <array>
#include <cstdint>

struct PortAddress {
    std::uint16_t base;
    std::uint8_t irq;
};

using PortTable = std::array<PortAddress, 4>;

constexpr PortTable standard_port_table = {{
    {0x3F8, 4},  // COM1
    {0x2F8, 3},  // COM2
    {0x3E8, 4},  // COM3
    {0x2E8, 3},  // COM4
}};
