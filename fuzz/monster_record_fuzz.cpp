// MonsterRecord decoded from arbitrary bytes, every whole record of the
// input as MONSTER.DAT holds them: encoding what was read gives a record
// that reads the same.
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "castle/monster_record.h"
#include "fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    for (std::size_t at = 0; at + monster_record_size <= size; at += monster_record_size) {
        std::array<std::uint8_t, monster_record_size> bytes;
        std::memcpy(bytes.data(), data + at, monster_record_size);
        MonsterRecord monster = decode_monster(bytes);
        FUZZ_CHECK(monster.monster_name.size() <= monster_text_capacity);
        FUZZ_CHECK(monster.monster_weapon.size() <= monster_text_capacity);
        std::array<std::uint8_t, monster_record_size> written{};
        encode_monster(monster, written);
        FUZZ_CHECK(decode_monster(written) == monster);
    }
    return 0;
}
