// The masters of levels 1 to 11 that One-Eye's grounds stage: whom a player
// of each level must beat to rise, and what beating him gives.
#pragma once

#include <cstdint>

struct Master {
    const char* name;
    const char* weapon;
    std::int32_t experience_needed;
    std::int16_t hit_point_gain;
    std::int16_t strength_gain;
    std::int16_t defense_gain;
};

inline constexpr Master master_table[] = {
    // level  name                 weapon            experience  hit points  strength  defense
    /* 1 */  {"Nighthawk",         "Talon",          100,        10,         6,        3},
    /* 2 */  {"Darkwing",          "Darkness",       400,        15,         8,        4},
    /* 3 */  {"Wulfgar",           "Aegis-Fang",     1000,       20,         12,       6},
    /* 4 */  {"Tolvar",            "Real big gun",   4000,       30,         14,       12},
    /* 5 */  {"Roger Wilco",       "Time Ripper",    10000,      50,         24,       18},
    /* 6 */  {"Dawnstar",          "Wing of Light",  40000,      75,         42,       26},
    /* 7 */  {"Dudley Do Right",   "Taser",          100000,     125,        60,       42},
    /* 8 */  {"Greyhawk",          "Brightblade",    400000,     185,        90,       72},
    /* 9 */  {"Gork, Son of Fire", "Fire Club",      1000000,    250,        132,      96},
    /* 10 */ {"Drizzt Do'Urden",   "Twin Scimitars", 4000000,    350,        180,      144},
    /* 11 */ {"Bob",               "Normalcy",       10000000,   550,        240,      187},
};
