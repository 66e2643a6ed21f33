// The Jeweler's Shoppe: gems bought in three price tiers, sold at 1000 each.
//
// Ten gems are priced at the middle tier, although the price board's third
// line reads "10+".  Totals are formed in 64 bits; a purchase whose total no
// gold purse can hold, or that would carry the gems past 32767, is refused
// like any purchase the gold does not cover.  Gold from a sale stops at
// 2147483647.
#include <cstdint>
#include <limits>
#include <string>

#include "castle/colour_text.h"
#include "castle/locations.h"
#include "castle/player_file.h"
#include "castle/saturate.h"
#include "castle/screen_helpers.h"
#include "door/door.h"

namespace {

// fewest is the inclusive lower bound of a tier. The table must stay in ascending order, because
// the lookup keeps the last tier that matches.
struct GemPriceTier { std::int16_t fewest; std::int32_t price_per_gem; };
constexpr GemPriceTier gem_price_tier[] = {
    // gems bought (from)  price per gem
    {0,                    50000},
    {5,                    75000},
    {11,                   100000},
};
// Being 64 bits wide, it makes the product with a 16-bit count a 64-bit one.
constexpr std::int64_t gem_sale_price = 1000;
constexpr std::int16_t largest_purchase = 32766;

// Walks all the tiers and lets each one reached replace the price: 4 gems cost 50000 each, 10 stop
// at the middle tier for 75000, and 11 reach 100000.
std::int64_t price_per_gem(std::int64_t count) {
    std::int64_t price = gem_price_tier[0].price_per_gem;
    for (const GemPriceTier& tier : gem_price_tier)
        if (count >= tier.fewest) price = tier.price_per_gem;
    return price;
}

void draw_jeweler() {
    door_clear_screen();
    door_set_colour(15, 0);
    door_write_line("The Jeweler's Shoppe");
    write_separator();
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
    write_hotkey('B');
    door_write_line("uy a jewel");
    write_hotkey('S');
    door_write_line("ell a jewel");
    write_hotkey('L');
    door_write_line("eave this establishment");
    door_write_line("");
    door_write("Interested? ");
}

// B, S or L, or Enter (13); every other key is ignored.
char read_jeweler_key() {
    for (;;) {
        std::uint8_t key = door_read_key();
        // Folds lower case to upper, so the callers only need to handle capitals.
        if (key >= 'a' && key <= 'z') key = static_cast<std::uint8_t>(key - 'a' + 'A');
        if (key == 'B' || key == 'S' || key == 'L' || key == '\r') return static_cast<char>(key);
    }
}

// Enter and every other key count as no, which matches the [N] default in the prompts.
bool is_yes(std::uint8_t key) { return key == 'Y' || key == 'y'; }

// Gold and gems change only after a yes; each earlier way out leaves the record untouched.
void sell_gems() {
    door_clear_screen();
    door_set_colour(15, 0);
    door_write_line("Selling your jewels");
    write_separator();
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
        door_write_line("");
        door_write_line("But mister, ya don't have that many gems!");
        door_write_line("");
        wait_for_key_prompt();
        return;
    }
    // Zero or a negative number goes back to the shop without a message. From here on count lies
    // between 1 and the gems held.
    if (count <= 0) return;

    std::int64_t total = count * gem_sale_price;
    door_write_line("");
    door_write("Sell these for ");
    door_write(std::to_string(total));
    door_write(" gold? (Y/[N]): ");
    if (is_yes(door_read_key())) {
        door_write_line("");
        door_write_line("Thanks for doing business with me! See ya soon!");
        door_write_line("");
        // The sum is formed in 64 bits before it is clamped: 2147480000 gold plus 5000 for five
        // gems is stored as 2147483647.
        player.gold = clamp_to_int32(player.gold + total);
        player.gems = static_cast<std::int16_t>(player.gems - count);
    } else {
        door_write_line("");
        door_write_line("Well mister, its really up to you. Thanks anyway.");
        door_write_line("");
    }
    // The shop loop clears the screen as soon as this returns, so the wait keeps the reply
    // readable.
    wait_for_key_prompt();
}

// Checks the whole purchase before asking for the yes, so the narrowing casts at the end cannot
// lose anything.
void buy_gems() {
    door_clear_screen();
    door_set_colour(15, 0);
    door_write_line("Buying jewelry");
    write_separator();
    door_set_colour(10, 0);
    write_coloured_line("`0\"So, you're interested in my `#Jewels`0 eh?\" `2says the Jeweler.");
    door_write_line("");
    door_set_colour(2, 0);
    // The board is fixed text, not built from gem_price_tier, so a price change has to be made in
    // both places.
    door_write_line("1-4  Gems : 50000 per gem");
    door_write_line("5-10 Gems : 75000 per gem");
    door_write_line("10+  Gems : 100000 per gem");
    door_write_line("");

    // Starts out of range so that the question is asked at least once; it is repeated until the
    // answer lies between 0 and largest_purchase.
    std::int16_t count = -1;
    while (count < 0 || count > largest_purchase) {
        door_write("How many areya interested in? ");
        count = door_read_number();
    }
    std::int64_t total = count * price_per_gem(count);
    // At the top tier 21474 gems come to 2147400000 and still fit, while 21475 come to 2147500000
    // and do not. The second test guards the 16-bit gem count: 32760 held plus 10 bought would be
    // 32770.
    bool out_of_reach = total > std::numeric_limits<std::int32_t>::max() ||
                        std::int64_t{player.gems} + count > std::numeric_limits<std::int16_t>::max();
    if (player.gold < total || out_of_reach) {
        door_write_line("");
        door_write_line("Ya friggin wacko! Ya don't have enough money to cover that!");
        door_write_line("Come back when ya got more cash!");
        door_write_line("");
        wait_for_key_prompt();
        return;
    }
    // Zero gems cost nothing and so normally pass the gold check; the visit to the counter ends
    // here without a question.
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
    door_write("Buy the gems for ");
    door_write(std::to_string(total));
    door_write(" gold? (Y/[N]): ");
    if (is_yes(door_read_key())) {
        door_write_line("");
        door_write_line("Thanks alot mister, here's your stuff!");
        // total is at most the gold held, so the purse cannot go below zero.
        player.gold = static_cast<std::int32_t>(player.gold - total);
        player.gems = static_cast<std::int16_t>(player.gems + count);
        door_write_line("");
    } else {
        door_write_line("");
        door_write_line("Ok mister, I get the picture. Come back if you're interested.");
        door_write_line("");
    }
    wait_for_key_prompt();
}

}  // namespace

// Each deal, refused or completed, returns here and the shop is drawn again. Leaving returns to
// the grounds menu, which then redraws its own screen.
void jeweler_shop() {
    for (;;) {
        draw_jeweler();
        switch (read_jeweler_key()) {
        case 'B': buy_gems(); break;
        case 'S': sell_gems(); break;
        default: return;  // L, or Enter
        }
    }
}
