// The MONSTER.DAT record codec: named fields at their offsets, the strength
// as an unsigned count, everything else written as 0.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "castle/records/monster_record.h"

namespace {

using Bytes = std::array<std::uint8_t, monster_record_size>;

// The buffer starts full of 0xEE, so a byte the encoder skipped would keep that value and fail the
// comparison with an expected array of zeros.
Bytes encoded(const MonsterRecord& record) {
    Bytes bytes;
    bytes.fill(0xEE);  // whatever the buffer held before
    encode_monster(record, bytes);
    return bytes;
}

// The values follow the order of the record's members: name, strength 6, gold 16, weapon,
// experience 3, hit points 8.
MonsterRecord sample_monster() {
    return {"Marsh Rat", 6, 16, "yellow teeth", 3, 8};
}

TEST(MonsterRecord, DecodesFieldsAtTheirOffsets) {
    Bytes bytes;
    // The pattern stays behind each text laid over it, so a decoder that read past the count in
    // the length byte would return extra characters.
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(i * 37 + 11);
    auto text = [&](std::size_t at, const std::string& s) {
        bytes[at] = static_cast<std::uint8_t>(s.size());
        for (std::size_t i = 0; i < s.size(); ++i) bytes[at + 1 + i] = static_cast<std::uint8_t>(s[i]);
    };
    text(0, "`4Bog Wyrm");
    text(69, "acid breath");
    // Read as a signed 16-bit number, these two bytes would give -1.
    bytes[61] = 0xFF; bytes[62] = 0xFF;                                          // strength 65535
    bytes[65] = 0x78; bytes[66] = 0x56; bytes[67] = 0x34; bytes[68] = 0x12;      // gold
    bytes[130] = 0xFE; bytes[131] = 0xFF; bytes[132] = 0xFF; bytes[133] = 0xFF;  // experience -2
    bytes[134] = 0x00; bytes[135] = 0x00; bytes[136] = 0x00; bytes[137] = 0x80;  // hit points INT32_MIN

    MonsterRecord r = decode_monster(bytes);
    EXPECT_EQ(r.monster_name, "`4Bog Wyrm");
    EXPECT_EQ(r.monster_strength, 65535);
    EXPECT_EQ(r.monster_gold, 0x12345678);
    EXPECT_EQ(r.monster_weapon, "acid breath");
    EXPECT_EQ(r.monster_experience, -2);
    EXPECT_EQ(r.monster_hit_points, INT32_MIN);

    // A length byte beyond the field reads the field's 60 characters only.
    bytes[0] = 200;
    // The expected text is bytes 1 to 60 as they stand: the ten characters of the name, then the
    // pattern. Byte 61 already belongs to the strength.
    EXPECT_EQ(decode_monster(bytes).monster_name,
              std::string(reinterpret_cast<const char*>(bytes.data() + 1), 60));
}

TEST(MonsterRecord, EncodesOnlyTheNamedFieldsAndZerosTheRest) {
    const Bytes bytes = encoded(sample_monster());
    EXPECT_EQ(decode_monster(bytes), sample_monster());
    // Bytes 63 and 64, between strength and gold, and the tails behind both texts must be zero
    // too. Each number is below 256, so it sets just the first byte of its field.
    Bytes expected{};
    const std::string name = "\x09Marsh Rat", weapon = "\x0Cyellow teeth";
    std::copy(name.begin(), name.end(), expected.begin());
    std::copy(weapon.begin(), weapon.end(), expected.begin() + 69);
    expected[61] = 6;
    expected[65] = 16;
    expected[130] = 3;
    expected[134] = 8;
    EXPECT_EQ(bytes, expected);
}

// Changing one field changes its own bytes and nothing else, and reads back.
TEST(MonsterRecord, ChangedFieldChangesOnlyItsBytes) {
    struct Case {
        const char* what;
        std::function<void(MonsterRecord&)> change;
        std::size_t first;  // the field's bytes: [first, first + width)
        std::size_t width;
    };
    // Both texts have the full 60 characters and with their length byte cover 61 bytes. Strength
    // 40000 is above 32767, so it fits two bytes only as an unsigned number.
    const std::vector<Case> cases = {
        {"name", [](MonsterRecord& r) { r.monster_name = std::string(60, 'n'); }, 0, 61},
        {"strength", [](MonsterRecord& r) { r.monster_strength = 40000; }, 61, 2},
        {"gold", [](MonsterRecord& r) { r.monster_gold = -1; }, 65, 4},
        {"weapon", [](MonsterRecord& r) { r.monster_weapon = std::string(60, 'w'); }, 69, 61},
        {"experience", [](MonsterRecord& r) { r.monster_experience = 2147483647; }, 130, 4},
        {"hit points", [](MonsterRecord& r) { r.monster_hit_points = 123456789; }, 134, 4},
    };
    const Bytes original = encoded(sample_monster());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        MonsterRecord r = sample_monster();
        c.change(r);
        Bytes after = encoded(r);
        bool changed = false;
        for (std::size_t i = 0; i < after.size(); ++i) {
            if (after[i] == original[i]) continue;
            changed = true;
            EXPECT_GE(i, c.first);
            EXPECT_LT(i, c.first + c.width);
        }
        // An encoder that ignored the changed field would give the loop no differing byte to test;
        // this check catches that.
        EXPECT_TRUE(changed);
        EXPECT_EQ(decode_monster(after), r);
    }

    // Text beyond 60 characters is cut; the field behind it keeps its value.
    MonsterRecord r = sample_monster();
    // Written in full, the last x (120) would land on byte 61, the low byte of the strength, which
    // must still read 6.
    r.monster_name = std::string(61, 'x');
    Bytes after = encoded(r);
    EXPECT_EQ(after[0], 60);
    EXPECT_EQ(decode_monster(after).monster_name, std::string(60, 'x'));
    EXPECT_EQ(decode_monster(after).monster_strength, 6);
}

}  // namespace
