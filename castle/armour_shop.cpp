// Ye Olde Armour Shoppe: fifteen armours that add to the defense.
//
// The price list leads each name out to the price with full stops, which
// the weapons shop does not.  The Bracer's sale value is 200, twice the
// Club's, so it sells back for 100.
#include "locations.h"
#include "shop.h"

namespace {

constexpr ShopItem armour_table[shop_item_count] = {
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

constexpr ShopTexts armour_texts = {
    .title = "Ye Olde Armour Shoppe",
    .description = {"You walk to the end of the street to the forge that is glowing.",
                    "You see many suits of armour hanging on racks within a shack",
                    "in the proximity of the forge. Presently, an older man is hammering",
                    "away at a piece of metal."},
    .greeting_tail = " says the old man as you approach.",
    .menu = {{{'B', "uy some armour", shop_buy},
              {'S', "ell your armour", shop_sell},
              {'P', "eruse the armour selection", shop_price_list},
              your_information_entry,
              {'E', "xit the shack", nullptr}}},
    .menu_prompt = "Make a decision, before I have to! : ",
    .list_heading = "Armour Name",
    .list_rule_colour = 1,
    .list_leader = true,
    .already_holding_heading = "Buying armour",
    .already_holding = "Sir, you already have armour! If ya want a new one,",
    .too_poor_last_line = "armour!",
    .purchase_heading = "Buying armour",
    .sell_heading = "Attempting to sell your armour",
    .nothing_to_sell = "So where's this glorious armour you're trying to sell?",
    .bare_name = "Shirt",
};

}  // namespace

void armour_shop() {
    run_shop({armour_table, armour_texts, &PlayerRecord::armour_number, &PlayerRecord::armour_name,
              &PlayerRecord::defense});
}
