// The weapons shop and the armour shop: one dialogue over two tables.
#include <gtest/gtest.h>

#include "castle/locations.h"
#include "castle/records/player_file.h"
#include "tests/support/harness.h"
#include "tests/support/locations_support.h"

namespace {

// Plays scripted keys through the weapons shop and the armour shop, then checks what the caller
// was shown and what became of the player's record. The shops differ in record fields, item names
// and list key, so those sit in one table and a test body reaches the record through member
// pointers. A test calls open_door(), sets the record with hold() where purse or goods matter, and
// hands run() the keys. The script must answer the key prompts too, usually with x, and end with E
// to leave.
struct ShopCase {
    const char* what;
    void (*enter)();
    // Member pointers let one test body read and write either shop's fields, as in
    // player.*shop.number. A number of 0 means nothing is held; 1 to 15 are rows of the price
    // list.
    std::int16_t PlayerRecord::*number;
    std::string PlayerRecord::*item_name;
    std::int16_t PlayerRecord::*statistic;
    const char* first_item;
    const char* last_item;
    // The name the record goes back to once the item is sold, paired with number 0.
    const char* bare_name;
    char list_key;
    char other_list_key;  // the other shop's key, which this one ignores
};
// Order matters: tests with figures of their own for each shop take weapons as shops[0] and armour
// as shops[1], and keep references to these rows.
const ShopCase shops[] = {
    {"weapons", weapons_shop, &PlayerRecord::weapon_number, &PlayerRecord::weapon_name, &PlayerRecord::strength,
     "Club", "Seven Sword", "Fists", 'L', 'P'},
    {"armour", armour_shop, &PlayerRecord::armour_number, &PlayerRecord::armour_name, &PlayerRecord::defense,
     "Bracer", "Adamantine Plate", "Shirt", 'P', 'L'},
};

class LocationsShops : public CastleFixture {
protected:
    // Writes the fields straight into the record without asking the shop, so a test can also set
    // up states no purchase gives, such as number 16. Call it between open_door() and run().
    void hold(const ShopCase& shop, std::int16_t number, const std::string& name, std::int16_t statistic,
              std::int32_t gold) {
        player.*shop.number = number;
        player.*shop.item_name = name;
        player.*shop.statistic = statistic;
        player.gold = gold;
    }
};

// Leaves at once with E, so the screen still holds the first drawing of the menu when it is
// compared.
TEST_F(LocationsShops, ShopScreens) {
    const std::vector<std::string> weapons = {
        "Ye Olde Weapons Shoppe",
        "-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-",
        "As you enter the door to the Weapons Shoppe, you are amazed at the",
        "various death instruments that line the walls of the room. You step",
        "up to the counter and a young man comes out from the back to greet",
        "you.",
        "",
        "\"What can I do for ya today?\" he says cheerfully.",
        "",
        "[B]uy a weapon",
        "[S]ell your weapon",
        "[L]ook around for a while",
        "[Y]our information",
        "[E]xit the shoppe",
        "",
        "This is easy, just choose one:",
    };
    const std::vector<std::string> armour = {
        "Ye Olde Armour Shoppe",
        "-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-",
        "You walk to the end of the street to the forge that is glowing.",
        "You see many suits of armour hanging on racks within a shack",
        "in the proximity of the forge. Presently, an older man is hammering",
        "away at a piece of metal.",
        "",
        "\"What can I do for ya today?\" says the old man as you approach.",
        "",
        "[B]uy some armour",
        "[S]ell your armour",
        "[P]eruse the armour selection",
        "[Y]our information",
        "[E]xit the shack",
        "",
        "Make a decision, before I have to! :",
    };
    const std::pair<void (*)(), const std::vector<std::string>*> screens[] = {{weapons_shop, &weapons},
                                                                             {armour_shop, &armour}};
    for (auto [enter, expected] : screens) {
        SCOPED_TRACE(expected->front());
        open_door();
        EXPECT_EQ(run("E", enter), body_returned);
        std::vector<std::string> shown = split_rows(render_caller());
        for (std::size_t i = 0; i < expected->size(); ++i) EXPECT_EQ(shown[i], (*expected)[i]) << "row " << i + 1;
        EXPECT_EQ(foreground_at(1, 1), 15);
        EXPECT_EQ(foreground_at(1, 2), 4);
        EXPECT_EQ(foreground_at(1, 3), 2);
        EXPECT_EQ(foreground_at(1, 8), 10);   // the quoted greeting
        EXPECT_EQ(foreground_at(2, 10), 13);  // the hotkey letter
        // Rendered rows come back without trailing blanks, so the space after the prompt can be
        // checked only in the text sent.
        EXPECT_TRUE(caller_text().ends_with(expected->back() + " "));
    }
}

// Checks both lists as laid out on the screen and as sent. The two differ because the price is
// placed at column 30 by moving the cursor, not by padding.
TEST_F(LocationsShops, PriceLists) {
    struct Row { const char* name; const char* price; };
    const Row weapon_rows[] = {{"Club", "150"},          {"Dirk", "1500"},           {"Stilleto", "4500"},
                               {"Katana", "15000"},      {"Morning Star", "45000"},  {"Nightblade", "150000"},
                               {"Bardiche", "225000"},   {"Hell's Fury", "300000"},  {"Violet's Kiss", "600000"},
                               {"Dragonsbane", "1500000"}, {"Silver Scimitar", "6000000"},
                               {"Titanslayer", "15000000"}, {"Blunderbuss", "60000000"},
                               {"Avenger", "150000000"}, {"Seven Sword", "600000000"}};
    const Row armour_rows[] = {{"Bracer", "150"},          {"Heavy Bracer", "1500"},    {"Chain Shirt", "4500"},
                               {"Scale Mail", "15000"},    {"Banded Mail", "45000"},    {"Steel Mail", "150000"},
                               {"Tower Plate", "225000"},  {"Armour of Life", "300000"}, {"Silver Plate", "600000"},
                               {"Diamond Plate", "1500000"}, {"Ichor Armour", "6000000"},
                               {"Kevlar Armour", "15000000"}, {"Dinner Plate", "60000000"},
                               {"Dragon Scales", "150000000"}, {"Adamantine Plate", "600000000"}};
    struct ListCase { const ShopCase& shop; const char* heading; const Row* rows; int rule_colour; bool leader; };
    const ListCase lists[] = {{shops[0], "Weapon Name", weapon_rows, 13, false},
                              {shops[1], "Armour Name", armour_rows, 1, true}};
    for (const ListCase& list : lists) {
        SCOPED_TRACE(list.shop.what);
        line.carrier = true;  // the run before ended with the line dropped
        open_door();
        // The run ends at the list's key prompt.
        EXPECT_EQ(run(std::string(1, list.shop.list_key), list.shop.enter), 0);
        std::vector<std::string> shown = last_screen_rows(caller_output());
        // Both headings are 11 characters long; 18 blanks bring them to 29, which puts Price at
        // column 30 above the prices.
        EXPECT_EQ(shown[0], std::string(list.heading) + std::string(29 - 11, ' ') + "Price");
        EXPECT_EQ(shown[1], "-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-");
        EXPECT_EQ(foreground_at(1, 2), list.rule_colour);
        std::string bytes = caller_text();
        // Item n is at index n + 1, after the heading and the rule, and on screen row n + 2, since
        // foreground_at() counts from 1. Item 15 is thus shown[16] and colour row 17.
        for (int n = 1; n <= 15; ++n) {
            const Row& row = list.rows[n - 1];
            std::string label = std::to_string(n) + ". " + row.name;
            // Inside this loop the name line hides the fixture's line, whose carrier is set above
            // and below.
            const std::string& line = shown[static_cast<std::size_t>(n) + 1];
            SCOPED_TRACE(label);
            EXPECT_EQ(line.substr(0, label.size()), label);
            EXPECT_EQ(line.substr(29), row.price);  // from column 30
            EXPECT_EQ(foreground_at(1, n + 2), 2);
            EXPECT_EQ(foreground_at(30, n + 2), 15);
            std::string filler = line.substr(label.size(), 29 - label.size());
            EXPECT_EQ(filler, std::string(filler.size(), list.leader ? '.' : ' '));
            // The whole leader goes out; the price is written over its end.
            std::size_t leader = list.leader ? 29 - std::string(row.name).size() : 0;
            // The dots number 29 less the length of the name alone, leaving out the "1. " in
            // front. For Bracer that is 23, which after a 9-character label reach column 32, and
            // the price 150 then covers columns 30 to 32 exactly. The weapons have no dots, so
            // name and price adjoin in the text though the screen shows blanks between them.
            EXPECT_NE(bytes.find(label + std::string(leader, '.') + row.price), std::string::npos);
        }
        EXPECT_EQ(shown[17], "");
        EXPECT_EQ(shown[18], "\xC2\xB7 Recover any Key to advance \xC2\xB7");
    }
    // The two leaders the armour list is known by.
    line.carrier = true;
    open_door();
    run("PxE", armour_shop);
    std::string text = caller_text();
    EXPECT_NE(text.find("15. Adamantine Plate" + std::string(13, '.') + "600000000"), std::string::npos);
    EXPECT_NE(text.find("1. Bracer" + std::string(23, '.') + "150"), std::string::npos);
}

// Buys item 1 and sells it back. A Club adds 6 to strength and takes away 5 when sold; a Bracer
// adds 2 to defense and takes away 1. The player therefore keeps one point after the round trip.
TEST_F(LocationsShops, BuyAndSellBack) {
    struct Case {
        const ShopCase& shop;
        std::int16_t after_buy, after_sale;  // the statistic, from 10
        std::int32_t gold_after_buy, gold_after_sale;  // from 1000
    };
    // Both items cost 150, so 1000 gold becomes 850. The Club brings back 50 and the Bracer 100.
    const Case cases[] = {{shops[0], 16, 11, 850, 900}, {shops[1], 12, 11, 850, 950}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.shop.what);
        open_door();
        hold(c.shop, 0, c.shop.bare_name, 10, 1000);
        // B opens the purchase, 1 and Enter pick the item, y accepts the price, x answers the key
        // prompt and E leaves.
        EXPECT_EQ(run("B1\ryxE", c.shop.enter), body_returned);
        EXPECT_EQ(player.*c.shop.number, 1);
        EXPECT_EQ(player.*c.shop.item_name, c.shop.first_item);
        EXPECT_EQ(player.*c.shop.statistic, c.after_buy);
        EXPECT_EQ(player.gold, c.gold_after_buy);
        std::string text = caller_text();
        EXPECT_NE(text.find(std::string("Ahh, you want the ") + c.shop.first_item +
                            " eh?\r\nOk, I want 150 for it, ok?\r\n\r\nDo you want to buy it? (Y/[N]): \r\n"
                            "Thank ya kindly!\r\nYou give the man the money and he continues working.\r\n"),
                  std::string::npos)
            << text;

        // Drops the purchase's text without opening the door again, which keeps the item in hand
        // for the sale.
        clear_output();
        EXPECT_EQ(run("SyxE", c.shop.enter), body_returned);
        EXPECT_EQ(player.*c.shop.number, 0);
        EXPECT_EQ(player.*c.shop.item_name, c.shop.bare_name);
        EXPECT_EQ(player.*c.shop.statistic, c.after_sale);
        EXPECT_EQ(player.gold, c.gold_after_sale);
        std::string offer = std::to_string(c.gold_after_sale - c.gold_after_buy);
        text = caller_text();
        EXPECT_NE(text.find(std::string("\"So ya want to sell that ") + c.shop.first_item +
                            ", eh? Well, I'm feeling generous.\r\nHow about I give ya " + offer +
                            " fer it, ay?\"\r\n\r\nDo you agree to this price? (Y/[N]): \r\n"
                            "Thanks fer doing business with me!\r\nHe hands you the money and goes back to work\r\n"),
                  std::string::npos)
            << text;
    }
}

