// The node-viewer protocol's reader and writers.
#include "platform/spy/spy_protocol.h"

#include <algorithm>
#include <cstring>

namespace {

// Turns screens, info and keys into length-prefixed frames and back. The writers build a payload
// and hand it to put_frame; on the receiving side spy_read gathers bytes in a SpyStream, checks
// the hello once and cuts out complete frames, whose payloads then go to the decoder for their
// type. The decoders check lengths and, for screens, ranges, while the writers rely on the caller
// for valid coordinates. Integers are written byte by byte, lowest first, so the machine's byte
// order does not matter.
std::uint8_t byte_at(const std::string& s, std::size_t i) { return static_cast<std::uint8_t>(s[i]); }

void put_u16(std::string& out, unsigned value) {
    out.push_back(static_cast<char>(value & 0xFF));
    out.push_back(static_cast<char>((value >> 8) & 0xFF));
}

void put_u32(std::string& out, std::uint32_t value) {
    for (int shift = 0; shift < 32; shift += 8) out.push_back(static_cast<char>((value >> shift) & 0xFF));
}

// Reads from the highest byte down: 2C 01 00 00 gives 300. The caller must have checked that four
// bytes exist at `at`.
std::uint32_t get_u32(const std::string& s, std::size_t at) {
    std::uint32_t value = 0;
    for (int i = 3; i >= 0; --i) value = (value << 8) | byte_at(s, at + static_cast<std::size_t>(i));
    return value;
}

// The length field has 16 bits, so a payload must stay within 65535 bytes. A whole screen has
// 8004, written as 44 1F.
void put_frame(std::uint8_t type, const std::string& payload, std::string& out) {
    out.push_back(static_cast<char>(type));
    put_u16(out, static_cast<unsigned>(payload.size()));
    out += payload;
}

}  // namespace

bool spy_read(SpyStream& stream, const std::uint8_t* bytes, std::size_t length, const std::string& accepted_types,
              std::vector<SpyFrame>& frames) {
    stream.pending.append(reinterpret_cast<const char*>(bytes), length);
    std::size_t at = 0;
    if (!stream.hello_seen) {
        // Compares as much of the hello as has come, so a wrong first byte is refused without
        // waiting for all four.
        std::size_t have = std::min(stream.pending.size(), sizeof spy_hello);
        if (std::memcmp(stream.pending.data(), spy_hello, have) != 0) return false;
        if (have < sizeof spy_hello) return true;
        stream.hello_seen = true;
        at = sizeof spy_hello;
    }
    while (stream.pending.size() - at >= 1) {
        std::uint8_t type = byte_at(stream.pending, at);
        // The type is checked before the rest of the header is there, so an unwanted frame is
        // refused at its first byte.
        if (accepted_types.find(static_cast<char>(type)) == std::string::npos) return false;
        if (stream.pending.size() - at < spy_frame_header) break;
        std::size_t size = byte_at(stream.pending, at + 1) | (std::size_t{byte_at(stream.pending, at + 2)} << 8);
        // An incomplete frame stays in pending from its type byte on and is parsed again when more
        // bytes come. The subtraction cannot wrap, as the header is known to be there.
        if (stream.pending.size() - at - spy_frame_header < size) break;
        frames.push_back({type, stream.pending.substr(at + spy_frame_header, size)});
        at += spy_frame_header + size;
    }
    // Removed once after the loop rather than frame by frame; the payloads in frames are copies.
    stream.pending.erase(0, at);
    return true;
}

