// The shops' wares: fifteen weapons that add to the attack strength and
// fifteen armours that add to the defense, in the order of their numbers.
// The Bracer's sale value is 200, twice the Club's, so it sells back for 100.
#pragma once

#include "locations/shop.h"

inline constexpr ShopItem weapon_table[shop_item_count] = {
    // name               price      bonus  sale_value  sale_strength
    {"Club",              150,       6,     100,        5},
    {"Dirk",              1500,      12,    1000,       10},
    {"Stilleto",          4500,      24,    3000,       20},
    {"Katana",            15000,     36,    10000,      30},
    {"Morning Star",      45000,     48,    30000,      40},
    {"Nightblade",        150000,    72,    100000,     60},
    {"Bardiche",          225000,    96,    150000,     80},
    {"Hell's Fury",       300000,    144,   200000,     120},
    {"Violet's Kiss",     600000,    216,   400000,     180},
    {"Dragonsbane",       1500000,   300,   1000000,    250},
    {"Silver Scimitar",   6000000,   420,   4000000,    350},
    {"Titanslayer",       15000000,  600,   10000000,   500},
    {"Blunderbuss",       60000000,  960,   40000000,   800},
    {"Avenger",           150000000, 1440,  100000000,  1200},
    {"Seven Sword",       600000000, 2160,  400000000,  1800},
};

inline constexpr ShopItem armour_table[shop_item_count] = {
    // name               price      bonus  sale_value  sale_defense
    {"Bracer",            150,       2,     200,        1},
    {"Heavy Bracer",      1500,      6,     1000,       3},
    {"Chain Shirt",       4500,      12,    3000,       10},
    {"Scale Mail",        15000,     18,    10000,      15},
    {"Banded Mail",       45000,     29,    30000,      25},
    {"Steel Mail",        150000,    42,    100000,     35},
    {"Tower Plate",       225000,    60,    150000,     50},
    {"Armour of Life",    300000,    90,    200000,     75},
    {"Silver Plate",      600000,    120,   400000,     100},
    {"Diamond Plate",     1500000,   180,   1000000,    150},
    {"Ichor Armour",      6000000,   270,   4000000,    225},
    {"Kevlar Armour",     15000000,  360,   10000000,   300},
    {"Dinner Plate",      60000000,  480,   40000000,   400},
    {"Dragon Scales",     150000000, 720,   100000000,  600},
    {"Adamantine Plate",  600000000, 1200,  400000000,  1000},
};
