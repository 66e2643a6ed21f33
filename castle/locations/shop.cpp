// The shop dialogue of the weapons shop and the armour shop.
//
// Sums are formed wide: the statistic stops at 32767 and gold at 2147483647
// rather than wrapping round.  An item held under a number with no row in
// the table cannot be valued, so the shop will not buy it and the record is
// left as it is.
#include "locations/shop.h"

#include <algorithm>
#include <string>

#include "locations.h"
#include "records/player_file.h"
#include "shared/saturate.h"
#include "shared/screen_helpers.h"
#include "door/door.h"

namespace {

// Carries the buying, selling and price list dialogue for whichever shop is open. run_shop stores
// the shop in open_shop and gives draw_shop and the shop's menu to run_location; the menu's
// actions then read that same pointer, so they need run_shop to be in progress. The wares and
// texts come from the Shop, and the record fields are reached through its pointers to members, so
// no code here names a weapon or an armour. Buying and selling change the player's record only
// after the last question is answered with yes.
constexpr int list_price_column = 30;
constexpr int list_name_width = 29;  // the leader runs out to this width behind ". "

const Shop* open_shop = nullptr;  // the shop run_shop is in

// Turns an item number counted from 1 into a table row counted from 0, and gives null outside 1 to
// 15. shop_buy and the price list pass numbers already in range and dereference at once; shop_sell
// passes the number from the record and has to test for null.
const ShopItem* item_numbered(const Shop& shop, std::int64_t number) {
    if (number < 1 || number > shop_item_count) return nullptr;
    return &shop.items[static_cast<std::size_t>(number - 1)];
}

// Takes no arguments because run_location is handed it as a plain function, so the shop comes from
// open_shop.
void draw_shop() {
    const ShopTexts& texts = open_shop->texts;
    write_title(texts.title);
    door_set_colour(2, 0);
    for (const char* line : texts.description) door_write_line(line);
    door_write_line("");
    door_set_colour(10, 0);
    door_write("\"What can I do for ya today?\"");
    door_set_colour(2, 0);
    door_write_line(texts.greeting_tail);
    door_write_line("");
    write_menu_entries(texts.menu);
    door_write_line("");
    door_write(texts.menu_prompt);
}

// Clears the screen and fills rows 1 and 2; draw_price_list_rows counts on exactly these two rows.
void draw_price_list_header(const ShopTexts& texts) {
    door_clear_screen();
    door_set_colour(15, 0);
    door_write(texts.list_heading);
    door_goto_xy(list_price_column, 1);
    door_write_line("Price");
    door_set_colour(texts.list_rule_colour, 0);
    door_write_line("-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-");
}

// Item n goes on row n + 2, below the heading and the rule: number 1 on row 3, number 15 on row
// 17. The rows are absolute, so the header must have been drawn just before.
void draw_price_list_rows(const Shop& shop) {
    for (int number = 1; number <= shop_item_count; ++number) {
        const ShopItem& item = *item_numbered(shop, number);
        door_set_colour(2, 0);
        door_write(std::to_string(number) + ". " + item.name);
        if (shop.texts.list_leader) {
            int length = static_cast<int>(std::char_traits<char>::length(item.name));
            // With a one-digit number the row is 3 characters of number and 29 of name and dots,
            // 32 in all, which reaches past the price column. The max keeps a name longer than 29
            // from giving a negative count, which would turn into a huge unsigned length.
            door_write(std::string(static_cast<std::size_t>(std::max(0, list_name_width - length)), '.'));
        }
        // The price is written over the end of the leader.
        door_goto_xy(list_price_column, number + 2);
        door_set_colour(15, 0);
        door_write_line(std::to_string(item.price));
    }
}

// The item's number, 0 to 15; the question is asked again for anything else.
int ask_item_number() {
    for (;;) {
        door_write_line("");
        door_set_colour(2, 0);
        door_write("Which one do you want to buy? (");
        door_set_colour(10, 0);
        door_write(std::to_string(player.gold));
        door_set_colour(2, 0);
        door_write(" gold) : ");
        std::int16_t answer = door_read_number();
        if (answer >= 0 && answer <= shop_item_count) return answer;
    }
}

}  // namespace

