// The player-record codec: named fields at their offsets, every other byte
// carried unchanged, counted strings cut to their capacity.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "castle/records/player_record.h"

namespace {

using Bytes = std::array<std::uint8_t, player_record_size>;

// Every byte different from its neighbours, so a field written at the wrong
// offset or width shows.  Length bytes are made valid for their fields.
Bytes patterned_record() {
    Bytes bytes{};
    // 37 is odd, so bytes less than 256 apart get different values.
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(i * 37 + 11);
    // The pattern alone would put 229 at offset 82 and 250 at offset 131, far above the 20
    // characters those fields hold. With lengths that fit, the tests built on this record start
    // from ordinary texts.
    bytes[0] = 5;     // name
    bytes[21] = 12;   // real_name
    bytes[82] = 4;    // weapon_name
    bytes[131] = 9;   // armour_name
    return bytes;
}

// The buffer starts as zeros, so bytes that belong to no named field can come back only if the
// record itself carried them from decoding to encoding.
Bytes encoded(const PlayerRecord& record) {
    Bytes bytes{};
    encode_player(record, bytes);
    return bytes;
}

// Lists the differing offsets in ascending order; the list is empty when both records are equal.
std::vector<std::size_t> changed_offsets(const Bytes& a, const Bytes& b) {
    std::vector<std::size_t> offsets;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (a[i] != b[i]) offsets.push_back(i);
    return offsets;
}

TEST(RecordCodec, RoundTripKeepsEveryByte) {
    Bytes original = patterned_record();
    EXPECT_EQ(encoded(decode_player(original)), original);

    // Any bytes at all, over-long length bytes included, come back unchanged.
    Bytes noise{};
    // The length bytes become 255 for name, 234 for real_name, 173 for weapon_name and 124 for
    // armour_name, all above capacity. An encoder that rewrote each text from its decoded, cut
    // form would store 20 or 50 there and fail, so a text that was not changed must leave its
    // bytes alone.
    for (std::size_t i = 0; i < noise.size(); ++i) noise[i] = static_cast<std::uint8_t>(255 - i);
    EXPECT_EQ(encoded(decode_player(noise)), noise);
}

TEST(RecordCodec, DecodesFieldsAtTheirOffsets) {
    Bytes bytes{};
    // Lays out a counted string: the length byte at the given offset, the characters right behind
    // it. Nothing is cut here, so the caller must pass a text that fits its field.
    auto text = [&](std::size_t at, const std::string& s) {
        bytes[at] = static_cast<std::uint8_t>(s.size());
        for (std::size_t i = 0; i < s.size(); ++i) bytes[at + 1 + i] = static_cast<std::uint8_t>(s[i]);
    };
    text(0, "`2Bob");
    text(21, "Robert Marsh");
    text(82, "Club");
    text(131, "Bracer");
    // The low byte comes first: 0x34 then 0x12 reads as 0x1234.
    bytes[72] = 0x34; bytes[73] = 0x12;                                 // hit_points 0x1234
    bytes[78] = 0xFF; bytes[79] = 0xFF;                                 // hit_max -1
    bytes[109] = 0x78; bytes[110] = 0x56; bytes[111] = 0x34; bytes[112] = 0x12;  // gold
    bytes[113] = 0x00; bytes[114] = 0x00; bytes[115] = 0x00; bytes[116] = 0x80;  // bank INT32_MIN
    bytes[127] = 12;                                                    // level
    bytes[154] = 5;                                                     // dead
    bytes[158] = 0xFE; bytes[159] = 0xFF; bytes[160] = 0xFF; bytes[161] = 0xFF;  // experience -2
    // The three skill uses are single signed bytes: 0xFF here reads as -1, and 0x7F two bytes
    // further on as 127, the largest value such a byte can hold.
    bytes[217] = 0xFF;                                                  // uses -1
    bytes[219] = 0x7F;

    PlayerRecord r = decode_player(bytes);
    EXPECT_EQ(r.name, "`2Bob");
    EXPECT_EQ(r.real_name, "Robert Marsh");
    EXPECT_EQ(r.weapon_name, "Club");
    EXPECT_EQ(r.armour_name, "Bracer");
    EXPECT_EQ(r.hit_points, 0x1234);
    EXPECT_EQ(r.hit_max, -1);
    EXPECT_EQ(r.gold, 0x12345678);
    EXPECT_EQ(r.bank, INT32_MIN);
    EXPECT_EQ(r.level, 12);
    EXPECT_EQ(r.dead, 5);
    EXPECT_EQ(r.experience, -2);
    EXPECT_EQ(r.skill_uses_death_knight, -1);
    EXPECT_EQ(r.skill_uses_thieving, 127);
    // The record keeps a full copy of the bytes it was decoded from, named fields included.
    EXPECT_EQ(r.raw, bytes);
}

// Changing one field changes its own bytes and nothing else.
TEST(RecordCodec, ChangedFieldChangesOnlyItsBytes) {
    struct Case {
        const char* what;
        std::function<void(PlayerRecord&)> change;
        std::size_t first;  // the field's bytes: [first, first + width)
        std::size_t width;
    };
    // For a text the width is the length byte plus the new characters, not the whole field. "Ann"
    // may touch offsets 0 to 3 only, although the name field runs to offset 20, so the old
    // characters behind the new text have to survive.
    const std::vector<Case> cases = {
        {"name", [](PlayerRecord& r) { r.name = "Ann"; }, 0, 4},
        {"real_name", [](PlayerRecord& r) { r.real_name = "Someone Else Entirely"; }, 21, 22},
        {"hit_points", [](PlayerRecord& r) { r.hit_points = -300; }, 72, 2},
        {"hit_max", [](PlayerRecord& r) { r.hit_max = 999; }, 78, 2},
        {"weapon_number", [](PlayerRecord& r) { r.weapon_number = 15; }, 80, 2},
        {"weapon_name", [](PlayerRecord& r) { r.weapon_name = "Seven Sword"; }, 82, 12},
        {"seen_master", [](PlayerRecord& r) { r.seen_master = 5; }, 103, 2},
        {"forest_fights", [](PlayerRecord& r) { r.forest_fights = 7; }, 105, 2},
        {"player_fights", [](PlayerRecord& r) { r.player_fights = 2; }, 107, 2},
        {"gold", [](PlayerRecord& r) { r.gold = 600000000; }, 109, 4},
        {"bank", [](PlayerRecord& r) { r.bank = -1; }, 113, 4},
        {"defense", [](PlayerRecord& r) { r.defense = 1200; }, 117, 2},
        {"strength", [](PlayerRecord& r) { r.strength = 2160; }, 119, 2},
        {"charm", [](PlayerRecord& r) { r.charm = 40; }, 121, 2},
        {"level", [](PlayerRecord& r) { r.level = 12; }, 127, 2},
        {"armour_name", [](PlayerRecord& r) { r.armour_name = "Dragon Scales"; }, 131, 14},
        {"armour_number", [](PlayerRecord& r) { r.armour_number = 14; }, 152, 2},
        {"dead", [](PlayerRecord& r) { r.dead = 5; }, 154, 1},
        {"gems", [](PlayerRecord& r) { r.gems = 32767; }, 156, 2},
        {"experience", [](PlayerRecord& r) { r.experience = 123456789; }, 158, 4},
        {"sex", [](PlayerRecord& r) { r.sex = 5; }, 162, 1},
        {"on_now", [](PlayerRecord& r) { r.on_now = 1; }, 170, 1},
        {"skill_class", [](PlayerRecord& r) { r.skill_class = 3; }, 179, 1},
        {"horse", [](PlayerRecord& r) { r.horse = 1; }, 180, 2},
        {"points_death_knight", [](PlayerRecord& r) { r.points_death_knight = 40; }, 214, 1},
        {"points_mystical", [](PlayerRecord& r) { r.points_mystical = 41; }, 215, 1},
        {"points_thieving", [](PlayerRecord& r) { r.points_thieving = 42; }, 216, 1},
        {"skill_uses_death_knight", [](PlayerRecord& r) { r.skill_uses_death_knight = -3; }, 217, 1},
        {"skill_uses_mystical", [](PlayerRecord& r) { r.skill_uses_mystical = 4; }, 218, 1},
        {"skill_uses_thieving", [](PlayerRecord& r) { r.skill_uses_thieving = 5; }, 219, 1},
    };
    const Bytes original = patterned_record();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case decodes the original afresh, so the changes do not add up and every difference
        // belongs to the one field under test.
        PlayerRecord r = decode_player(original);
        c.change(r);
        Bytes after = encoded(r);
        std::vector<std::size_t> changed = changed_offsets(original, after);
        // With no changed byte the loop below would check nothing and the case would pass. ASSERT
        // also ends the whole test here, so later cases do not run.
        ASSERT_FALSE(changed.empty());
        for (std::size_t offset : changed) {
            EXPECT_GE(offset, c.first);
            EXPECT_LT(offset, c.first + c.width);
        }
        // And the change reads back.
        PlayerRecord back = decode_player(after);
        PlayerRecord expected = r;
        expected.raw = after;
        // A second decode and encode must settle on the same bytes. The three comparisons after it
        // check values directly: a text, a four-byte number and a signed byte.
        EXPECT_EQ(encoded(back), after);
        EXPECT_EQ(back.name, expected.name);
        EXPECT_EQ(back.gold, expected.gold);
        EXPECT_EQ(back.skill_uses_death_knight, expected.skill_uses_death_knight);
    }
}

