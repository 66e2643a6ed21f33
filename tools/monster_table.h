// The arena's monster table: the readable source (data/monsters.txt) and
// its MONSTER.DAT records of 239 bytes.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

constexpr std::size_t monster_record_size = 239;
constexpr int monster_levels = 12;
constexpr int monsters_per_level = 11;
constexpr std::size_t monster_text_capacity = 60;

struct MonsterRow {
    int level = 1;
    std::string name;
    std::int32_t strength = 0;  // 0..32767: bound of the monster's blow
    std::int32_t gold = 0;
    std::string weapon;
    std::int32_t experience = 0;
    std::int32_t hit_points = 0;
};

// Rows "level | name | strength | gold | weapon | experience | hit points";
// blank lines and lines starting with '#' are skipped.  The table must hold
// 11 rows for each level 1 to 12, in order.  Throws std::runtime_error
// naming the line at the first fault.
std::vector<MonsterRow> parse_monster_table(std::string_view text);

// One MONSTER.DAT record: name at 0, strength at 61, gold at 65, weapon at
// 69, experience at 130, hit points at 134; every other byte 0.
void encode_monster(const MonsterRow& row, std::span<std::uint8_t, monster_record_size> bytes);
