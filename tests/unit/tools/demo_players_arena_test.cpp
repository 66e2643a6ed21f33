// The demo host's players in the Arena of Blood: each carries the weapon and
// armour a player of its level buys, and dies in its level's arena fights no
// more often than the balance table's typical player of that level.  The
// fights are the balance report's own (bench/support/arena_simulation.h),
// on the built MONSTER.DAT with the running clock as in the castle.
#include <gtest/gtest.h>

#include <string>

#include "bench/support/arena_simulation.h"
#include "castle/castle.h"
#include "castle/locations/shop_tables.h"
#include "platform/base/clock.h"
#include "tests/support/scoped_value.h"
#include "tools/host_standin.h"

namespace {

// Enough fights that two runs of the same player differ by a few tenths of
// a percent; a tenth of a second.
constexpr long fights = 50000;
// How far above the typical player's share of deaths a demo player may lie:
// well above the runs' noise, far below what gear a level behind costs.
constexpr double death_margin = 1.5;  // percentage points

bool empty_slot(const PlayerRecord& p) { return p.name == "X"; }

}  // namespace

// The gear's bonuses on the player's own strength and defense, as buying
// them gives: the balance table's typical player of the level.
TEST(DemoPlayersArena, EveryLevelCarriesTheShopsGearOfItsLevel) {
    std::vector<PlayerRecord> players;
    for (int level = 1; level <= arena_levels; ++level)
        players.push_back(make_player("Level " + std::to_string(level), "Real", level));
    for (const PlayerRecord& p : demo_players())
        if (!empty_slot(p)) players.push_back(p);
    for (const PlayerRecord& p : players) {
        SCOPED_TRACE(p.name + " of level " + std::to_string(p.level));
        EXPECT_EQ(p.weapon_number, p.level);
        EXPECT_EQ(p.weapon_name, weapon_table[p.level - 1].name);
        EXPECT_EQ(p.armour_number, p.level);
        EXPECT_EQ(p.armour_name, armour_table[p.level - 1].name);
        const PlayerRecord typical = typical_arena_player(p.level, p.level);
        EXPECT_EQ(p.strength, typical.strength);
        EXPECT_EQ(p.defense, typical.defense);
    }
}

TEST(DemoPlayersArena, NoDemoPlayerDiesMoreOftenThanTheTypicalPlayerOfItsLevel) {
    unfreeze_clock();  // every draw and blow is seeded by the clock
    ScopedValue<std::string> monsters_from(castle_dir, std::string(CASTLE_DATA_DIR) + "/");
    ScopedValue<PlayerRecord> caller(player, PlayerRecord{});
    const std::vector<MonsterRecord> monsters = load_arena_monsters();
    for (const PlayerRecord& demo : demo_players()) {
        if (empty_slot(demo)) continue;
        SCOPED_TRACE(demo.name + " of level " + std::to_string(demo.level));
        const int level = demo.level;
        const double typical =
            fight_arena_days(monsters, [&](int day) { return typical_arena_day(level, level, day); }, fights)
                .all.died_share();
        // Each day the demo player starts as the host directory has it.
        const double died = fight_arena_days(monsters, [&](int) { return demo; }, fights).all.died_share();
        EXPECT_LE(died, typical + death_margin) << "the typical player dies in " << typical << " %";
    }
}