TEST(RecordCodec, CountedStringKeepsBytesBehindItsLength) {
    std::array<std::uint8_t, 21> field{};
    // '#' occurs in neither text, so any write behind the characters shows up in the last loop.
    field.fill('#');
    field[0] = 3;
    field[1] = 'B'; field[2] = 'o'; field[3] = 'b';
    EXPECT_EQ(decode_counted(field, 20), "Bob");

    // The shorter text replaces the length byte and two characters, turning 3 B o b into 2 A l b.
    // The b is no longer part of the string but stays in the field.
    encode_counted("Al", field, 20);
    EXPECT_EQ(field[0], 2);
    EXPECT_EQ(field[1], 'A');
    EXPECT_EQ(field[2], 'l');
    EXPECT_EQ(field[3], 'b');  // the old tail stays
    for (std::size_t i = 4; i < field.size(); ++i) EXPECT_EQ(field[i], '#') << i;
}

TEST(RecordCodec, CountedStringIsCutToItsCapacity) {
    struct Case { const char* what; std::uint8_t length_byte; std::size_t expected_length; };
    const Case cases[] = {
        {"empty", 0, 0},
        {"full", 20, 20},
        {"one above capacity", 21, 20},
        {"largest length byte", 255, 20},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::array<std::uint8_t, 40> bytes{};  // a field followed by other data
        // The letters run on past the field: byte 20, its last, is 'u' and byte 21 is 'v'. A
        // length byte of 21 taken at its word would therefore give a text ending in v instead of
        // u.
        for (std::size_t i = 1; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>('a' + i % 26);
        bytes[0] = c.length_byte;
        // The span covers the length byte and 20 characters, so the decoder is given the field
        // without the data behind it.
        std::string text = decode_counted(std::span<const std::uint8_t>(bytes).first(21), 20);
        EXPECT_EQ(text.size(), c.expected_length);
        EXPECT_EQ(text, std::string(reinterpret_cast<const char*>(bytes.data() + 1), c.expected_length));
    }

    // Writing: a text longer than the field is cut, the next field untouched.
    Bytes bytes = patterned_record();
    PlayerRecord r = decode_player(bytes);
    r.name = "Sir Bartholomew the Unbending of Marsh";
    // real_name holds 50 characters at offsets 22 to 71. Uncut, the 80 characters would run over
    // offset 72, the low byte of hit_points, which is compared below.
    r.real_name = std::string(80, 'z');
    Bytes after = encoded(r);
    EXPECT_EQ(after[0], 20);
    EXPECT_EQ(after[21], 50);
    EXPECT_EQ(after[72], bytes[72]);
    PlayerRecord back = decode_player(after);
    // The cut counts characters and ignores word ends, so the twentieth one, a space, is kept.
    EXPECT_EQ(back.name, "Sir Bartholomew the ");
    EXPECT_EQ(back.real_name, std::string(50, 'z'));
}

TEST(RecordCodec, OverlongLengthInFileReadsCutAndIsLeftAlone) {
    Bytes bytes = patterned_record();
    bytes[82] = 200;  // weapon_name's length byte claims 200 characters
    PlayerRecord r = decode_player(bytes);
    EXPECT_EQ(r.weapon_name.size(), 20u);
    // The decoded text has 20 characters while the file's length byte says 200. Encoding must
    // still leave the 200, so it cannot take the differing length as a sign of a changed text.
    EXPECT_EQ(encoded(r), bytes);  // unchanged text: the file's bytes stay

    // A real change does replace the length byte, and the field then reads back normally.
    r.weapon_name = "Dirk";
    Bytes after = encoded(r);
    EXPECT_EQ(after[82], 4);
    EXPECT_EQ(decode_player(after).weapon_name, "Dirk");
    EXPECT_EQ(after[103], bytes[103]);  // seen_master, right behind, untouched
}

TEST(RecordCodec, IntegersAreLittleEndianTwosComplement) {
    std::array<std::uint8_t, 8> bytes{};
    // Offset 1 is odd, so the number need not be aligned. -2 is 0xFFFE, stored as 0xFE and then
    // 0xFF.
    put_int16(bytes, 1, -2);
    EXPECT_EQ(bytes[1], 0xFE);
    EXPECT_EQ(bytes[2], 0xFF);
    EXPECT_EQ(get_int16(bytes, 1), -2);
    put_int32(bytes, 4, -123456789);
    EXPECT_EQ(get_int32(bytes, 4), -123456789);
    EXPECT_EQ(bytes[4], 0xEB);  // -123456789 = 0xF8A432EB
    EXPECT_EQ(bytes[7], 0xF8);
    // This overwrites bytes 0 to 3, including the -2 written above, so it has to come after the
    // checks on that value.
    put_int32(bytes, 0, INT32_MAX);
    EXPECT_EQ(get_int32(bytes, 0), INT32_MAX);
}

}  // namespace
