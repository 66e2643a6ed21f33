// The host game's player record, packed and unpacked by byte offset.
//
// A counted string whose length byte claims more than its capacity is read
// cut to the capacity (the field holds no more), and written back with the
// length it was read with; the bytes behind the length are never touched.
#include "castle/records/player_record.h"

#include <algorithm>

namespace {

// Offsets of the named fields in the 236-byte record.
constexpr std::size_t name_at = 0;
// Each text field takes its capacity plus one length byte, so name fills 0 to 20 and this field 21
// to 71, which puts the next at 72. The offsets are not a closed run: bytes such as 74 to 77 have
// no name here and travel only in the record's raw copy.
constexpr std::size_t real_name_at = 21;
constexpr std::size_t hit_points_at = 72;
constexpr std::size_t hit_max_at = 78;
constexpr std::size_t weapon_number_at = 80;
constexpr std::size_t weapon_name_at = 82;
constexpr std::size_t seen_master_at = 103;
constexpr std::size_t forest_fights_at = 105;
constexpr std::size_t player_fights_at = 107;
constexpr std::size_t gold_at = 109;
constexpr std::size_t bank_at = 113;
constexpr std::size_t defense_at = 117;
constexpr std::size_t strength_at = 119;
constexpr std::size_t charm_at = 121;
constexpr std::size_t level_at = 127;
constexpr std::size_t armour_name_at = 131;
constexpr std::size_t armour_number_at = 152;
constexpr std::size_t dead_at = 154;
constexpr std::size_t gems_at = 156;
constexpr std::size_t experience_at = 158;
constexpr std::size_t sex_at = 162;
constexpr std::size_t on_now_at = 170;
constexpr std::size_t skill_class_at = 179;
constexpr std::size_t horse_at = 180;
constexpr std::size_t points_death_knight_at = 214;
constexpr std::size_t points_mystical_at = 215;
constexpr std::size_t points_thieving_at = 216;
constexpr std::size_t skill_uses_death_knight_at = 217;
constexpr std::size_t skill_uses_mystical_at = 218;
constexpr std::size_t skill_uses_thieving_at = 219;

// Capacities count characters only; the length byte in front comes on top.
constexpr std::size_t name_capacity = 20;
constexpr std::size_t real_name_capacity = 50;
constexpr std::size_t item_name_capacity = 20;

// The span covers the length byte and the full capacity, so a capacity of 20 gives 21 bytes.
// subspan does not check its range, so offset + capacity + 1 must stay within the record.
std::span<const std::uint8_t> field_of(std::span<const std::uint8_t> bytes, std::size_t offset,
                                       std::size_t capacity) {
    return bytes.subspan(offset, capacity + 1);
}

std::span<std::uint8_t> field_of(std::span<std::uint8_t> bytes, std::size_t offset,
                                 std::size_t capacity) {
    return bytes.subspan(offset, capacity + 1);
}

}  // namespace

std::int16_t get_int16(std::span<const std::uint8_t> bytes, std::size_t offset) {
    // A number that would run past the span reads as 0 instead of failing, so a wrong offset shows
    // up as a zero value and not as an error.
    if (offset + 2 > bytes.size()) return 0;
    // Low byte first, put together bytewise because fields sit at odd offsets such as 103 and must
    // not depend on the machine's alignment or byte order. Bytes FF FF give 65535, which the cast
    // turns into -1.
    auto value = static_cast<std::uint16_t>(bytes[offset] | (bytes[offset + 1] << 8));
    return static_cast<std::int16_t>(value);
}

std::int32_t get_int32(std::span<const std::uint8_t> bytes, std::size_t offset) {
    if (offset + 4 > bytes.size()) return 0;
    // Each byte is widened to 32 unsigned bits before its shift; as a plain int, a top byte of 80
    // hex or more would be shifted into the sign bit.
    std::uint32_t value = static_cast<std::uint32_t>(bytes[offset]) |
                          static_cast<std::uint32_t>(bytes[offset + 1]) << 8 |
                          static_cast<std::uint32_t>(bytes[offset + 2]) << 16 |
                          static_cast<std::uint32_t>(bytes[offset + 3]) << 24;
    return static_cast<std::int32_t>(value);
}