// Sells item 15 at the limits: the statistic stops at 0 instead of going negative, and gold stops
// at the top of a 32-bit integer.
TEST_F(LocationsShops, SalesOfTheDearestItem) {
    struct Case {
        const ShopCase& shop;
        std::int16_t statistic, statistic_after;
        std::int32_t gold, gold_after;
    };
    // The Seven Sword takes 1800 strength, as 2000 to 200 shows, so 1000 is held at 0 and 1800
    // lands there exactly. Either shop pays 200000000. In the last row 2147483000 + 200000000
    // would pass 2147483647.
    const Case cases[] = {
        {shops[0], 1000, 0, 5, 200000005},
        {shops[1], 5, 0, 5, 200000005},
        {shops[0], 2000, 200, 0, 200000000},
        {shops[1], 1000, 0, 0, 200000000},
        {shops[0], 1800, 0, 2147483000, 2147483647},  // gold stops at its top
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.shop.what + std::string(" ") + std::to_string(c.statistic));
        open_door();
        hold(c.shop, 15, c.shop.last_item, c.statistic, c.gold);
        run("SyxE", c.shop.enter);
        EXPECT_EQ(player.*c.shop.statistic, c.statistic_after);
        EXPECT_EQ(player.gold, c.gold_after);
        EXPECT_EQ(player.*c.shop.number, 0);
        EXPECT_EQ(player.*c.shop.item_name, c.shop.bare_name);
    }
}