bool spy_decode_screen(const std::string& payload, SpyScreen& screen) {
    // The size test must come first: the subtraction is unsigned and would wrap for fewer than 4
    // bytes.
    if (payload.size() < 4 || (payload.size() - 4) % 4 != 0) return false;
    std::uint8_t flags = byte_at(payload, 0);
    int column = byte_at(payload, 1), row = byte_at(payload, 2), visible = byte_at(payload, 3);
    if ((flags & ~1u) != 0 || column < 1 || column > 80 || row < 1 || row > 25 || visible > 1) return false;
    screen = SpyScreen{};
    screen.whole = flags & 1;
    screen.cursor_column = column;
    screen.cursor_row = row;
    screen.cursor_visible = visible == 1;
    std::size_t count = (payload.size() - 4) / 4;
    // A whole screen must be exactly 8004 bytes; a partial one may have no cells, as when only the
    // cursor moved.
    if (screen.whole && count != 80 * 25) return false;
    screen.cells.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        std::size_t at = 4 + i * 4;
        SpyCell cell{byte_at(payload, at), byte_at(payload, at + 1), byte_at(payload, at + 2), byte_at(payload, at + 3)};
        // By now `screen` is partly filled, so its contents are good only when the result is true.
        if (cell.row < 1 || cell.row > 25 || cell.column < 1 || cell.column > 80) return false;
        screen.cells.push_back(cell);
    }
    return true;
}

bool spy_decode_info(const std::string& payload, SpyInfo& info) {
    // The fixed part is 10 bytes (2 + 4 + 4), so with the name a payload has 10 to 74.
    if (payload.size() < 10 || payload.size() > 10 + spy_name_limit) return false;
    info.node = byte_at(payload, 0) | (byte_at(payload, 1) << 8);
    // Through a signed 32-bit type, so that FF FF FF FF becomes -1 and not 4294967295.
    info.seconds_left = static_cast<std::int32_t>(get_u32(payload, 2));
    info.idle_seconds = static_cast<long>(get_u32(payload, 6));
    info.caller = payload.substr(10);
    return true;
}

// Length and first byte together tell the two forms apart: 41 is the character 'A', 00 3B the
// extended key 59 (F1). A lone zero byte is refused.
bool spy_decode_key(const std::string& payload, SpyKey& key) {
    if (payload.size() == 1 && payload[0] != 0) {
        key = {false, byte_at(payload, 0)};
        return true;
    }
    if (payload.size() == 2 && payload[0] == 0) {
        key = {true, byte_at(payload, 1)};
        return true;
    }
    return false;
}

// The number of cells is not sent, as the reader derives it from the length: three changed cells
// make a payload of 16 bytes and a frame of 19.
void spy_encode_screen(const SpyScreen& screen, std::string& out) {
    std::string payload;
    payload.reserve(4 + screen.cells.size() * 4);
    payload.push_back(static_cast<char>(screen.whole ? 1 : 0));
    payload.push_back(static_cast<char>(screen.cursor_column));
    payload.push_back(static_cast<char>(screen.cursor_row));
    payload.push_back(static_cast<char>(screen.cursor_visible ? 1 : 0));
    for (const SpyCell& cell : screen.cells) {
        payload.push_back(static_cast<char>(cell.row));
        payload.push_back(static_cast<char>(cell.column));
        payload.push_back(static_cast<char>(cell.character));
        payload.push_back(static_cast<char>(cell.attribute));
    }
    put_frame(spy_frame_screen, payload, out);
}

void spy_encode_info(const SpyInfo& info, std::string& out) {
    std::string payload;
    put_u16(payload, static_cast<unsigned>(info.node));
    put_u32(payload, static_cast<std::uint32_t>(static_cast<std::int32_t>(info.seconds_left)));
    // The field is unsigned, so a negative idle time is sent as 0 instead of wrapping to a huge
    // one.
    put_u32(payload, static_cast<std::uint32_t>(info.idle_seconds < 0 ? 0 : info.idle_seconds));
    // Cut to 64 bytes, since spy_decode_info refuses a longer name.
    payload += info.caller.substr(0, spy_name_limit);
    put_frame(spy_frame_info, payload, out);
}

void spy_encode_key(const SpyKey& key, std::string& out) {
    std::string payload;
    if (key.extended) payload.push_back('\0');
    payload.push_back(static_cast<char>(key.code));
    put_frame(spy_frame_key, payload, out);
}

void spy_encode_full(std::string& out) { put_frame(spy_frame_full, "", out); }