void put_int16(std::span<std::uint8_t> bytes, std::size_t offset, std::int16_t value) {
    // Out of range writes nothing and tells the caller nothing, the counterpart of the reader's 0.
    if (offset + 2 > bytes.size()) return;
    auto bits = static_cast<std::uint16_t>(value);
    bytes[offset] = static_cast<std::uint8_t>(bits & 0xFF);
    bytes[offset + 1] = static_cast<std::uint8_t>(bits >> 8);
}

void put_int32(std::span<std::uint8_t> bytes, std::size_t offset, std::int32_t value) {
    if (offset + 4 > bytes.size()) return;
    auto bits = static_cast<std::uint32_t>(value);
    // Lowest byte first, matching get_int32: 01020304 hex is stored as 04 03 02 01.
    for (std::size_t i = 0; i < 4; ++i) bytes[offset + i] = static_cast<std::uint8_t>(bits >> (8 * i));
}

std::string decode_counted(std::span<const std::uint8_t> field, std::size_t capacity) {
    if (field.empty()) return {};
    // The empty field has already returned, so size() - 1 cannot wrap round to a huge number.
    std::size_t room = std::min(capacity, field.size() - 1);
    // The length byte comes from the file and may be anything: 200 in a 21-byte field yields 20
    // characters, so the read stays inside the field.
    std::size_t length = std::min<std::size_t>(field[0], room);
    return std::string(reinterpret_cast<const char*>(field.data() + 1), length);
}

void encode_counted(std::string_view text, std::span<std::uint8_t> field, std::size_t capacity) {
    if (field.empty()) return;
    // The length has to fit in one byte, hence the bound of 255 beside the capacity and the
    // field's own room.
    std::size_t room = std::min({capacity, field.size() - 1, std::size_t{255}});
    std::size_t length = std::min(text.size(), room);
    field[0] = static_cast<std::uint8_t>(length);
    // Only `length` characters are copied. Writing "Bob" over "Robert" leaves 3, "Bob", then the
    // old "ert", so a caller that wants a blank tail must clear the field first, as encode_monster
    // does.
    std::copy_n(reinterpret_cast<const std::uint8_t*>(text.data()), length, field.begin() + 1);
}

PlayerRecord decode_player(std::span<const std::uint8_t, player_record_size> bytes) {
    std::span<const std::uint8_t> b = bytes;
    PlayerRecord r;
    // The whole record is kept beside the decoded fields, so that encode_player can give back the
    // bytes no field names.
    std::copy(bytes.begin(), bytes.end(), r.raw.begin());
    r.name = decode_counted(field_of(b, name_at, name_capacity), name_capacity);
    r.real_name = decode_counted(field_of(b, real_name_at, real_name_capacity), real_name_capacity);
    r.hit_points = get_int16(b, hit_points_at);
    r.hit_max = get_int16(b, hit_max_at);
    r.weapon_number = get_int16(b, weapon_number_at);
    r.weapon_name = decode_counted(field_of(b, weapon_name_at, item_name_capacity), item_name_capacity);
    r.seen_master = get_int16(b, seen_master_at);
    r.forest_fights = get_int16(b, forest_fights_at);
    r.player_fights = get_int16(b, player_fights_at);
    r.gold = get_int32(b, gold_at);
    r.bank = get_int32(b, bank_at);
    r.defense = get_int16(b, defense_at);
    r.strength = get_int16(b, strength_at);
    r.charm = get_int16(b, charm_at);
    r.level = get_int16(b, level_at);
    r.armour_name = decode_counted(field_of(b, armour_name_at, item_name_capacity), item_name_capacity);
    r.armour_number = get_int16(b, armour_number_at);
    r.dead = b[dead_at];
    r.gems = get_int16(b, gems_at);
    r.experience = get_int32(b, experience_at);
    r.sex = b[sex_at];
    r.on_now = b[on_now_at];
    r.skill_class = b[skill_class_at];
    r.horse = get_int16(b, horse_at);
    r.points_death_knight = b[points_death_knight_at];
    r.points_mystical = b[points_mystical_at];
    r.points_thieving = b[points_thieving_at];
    // These three counts are signed bytes: FF hex reads as -1, not 255.
    r.skill_uses_death_knight = static_cast<std::int8_t>(b[skill_uses_death_knight_at]);
    r.skill_uses_mystical = static_cast<std::int8_t>(b[skill_uses_mystical_at]);
    r.skill_uses_thieving = static_cast<std::int8_t>(b[skill_uses_thieving_at]);
    return r;
}

