// Ye Olde Weapons Shoppe: fifteen weapons that add to the attack strength
// (the wares are in shop_tables.h).
#include "locations.h"
#include "locations/shop.h"
#include "locations/shop_tables.h"

namespace {

// Supplies the weapons shop's words and menu and starts the shared dialogue with them. The actions
// in the menu are the shared ones, which find this shop through run_shop. The initialisers must
// keep the order in which ShopTexts declares its members.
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

// Ties the dialogue to the weapon's number, its name and the strength, the fields that buying and
// selling change. The Shop is a temporary that refers to the table and texts, which are static and
// outlive it.
void weapons_shop() {
    run_shop({weapon_table, weapon_texts, &PlayerRecord::weapon_number, &PlayerRecord::weapon_name,
              &PlayerRecord::strength});
}
