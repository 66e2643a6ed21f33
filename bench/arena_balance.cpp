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
// A second table fights the same player with gear that lags one, two and
// three levels behind (weapon and armour L - 1, L - 2, L - 3): a player who
// rose without buying keeps dying where the balance table's player seldom
// does.
//
// The clock seeds every monster draw and every monster blow as in the
// castle, so two runs differ by a few tenths of a percent.
#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "bench/support/arena_simulation.h"
#include "bench/support/bench_figure.h"
#include "castle/castle.h"

#ifndef CASTLE_DATA_DIR
#define CASTLE_DATA_DIR "data"
#endif

namespace {

constexpr int fights_per_level = 100000;
constexpr int most_lag = 3;  // levels the gear lags behind in the second table

double share(long part, long whole) {
    return whole == 0 ? 0.0 : 100.0 * static_cast<double>(part) / static_cast<double>(whole);
}

double mean(long long total, long count) {
    return count == 0 ? 0.0 : static_cast<double>(total) / static_cast<double>(count);
}

ArenaDays fight_level(const std::vector<MonsterRecord>& monsters, int level, int gear_level) {
    return fight_arena_days(
        monsters, [&](int day) { return typical_arena_day(level, gear_level, day); }, fights_per_level);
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
    const std::vector<MonsterRecord> monsters = load_arena_monsters();

    std::printf("Arena of Blood: %d fights a level, %d a day, full healing before each,\n", fights_per_level,
                arena_fights_per_day);
    std::printf("running below a third of the hit points, class skills while they last.\n\n");
    std::printf("level  hit_max strength defense uses |   won    lost    ran | hit points lost a fight\n");
    double fewest_won = 100, most_died = 0;
    for (int level = 1; level <= arena_levels; ++level) {
        const PlayerRecord typical = typical_arena_player(level, level);
        const ArenaDays days = fight_level(monsters, level, level);
        const ArenaTally& tally = days.all;
        std::printf("%5d  %7d %8d %7d %4d | %5.1f%% %5.1f%% %5.1f%% | %8.1f (%4.1f%% of hit_max)\n", level,
                    typical.hit_max, typical.strength, typical.defense, level - 1, share(tally.won, tally.fights()),
                    share(tally.died, tally.fights()), share(tally.ran, tally.fights()),
                    mean(tally.hit_points_lost, tally.fights()),
                    100.0 * mean(tally.hit_points_lost, tally.fights()) / typical.hit_max);
        fewest_won = std::min(fewest_won, share(tally.won, tally.fights()));
        most_died = std::max(most_died, share(tally.died, tally.fights()));
        if (!per_monster) continue;
        for (int k = 0; k < monsters_per_level - 1; ++k) {
            const ArenaTally& t = days.by_monster[static_cast<std::size_t>(k)];
            const MonsterRecord& m = monsters[static_cast<std::size_t>((level - 1) * monsters_per_level + k)];
            std::printf("       %-24s str %5u hp %5d | %5.1f%% %5.1f%% %5.1f%% | %8.1f\n", m.monster_name.c_str(),
                        m.monster_strength, m.monster_hit_points, share(t.won, t.fights()), share(t.died, t.fights()),
                        share(t.ran, t.fights()), mean(t.hit_points_lost, t.fights()));
        }
    }

    std::printf("\nThe same player with gear of an earlier level (weapon and armour L - n):\n\n");
    std::printf("      | fights ending in death, the gear\n");
    std::printf("level |   its own  1 behind  2 behind  3 behind\n");
    std::array<double, most_lag + 1> most_died_lagging{};
    for (int level = 1; level <= arena_levels; ++level) {
        std::printf("%5d |", level);
        for (int lag = 0; lag <= most_lag; ++lag) {
            if (level - lag < 1) {
                std::printf(" %9s", "-");
                continue;
            }
            double died = fight_level(monsters, level, level - lag).all.died_share();
            most_died_lagging[static_cast<std::size_t>(lag)] =
                std::max(most_died_lagging[static_cast<std::size_t>(lag)], died);
            std::printf(" %8.1f%%", died);
        }
        std::printf("\n");
    }
    std::printf("\n");

    print_figure("arena fights won, the lowest level's share", fewest_won, "%", "-", "-");
    print_figure("arena fights ending in death, the highest level's share", most_died, "%", "-", "-");
    for (int lag = 1; lag <= most_lag; ++lag)
        print_figure("arena fights ending in death, gear " + std::to_string(lag) +
                         (lag == 1 ? " level" : " levels") + " behind, the highest level's share",
                     most_died_lagging[static_cast<std::size_t>(lag)], "%", "-", "-");
    return 0;
}