TEST_F(LocationsShops, PurchasePromptAsksAgain) {
    for (const ShopCase& shop : shops) {
        SCOPED_TRACE(shop.what);
        open_door();
        hold(shop, 0, shop.bare_name, 10, 1000000);
        // One prompt per number gives four: 16 is just past the list, -1 is below it, 32767 is the
        // top of a 16-bit integer, and 0 ends the purchase.
        run("B16\r-1\r32767\r0\rE", shop.enter);
        std::string text = caller_text();
        EXPECT_EQ(count_of(text, "Which one do you want to buy? (1000000 gold) : "), 4);
        EXPECT_EQ(count_of(text, "\r\n\r\nWhich one do you want"), 4);  // each time from the empty line
        EXPECT_EQ(count_of(text, "What can I do for ya today?"), 2);  // 0 went back to the shop
        EXPECT_EQ(text.find("Ahh, you want"), std::string::npos);
        EXPECT_EQ(player.gold, 1000000);
        EXPECT_EQ(player.*shop.number, 0);
        EXPECT_EQ(player.*shop.statistic, 10);
    }
}

// Item 5 costs 45000 in both shops, so one set of figures tests the boundary: a purse equal to the
// price is enough and ends at 0, one less is refused and stays untouched.
TEST_F(LocationsShops, GoldAgainstThePrice) {
    struct Case {
        const char* what;
        std::int32_t gold;
        bool bought;
    };
    const Case cases[] = {{"exactly the price", 45000, true}, {"one short", 44999, false}, {"in debt", -1, false}};
    for (const ShopCase& shop : shops) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(shop.what) + ": " + c.what);
            open_door();
            hold(shop, 0, shop.bare_name, 10, c.gold);
            run("B5\ryxE", shop.enter);
            std::string text = caller_text();
            EXPECT_EQ(player.*shop.number, c.bought ? 5 : 0);
            EXPECT_EQ(player.gold, c.bought ? 0 : c.gold);
            const char* refusal = "You need to talk to your banker and get a loan or something,\r\n"
                                  "because you don't have enough gold to buy that wonderful\r\n";
            EXPECT_EQ(text.find(refusal) != std::string::npos, !c.bought);
            if (!c.bought) {
                // The noun is picked by comparing member pointers, since ShopCase holds no
                // singular noun for the message.
                std::string last = shop.number == &PlayerRecord::weapon_number ? "weapon!" : "armour!";
                EXPECT_NE(text.find(refusal + last + "\r\n\r\n\xFA"), std::string::npos);
            }
        }
    }
}