void shop_buy() {
    const Shop& shop = *open_shop;
    const ShopTexts& texts = shop.texts;
    draw_price_list_header(texts);
    // Number 0 means nothing is held. Any other number refuses the purchase, even one with no row
    // in the table.
    if (player.*shop.item_number != 0) {
        write_title(texts.already_holding_heading);
        door_set_colour(2, 0);
        door_write_line("");
        door_write_line(texts.already_holding);
        door_write_line("ya need to sell me your old one!");
        door_write_line("");
        wait_for_key_prompt();
        return;
    }
    draw_price_list_rows(shop);
    door_write_line("");
    door_write("Enter ");
    door_set_colour(10, 0);
    door_write("0");
    door_set_colour(2, 0);
    door_write_line(" to exit");

    int number = ask_item_number();
    if (number == 0) return;
    const ShopItem& item = *item_numbered(shop, number);
    // Gold equal to the price is enough and leaves the player with 0.
    if (player.gold < item.price) {
        door_write_line("");
        door_write_line("You need to talk to your banker and get a loan or something,");
        door_write_line("because you don't have enough gold to buy that wonderful");
        door_write_line(texts.too_poor_last_line);
        wait_for_key_prompt();
        return;
    }

    write_title(texts.purchase_heading);
    door_set_colour(2, 0);
    door_write("Ahh, you want the ");
    door_write(item.name);
    door_write_line(" eh?");
    door_write("Ok, I want ");
    door_write(std::to_string(item.price));
    door_write_line(" for it, ok?");
    door_write_line("");
    door_write("Do you want to buy it? (Y/[N]): ");
    if (!read_yes()) return;

    door_write_line("");
    door_write_line("Thank ya kindly!");
    door_write_line("You give the man the money and he continues working.");
    door_write_line("");
    player.*shop.item_name = item.name;
    player.*shop.item_number = static_cast<std::int16_t>(number);
    // A statistic of 32000 and a bonus of 2160 make 34160, which is stored as 32767.
    player.*shop.statistic = clamp_to_int16(std::int64_t{player.*shop.statistic} + item.bonus);
    player.gold -= item.price;  // the gold covers the price: no wrap
    wait_for_key_prompt();
}

// Takes off sale_bonus, not the bonus given on buying, so a trade can leave a gain: the Club adds
// 6 and takes back 5.
void shop_sell() {
    const Shop& shop = *open_shop;
    const ShopTexts& texts = shop.texts;
    write_title(texts.sell_heading);
    door_set_colour(2, 0);
    std::int16_t held = player.*shop.item_number;
    if (held == 0) {
        door_write_line(texts.nothing_to_sell);
        door_write_line("Ya ain't got one do ya!? Why don't ya bring something to");
        door_write_line("sell me next time!");
        door_write_line("");
        wait_for_key_prompt();
        return;
    }
    const ShopItem* item = item_numbered(shop, held);
    if (item == nullptr) {
        door_write_line("I've never seen the like of that " + player.*shop.item_name + "!");
        door_write_line("I couldn't put a price on it if I tried. Take it elsewhere!");
        door_write_line("");
        wait_for_key_prompt();
        return;
    }

    // The Club's sale value of 100 makes an offer of 50, against a price of 150.
    std::int32_t offer = item->sale_value / 2;
    door_write_line("");
    door_set_colour(10, 0);
    door_write("\"So ya want to sell that ");
    door_set_colour(12, 0);
    door_write(player.*shop.item_name);
    door_set_colour(10, 0);
    door_write_line(", eh? Well, I'm feeling generous.");
    door_write("How about I give ya ");
    door_set_colour(15, 0);
    door_write(std::to_string(offer));
    door_set_colour(10, 0);
    door_write_line(" fer it, ay?\"");
    door_write_line("");
    door_set_colour(2, 0);
    door_write("Do you agree to this price? (Y/[N]): ");
    if (!read_yes()) {
        door_write_line("");
        door_write_line("Well, its your choice...not mine.");
        wait_for_key_prompt();
        return;
    }

    door_write_line("");
    door_set_colour(10, 0);
    door_write_line("Thanks fer doing business with me!");
    door_set_colour(2, 0);
    door_write_line("He hands you the money and goes back to work");
    std::int16_t& statistic = player.*shop.statistic;
    // The statistic stops at 0: 3 less a sale_bonus of 5 gives 0, not -2.
    statistic = statistic < item->sale_bonus ? std::int16_t{0}
                                             : static_cast<std::int16_t>(statistic - item->sale_bonus);
    player.gold = clamp_to_int32(std::int64_t{player.gold} + offer);
    player.*shop.item_name = texts.bare_name;
    // The 0 is what lets shop_buy sell the player a new item.
    player.*shop.item_number = 0;
    wait_for_key_prompt();
}

void shop_price_list() {
    draw_price_list_header(open_shop->texts);
    draw_price_list_rows(*open_shop);
    wait_for_key_prompt();
}

void run_shop(const Shop& shop) {
    // weapons_shop passes a temporary Shop that lasts only until this call returns, and the
    // pointer is not cleared afterwards, so open_shop must not be read outside run_shop.
    open_shop = &shop;
    run_location(draw_shop, shop.texts.menu);
}
