// The two 8259 interrupt controllers of the emulated PC.
//
// The first serves lines 0-7, the second lines 8-15 through the first's line
// 2.  Masks are at ports 21h and A1h, commands (end of interrupt) at 20h and
// A0h.  Requests are level sensitive: a line counts as requesting for as long
// as a device holds it high, so an interrupt that a handler leaves pending is
// offered again after its end of interrupt.  Lower line numbers win.
#pragma once

#include <cstdint>

constexpr std::uint16_t pic1_command_port = 0x20;
constexpr std::uint16_t pic1_mask_port = 0x21;
constexpr std::uint16_t pic2_command_port = 0xA0;
constexpr std::uint16_t pic2_mask_port = 0xA1;
constexpr std::uint8_t pic_end_of_interrupt = 0x20;
constexpr int pic_cascade_line = 2;

// Power-on state: the serial lines (3, 4) and the second controller's lines
// masked, nothing in service.
void pic_power_on();

// 20h, 21h, A0h and A1h: the address bits but 0 and 7 are those of 20h.
inline bool pic_claims(std::uint16_t port) { return (port & 0xFF7E) == pic1_command_port; }
std::uint8_t pic_read(std::uint16_t port);
void pic_write(std::uint16_t port, std::uint8_t value);

// Given the lines the devices hold high (bit n for line n), picks the line to
// deliver now, marks it in service and returns its vector (08h + line, or
// 70h + line - 8); -1 when nothing may be delivered.
int pic_acknowledge(std::uint16_t line_levels);

// The highest-priority line in service, -1 for none (the default handler of
// an unexpected interrupt uses it).
int pic_line_in_service();

// The vector of an interrupt line, and the line of a vector (-1 when it is
// not a hardware line).
std::uint8_t pic_vector_of_line(int line);
int pic_line_of_vector(std::uint8_t vector);