// A player who holds something must sell it before buying. The shop refuses before asking for an
// item, so x answers the key prompt straight after B.
TEST_F(LocationsShops, AlreadyHolding) {
    struct Case { const ShopCase& shop; const char* heading; const char* first_line; };
    const Case cases[] = {
        {shops[0], "Buying a Weapon", "Ya fool, you already have a weapon! If ya want a new one,"},
        {shops[1], "Buying armour", "Sir, you already have armour! If ya want a new one,"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.shop.what);
        open_door();
        hold(c.shop, 3, "Old thing", 40, 1000000);
        run("BxE", c.shop.enter);
        std::string text = caller_text();
        std::size_t header = text.find("Name");
        std::size_t refusal = text.find(c.heading);
        ASSERT_NE(header, std::string::npos);
        ASSERT_NE(refusal, std::string::npos);
        EXPECT_LT(header, refusal);  // the list's header, cleared away at once
        EXPECT_NE(text.find(std::string(c.heading) + "\r\n-=-=-"), std::string::npos);
        EXPECT_NE(text.find(std::string("\r\n\r\n") + c.first_line + "\r\nya need to sell me your old one!\r\n\r\n\r\n"),
                  std::string::npos);
        EXPECT_EQ(text.find("Which one"), std::string::npos);
        EXPECT_EQ(player.*c.shop.number, 3);
        EXPECT_EQ(player.*c.shop.item_name, "Old thing");
        EXPECT_EQ(player.gold, 1000000);
    }
}

