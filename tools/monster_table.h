// The arena's monster table in its readable source form (data/monsters.txt);
// its rows become MONSTER.DAT's records through the castle's own codec.
#pragma once

#include <string_view>
#include <vector>

#include "castle/records/monster_record.h"

constexpr int monster_levels = 12;

struct MonsterRow {
    int level = 1;
    MonsterRecord monster;  // strength 0..32767, hit points from 1
};

// Rows "level | name | strength | gold | weapon | experience | hit points";
// blank lines and lines starting with '#' are skipped.  The table must hold
// 11 rows for each level 1 to 12, in order.  Throws std::runtime_error
// naming the line at the first fault.
std::vector<MonsterRow> parse_monster_table(std::string_view text);
