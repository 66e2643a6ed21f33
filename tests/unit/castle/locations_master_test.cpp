// The master's challenge: the refusals, the fight, the win and the loss, and
// their news.
//
// Most fights are made certain by their statistics: with a strength of 1
// every draw is 0, so each blow does exactly minus the defense.
#include <gtest/gtest.h>

#include "castle/locations.h"
#include "castle/records/news_log.h"
#include "castle/records/player_file.h"
#include "platform/base/clock.h"
#include "platform/input_wait.h"
#include "tests/support/harness.h"
#include "tests/support/locations_support.h"

namespace {

// Drives master_challenge with scripted keys and compares the screens, the player's record and the
// lines added to LOGNOW.TXT. A test opens the door, turns the caller into a chosen Fighter with
// become(), and then runs the keys: the choice, the commands of the fight, and a key for each
// prompt. The player's own strength and defense decide the blows of both sides, so one set of
// numbers settles the whole fight. The two entry builders give the news that a loss and a win must
// leave. A run that returns 0 ran out of keys at a prompt, which is how a screen is caught
// halfway.
constexpr const char* key_prompt = "\r\n\xFA Recover any Key to advance \xFA";
// The fight and the second-attempt refusal use this rule under their heading; the other headings
// have a longer one.
constexpr const char* short_rule = "-=-=-=-=-=-=-=-=-=-=-=-";

// The defaults make a fight that is allowed but goes nowhere: 100 experience is just enough for
// the first master, and strength 1 with defense 0 does no damage. Tests name the fields that
// differ, and C++ wants those names in the order declared here.
struct Fighter {
    std::int16_t level = 1;
    std::int32_t experience = 100;
    std::int16_t hit_points = 10, hit_max = 10;
    std::int16_t strength = 1, defense = 0;
    std::int16_t seen_master = 0;
    std::uint8_t skill_class = 1;
};

class LocationsMaster : public CastleFixture {
protected:
    // Call this after open_door(), as the tests here do, so that these values are the ones the
    // challenge sees. It also notes the day's news so far, which makes it the point that news()
    // measures from.
    void become(const Fighter& f) {
        player.name = "Bob";
        player.level = f.level;
        player.experience = f.experience;
        player.hit_points = f.hit_points;
        player.hit_max = f.hit_max;
        player.strength = f.strength;
        player.defense = f.defense;
        player.seen_master = f.seen_master;
        player.skill_class = f.skill_class;
        // Starting from zero lets a win show as exactly one point in the fighter's class.
        player.points_death_knight = 0;
        player.points_mystical = 0;
        player.points_thieving = 0;
        news_before = file_text(dir / "LOGNOW.TXT");
    }
    // What the caller's visit added to the day's news.
    std::string news() { return file_text(dir / "LOGNOW.TXT").substr(news_before.size()); }
    std::string news_before;
};

std::string loss_entry(const std::string& master) {
    // The news keeps the colour codes as written, so they are part of the expected text.
    return "  `0Bob `2failed to defeat his master, `0" + master + "`2!\r\n" + news_separator_line + "\r\n";
}
std::string win_entry(const std::string& master) {
    // A space stands on both sides of the colour code after the name, so two spaces show there. No
    // code follows the master's name, and the exclamation mark keeps its colour.
    return "  `0Bob `2 has defeated `%" + master + "!\r\n" + news_separator_line + "\r\n";
}

TEST_F(LocationsMaster, ChallengeScreen) {
    open_door();
    become({.level = 3});
    EXPECT_EQ(run("", master_challenge), 0);  // the run ends at the choice
    const char* expected[] = {
        "Challenging your master",
        "-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-",
        "So, you've decided you're ready to go one on with with your master",
        "eh? Well, you better know that he takes no prisoners!",
        "",
        "Your current level master is Wulfgar.",
        "[A]ttack your master",
        "[D]ecline the opportunity to challenge your master",
        "",
        "What do you choose?",
    };
    std::vector<std::string> shown = split_rows(render_caller());
    for (std::size_t i = 0; i < std::size(expected); ++i) EXPECT_EQ(shown[i], expected[i]) << "row " << i + 1;
    EXPECT_EQ(foreground_at(1, 1), 15);
    EXPECT_EQ(foreground_at(1, 2), 4);
    EXPECT_EQ(foreground_at(1, 3), 2);
    // The words before the name fill columns 1 to 29, so the seven letters of Wulfgar take 30 to
    // 36 and the full stop 37.
    EXPECT_EQ(foreground_at(29, 6), 2);
    EXPECT_EQ(foreground_at(30, 6), 10);  // the master's name
    EXPECT_EQ(foreground_at(36, 6), 10);
    EXPECT_EQ(foreground_at(37, 6), 2);   // the full stop
    EXPECT_TRUE(caller_text().ends_with("What do you choose? "));
}

TEST_F(LocationsMaster, EachLevelsMaster) {
    struct Case { std::int16_t level; const char* master; };
    // Levels below 1 meet the first master. The player keeps the default 100 experience, too
    // little for the higher masters, yet their names appear: experience is not looked at before
    // the attack.
    const Case cases[] = {
        {-32768, "Nighthawk"}, {0, "Nighthawk"},   {1, "Nighthawk"},         {2, "Darkwing"},
        {3, "Wulfgar"},        {4, "Tolvar"},      {5, "Roger Wilco"},       {6, "Dawnstar"},
        {7, "Dudley Do Right"}, {8, "Greyhawk"},   {9, "Gork, Son of Fire"}, {10, "Drizzt Do'Urden"},
        {11, "Bob"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.level);
        open_door();
        become({.level = c.level});
        run("D", master_challenge);
        EXPECT_NE(caller_text().find(std::string("Your current level master is ") + c.master + ".\r\n"),
                  std::string::npos);
    }
}

TEST_F(LocationsMaster, TheTopLevelIsBowedTo) {
    // From level 12 up there is no choice to make, and the one key answers the prompt after the
    // text. The text says level 12 even to a player whose level is higher, and the level itself is
    // left alone.
    for (std::int16_t level : {12, 13, 32767}) {
        SCOPED_TRACE(level);
        open_door();
        become({.level = level, .experience = 2147483647});
        EXPECT_EQ(run("x", master_challenge), body_returned);
        EXPECT_EQ(caller_text(), std::string("Challenging your master\r\n"
                                             "-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-\r\n"
                                             "All the masters bow down to you in your radience. You are a level 12\r\n"
                                             "warrior, and have earned the respect of everyone, including the almighty\r\n"
                                             "Bob. Consider youself trained to the peak of excellence.\r\n\r\n") +
                                     key_prompt);
        EXPECT_EQ(player.level, level);
        EXPECT_EQ(player.seen_master, 0);
    }
}

TEST_F(LocationsMaster, DeclineAndStrayKeys) {
    open_door();
    become({});
    EXPECT_EQ(run("d", master_challenge), body_returned);
    EXPECT_TRUE(caller_text().ends_with("What do you choose? "));
    // Declining does not use up the day's challenge. Running from a fight does, as the 5 further
    // down shows.
    EXPECT_EQ(player.seen_master, 0);
    // Enter is no way out here: only A or D is taken.  Nor at the fight's
    // command: only A or R.
    open_door();
    become({});
    // The script is split by screen. At the choice Enter, x, R, 1 and the space are passed over
    // until a attacks. In the fight Enter, x, D, 1 and the space are passed over until r runs, and
    // the last x answers the key prompt.
    EXPECT_EQ(run("\rxR1 a" "\rxD1 r" "x", master_challenge), body_returned);
    std::string fight = after_last(caller_text(), "What do you choose? ");
    EXPECT_TRUE(fight.starts_with("Attacking your master\r\n")) << fight;
    EXPECT_TRUE(after_last(fight, "Your command : ").starts_with("\r\nYou get the HELL out of there!")) << fight;
    EXPECT_EQ(player.seen_master, 5);
    // From the training grounds: D draws the grounds again.
    open_door();
    // C opens the challenge from the grounds, d declines it, and L must then reach the grounds'
    // menu and leave.
    EXPECT_EQ(run("CdL", training_grounds), body_returned);
    EXPECT_TRUE(after_last(caller_text(), "What do you choose? ").starts_with("The Training Grounds\r\n"));
}

TEST_F(LocationsMaster, Refusals) {
    const std::string unworthy =
        "Attacking your master\r\n"
        "-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-\r\n"
        "You attack your master with a vengance!\r\n"
        "Suddenly, you notice that he isn't there anymore!\r\n"
        "He doesn't waste his time fighting people who don't have\r\n"
        "enough experience to be a worthy challenge!\r\n\r\n" + std::string(key_prompt);
    const std::string second_attempt =
        "Attacking your master\r\n" + std::string(short_rule) + "\r\n"
        "MAN, you thought you had it bad when you tried to attack your master\r\n"
        "twice in one day at Garvik's place! These guys not only make your weapon\r\n"
        "disappear, but your clothing too! Then they tie you to the fencepost for\r\n"
        "the night and come back the next morning to gloat. Maybe next time you\r\n"
        "should think twice about wasting their time!\r\n\r\n" + key_prompt;
    struct Case {
        const char* what;
        std::int16_t level;
        std::int32_t experience;
        std::int16_t seen_master;
        std::string shown;  // everything after the choice
    };
    // The two refusals are checked one after the other, and the first does not end the visit: the
    // last row gets both texts, each with its own key prompt. A seen_master of 4 draws no
    // second-attempt refusal, as the row at level 11 shows. The lowest experience is written as a
    // subtraction because 2147483648 does not fit an int.
    const Case cases[] = {
        {"too little experience", 1, 99, 0, unworthy},
        {"no experience at level 11", 11, 9999999, 4, unworthy},
        {"negative experience", 1, -2147483647 - 1, 0, unworthy},
        {"a second attempt", 1, 100, 5, second_attempt},
        {"both at once", 2, 399, 5, unworthy + second_attempt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        open_door();
        become({.level = c.level, .experience = c.experience, .seen_master = c.seen_master});
        // One key for each prompt: the row with both refusals needs two after the a.
        const std::string keys = c.shown == unworthy + second_attempt ? "axx" : "ax";
        EXPECT_EQ(run(keys, master_challenge), body_returned);
        EXPECT_EQ(after_last(caller_text(), "What do you choose? "), c.shown);
        EXPECT_EQ(player.level, c.level);
        EXPECT_EQ(player.experience, c.experience);
        EXPECT_EQ(player.seen_master, c.seen_master);
        EXPECT_EQ(player.hit_points, 10);
    }
    // The colours of the second attempt's heading.
    open_door();
    become({.seen_master = 5});
    // With no key left the run stops at the refusal's prompt, while the screen to be checked is
    // still up.
    EXPECT_EQ(run("A", master_challenge), 0);
    EXPECT_EQ(foreground_at(1, 1), 15);
    EXPECT_EQ(foreground_at(1, 2), 1);
    EXPECT_EQ(foreground_at(1, 3), 2);
}

TEST_F(LocationsMaster, FightScreen) {
    open_door();
    become({.hit_points = 7, .hit_max = 10});
    EXPECT_EQ(run("A", master_challenge), 0);  // the run ends at the command
    // The player enters with 7 of 10 hit points, which shows what the master's are based on: 12
    // comes from the maximum of 10, as 7 would give 8.
    const char* expected[] = {
        "Attacking your master",
        short_rule,
        "",
        "",
        "Nighthawk's Hit points: 12",
        "Your Hit points: 7",
        "",
        "[A]ttack",
        "[R]un before you get hurt",
        "",
        "Your command :",
    };
    // The choice screen comes earlier in the output, so only the last screen is compared.
    std::vector<std::string> shown = last_screen_rows(caller_output());
    for (std::size_t i = 0; i < std::size(expected); ++i) EXPECT_EQ(shown[i], expected[i]) << "row " << i + 1;
    EXPECT_EQ(foreground_at(1, 1), 15);
    EXPECT_EQ(foreground_at(1, 2), 1);
    EXPECT_EQ(foreground_at(1, 5), 2);
    EXPECT_EQ(foreground_at(1, 11), 2);
}

TEST_F(LocationsMaster, TheMastersHitPoints) {
    struct Case { std::int16_t hit_max; std::int32_t master; };
    // The master has the player's maximum plus a fifth of it, rounded down: 4 gives 4, 5 gives 6
    // and 100 gives 120. The result may pass 16 bits, as 27307 + 5461 = 32768 shows, so it must be
    // held in a wider type than the player's own hit points.
    const Case cases[] = {{100, 120}, {4, 4}, {5, 6}, {30000, 36000}, {27307, 32768}, {32767, 39320}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.hit_max);
        open_door();
        become({.hit_max = c.hit_max});
        EXPECT_EQ(run("aR" "x", master_challenge), body_returned);
        EXPECT_NE(caller_text().find("Nighthawk's Hit points: " + std::to_string(c.master) + "\r\n"),
                  std::string::npos);
    }
}

TEST_F(LocationsMaster, FightsWithoutDamageGoOnUntilTheRun) {
    struct Case {
        const char* what;
        std::int16_t strength, defense;
    };
    // A draw stays below the strength and the defense is taken off it. Strength 41 against defense
    // 40 therefore gives at best 40 - 40 = 0, which counts as a miss. Strengths of zero and below
    // must not upset the draw, and a negative result must not heal anybody.
    const Case cases[] = {
        {"strength 1", 1, 0},
        {"strength one above the defense", 41, 40},
        {"strength equal to the defense", 40, 40},
        {"strength below the defense", 3, 32767},
        {"no strength", 0, 0},
        {"negative strength", -32768, 0},
    };
    // Every wait moves the clock on, so each exchange draws afresh.
    idle_hook = [] { advance_clock_ms(7); };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        open_door();
        // Experience exactly what the master asks for is enough to fight.
        become({.experience = 100, .strength = c.strength, .defense = c.defense});
        // The first A takes up the challenge and the next five are exchanges; the x and Enter
        // between them are ignored. The hit points are drawn before the first command and again
        // after each exchange, which makes six times. R and a last key end the visit.
        EXPECT_EQ(run("A" "A" "A" "x\r" "A" "A" "A" "R" "x", master_challenge), body_returned);
        std::string text = caller_text();
        EXPECT_EQ(count_of(text, "Nighthawk completely missed with his Talon!\r\nYou completely missed him!\r\n"), 5);
        EXPECT_EQ(count_of(text, "Your Hit points: 10\r\n"), 6);
        EXPECT_EQ(count_of(text, "Nighthawk's Hit points: 12\r\n"), 6);
        EXPECT_TRUE(text.ends_with("Your command : \r\nYou get the HELL out of there!\r\n\r\n" + std::string(key_prompt)))
            << text;
        EXPECT_EQ(player.seen_master, 5);
        EXPECT_EQ(player.hit_points, 10);
        EXPECT_EQ(player.level, 1);
    }
    EXPECT_EQ(news(), "");  // a flight is no news
}

