// The Jeweler's Shoppe: gems bought in three price tiers, sold at 1000 each.
//
// Ten gems are priced at the middle tier, although the price board's third
// line reads "10+".  Totals are formed in 64 bits; a purchase whose total no
// gold purse can hold, or that would carry the gems past 32767, is refused
// like any purchase the gold does not cover.  Gold from a sale stops at
// 2147483647.
#include <cstdint>
#include <initializer_list>
#include <limits>
#include <string>
#include <string_view>

#include "shared/colour_text.h"
#include "locations.h"
#include "shared/menu.h"
#include "records/player_file.h"
#include "shared/saturate.h"
#include "shared/screen_helpers.h"
#include "door/door.h"

namespace {

// The price board's lines stand beside the tiers they announce.
struct GemPriceTier { std::int16_t fewest; std::int32_t price_per_gem; const char* board_line; };
constexpr GemPriceTier gem_price_tier[] = {
    // gems bought (from)  price per gem  on the board
    {0,                    50000,         "1-4  Gems : 50000 per gem"},
    {5,                    75000,         "5-10 Gems : 75000 per gem"},
    {11,                   100000,        "10+  Gems : 100000 per gem"},
};
constexpr std::int64_t gem_sale_price = 1000;
constexpr std::int16_t largest_purchase = 32766;

void buy_gems();
void sell_gems();
constexpr MenuEntry jeweler_menu[] = {
    {'B', "uy a jewel", buy_gems},
    {'S', "ell a jewel", sell_gems},
    {'L', "eave this establishment", nullptr},
};

std::int64_t price_per_gem(std::int64_t count) {
    std::int64_t price = gem_price_tier[0].price_per_gem;
    for (const GemPriceTier& tier : gem_price_tier)
        if (count >= tier.fewest) price = tier.price_per_gem;
    return price;
}

void draw_jeweler() {
    write_title("The Jeweler's Shoppe");
    door_set_colour(2, 0);
    door_write_line("You notice a small door in one of the towers that make up the keep");
    door_write_line("of the castle. Outside the door is a sign that says: \"Jeweler\". When");
    door_write_line("you open it to take a closer look, a woman pulls you inside.");
    door_write_line("");
    door_set_colour(10, 0);
    door_write("\"Well hon, what'll it be for ya today? We's got everything!\"");
    door_set_colour(2, 0);
    door_write_line(" the lady says.");
    door_write_line("");
    write_menu_entries(jeweler_menu);
    door_write_line("");
    door_write("Interested? ");
}

// How the jeweler's every answer ends her screen: the lines between empty
// lines, then the key prompt.
void reply(std::initializer_list<std::string_view> lines) {
    door_write_line("");
    for (std::string_view line : lines) door_write_line(line);
    door_write_line("");
    wait_for_key_prompt();
}

// "Sell these for 2000 gold? (Y/[N]): " and the answer.
bool agrees_to(std::string_view question, std::int64_t total) {
    door_write(question);
    door_write(std::to_string(total));
    door_write(" gold? (Y/[N]): ");
    return read_yes();
}

void sell_gems() {
    write_title("Selling your jewels");
    door_set_colour(10, 0);
    door_write_line("\"So, ya wanna dump some stuff on me eh? Ya sure its not hot? It");
    door_write_line("better not be. Let's see what ya got.\"");
    door_set_colour(2, 0);
    door_write_line("");
    door_write("How many do you want to sell? (You have ");
    door_write(std::to_string(player.gems));
    door_write(" gems): ");
    std::int16_t count = door_read_number();
    if (count > player.gems) {
        reply({"But mister, ya don't have that many gems!"});
        return;
    }
    if (count <= 0) return;

    std::int64_t total = count * gem_sale_price;
    door_write_line("");
    if (!agrees_to("Sell these for ", total)) {
        reply({"Well mister, its really up to you. Thanks anyway."});
        return;
    }
    player.gold = clamp_to_int32(player.gold + total);
    player.gems = static_cast<std::int16_t>(player.gems - count);
    reply({"Thanks for doing business with me! See ya soon!"});
}

void buy_gems() {
    write_title("Buying jewelry");
    door_set_colour(10, 0);
    write_coloured_line("`0\"So, you're interested in my `#Jewels`0 eh?\" `2says the Jeweler.");
    door_write_line("");
    door_set_colour(2, 0);
    for (const GemPriceTier& tier : gem_price_tier) door_write_line(tier.board_line);
    door_write_line("");

    std::int16_t count = -1;
    while (count < 0 || count > largest_purchase) {
        door_write("How many areya interested in? ");
        count = door_read_number();
    }
    std::int64_t total = count * price_per_gem(count);
    bool out_of_reach = total > std::numeric_limits<std::int32_t>::max() ||
                        std::int64_t{player.gems} + count > std::numeric_limits<std::int16_t>::max();
    if (player.gold < total || out_of_reach) {
        reply({"Ya friggin wacko! Ya don't have enough money to cover that!", "Come back when ya got more cash!"});
        return;
    }
    if (count == 0) return;

    door_write_line("");
    door_set_colour(10, 0);
    door_write("\"Ok, your total comes to ");
    door_set_colour(15, 0);
    door_write(std::to_string(total));
    door_set_colour(10, 0);
    door_write_line(" gold.\"");
    door_write_line("");
    door_set_colour(2, 0);
    if (!agrees_to("Buy the gems for ", total)) {
        reply({"Ok mister, I get the picture. Come back if you're interested."});
        return;
    }
    player.gold = static_cast<std::int32_t>(player.gold - total);
    player.gems = static_cast<std::int16_t>(player.gems + count);
    reply({"Thanks alot mister, here's your stuff!"});
}

}  // namespace

void jeweler_shop() { run_location(draw_jeweler, jeweler_menu); }
