// PlayerRecord decoded from arbitrary bytes: every whole record of the
// input, as the player file holds them.  A record written back from what
// was read reads the same again, and keeps every byte the castle does not
// name.
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "castle/castle.h"
#include "castle/records/player_file.h"
#include "castle/records/player_record.h"
#include "fuzz/fuzz_support.h"

namespace {

using Bytes = std::array<std::uint8_t, player_record_size>;

Bytes round_trip(const Bytes& bytes) {
    PlayerRecord record = decode_player(bytes);
    FUZZ_CHECK(record.name.size() <= 20 && record.real_name.size() <= 50);
    FUZZ_CHECK(record.weapon_name.size() <= 20 && record.armour_name.size() <= 20);
    Bytes written{};
    encode_player(record, written);
    return written;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    for (std::size_t at = 0; at + player_record_size <= size; at += player_record_size) {
        Bytes bytes;
        std::memcpy(bytes.data(), data + at, player_record_size);
        Bytes once = round_trip(bytes);
        FUZZ_CHECK(round_trip(once) == once);
        // Nothing changes but a text field's length byte cut to its capacity.
        std::size_t differing = 0;
        for (std::size_t i = 0; i < player_record_size; ++i) differing += once[i] != bytes[i];
        FUZZ_CHECK(differing <= 4);
    }
    // The same bytes as PLAYER.DAT: the caller's record (record 0) and the
    // table of names, under the lock, as the castle loads them at start.
    fuzz_begin_run();
    fuzz_write_file("PLAYER.DAT", as_text(data, size));
    castle_state = CastleState{};
    int code = fuzz_run_to_halt([] {
        load_player();
        load_player_names();
    });
    if (size >= player_record_size) {
        FUZZ_CHECK(code == -1);
        FUZZ_CHECK(player_count >= 0 && player_count < player_names_capacity);
        FUZZ_CHECK(player.name.size() <= 20);
    } else {
        FUZZ_CHECK(code == dos_read_past_end);
    }
    // A counted string of any field, the field shorter than its capacity too.
    if (size > 0) {
        std::size_t capacity = data[0];
        std::string text = decode_counted(std::span<const std::uint8_t>(data + 1, size - 1), capacity);
        FUZZ_CHECK(text.size() <= capacity && text.size() + 1 <= size);
    }
    return 0;
}