TEST_F(LocationsMaster, EachExchangeIsSeededAfresh) {
    open_door();
    // Strength 1000 keeps a blow below 1000, while the player has 32767 hit points and the master
    // 36000, so two exchanges cannot end the fight.
    become({.hit_points = 32767, .hit_max = 30000, .strength = 1000});
    EXPECT_EQ(run("A" "AAR" "x", master_challenge), body_returned);
    // Under the frozen clock both exchanges draw alike.
    std::string text = caller_text();
    std::size_t first = text.find("Your command : ");
    std::size_t second = text.find("Your command : ", first + 1);
    std::size_t third = text.find("Your command : ", second + 1);
    // An exchange is cut from its command prompt to the next empty line, which leaves out the hit
    // points, as these differ between the two.
    std::string exchange = text.substr(first, text.find("\r\n\r\n", first) - first);
    std::string again = text.substr(second, text.find("\r\n\r\n", second) - second);
    // Two misses would be equal as well, so this makes sure that there is a drawn number to
    // compare.
    EXPECT_NE(exchange.find("You hit for "), std::string::npos) << exchange;
    EXPECT_EQ(exchange, again);
    // A third prompt proves that the fight was still going after both exchanges.
    EXPECT_NE(third, std::string::npos);
}

TEST_F(LocationsMaster, LossAndWin) {
    enum class Outcome { loss, win };
    struct Case {
        const char* what;
        Fighter fighter;
        const char* keys;  // the fight's commands
        Outcome outcome;
        std::int16_t master_after;  // the master's hit points after the last exchange
    };
    // Strength 1 and defense -10: every blow of both does 10.
    const Case cases[] = {
        {"both fall in one exchange", {.hit_points = 10, .hit_max = 5, .defense = -10}, "A", Outcome::loss, -4},
        {"the master stands", {.hit_points = 25, .hit_max = 30, .defense = -10}, "AAA", Outcome::loss, 6},
        {"both fall after three exchanges", {.hit_points = 25, .hit_max = 20, .defense = -10}, "AAA",
         Outcome::loss, -6},
        {"a win in one blow", {.hit_points = 11, .hit_max = 5, .defense = -10}, "A", Outcome::win, -4},
        {"a win after two", {.hit_points = 21, .hit_max = 15, .defense = -10}, "AxA", Outcome::win, -2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        open_door();
        become(c.fighter);
        // The first A takes the challenge. The two x answer the prompt after the last exchange and
        // the one after the outcome.
        EXPECT_EQ(run("A" + std::string(c.keys) + "xx", master_challenge), body_returned);
        std::string text = caller_text();
        // The player's blow falls after the master's, whatever the master's did.
        std::string last = after_last(text, "Your command : ");
        EXPECT_TRUE(last.starts_with("\r\nNighthawk hit with his Talon for 10 damage!\r\nYou hit for 10 damage!\r\n" +
                                     std::string(key_prompt)))
            << last;
        // Once somebody has fallen the hit points are not drawn again, so the master's final
        // number must not appear.
        EXPECT_EQ(text.find("Nighthawk's Hit points: " + std::to_string(c.master_after)), std::string::npos);
        if (c.outcome == Outcome::loss) {
            EXPECT_TRUE(last.ends_with(key_prompt + std::string("Nighthawk raises his Talon to deliver the killing blow!\r\n"
                                                                "He wavers....He decides to spare your sorry life.\r\n"
                                                                "\r\n") + key_prompt))
                << last;
            EXPECT_EQ(player.level, 1);
            EXPECT_EQ(player.seen_master, 5);
            // A loss costs the day's challenge but no hit points: the player is filled up again to
            // an unchanged maximum.
            EXPECT_EQ(player.hit_points, c.fighter.hit_max);
            EXPECT_EQ(player.hit_max, c.fighter.hit_max);
            EXPECT_EQ(player.strength, 1);
            EXPECT_EQ(player.points_death_knight, 0);
            EXPECT_EQ(news(), loss_entry("Nighthawk"));
        } else {
            EXPECT_TRUE(last.ends_with(key_prompt + std::string("You have defeated your better!\r\n"
                                                                "Good job, brave warrior! We are proud of you!\r\n\r\n"
                                                                "Your hit points increase by 10!\r\n"
                                                                "Your Strength increases by 6!\r\n"
                                                                "Your Defense increases by 3!\r\n"
                                                                "You gain a class skill point!\r\n") + key_prompt))
                << last;
            EXPECT_EQ(player.level, 2);
            // A win leaves the challenge open, so the next master can be met on the same day.
            EXPECT_EQ(player.seen_master, 0);
            EXPECT_EQ(player.hit_max, c.fighter.hit_max + 10);
            // The hit points are filled up to the new maximum, not merely raised by the gain: 11 -
            // 10 = 1 becomes 15 when the maximum goes from 5 to 15.
            EXPECT_EQ(player.hit_points, c.fighter.hit_max + 10);
            // The gains for the first master are 6 and 3, so strength goes from 1 to 7 and defense
            // from -10 to -7.
            EXPECT_EQ(player.strength, 7);
            EXPECT_EQ(player.defense, -7);
            EXPECT_EQ(player.points_death_knight, 1);
            EXPECT_EQ(news(), win_entry("Nighthawk"));
        }
    }
}

TEST_F(LocationsMaster, LossScreen) {
    open_door();
    become({.hit_points = 10, .hit_max = 100, .defense = -10});
    // The keys cover the challenge, one blow and the prompt after it. The loss is therefore
    // already in the record and in the news while the caller still reads this screen.
    EXPECT_EQ(run("AAx", master_challenge), 0);  // the run ends at the last key prompt
    std::vector<std::string> shown = last_screen_rows(caller_output());
    EXPECT_EQ(shown[0], "Nighthawk raises his Talon to deliver the killing blow!");
    EXPECT_EQ(shown[1], "He wavers....He decides to spare your sorry life.");
    EXPECT_EQ(foreground_at(1, 1), 10);
    EXPECT_EQ(foreground_at(1, 2), 10);
    EXPECT_EQ(news(), loss_entry("Nighthawk"));  // made before the last key prompt
    EXPECT_EQ(player.seen_master, 5);
}

TEST_F(LocationsMaster, WinScreen) {
    open_door();
    // 11 hit points survive one blow of 10, while the master has 5 + 1 = 6 and falls to it. The
    // level is 4 so that the gains differ from those in the test above.
    become({.level = 4, .experience = 4000, .hit_points = 11, .hit_max = 5, .defense = -10});
    EXPECT_EQ(run("AAx", master_challenge), 0);
    std::vector<std::string> shown = last_screen_rows(caller_output());
    const char* expected[] = {
        "You have defeated your better!",
        "Good job, brave warrior! We are proud of you!",
        "",
        "Your hit points increase by 30!",
        "Your Strength increases by 14!",
        "Your Defense increases by 12!",
        "You gain a class skill point!",
        "",
    };
    for (std::size_t i = 0; i < std::size(expected); ++i) EXPECT_EQ(shown[i], expected[i]) << "row " << i + 1;
    EXPECT_EQ(foreground_at(1, 1), 10);
    EXPECT_EQ(foreground_at(1, 4), 2);
    EXPECT_EQ(foreground_at(29, 4), 10);  // the gain
    EXPECT_EQ(foreground_at(30, 4), 10);
    EXPECT_EQ(foreground_at(31, 4), 2);   // !
    EXPECT_EQ(foreground_at(28, 5), 10);
    EXPECT_EQ(foreground_at(1, 7), 15);
    // The new level is in the record while the screen is still up, although the news is not
    // written yet.
    EXPECT_EQ(player.level, 5);
    EXPECT_EQ(news(), "");  // the win's entry comes after the last key
}

TEST_F(LocationsMaster, ClassSkillPoints) {
    struct Case {
        std::uint8_t skill_class;
        std::uint8_t death_knight, mystical, thieving;  // before
        std::uint8_t death_knight_after, mystical_after, thieving_after;
    };
    // Classes 1, 2 and 3 each raise their own counter, and any other class tried here raises none,
    // though the message is the same. The counters are bytes and stop at 255, where one more would
    // wrap to 0.
    const Case cases[] = {
        {0, 3, 3, 3, 3, 3, 3},
        {1, 3, 3, 3, 4, 3, 3},
        {2, 3, 3, 3, 3, 4, 3},
        {3, 3, 3, 3, 3, 3, 4},
        {4, 3, 3, 3, 3, 3, 3},
        {255, 3, 3, 3, 3, 3, 3},
        {1, 255, 0, 0, 255, 0, 0},
        {2, 0, 254, 0, 0, 255, 0},
        {3, 0, 0, 255, 0, 0, 255},
    };
    for (const Case& c : cases) {
        // The bytes are turned into int because a stream would print them as characters.
        SCOPED_TRACE(testing::Message() << int{c.skill_class} << " " << int{c.death_knight} << " " << int{c.mystical}
                                        << " " << int{c.thieving});
        open_door();
        become({.hit_points = 11, .hit_max = 5, .defense = -10, .skill_class = c.skill_class});
        // These must come after become(), which sets all three to zero.
        player.points_death_knight = c.death_knight;
        player.points_mystical = c.mystical;
        player.points_thieving = c.thieving;
        EXPECT_EQ(run("AAxx", master_challenge), body_returned);
        EXPECT_NE(caller_text().find("You gain a class skill point!\r\n"), std::string::npos);
        EXPECT_EQ(player.level, 2);
        EXPECT_EQ(player.points_death_knight, c.death_knight_after);
        EXPECT_EQ(player.points_mystical, c.mystical_after);
        EXPECT_EQ(player.points_thieving, c.thieving_after);
    }
}

TEST_F(LocationsMaster, FightsOutsideTheUsualRange) {
    struct Case {
        const char* what;
        Fighter fighter;
        const char* keys;
        std::int16_t level_after, hit_max_after, hit_points_after, strength_after, defense_after;
        std::int16_t seen_master_after;
    };
    // Strength 32765 + 6 and defense 32767 + 3 are both held at 32767. Level 0 is first taken as
    // 1, so a win leads to level 2 and not to 1. With no hit points on one side the outcome comes
    // without a command, so those rows have one A fewer. The last row's blow of 32768 must stay
    // positive: wrapped to 16 bits it would heal the player, who has to lose.
    const Case cases[] = {
        // A master of no hit points falls before a blow is struck.
        {"gains stop at 32767", {.hit_points = 1, .hit_max = 0, .strength = 32765, .defense = 32767}, "Axx", 2, 10, 10,
         32767, 32767, 0},
        {"a level below 1 meets the first master", {.level = 0, .hit_points = 11, .hit_max = 5, .defense = -10},
         "AAxx", 2, 15, 15, 7, -7, 0},
        {"a player without hit points loses at once", {.hit_points = 0, .hit_max = 8}, "Axx", 1, 8, 8, 1, 0, 5},
        {"a blow beyond 16 bits", {.hit_points = 1, .hit_max = 8, .defense = -32768}, "AAxx", 1, 8, 8, 1, -32768, 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        open_door();
        become(c.fighter);
        EXPECT_EQ(run(c.keys, master_challenge), body_returned);
        EXPECT_EQ(player.level, c.level_after);
        EXPECT_EQ(player.hit_max, c.hit_max_after);
        EXPECT_EQ(player.hit_points, c.hit_points_after);
        EXPECT_EQ(player.strength, c.strength_after);
        EXPECT_EQ(player.defense, c.defense_after);
        EXPECT_EQ(player.seen_master, c.seen_master_after);
    }
}

TEST_F(LocationsMaster, TheLastMasterThenTheBow) {
    open_door();
    // 10000000 is just enough here, since one point less is refused in the test of the refusals.
    // The 11 hit points again survive the single blow that fells the master.
    become({.level = 11, .experience = 10000000, .hit_points = 11, .hit_max = 5, .defense = -10});
    // C, attack, one blow, the two key prompts; C again shows the bow and its prompt.
    EXPECT_EQ(run("CAAxxCxL", training_grounds), body_returned);
    EXPECT_EQ(player.level, 12);
    // The gains of the last master are by far the largest: 550 on a maximum of 5, 240 on strength
    // 1 and 187 on defense -10.
    EXPECT_EQ(player.hit_max, 555);
    EXPECT_EQ(player.strength, 241);
    EXPECT_EQ(player.defense, 177);
    std::string text = caller_text();
    EXPECT_NE(after_last(text, "You gain a class skill point!")
                  .find("All the masters bow down to you in your radience. You are a level 12\r\n"),
              std::string::npos);
    // By the second visit the win has already been written, and the bow adds no entry after it.
    EXPECT_TRUE(news().ends_with(win_entry("Bob")));
}

TEST_F(LocationsMaster, NewsLinesOfEachMaster) {
    open_door();
    become({.level = 9, .experience = 1000000, .hit_points = 10, .hit_max = 5, .defense = -10});
    // Set after become(), which names the player Bob; the news must use the name held now.
    player.name = "Tamsin";
    // The blow of 10 takes all 10 hit points, so this first fight is lost even though the master,
    // with 6, falls too.
    run("AAxx", master_challenge);
    player.level = 10;
    player.experience = 4000000;
    // The loss filled the player up to the maximum of 5, which one blow would take. With 11 the
    // player survives it and wins.
    player.hit_points = 11;
    player.seen_master = 0;  // another day
    run("AAxx", master_challenge);
    std::string expected = std::string("  `0Tamsin `2failed to defeat his master, `0Gork, Son of Fire`2!\r\n") +
                           news_separator_line + "\r\n" + "  `0Tamsin `2 has defeated `%Drizzt Do'Urden!\r\n" +
                           news_separator_line + "\r\n";
    // become() ran only once, so both entries are seen together, in the order of the fights.
    EXPECT_EQ(news(), expected);
    EXPECT_EQ(player.level, 11);
}

}  // namespace