// Refusing leaves gold and goods as they were, but the scripts differ: after N to a purchase the
// menu comes back at once, while N to a sale gets a reply and a key prompt, hence the x.
TEST_F(LocationsShops, DecliningChangesNothing) {
    for (const ShopCase& shop : shops) {
        SCOPED_TRACE(shop.what);
        // N at the purchase question: straight back to the shop screen.
        open_door();
        hold(shop, 0, shop.bare_name, 10, 1000);
        run("B1\rnE", shop.enter);
        std::string text = caller_text();
        EXPECT_TRUE(after_last(text, "Do you want to buy it? (Y/[N]): ").starts_with("Ye Olde")) << text;
        EXPECT_EQ(player.gold, 1000);
        EXPECT_EQ(player.*shop.number, 0);

        // N at the sale question: a word from the shopkeeper.
        open_door();
        hold(shop, 1, shop.first_item, 10, 1000);
        run("SnxE", shop.enter);
        text = caller_text();
        EXPECT_TRUE(after_last(text, "Do you agree to this price? (Y/[N]): ")
                        .starts_with("\r\nWell, its your choice...not mine.\r\n\r\n\xFA"));
        EXPECT_EQ(player.gold, 1000);
        EXPECT_EQ(player.*shop.number, 1);
        EXPECT_EQ(player.*shop.statistic, 10);
    }
}

// With number 0 the shop skips the offer and the question, so x goes to the key prompt right after
// S.
TEST_F(LocationsShops, NothingToSell) {
    for (const ShopCase& shop : shops) {
        SCOPED_TRACE(shop.what);
        open_door();
        hold(shop, 0, shop.bare_name, 10, 1000);
        run("SxE", shop.enter);
        std::string noun = shop.number == &PlayerRecord::weapon_number ? "weapon" : "armour";
        EXPECT_NE(caller_text().find("Attempting to sell your " + noun + "\r\n-=-=-"), std::string::npos);
        EXPECT_NE(caller_text().find("So where's this glorious " + noun +
                                     " you're trying to sell?\r\nYa ain't got one do ya!? Why don't ya bring "
                                     "something to\r\nsell me next time!\r\n\r\n\r\n\xFA"),
                  std::string::npos);
        EXPECT_EQ(player.gold, 1000);
    }
}

// The list has rows 1 to 15. A held number outside them, yet not 0, has no price to make an offer
// from, so the shop turns the item away by its recorded name and changes nothing.
TEST_F(LocationsShops, HeldNumberWithoutARowCannotBeSold) {
    for (const ShopCase& shop : shops) {
        for (std::int16_t number : {std::int16_t{16}, std::int16_t{-1}, std::int16_t{32767}}) {
            SCOPED_TRACE(std::string(shop.what) + " " + std::to_string(number));
            open_door();
            hold(shop, number, "Odd thing", 500, 1000);
            EXPECT_EQ(run("SxqE", shop.enter), body_returned);
            std::string text = caller_text();
            EXPECT_NE(text.find("I've never seen the like of that Odd thing!"), std::string::npos) << text;
            EXPECT_EQ(text.find("Do you agree"), std::string::npos);
            EXPECT_EQ(player.*shop.number, number);
            EXPECT_EQ(player.*shop.item_name, "Odd thing");
            EXPECT_EQ(player.*shop.statistic, 500);
            EXPECT_EQ(player.gold, 1000);
        }
    }
}

// The statistic is a 16-bit integer. From 32000 there is room for 767, and item 15 adds at least
// that much, so the sum is held at 32767 rather than wrapping to a negative number. The full price
// is still paid.
TEST_F(LocationsShops, StatisticStopsAtItsTop) {
    for (const ShopCase& shop : shops) {
        SCOPED_TRACE(shop.what);
        open_door();
        hold(shop, 0, shop.bare_name, 32000, 600000000);
        run("B15\ryxE", shop.enter);
        EXPECT_EQ(player.*shop.statistic, 32767);
        EXPECT_EQ(player.gold, 0);
        EXPECT_EQ(player.*shop.item_name, shop.last_item);
    }
}

// The other shop's key has to be swallowed. For the weapons shop the script is PYxE: P does
// nothing, Y shows the statistics, x answers their key prompt and E leaves.
TEST_F(LocationsShops, InformationAndTheOtherShopsKey) {
    for (const ShopCase& shop : shops) {
        SCOPED_TRACE(shop.what);
        open_door();
        run(std::string(1, shop.other_list_key) + "YxE", shop.enter);
        std::string text = caller_text();
        EXPECT_NE(text.find("'s stats"), std::string::npos);
        EXPECT_EQ(text.find("Price"), std::string::npos);  // the other key showed no list
        // Once on entry and once on return from the statistics; a redraw after the ignored key
        // would make it three.
        EXPECT_EQ(count_of(text, "What can I do for ya today?"), 2);
    }
}

}  // namespace
