// Ye Olde Armour Shoppe: fifteen armours that add to the defense.
//
// The price list leads each name out to the price with full stops, which
// the weapons shop does not.  The wares are in shop_tables.h.
#include "locations.h"
#include "locations/shop.h"
#include "locations/shop_tables.h"

namespace {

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
