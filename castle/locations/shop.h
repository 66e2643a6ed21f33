// The shop dialogue the weapons shop and the armour shop share: buy one item
// of fifteen, sell the one held back, read the price list, see the stats.
// Each shop feeds it its table, its texts and the record fields it trades in.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>

#include "shared/menu.h"
#include "castle/records/player_record.h"

constexpr int shop_item_count = 15;

struct ShopItem {
    const char* name;         // capacity 20
    std::int32_t price;
    std::int16_t bonus;       // added to the statistic on buying
    std::int32_t sale_value;  // half of it is offered on selling
    std::int16_t sale_bonus;  // taken from the statistic on selling
};

struct ShopTexts {
    const char* title;
    std::array<const char*, 4> description;
    const char* greeting_tail;  // behind the quoted greeting
    std::array<MenuEntry, 5> menu;
    const char* menu_prompt;
    const char* list_heading;     // over the names of the price list
    int list_rule_colour;
    bool list_leader;             // full stops from the name up to the price
    const char* already_holding_heading;
    const char* already_holding;  // the first line of the refusal
    const char* too_poor_last_line;
    const char* purchase_heading;
    const char* sell_heading;
    const char* nothing_to_sell;  // the first line of the refusal
    const char* bare_name;        // the item name left once the item is sold
};

struct Shop {
    std::span<const ShopItem, shop_item_count> items;  // numbers 1 to 15
    const ShopTexts& texts;
    std::int16_t PlayerRecord::*item_number;
    std::string PlayerRecord::*item_name;
    std::int16_t PlayerRecord::*statistic;
};

// Runs the shop on the caller's record until the player leaves it.
void run_shop(const Shop& shop);

// The actions of a shop's menu, on the shop run_shop has open.
void shop_buy();
void shop_sell();
void shop_price_list();
