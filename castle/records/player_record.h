// The host game's player record: 236 bytes, little-endian.
//
// The fields the castle uses are unpacked by their offsets; the whole record
// is kept as it was read, so every byte the castle does not name goes back
// to the file unchanged.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>

constexpr std::size_t player_record_size = 236;

// The values of `dead` and `sex` the castle acts on: a player marked dead
// (by the arena or the guild; the visit ends at once), and a lady.
constexpr std::uint8_t dead_mark = 5;
constexpr std::uint8_t female = 5;

struct PlayerRecord {
    std::string name;         // capacity 20
    std::string real_name;    // capacity 50
    std::int16_t hit_points = 0;
    std::int16_t hit_max = 0;
    std::int16_t weapon_number = 0;
    std::string weapon_name;  // capacity 20
    std::int16_t seen_master = 0;
    std::int16_t forest_fights = 0;
    std::int16_t player_fights = 0;
    std::int32_t gold = 0;
    std::int32_t bank = 0;
    std::int16_t defense = 0;
    std::int16_t strength = 0;
    std::int16_t charm = 0;
    std::int16_t level = 0;
    std::string armour_name;  // capacity 20
    std::int16_t armour_number = 0;
    std::uint8_t dead = 0;
    std::int16_t gems = 0;
    std::int32_t experience = 0;
    std::uint8_t sex = 0;
    std::uint8_t on_now = 0;
    std::uint8_t skill_class = 0;
    std::int16_t horse = 0;
    std::uint8_t points_death_knight = 0;
    std::uint8_t points_mystical = 0;
    std::uint8_t points_thieving = 0;
    std::int8_t skill_uses_death_knight = 0;
    std::int8_t skill_uses_mystical = 0;
    std::int8_t skill_uses_thieving = 0;

    // The record as read; encode_player writes the named fields over it.
    std::array<std::uint8_t, player_record_size> raw{};
};

PlayerRecord decode_player(std::span<const std::uint8_t, player_record_size> bytes);
void encode_player(const PlayerRecord& record, std::span<std::uint8_t, player_record_size> bytes);

// Counted strings: a length byte, then the characters; the bytes behind the
// length keep what they held.  Text longer than the capacity is cut.
std::string decode_counted(std::span<const std::uint8_t> field, std::size_t capacity);
void encode_counted(std::string_view text, std::span<std::uint8_t> field, std::size_t capacity);

// Little-endian integers at an offset.
std::int16_t get_int16(std::span<const std::uint8_t> bytes, std::size_t offset);
std::int32_t get_int32(std::span<const std::uint8_t> bytes, std::size_t offset);
void put_int16(std::span<std::uint8_t> bytes, std::size_t offset, std::int16_t value);
void put_int32(std::span<std::uint8_t> bytes, std::size_t offset, std::int32_t value);
