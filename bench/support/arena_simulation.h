// The arena's balance simulation: days of arena fights fought by the arena's
// own fight code and random generator (castle/arena_fight.h), without the
// screens.  The balance report and the tests of the demo players share it.
//
// A day is ten fights, fewer when one ends in death (the visit is over);
// before each fight the priest heals the player in full.  The player runs
// once the hit points fall below a third of the maximum, uses a class skill
// while uses last and attacks plainly after that.  The clock seeds every
// monster draw and every monster blow as in the castle, so the clock must
// not be frozen while it fights.
#pragma once

#include <array>
#include <functional>
#include <vector>

#include "castle/records/monster_record.h"
#include "castle/records/player_record.h"

constexpr int arena_levels = 12;
constexpr int arena_fights_per_day = 10;

struct ArenaTally {
    long won = 0, died = 0, ran = 0;
    long long hit_points_lost = 0;  // a death loses all the fight began with
    long fights() const { return won + died + ran; }
    double died_share() const;      // percent of the fights
};

struct ArenaDays {
    ArenaTally all;
    std::array<ArenaTally, monsters_per_level> by_monster{};  // by place in the level's group
};

// The typical player of the level: a new player (20 hit points, strength
// 10, defense 1) who has beaten the masters of levels 1 to level - 1, and
// carries weapon and armour number `gear_level` of the shops, each adding
// its bonus as a purchase does (the level's own gear when gear_level is
// the level; an older one when the gear lags).
PlayerRecord typical_arena_player(int level, int gear_level);

// The typical player at the start of day `day`: level - 1 uses of the day's
// class skill, the three classes taking turns.
PlayerRecord typical_arena_day(int level, int gear_level, int day);

// Every monster of castle_dir + "MONSTER.DAT", the twelve levels' groups.
std::vector<MonsterRecord> load_arena_monsters();

// `fights` fights of the player each day starts with (the record's level
// picks the monsters); the caller's record is the global one while it runs.
ArenaDays fight_arena_days(const std::vector<MonsterRecord>& monsters,
                           const std::function<PlayerRecord(int day)>& day_start, long fights);
