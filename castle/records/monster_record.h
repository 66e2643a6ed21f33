// The arena's monsters in MONSTER.DAT: records of 239 bytes without a
// header, eleven to a level, the group of level L from record (L - 1) x 11.
//
// The castle only reads the file.  Encoding is for the data builder: it
// writes every byte the record does not name, and the unused tail of each
// text field, as 0.
#pragma once

#include <cstdint>
#include <span>
#include <string>

constexpr std::size_t monster_record_size = 239;
constexpr std::size_t monster_text_capacity = 60;
constexpr int monsters_per_level = 11;

struct MonsterRecord {
    std::string monster_name;              // capacity 60, colour codes written as they stand
    std::uint16_t monster_strength = 0;    // bound of the monster's blow, an unsigned count
    std::int32_t monster_gold = 0;         // paid for the kill
    std::string monster_weapon;            // capacity 60, named in the monster's blows
    std::int32_t monster_experience = 0;   // paid for the kill
    std::int32_t monster_hit_points = 0;   // at the start of every fight

    bool operator==(const MonsterRecord&) const = default;
};

MonsterRecord decode_monster(std::span<const std::uint8_t, monster_record_size> bytes);
void encode_monster(const MonsterRecord& record, std::span<std::uint8_t, monster_record_size> bytes);
