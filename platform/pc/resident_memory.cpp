// The resident memory's blocks.
#include "platform/pc/resident_memory.h"

#include <algorithm>

namespace {

// Keeps a small table of blocks found by segment: mapping fills a block, and peeking reads it back
// or gives 0 for what was not placed. Both look a segment up the same way, so no two mapped blocks
// share one.
struct ResidentBlock {
    bool mapped = false;
    std::uint16_t segment = 0;
    std::uint16_t size = 0;
    std::uint8_t bytes[resident_block_size] = {};
};
ResidentBlock blocks[resident_block_count];

ResidentBlock* block_of(std::uint16_t segment) {
    for (ResidentBlock& block : blocks)
        if (block.mapped && block.segment == segment) return &block;
    return nullptr;
}

}  // namespace

void resident_memory_power_on() {
    for (ResidentBlock& block : blocks) block = ResidentBlock{};
}

void map_resident_block(std::uint16_t segment, const std::uint8_t* bytes, std::size_t size) {
    ResidentBlock* block = block_of(segment);
    // A block already mapped at this segment is reused even when the table is full; otherwise the
    // first free one is taken.
    for (ResidentBlock& free : blocks) {
        if (block != nullptr) break;
        if (!free.mapped) block = &free;
    }
    if (block == nullptr) return;  // the machine is full: the text is not there
    *block = ResidentBlock{};
    block->mapped = true;
    block->segment = segment;
    block->size = static_cast<std::uint16_t>(std::min(size, resident_block_size));
    std::copy(bytes, bytes + block->size, block->bytes);
}

std::uint8_t peek_byte(std::uint16_t segment, std::uint16_t offset) {
    const ResidentBlock* block = block_of(segment);
    return block != nullptr && offset < block->size ? block->bytes[offset] : 0;
}
