// MonsterRecord decoded from arbitrary bytes, every whole record of the
// input as MONSTER.DAT holds them: encoding what was read gives a record
// that reads the same.  Each monster is then fought by the arena's rules,
// by a player whose statistics come from the record's unnamed bytes.
#include <array>
#include <cstddef>
#include <cstdint>
#include <algorithm>
#include <cstring>

#include "castle/locations/arena_fight.h"
#include "castle/castle.h"
#include "castle/records/monster_record.h"
#include "fuzz/fuzz_support.h"
#include "platform/base/clock.h"

namespace {

const char* commands = "ADMTAAD";
int round_number = 0;

char ask_command(const ArenaFight&) {
    // Runs after 40 rounds: a fight nobody can win would go on for ever.
    return round_number++ >= 40 ? 'R' : commands[round_number % 7];
}
void tell_round(const ArenaFight&, const ArenaRound& round) {
    FUZZ_CHECK(round.monster_damage >= 0 && round.player_damage >= 0);
}

std::int16_t int16_at(const std::uint8_t* bytes, std::size_t at) {
    return static_cast<std::int16_t>(bytes[at] | bytes[at + 1] << 8);
}

}  // namespace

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

        freeze_clock(2024, 3, 5, 12, 0, 0);
        player = PlayerRecord{};
        player.hit_points = int16_at(bytes.data(), 63);
        player.strength = int16_at(bytes.data(), 138);
        player.defense = int16_at(bytes.data(), 140);
        player.gold = static_cast<std::int32_t>(int16_at(bytes.data(), 142)) << 16;
        player.experience = static_cast<std::int32_t>(int16_at(bytes.data(), 144)) << 16;
        player.skill_uses_death_knight = static_cast<std::int8_t>(bytes[146]);
        player.skill_uses_mystical = static_cast<std::int8_t>(bytes[147]);
        player.skill_uses_thieving = static_cast<std::int8_t>(bytes[148]);
        round_number = 0;
        ArenaFight fight;
        ArenaOutcome outcome = fight_arena_monster(monster, {ask_command, tell_round}, fight);
        if (outcome == ArenaOutcome::won) arena_victory(monster);
        if (outcome == ArenaOutcome::died) arena_death();
        FUZZ_CHECK(player.skill_uses_death_knight >= std::min<std::int8_t>(0, static_cast<std::int8_t>(bytes[146])));
    }
    return 0;
}
