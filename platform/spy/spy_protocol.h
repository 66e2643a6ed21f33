// What passes between a running node and a castle-spy viewer, over the
// node's Unix-domain socket.  Small and versioned; both sides close the
// connection on anything malformed.
//
// Each side first sends a hello of 4 bytes: 'C' 'S' 'P' and the version (1).
// Then frames follow, each [type u8][length u16 LE][payload of length bytes]:
//
//   'S' screen, node to viewer: [flags u8: bit 0 = the whole screen]
//       [cursor column u8 1-80][cursor row u8 1-25][cursor visible u8 0/1]
//       then cells of 4 bytes each: [row u8 1-25][column u8 1-80]
//       [CP437 character u8][PC attribute u8].  A whole screen lists all
//       2000 cells; a partial one only those that changed.
//   'I' info, node to viewer, once after the hello: [node u16 LE]
//       [seconds left i32 LE][idle seconds u32 LE][caller's name, 0-64 bytes].
//   'F' full, node to viewer, after the info frame, no payload: every
//       viewer place of the node is taken; the node closes the connection.
//   'K' key, viewer to node: [character u8, not 0] for a character, or
//       [0][scan code u8] for an extended key (F1 = 59 ... F10 = 68).
//
// The node sends its hello, the info frame and a whole screen as soon as it
// accepts a viewer, then the changes at each of its flush points.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

constexpr std::uint8_t spy_hello[4] = {'C', 'S', 'P', 1};
constexpr std::uint8_t spy_frame_screen = 'S';
constexpr std::uint8_t spy_frame_info = 'I';
constexpr std::uint8_t spy_frame_key = 'K';
constexpr std::uint8_t spy_frame_full = 'F';
constexpr std::size_t spy_frame_header = 3;
constexpr std::size_t spy_name_limit = 64;

struct SpyFrame {
    std::uint8_t type = 0;
    std::string payload;
};

// The bytes one side has received and not yet taken as frames.
struct SpyStream {
    bool hello_seen = false;
    std::string pending;
};

// Takes received bytes; appends each complete frame to `frames`.  False
// when the bytes cannot be our protocol (a wrong hello, or a frame of a
// type the receiver does not take, given by `accepted_types`): the caller
// then closes the connection.
bool spy_read(SpyStream& stream, const std::uint8_t* bytes, std::size_t length, const std::string& accepted_types,
              std::vector<SpyFrame>& frames);

struct SpyCell {
    std::uint8_t row, column, character, attribute;
};
struct SpyScreen {
    bool whole = false;
    int cursor_column = 1, cursor_row = 1;
    bool cursor_visible = true;
    std::vector<SpyCell> cells;
};
struct SpyInfo {
    int node = 0;
    long seconds_left = 0;
    long idle_seconds = 0;
    std::string caller;
};
struct SpyKey {
    bool extended = false;
    std::uint8_t code = 0;  // the character, or the scan code
};

// Each false for a payload that is not a valid frame of its type.
bool spy_decode_screen(const std::string& payload, SpyScreen& screen);
bool spy_decode_info(const std::string& payload, SpyInfo& info);
bool spy_decode_key(const std::string& payload, SpyKey& key);

// Whole frames, header included, appended to `out`.
void spy_encode_screen(const SpyScreen& screen, std::string& out);
void spy_encode_info(const SpyInfo& info, std::string& out);
void spy_encode_key(const SpyKey& key, std::string& out);
void spy_encode_full(std::string& out);

// The fewest bytes a viewer must have to hold the largest frame.
constexpr std::size_t spy_largest_frame = spy_frame_header + 65535;
