// The arena's balance simulation; see arena_simulation.h.
#include "bench/support/arena_simulation.h"

#include <algorithm>
#include <cstdint>
#include <iterator>

#include "castle/locations/arena_fight.h"
#include "castle/castle.h"
#include "castle/locations/master_table.h"
#include "castle/shared/random.h"
#include "castle/locations/shop_tables.h"

namespace {

// An integer divisor, so the limit is rounded down: a maximum of 20 gives 20 / 3 = 6, and the
// player still fights at 6 and runs at 5.
constexpr int run_below_share = 3;  // runs below a third of the maximum

// A new player's statistics.
constexpr std::int16_t start_hit_max = 20, start_strength = 10, start_defense = 1;

char plain_strategy(const ArenaFight&) {
    if (player.hit_points < player.hit_max / run_below_share) return arena_run;
    // Table order decides: the first skill with uses left is played until its count reaches zero.
    // The count is only read here.
    for (const ArenaSkill& skill : arena_skills)
        if (player.*skill.uses > 0) return skill.key;
    return arena_attack;
}

void nothing_to_tell(const ArenaFight&, const ArenaRound&) {}

}  // namespace

double ArenaTally::died_share() const {
    // Without the guard an empty tally would divide zero by zero. 3 deaths in 12 fights give 25.0.
    return fights() == 0 ? 0.0 : 100.0 * static_cast<double>(died) / static_cast<double>(fights());
}

PlayerRecord typical_arena_player(int level, int gear_level) {
    PlayerRecord p;
    p.level = static_cast<std::int16_t>(level);
    p.hit_max = start_hit_max;
    p.strength = start_strength;
    p.defense = start_defense;
    // The master table counts from zero, so level 1 gains nothing and level 3 takes entries 0 and
    // 1.
    for (int beaten = 0; beaten < level - 1; ++beaten) {
        p.hit_max = static_cast<std::int16_t>(p.hit_max + master_table[beaten].hit_point_gain);
        p.strength = static_cast<std::int16_t>(p.strength + master_table[beaten].strength_gain);
        p.defense = static_cast<std::int16_t>(p.defense + master_table[beaten].defense_gain);
    }
    // Gear numbers count from 1 while the tables count from 0, so gear_level must be at least 1.
    const ShopItem& weapon = weapon_table[gear_level - 1];
    const ShopItem& armour = armour_table[gear_level - 1];
    p.weapon_number = static_cast<std::int16_t>(gear_level);
    p.weapon_name = weapon.name;
    p.strength = static_cast<std::int16_t>(p.strength + weapon.bonus);
    p.armour_number = static_cast<std::int16_t>(gear_level);
    p.armour_name = armour.name;
    p.defense = static_cast<std::int16_t>(p.defense + armour.bonus);
    // Set after the masters' gains, so that the player starts with full hit points.
    p.hit_points = p.hit_max;
    p.forest_fights = arena_fights_per_day;
    return p;
}

PlayerRecord typical_arena_day(int level, int gear_level, int day) {
    PlayerRecord p = typical_arena_player(level, gear_level);
    // Day 0 takes the first skill and the turn wraps at the table's end; with three skills, day 4
    // takes index 1.
    const ArenaSkill& skill = arena_skills[static_cast<std::size_t>(day) % std::size(arena_skills)];
    p.*skill.uses = static_cast<std::int8_t>(level - 1);
    return p;
}

std::vector<MonsterRecord> load_arena_monsters() {
    std::vector<MonsterRecord> monsters;
    // The order matters: fight_arena_days uses the drawn index directly as a place in this vector.
    for (long k = 0; k < arena_levels * monsters_per_level; ++k) monsters.push_back(load_arena_monster(k));
    return monsters;
}

ArenaDays fight_arena_days(const std::vector<MonsterRecord>& monsters,
                           const std::function<PlayerRecord(int day)>& day_start, long fights) {
    ArenaDays days;
    for (int day = 0; days.all.fights() < fights; ++day) {
        // Overwrites the global player, so nothing won or lost carries over from the day before.
        player = day_start(day);
        for (int fight_of_day = 0; fight_of_day < arena_fights_per_day && days.all.fights() < fights;
             ++fight_of_day) {
            player.hit_points = player.hit_max;  // the priest
            reseed_random();
            long index = draw_arena_monster(player.level);
            ArenaFight fight;
            ArenaOutcome outcome = fight_arena_monster(monsters.at(static_cast<std::size_t>(index)),
                                                       {plain_strategy, nothing_to_tell}, fight);
            // This fight is not tallied, so the result can hold fewer fights than were asked for.
            if (outcome == ArenaOutcome::not_fought) return days;  // no hit points to fight with: never ends
            // The index runs across all the levels' groups; the remainder is the place within one
            // group.
            ArenaTally& mine = days.by_monster[static_cast<std::size_t>(index % monsters_per_level)];
            // Hit points below zero count as zero: a player with 20 who ends at -7 has lost 20,
            // not 27. It is worked out before arena_victory or arena_death runs, so it measures
            // the fight alone.
            long long lost = player.hit_max - std::max<std::int16_t>(player.hit_points, 0);
            for (ArenaTally* t : {&days.all, &mine}) {
                t->hit_points_lost += lost;
                if (outcome == ArenaOutcome::won) ++t->won;
                if (outcome == ArenaOutcome::died) ++t->died;
                if (outcome == ArenaOutcome::ran) ++t->ran;
            }
            if (outcome == ArenaOutcome::won) arena_victory(fight.monster);
            if (outcome == ArenaOutcome::died) {
                arena_death();
                break;  // the visit, and the day's fighting, is over
            }
        }
    }
    return days;
}