namespace {

// A text field goes back with the length byte it was read with when the text
// is still what that length showed, so an over-long length in the file (read
// cut to the capacity) is not changed by a load and a write-back.
void encode_text_field(std::string_view text, std::span<std::uint8_t> bytes, std::size_t offset,
                       std::size_t capacity) {
    std::span<std::uint8_t> field = field_of(bytes, offset, capacity);
    // The comparison is with what the buffer already holds, so the old record must be there first.
    // With a length byte of 25 and a capacity of 20, an unchanged 20-character text returns here
    // and the 25 stays; a changed text gets its true length. A text longer than the capacity never
    // matches and is cut by encode_counted.
    if (decode_counted(field, capacity) == text) return;
    encode_counted(text, field, capacity);
}

}  // namespace

void encode_player(const PlayerRecord& r, std::span<std::uint8_t, player_record_size> bytes) {
    std::span<std::uint8_t> b = bytes;
    // This copy has to come before the fields: it supplies the unnamed bytes and the old text that
    // encode_text_field compares with, and done later it would overwrite the new values.
    std::copy(r.raw.begin(), r.raw.end(), bytes.begin());
    encode_text_field(r.name, b, name_at, name_capacity);
    encode_text_field(r.real_name, b, real_name_at, real_name_capacity);
    put_int16(b, hit_points_at, r.hit_points);
    put_int16(b, hit_max_at, r.hit_max);
    put_int16(b, weapon_number_at, r.weapon_number);
    encode_text_field(r.weapon_name, b, weapon_name_at, item_name_capacity);
    put_int16(b, seen_master_at, r.seen_master);
    put_int16(b, forest_fights_at, r.forest_fights);
    put_int16(b, player_fights_at, r.player_fights);
    put_int32(b, gold_at, r.gold);
    put_int32(b, bank_at, r.bank);
    put_int16(b, defense_at, r.defense);
    put_int16(b, strength_at, r.strength);
    put_int16(b, charm_at, r.charm);
    put_int16(b, level_at, r.level);
    encode_text_field(r.armour_name, b, armour_name_at, item_name_capacity);
    put_int16(b, armour_number_at, r.armour_number);
    b[dead_at] = r.dead;
    put_int16(b, gems_at, r.gems);
    put_int32(b, experience_at, r.experience);
    b[sex_at] = r.sex;
    b[on_now_at] = r.on_now;
    b[skill_class_at] = r.skill_class;
    put_int16(b, horse_at, r.horse);
    b[points_death_knight_at] = r.points_death_knight;
    b[points_mystical_at] = r.points_mystical;
    b[points_thieving_at] = r.points_thieving;
    // The cast keeps the bit pattern, so -1 goes back as FF hex and decodes to -1 again.
    b[skill_uses_death_knight_at] = static_cast<std::uint8_t>(r.skill_uses_death_knight);
    b[skill_uses_mystical_at] = static_cast<std::uint8_t>(r.skill_uses_mystical);
    b[skill_uses_thieving_at] = static_cast<std::uint8_t>(r.skill_uses_thieving);
}
