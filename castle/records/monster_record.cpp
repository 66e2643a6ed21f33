// MONSTER.DAT's records, packed and unpacked by byte offset.
//
// A text field whose length byte claims more than 60 characters is read cut
// to 60: the field holds no more.
#include "castle/records/monster_record.h"

#include <algorithm>

#include "castle/records/player_record.h"

namespace {

// Offsets of the named fields; bytes 63 and 64, and 138 to the end, are
// not used.
constexpr std::size_t name_at = 0;
constexpr std::size_t strength_at = 61;
constexpr std::size_t gold_at = 65;
constexpr std::size_t weapon_at = 69;
constexpr std::size_t experience_at = 130;
constexpr std::size_t hit_points_at = 134;

constexpr std::size_t text_field_size = monster_text_capacity + 1;

}  // namespace

MonsterRecord decode_monster(std::span<const std::uint8_t, monster_record_size> bytes) {
    std::span<const std::uint8_t> b = bytes;
    MonsterRecord r;
    r.monster_name = decode_counted(b.subspan(name_at, text_field_size), monster_text_capacity);
    r.monster_strength = static_cast<std::uint16_t>(get_int16(b, strength_at));
    r.monster_gold = get_int32(b, gold_at);
    r.monster_weapon = decode_counted(b.subspan(weapon_at, text_field_size), monster_text_capacity);
    r.monster_experience = get_int32(b, experience_at);
    r.monster_hit_points = get_int32(b, hit_points_at);
    return r;
}

void encode_monster(const MonsterRecord& r, std::span<std::uint8_t, monster_record_size> bytes) {
    std::span<std::uint8_t> b = bytes;
    std::fill(b.begin(), b.end(), std::uint8_t{0});
    encode_counted(r.monster_name, b.subspan(name_at, text_field_size), monster_text_capacity);
    put_int16(b, strength_at, static_cast<std::int16_t>(r.monster_strength));
    put_int32(b, gold_at, r.monster_gold);
    encode_counted(r.monster_weapon, b.subspan(weapon_at, text_field_size), monster_text_capacity);
    put_int32(b, experience_at, r.monster_experience);
    put_int32(b, hit_points_at, r.monster_hit_points);
}
