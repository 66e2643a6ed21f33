// Ye Olde Weapons Shoppe: fifteen weapons that add to the attack strength.
#include "locations.h"
#include "shop.h"

namespace {

// In each row the sale value is two thirds of the price and the sale strength five sixths of the
// bonus: the Dirk costs 1500 with a bonus of 12, and its sale columns hold 1000 and 10. More rows
// than shop_item_count do not compile, but a missing row does, and leaves the last item without
// its values. Each name fits the 20 characters that weapon_name holds in the player record.
constexpr ShopItem weapon_table[shop_item_count] = {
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

// The designated initialisers must follow the order in which ShopTexts declares its members. A
// menu label omits its first letter because the hotkey supplies it: 'B' with "uy a weapon" reads
// "[B]uy a weapon".
constexpr ShopTexts weapon_texts = {
    .title = "Ye Olde Weapons Shoppe",
    .description = {"As you enter the door to the Weapons Shoppe, you are amazed at the",
                    "various death instruments that line the walls of the room. You step",
                    "up to the counter and a young man comes out from the back to greet",
                    "you."},
    .greeting_tail = " he says cheerfully.",
    .menu = {{{'B', "uy a weapon", shop_buy},
              {'S', "ell your weapon", shop_sell},
              {'L', "ook around for a while", shop_price_list},
              your_information_entry,
              {'E', "xit the shoppe", nullptr}}},
    .menu_prompt = "This is easy, just choose one: ",
    .list_heading = "Weapon Name",
    .list_rule_colour = 13,
    .list_leader = false,
    .already_holding_heading = "Buying a Weapon",
    .already_holding = "Ya fool, you already have a weapon! If ya want a new one,",
    .too_poor_last_line = "weapon!",
    .purchase_heading = "Buying a weapon",
    .sell_heading = "Attempting to sell your weapon",
    .nothing_to_sell = "So where's this glorious weapon you're trying to sell?",
    .bare_name = "Fists",
};

}  // namespace

// The member pointers choose which fields of the player record the shop works on, so number, name
// and statistic must all belong to the weapon and not to the armour.
void weapons_shop() {
    run_shop({weapon_table, weapon_texts, &PlayerRecord::weapon_number, &PlayerRecord::weapon_name,
              &PlayerRecord::strength});
}
