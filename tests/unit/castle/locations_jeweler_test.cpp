// The jeweler: three price tiers for buying, 1000 gold a gem for selling.
#include <gtest/gtest.h>

#include "castle/locations.h"
#include "castle/records/player_file.h"
#include "tests/support/harness.h"
#include "tests/support/locations_support.h"

namespace {

// Sends scripted keys to jeweler_shop and compares the screens, the gems and the gold with
// worked-out values. Buying and selling change player.gems and player.gold in memory, and the
// tests set both through hold() after open_door() and before the run. The tables sit on the edges:
// the counts where the price per gem changes, exact and short payment, and the largest values that
// gems and gold can take. A script that ends early leaves the shop waiting at a prompt, which is
// how an unfinished screen is examined.
class LocationsJeweler : public CastleFixture {
protected:
    void hold(std::int16_t gems, std::int32_t gold) {
        player.gems = gems;
        player.gold = gold;
    }
};

TEST_F(LocationsJeweler, Screen) {
    open_door();
    EXPECT_EQ(run("L", jeweler_shop), body_returned);
    const char* expected[] = {
        "The Jeweler's Shoppe",
        "-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-",
        "You notice a small door in one of the towers that make up the keep",
        "of the castle. Outside the door is a sign that says: \"Jeweler\". When",
        "you open it to take a closer look, a woman pulls you inside.",
        "",
        "\"Well hon, what'll it be for ya today? We's got everything!\" the lady says.",
        "",
        "[B]uy a jewel",
        "[S]ell a jewel",
        "[L]eave this establishment",
        "",
        "Interested?",
    };
    std::vector<std::string> shown = split_rows(render_caller());
    for (std::size_t i = 0; i < std::size(expected); ++i) EXPECT_EQ(shown[i], expected[i]) << "row " << i + 1;
    EXPECT_EQ(foreground_at(1, 7), 10);
    // The speech ends with its quote in column 60 and the narration starts in column 62, so column
    // 63 already lies in the second colour.
    EXPECT_EQ(foreground_at(63, 7), 2);
    EXPECT_TRUE(caller_text().ends_with("Interested? "));
}

TEST_F(LocationsJeweler, BuyingAtEachTier) {
    struct Case { std::int16_t count; std::int32_t total; };
    // The whole purchase is charged at the price of its tier: 4 gems cost 4 x 50000 = 200000, but
    // 5 cost 5 x 75000 = 375000. Ten still belong to the middle tier and 11 to the top one. The
    // last row is the largest count whose total fits 32-bit gold: 21474 x 100000 = 2147400000.
    const Case cases[] = {{1, 50000},     {4, 200000},     {5, 375000},       {10, 750000},
                          {11, 1100000},  {21474, 2147400000}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.count);
        // Paying with the exact total and with one piece more must both succeed and leave just the
        // spare piece.
        for (std::int32_t spare : {0, 1}) {
            open_door();
            hold(3, c.total + spare);
            EXPECT_EQ(run("B" + std::to_string(c.count) + "\ryxL", jeweler_shop), body_returned);
            EXPECT_EQ(player.gems, 3 + c.count);
            EXPECT_EQ(player.gold, spare);
            std::string total = std::to_string(c.total);
            std::string text = caller_text();
            EXPECT_NE(text.find("\r\n\"Ok, your total comes to " + total + " gold.\"\r\n\r\nBuy the gems for " + total +
                                " gold? (Y/[N]): \r\nThanks alot mister, here's your stuff!\r\n\r\n\r\n\xFA"),
                      std::string::npos)
                << text;
        }
        // One piece short of the total: refused, nothing changes.
        open_door();
        // The refusal comes before the total is named and before the question, so the script has
        // no y, only a key for the prompt.
        hold(3, c.total - 1);
        run("B" + std::to_string(c.count) + "\rxL", jeweler_shop);
        EXPECT_EQ(player.gems, 3);
        EXPECT_EQ(player.gold, c.total - 1);
        EXPECT_NE(caller_text().find("\r\n\r\nYa friggin wacko! Ya don't have enough money to cover that!\r\n"
                                     "Come back when ya got more cash!\r\n\r\n\r\n\xFA"),
                  std::string::npos);
        EXPECT_EQ(caller_text().find("total comes to"), std::string::npos);
    }
}

