// The arena fight's rules, shared by the arena's screens and the balance
// simulation.
#include "locations/arena_fight.h"

#include <algorithm>
#include <array>

#include "castle.h"
#include "shared/random.h"
#include "shared/saturate.h"
#include "platform/files/dos_file.h"

namespace {

// Used as an exclusive bound, giving offsets 0 to 9 within a group.
constexpr std::uint32_t monsters_drawn_per_level = 10;  // the eleventh of a group is never drawn
constexpr std::int32_t experience_lost_share = 20;      // a twentieth

// Random(strength) with a negative strength taken as 0.
std::int64_t random_part(std::int16_t strength) {
    return strength < 0 ? 0 : random_below(static_cast<std::uint32_t>(strength));
}

// Strength 20 against defense 5 rolls 0 to 19 and does 0 to 14 damage. The hit points are taken
// from the shared record here, while player_blow only returns its damage and leaves the
// subtraction to arena_round.
std::int32_t monster_blow(const MonsterRecord& monster) {
    reseed_random();
    std::int64_t damage = std::int64_t{random_below(monster.monster_strength)} - player.defense;
    damage = std::max<std::int64_t>(damage, 0);
    player.hit_points = clamp_to_int16(player.hit_points - damage);
    return static_cast<std::int32_t>(damage);
}

// At strength 30 the plain attack does 0 to 29, Mystical 30 to 59, Death Knight and Thieving 60 to
// 89. The floor is applied to the sum, so a negative strength cannot heal the monster.
std::int32_t player_blow(const ArenaSkill* skill) {
    std::int64_t times = skill == nullptr ? 0 : skill->strength_times;
    std::int64_t damage = times * player.strength + random_part(player.strength);
    return static_cast<std::int32_t>(std::max<std::int64_t>(damage, 0));
}

}  // namespace

// arena_round takes nullptr to mean the plain attack, so R has to be dealt with before a command
// gets that far.
const ArenaSkill* arena_skill(char command) {
    for (const ArenaSkill& skill : arena_skills)
        if (skill.key == command) return &skill;
    return nullptr;
}

// Level 3 gives group 2, which starts at record 22, so the draw falls on records 22 to 31.
long draw_arena_monster(std::int16_t level) {
    long group = std::max<long>(level, 1) - 1;
    return group * monsters_per_level + static_cast<long>(random_below(monsters_drawn_per_level));
}

MonsterRecord load_arena_monster(long index) {
    std::array<std::uint8_t, monster_record_size> bytes{};
    read_record(castle_dir + "MONSTER.DAT", index, bytes.data(), bytes.size());
    return decode_monster(bytes);
}

// A skill with no uses changes nothing and comes back with exchanged false; the plain attack has
// no uses to check and always exchanges.
ArenaRound arena_round(ArenaFight& fight, char command) {
    ArenaRound round;
    round.skill = arena_skill(command);
    // The arrow binds tighter than the member pointer, so this is the address of the skill's
    // counter inside the caller's record, and paying through it changes the record itself.
    std::int8_t* uses = round.skill == nullptr ? nullptr : &(player.*round.skill->uses);
    if (uses == nullptr || *uses > 0) {
        round.exchanged = true;
        round.monster_damage = monster_blow(fight.monster);
        round.player_damage = player_blow(round.skill);
        fight.monster_hit_points = clamp_to_int32(std::int64_t{fight.monster_hit_points} - round.player_damage);
        // One use is enough for a full blow even when the cost is higher: Mystical costs 3, so
        // with 2 uses left it strikes and the count stops at 0.
        if (uses != nullptr) *uses = static_cast<std::int8_t>(std::max(*uses - round.skill->cost, 0));
    }
    // Read after the payment, so the blow that spends the last use already reports the skill as
    // gone.
    round.skill_gone = uses != nullptr && *uses <= 0;
    return round;
}

ArenaOutcome fight_arena_monster(const MonsterRecord& monster, const ArenaFightScreens& screens,
                                 ArenaFight& fight) {
    // Filled in before the early return, so the caller has a valid monster for any outcome.
    fight = ArenaFight{monster, monster.monster_hit_points};
    if (player.hit_points <= 0 || fight.monster_hit_points <= 0) return ArenaOutcome::not_fought;
    for (;;) {
        char command = screens.ask_command(fight);
        // Running is settled before the round, so the monster gets no parting blow.
        if (command == arena_run) return ArenaOutcome::ran;
        ArenaRound round = arena_round(fight, command);
        screens.tell_round(fight, round);
        if (player.hit_points <= 0) return ArenaOutcome::died;  // before the win: both fallen is a death
        if (fight.monster_hit_points <= 0) return ArenaOutcome::won;
    }
}

void arena_death() {
    player.dead = dead_mark;
    player.on_now = 0;
    player.gold = 0;
    // Whole-number division: 1000 experience drops to 950, and anything from 0 to 19 loses
    // nothing.
    player.experience -= player.experience / experience_lost_share;
}

// The sums are made in 64 bits and then clamped, so a large prize stops at the limit instead of
// wrapping to a negative total.
void arena_victory(const MonsterRecord& monster) {
    player.forest_fights = clamp_to_int16(player.forest_fights - 1);
    player.gold = clamp_to_int32(std::int64_t{player.gold} + monster.monster_gold);
    player.experience = clamp_to_int32(std::int64_t{player.experience} + monster.monster_experience);
}
