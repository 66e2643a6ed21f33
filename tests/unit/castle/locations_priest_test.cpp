// The healing priest: five gold a hit point, as far as the gold goes.
#include <gtest/gtest.h>

#include "castle/locations.h"
#include "castle/records/player_file.h"
#include "tests/support/harness.h"
#include "tests/support/locations_support.h"

namespace {

// Plays scripted keys into healing_priest() and checks what it does to the caller's hit points and
// gold and what it puts on the screen. A test opens a session with open_door(), sets the fields of
// the shared player where they matter, and then hands run() the keys and the body. The key strings
// are exact: body_returned shows that the priest's loop ended by itself on the keys given. Output
// is then read back as plain text, or as drawn rows and colours.
class LocationsPriest : public CastleFixture {};

TEST_F(LocationsPriest, Healing) {
    struct Case {
        const char* what;
        std::int16_t hit_points, hit_max;
        std::int32_t gold;
        std::int16_t hit_points_after;
        std::int32_t gold_after;
        const char* message;
    };
    // Points healed are the smaller of the missing points and gold / 5, and the remainder stays
    // with the caller: 23 gold buys 4 points for 20 and leaves 3. Debt must count as no gold,
    // since -23 / 5 would otherwise take points away. The widest gap is 65535 points for 327675
    // gold, neither of which fits in 16 bits.
    const Case cases[] = {
        {"10 missing, 50 gold", 10, 20, 50, 20, 0, "10 hit points were healed."},
        {"10 missing, 80 gold", 10, 20, 80, 20, 30, "10 hit points were healed."},
        {"10 missing, 23 gold", 10, 20, 23, 14, 3, "4 hit points were healed."},
        {"10 missing, 3 gold", 10, 20, 3, 10, 3, "0 hit points were healed."},
        {"10 missing, no gold", 10, 20, 0, 10, 0, "0 hit points were healed."},
        {"10 missing, gold in debt", 10, 20, -23, 10, -23, "0 hit points were healed."},
        {"full health", 20, 20, 100, 20, 100, "I see nothing wrong with you!"},
        {"more than the maximum", 25, 20, 100, 25, 100, "I see nothing wrong with you!"},
        {"the widest gap", -32768, 32767, 2147483647, 32767, 2147483647 - 327675,
         "65535 hit points were healed."},
        {"the widest gap, little gold", -32768, 32767, 1000, -32568, 0, "200 hit points were healed."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        open_door();
        player.hit_points = c.hit_points;
        player.hit_max = c.hit_max;
        player.gold = c.gold;
        // Heal, a key for the prompt, then bid the priest goodbye.
        int code = run("hxb", [] { healing_priest(); });
        EXPECT_EQ(code, body_returned);
        EXPECT_EQ(player.hit_points, c.hit_points_after);
        EXPECT_EQ(player.hit_max, c.hit_max);
        EXPECT_EQ(player.gold, c.gold_after);
        std::string text = caller_text();
        // The message follows the prompt directly, so the key pressed is not echoed between them.
        EXPECT_NE(text.find(std::string("What will you do : ") + c.message), std::string::npos);
        EXPECT_NE(text.find(std::string(c.message) + "\r\n\r\n\r\n\xFA Recover any Key to advance \xFA"),
                  std::string::npos)
            << text;
        EXPECT_EQ(count_of(text, "The Castle's Priest"), 2);  // drawn again after the heal
    }
}

TEST_F(LocationsPriest, Screen) {
    open_door();
    EXPECT_EQ(run("B", [] { healing_priest(); }), body_returned);
    const char* expected[] = {
        "The Castle's Priest",
        "-=-=-=-=-=-=-=-=-=-=-",
        "Just as you think to yourself that you need healing, a priest appears",
        "from out of NOWHERE.",
        "",
        "\"Would you be needin healing from my divine touch?\"",
        "",
        "[H]eal all possible",
        "[Y]our information",
        "[B]id the healer goodbye",
        "",
        "What will you do :",
    };
    std::vector<std::string> shown = split_rows(render_caller());
    for (std::size_t i = 0; i < std::size(expected); ++i) EXPECT_EQ(shown[i], expected[i]) << "row " << i + 1;
    // Arguments are column, then row: the rule, the story and the priest's words each have their
    // own colour.
    EXPECT_EQ(foreground_at(1, 2), 13);
    EXPECT_EQ(foreground_at(1, 3), 2);
    EXPECT_EQ(foreground_at(1, 6), 10);
    // Checked on the text because the drawn row above is compared without its trailing space.
    EXPECT_TRUE(caller_text().ends_with("What will you do : "));
}

TEST_F(LocationsPriest, InformationThenBack) {
    open_door();
    player.hit_points = 3;
    player.hit_max = 9;
    player.gold = 1000;
    // The x answers the key prompt under the statistics; the menu is then drawn a second time and
    // b leaves it.
    int code = run("Yxb", [] { healing_priest(); });
    EXPECT_EQ(code, body_returned);
    std::string text = caller_text();
    EXPECT_NE(text.find("'s stats"), std::string::npos);
    EXPECT_EQ(count_of(text, "The Castle's Priest"), 2);
    EXPECT_EQ(player.hit_points, 3);
    EXPECT_EQ(player.gold, 1000);
}

TEST_F(LocationsPriest, EnterAfterAHealLeavesAtOnce) {
    open_door();
    player.hit_points = 10;
    player.hit_max = 20;
    player.gold = 100;
    // Enter leaves just as B does, even straight after the key that dismissed the heal's prompt.
    EXPECT_EQ(run("Hx\r", [] { healing_priest(); }), body_returned);
    EXPECT_TRUE(caller_text().ends_with("What will you do : "));
    EXPECT_EQ(player.hit_points, 20);
}

TEST_F(LocationsPriest, HealingTwiceTakesNothingMore) {
    open_door();
    player.hit_points = 10;
    player.hit_max = 20;
    player.gold = 100;
    // The first heal costs 10 * 5 = 50. The second finds nothing missing, charges nothing, but
    // still waits for a key, hence the second x.
    run("HxHxB", [] { healing_priest(); });
    EXPECT_EQ(player.hit_points, 20);
    EXPECT_EQ(player.gold, 50);
    EXPECT_NE(caller_text().find("I see nothing wrong with you!"), std::string::npos);
}

}  // namespace