TEST_F(LocationsJeweler, PurchasesBeyondWhatTheRecordHolds) {
    struct Case {
        const char* what;
        std::int16_t gems;
        std::int16_t count;
        bool bought;
    };
    // With the most gold possible, 21475 gems are still refused, as 2147500000 is above
    // 2147483647. The gem count is held to 16 bits in the same way: 32760 + 7 = 32767 is sold, one
    // more is not.
    const Case cases[] = {
        {"a total past 32-bit gold", 0, 21475, false},
        {"the largest number asked for", 0, 32766, false},
        {"gems past 32767", 32760, 8, false},
        {"gems up to 32767", 32760, 7, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        open_door();
        hold(c.gems, 2147483647);
        run("B" + std::to_string(c.count) + "\ryxL", jeweler_shop);
        std::string text = caller_text();
        EXPECT_EQ(text.find("Ya friggin wacko!") == std::string::npos, c.bought);
        EXPECT_EQ(player.gems, c.bought ? c.gems + c.count : c.gems);
        // The middle price is enough here because the one row that buys asks for 7 gems and pays
        // 525000. In the other rows the product is not worked out; for 32766 it would overflow an
        // int.
        EXPECT_EQ(player.gold, c.bought ? 2147483647 - c.count * 75000 : 2147483647);
    }
}

TEST_F(LocationsJeweler, PurchasePromptAsksAgain) {
    open_door();
    hold(0, 1000000);
    // -1, 32767 and -32768 are out of range and bring the question back, so with the final 0 it
    // appears four times. The largest number accepted is therefore 32766.
    run("B-1\r32767\r-32768\r0\rL", jeweler_shop);
    std::string text = caller_text();
    EXPECT_EQ(count_of(text, "How many areya interested in? "), 4);
    // Asked again with the text alone, no empty line before it.
    EXPECT_NE(text.find("-1\r\nHow many areya interested in? 32767\r\nHow many"), std::string::npos) << text;
    // 0 goes back to the shop with no question.
    EXPECT_TRUE(after_last(text, "How many areya interested in? ").starts_with("0\r\nThe Jeweler's Shoppe"));
    EXPECT_EQ(player.gems, 0);
    EXPECT_EQ(player.gold, 1000000);
}

TEST_F(LocationsJeweler, BuyScreenAndBoard) {
    open_door();
    // The run ends while the number is asked for.
    EXPECT_EQ(run("B", jeweler_shop), 0);
    std::vector<std::string> shown = last_screen_rows(caller_output());
    const char* expected[] = {
        "Buying jewelry",
        "-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-",
        "\"So, you're interested in my Jewels eh?\" says the Jeweler.",
        "",
        "1-4  Gems : 50000 per gem",
        "5-10 Gems : 75000 per gem",
        "10+  Gems : 100000 per gem",
        "",
        "How many areya interested in?",
    };
    for (std::size_t i = 0; i < std::size(expected); ++i) EXPECT_EQ(shown[i], expected[i]) << "row " << i + 1;
    EXPECT_EQ(foreground_at(1, 3), 10);   // the speech
    EXPECT_EQ(foreground_at(30, 3), 13);  // Jewels
    EXPECT_EQ(foreground_at(37, 3), 10);  // eh?
    EXPECT_EQ(foreground_at(43, 3), 2);   // says the Jeweler.
    EXPECT_EQ(foreground_at(1, 5), 2);
}

TEST_F(LocationsJeweler, DecliningAPurchase) {
    open_door();
    // 500000 covers the 200000 for four gems, so the visit reaches the question and the n is what
    // stops the purchase.
    hold(2, 500000);
    run("B4\rnxL", jeweler_shop);
    EXPECT_NE(caller_text().find("gold? (Y/[N]): \r\nOk mister, I get the picture. Come back if you're interested.\r\n"
                                 "\r\n\r\n\xFA"),
              std::string::npos);
    EXPECT_EQ(player.gems, 2);
    EXPECT_EQ(player.gold, 500000);
}

TEST_F(LocationsJeweler, Selling) {
    struct Case {
        const char* what;
        std::string keys;
        std::int16_t gems, gems_after;
        std::int32_t gold, gold_after;
        const char* seen;  // "" when the shop screen follows the number at once
    };
    // Each gem brings 1000. At the top the gold is cut off and not wrapped: 2147483000 + 5000
    // would pass the limit, so the player ends with 2147483647 and still gives up all five gems.
    // Zero and negative numbers go back to the shop without a question or a key prompt.
    const Case cases[] = {
        {"all of them", "7\ryx", 7, 0, 10, 7010, "Sell these for 7000 gold? (Y/[N]): \r\n"
                                                  "Thanks for doing business with me! See ya soon!\r\n\r\n\r\n\xFA"},
        {"some", "2\ryx", 7, 5, 10, 2010, "Sell these for 2000 gold?"},
        {"declined", "2\rnx", 7, 7, 10, 10, "gold? (Y/[N]): \r\nWell mister, its really up to you. Thanks anyway.\r\n"
                                           "\r\n\r\n\xFA"},
        {"more than held", "8\rx", 7, 7, 10, 10, "8\r\n\r\nBut mister, ya don't have that many gems!\r\n\r\n\r\n\xFA"},
        {"none", "0\r", 7, 7, 10, 10, ""},
        {"a negative number", "-3\r", 7, 7, 10, 10, ""},
        {"gold stops at its top", "5\ryx", 5, 0, 2147483000, 2147483647, "Sell these for 5000 gold?"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        open_door();
        hold(c.gems, c.gold);
        EXPECT_EQ(run("S" + c.keys + "L", jeweler_shop), body_returned);
        EXPECT_EQ(player.gems, c.gems_after);
        EXPECT_EQ(player.gold, c.gold_after);
        std::string text = caller_text();
        EXPECT_NE(text.find("Selling your jewels\r\n-=-=-"), std::string::npos);
        EXPECT_NE(text.find("\"So, ya wanna dump some stuff on me eh? Ya sure its not hot? It\r\n"
                            "better not be. Let's see what ya got.\"\r\n\r\nHow many do you want to sell? (You have " +
                            std::to_string(c.gems) + " gems): "),
                  std::string::npos);
        // Only the echoed number may stand before the shop's heading: the line end is found at 1
        // after 0 and at 2 after -3. If the heading is missing, the search gives a huge position
        // and the check fails too.
        if (*c.seen == '\0')
            EXPECT_TRUE(after_last(text, " gems): ").find("\r\nThe Jeweler's Shoppe") < 5) << text;
        else
            EXPECT_NE(text.find(c.seen), std::string::npos) << text;
    }
}

}  // namespace
