// The emulated PC's resident memory: the blocks where interrupt services
// leave texts at segment:offset for their callers to read.
//
// Memory is only what a service has placed; everything else reads as 0.  A
// block holds at most resident_block_size bytes and the machine has room for
// resident_block_count of them, enough for the services it carries.
#pragma once

#include <cstddef>
#include <cstdint>

constexpr std::size_t resident_block_size = 256;
constexpr int resident_block_count = 4;

// Power-on: nothing resident.
void resident_memory_power_on();

// Places the bytes at segment:0, replacing what the segment held; bytes past
// the block's size are not kept.
void map_resident_block(std::uint16_t segment, const std::uint8_t* bytes, std::size_t size);
std::uint8_t peek_byte(std::uint16_t segment, std::uint16_t offset);
