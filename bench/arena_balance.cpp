// The arena's balance: many thousands of fights a level against MONSTER.DAT,
// fought by the arena's own fight code and random generator, for a player
// of that level as the castle makes one, and a table of how they ended.
//
//   build/bin/bench_arena_balance [--monsters] [directory holding MONSTER.DAT]
//
// The player of level L has beaten L - 1 masters from a new player's start
// (20 hit points, strength 10, defense 1), each adding its gains; carries
// weapon L and armour L of the shops, the gear priced for that level; and
// holds L - 1 uses of the day's class skill, one for each master's class
// point.  The classes take turns by the day.  A day is ten fights (fewer
// when one ends in death); before each the priest heals the player in full.
// The player runs once the hit points fall below a third of the maximum,
// uses the class skill while uses last and attacks plainly after that.
//
// The clock seeds every monster draw and every monster blow as in the
// castle, so two runs differ by a few tenths of a percent.
#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "bench/support/bench_figure.h"
#include "castle/locations/arena_fight.h"
#include "castle/castle.h"
#include "castle/locations/master_table.h"
#include "castle/shared/random.h"
#include "castle/locations/shop_tables.h"

#ifndef CASTLE_DATA_DIR
#define CASTLE_DATA_DIR "data"
#endif

namespace {

constexpr int levels = 12;
constexpr int fights_per_level = 100000;
constexpr int fights_per_day = 10;
constexpr int run_below_share = 3;  // runs below a third of the maximum

// A new player's statistics.
constexpr std::int16_t start_hit_max = 20, start_strength = 10, start_defense = 1;

PlayerRecord typical_player(int level) {
    PlayerRecord p;
    p.level = static_cast<std::int16_t>(level);
    p.hit_max = start_hit_max;
    p.strength = start_strength;
    p.defense = start_defense;
    for (int beaten = 0; beaten < level - 1; ++beaten) {
        p.hit_max = static_cast<std::int16_t>(p.hit_max + master_table[beaten].hit_point_gain);
        p.strength = static_cast<std::int16_t>(p.strength + master_table[beaten].strength_gain);
        p.defense = static_cast<std::int16_t>(p.defense + master_table[beaten].defense_gain);
    }
    // The gear priced for the level: weapon and armour number L of the shops.
    p.strength = static_cast<std::int16_t>(p.strength + weapon_table[level - 1].bonus);
    p.defense = static_cast<std::int16_t>(p.defense + armour_table[level - 1].bonus);
    p.hit_points = p.hit_max;
    p.forest_fights = fights_per_day;
    return p;
}

char plain_strategy(const ArenaFight&) {
    if (player.hit_points < player.hit_max / run_below_share) return arena_run;
    for (const ArenaSkill& skill : arena_skills)
        if (player.*skill.uses > 0) return skill.key;
    return arena_attack;
}

void nothing_to_tell(const ArenaFight&, const ArenaRound&) {}

struct Tally {
    long won = 0, died = 0, ran = 0;
    long long hit_points_lost = 0;
    long fights() const { return won + died + ran; }
};

double share(long part, long whole) {
    return whole == 0 ? 0.0 : 100.0 * static_cast<double>(part) / static_cast<double>(whole);
}

double mean(long long total, long count) {
    return count == 0 ? 0.0 : static_cast<double>(total) / static_cast<double>(count);
}

}  // namespace

int main(int argc, char** argv) {
    bool per_monster = false;
    std::string directory = CASTLE_DATA_DIR;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--monsters") == 0)
            per_monster = true;
        else
            directory = argv[i];
    }
    castle_dir = directory + "/";

    std::vector<MonsterRecord> monsters;
    for (long k = 0; k < levels * monsters_per_level; ++k) monsters.push_back(load_arena_monster(k));

    std::printf("Arena of Blood: %d fights a level, %d a day, full healing before each,\n", fights_per_level,
                fights_per_day);
    std::printf("running below a third of the hit points, class skills while they last.\n\n");
    std::printf("level  hit_max strength defense uses |   won    lost    ran | hit points lost a fight\n");
    double fewest_won = 100, most_died = 0;
    for (int level = 1; level <= levels; ++level) {
        const PlayerRecord typical = typical_player(level);
        Tally tally;
        std::array<Tally, monsters_per_level> by_monster{};
        for (int day = 0; tally.fights() < fights_per_level; ++day) {
            player = typical;
            std::int8_t uses = static_cast<std::int8_t>(level - 1);
            const ArenaSkill& skill = arena_skills[day % std::size(arena_skills)];
            player.*skill.uses = uses;
            for (int fight_of_day = 0; fight_of_day < fights_per_day && tally.fights() < fights_per_level;
                 ++fight_of_day) {
                player.hit_points = player.hit_max;  // the priest
                reseed_random();
                long index = draw_arena_monster(player.level);
                ArenaFight fight;
                ArenaOutcome outcome = fight_arena_monster(monsters[static_cast<std::size_t>(index)],
                                                           {plain_strategy, nothing_to_tell}, fight);
                Tally& mine = by_monster[static_cast<std::size_t>(index % monsters_per_level)];
                long long lost = player.hit_max - std::max<std::int16_t>(player.hit_points, 0);
                for (Tally* t : {&tally, &mine}) {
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
        std::printf("%5d  %7d %8d %7d %4d | %5.1f%% %5.1f%% %5.1f%% | %8.1f (%4.1f%% of hit_max)\n", level,
                    typical.hit_max, typical.strength, typical.defense, level - 1, share(tally.won, tally.fights()),
                    share(tally.died, tally.fights()), share(tally.ran, tally.fights()),
                    mean(tally.hit_points_lost, tally.fights()),
                    100.0 * mean(tally.hit_points_lost, tally.fights()) / typical.hit_max);
        fewest_won = std::min(fewest_won, share(tally.won, tally.fights()));
        most_died = std::max(most_died, share(tally.died, tally.fights()));
        if (!per_monster) continue;
        for (int k = 0; k < monsters_per_level - 1; ++k) {
            const Tally& t = by_monster[static_cast<std::size_t>(k)];
            const MonsterRecord& m = monsters[static_cast<std::size_t>((level - 1) * monsters_per_level + k)];
            std::printf("       %-24s str %5u hp %5d | %5.1f%% %5.1f%% %5.1f%% | %8.1f\n", m.monster_name.c_str(),
                        m.monster_strength, m.monster_hit_points, share(t.won, t.fights()), share(t.died, t.fights()),
                        share(t.ran, t.fights()), mean(t.hit_points_lost, t.fights()));
        }
    }
    print_figure("arena fights won, the lowest level's share", fewest_won, "%", "-", "-");
    print_figure("arena fights ending in death, the highest level's share", most_died, "%", "-", "-");
    return 0;
}
