// The palace, King Forlorn II's gift once a day and the knighthood of the
// Sacred Tooth with its roll KNIGHT.DAT.
#include <gtest/gtest.h>

#include <array>
#include <fstream>

#include "castle/castle.h"
#include "castle/records/knights.h"
#include "castle/locations.h"
#include "castle/records/player_file.h"
#include "platform/base/clock.h"
#include "platform/base/halt.h"
#include "tests/support/harness.h"
#include "tests/support/locations_support.h"

namespace {

constexpr const char* separator = "-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-";
constexpr const char* key_prompt = "\xFA Recover any Key to advance \xFA";

class LocationsPalace : public CastleFixture {
protected:
    std::filesystem::path roll() { return setup.castle_dir / "KNIGHT.DAT"; }
    // The stream is a temporary, so the file is closed at the end of the statement and the castle
    // can read it at once. An older roll is replaced, not added to.
    void write_roll(const std::string& text) { std::ofstream(roll(), std::ios::binary) << text; }

    // A caller of the given level and sex, with the castle's files as the
    // tests set them up.
    void enter_as(std::int16_t level, std::uint8_t sex = 0) {
        setup.players[0].level = level;
        setup.players[0].sex = sex;
        write_player_file(dir / "PLAYER.DAT", setup.players);
    }

    // A fresh caller line, also after a run that ended the program.
    void fresh_line() {
        // A run that ended the program leaves its line and exit handlers behind. All three steps
        // are needed before the next run, or that run would start with the old script and
        // handlers.
        line_detach_all();
        line = ScriptedLine{};
        reset_exit_handlers();
    }
    void reopen_door() {
        fresh_line();
        open_door();
    }

    // The encoded record lets a test compare all stored fields at once, so a change to a field the
    // test doesn't name is still noticed.
    std::array<std::uint8_t, player_record_size> record_bytes() {
        std::array<std::uint8_t, player_record_size> bytes{};
        encode_player(player, bytes);
        return bytes;
    }
};

TEST_F(LocationsPalace, PalaceScreen) {
    open_door();
    EXPECT_EQ(run("L", visit_palace), body_returned);
    const char* expected[] = {
        "The Palace of King Forlorn II",
        separator,
        "In the centre of the Castle, there is a large edifice which is the home of",
        "King Forlorn II, lord of the Castle. The King welcomes all visiting warriors",
        "to dine with him in his dining hall. He is very friendly, and will do many",
        "good things for an adventurer that treats him well.",
        "",
        "[T]alk to King Forlorn                 [H]ear a song from Orvald the Bard",
        "[Y]our information                     [L]eave the Palace",
        "",
        "What wilt thou do in this marvelous Palace?",
    };
    // Only the rows listed in expected are compared; rows below them may hold anything.
    std::vector<std::string> shown = split_rows(render_caller());
    for (std::size_t i = 0; i < std::size(expected); ++i) EXPECT_EQ(shown[i], expected[i]) << "row " << i + 1;
    // The arguments are column and row, both counted from 1: column 15 of row 1 is the K of King.
    EXPECT_EQ(foreground_at(1, 1), 15);
    EXPECT_EQ(foreground_at(15, 1), 12);
    EXPECT_EQ(foreground_at(1, 2), 4);
    EXPECT_EQ(foreground_at(1, 3), 2);
    EXPECT_EQ(foreground_at(1, 8), 10);   // [
    EXPECT_EQ(foreground_at(2, 8), 13);   // T
    EXPECT_EQ(foreground_at(4, 8), 2);    // alk
    EXPECT_EQ(foreground_at(41, 9), 13);  // L
    // The rendered row above is compared without the blank after the question mark, so the raw
    // text is needed to prove that the prompt ends in one.
    EXPECT_TRUE(caller_text().ends_with("\r\n\r\nWhat wilt thou do in this marvelous Palace? "));
}

TEST_F(LocationsPalace, EveryChoiceComesBackToThePalace) {
    struct Case {
        const char* keys;
        const char* shown;  // on the screen the choice leads to
        int palaces;        // palace screens drawn
    };
    // Leaving a sub-screen draws the palace again, hence 2 for a choice and 1 for keys that lead
    // nowhere. In "T\r\r" the first Enter leaves the king and the second the palace. The literal
    // with \x1b is split because the 1 after it would otherwise be read as part of the hex escape.
    const Case cases[] = {
        {"TSL", "What wilst thou do : ", 2}, {"hlL", "What wilt thou do : ", 2}, {"yxL", "'s stats", 2},
        {"qZ\x1b" "1L", nullptr, 1},        {"\r", nullptr, 1},                  {"T\r\r", "King Forlorn II", 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.keys);
        open_door();
        EXPECT_EQ(run(c.keys, visit_palace), body_returned);
        std::string text = caller_text();
        // A null entry means no other screen is expected; the count of palace prompts then carries
        // the check.
        if (c.shown != nullptr) {
            EXPECT_NE(text.find(c.shown), std::string::npos) << text;
        }
        EXPECT_EQ(count_of(text, "What wilt thou do in this marvelous Palace? "), c.palaces);
        EXPECT_TRUE(text.ends_with("What wilt thou do in this marvelous Palace? "));
    }
}

TEST_F(LocationsPalace, KingScreen) {
    open_door();
    EXPECT_EQ(run("xS", visit_king), body_returned);
    const char* expected[] = {
        "King Forlorn II",
        separator,
        "\"Welcome hearty traveler to my dining hall! I hope you find your stay",
        "\"in my Castle an enjoyable one. Hopefully, you will be the one to",
        "\"vanquish that evil monster so much like Grendel!\"",
        "",
        "[A]sk the King for Knighthood",
        "[K]neel before the monarch and pledge your fealty",
        "[S]ay goodbye to the King",
        "",
        "What wilst thou do :",
    };
    std::vector<std::string> shown = split_rows(render_caller());
    for (std::size_t i = 0; i < std::size(expected); ++i) EXPECT_EQ(shown[i], expected[i]) << "row " << i + 1;
    EXPECT_EQ(foreground_at(1, 1), 15);
    EXPECT_EQ(foreground_at(1, 3), 10);
    EXPECT_EQ(foreground_at(2, 7), 13);
    std::string text = caller_text();
    EXPECT_NE(text.find("the one to \r\n"), std::string::npos);  // the greeting's second line ends in a space
    EXPECT_EQ(count_of(text, "What wilst thou do : "), 1);      // x was ignored
    EXPECT_TRUE(text.ends_with("\r\n\r\nWhat wilst thou do : "));
}

// Which gift the king gave, by its first line; 0 when he was busy.
int gift_shown(const std::string& text) {
    const char* first_lines[] = {
        "You get THREE extra Arena Fights today!",
        "You gain TWO extra hitpoints to your max!",
        "You hear in the distance the sound of a truck backing up",
        "The King teaches you how to more charming! You gain 3 Charm!",
        "The King gives you his Royal Thighmaster...you work out with",
    };
    // The place in the list is the gift's number, counted from 1, and the cases of
    // AllFiveGiftsAndWhatEachGives use the same numbers.
    for (int g = 0; g < 5; ++g)
        if (text.find(first_lines[g]) != std::string::npos) return g + 1;
    return 0;
}

TEST_F(LocationsPalace, AllFiveGiftsAndWhatEachGives) {
    struct Stats { std::int16_t forest_fights, hit_points, hit_max, charm, strength; std::int32_t bank; };
    // The bank and the hit point maximum here are not used as starting values: each case brings
    // its own, to reach the limits.
    const Stats start = {10, 7, 20, 5, 30, 1000};
    struct Case {
        const char* what;
        int gift;
        std::int32_t bank;
        std::int16_t hit_max;
        Stats after;
    };
    // Sums stop at the top of their type. 32766 + 2 would pass the 16-bit limit, so the maximum
    // ends at 32767. Twice 1073741823 is 2147483646 and still fits 32 bits, while twice 1073741824
    // is one too many and ends at 2147483647.
    const Case cases[] = {
        {"three more arena fights", 1, 1000, 20, {13, 7, 20, 5, 30, 1000}},
        {"two more hit points at most, none now", 2, 1000, 20, {10, 7, 22, 5, 30, 1000}},
        {"the hit point maximum stops at its top", 2, 1000, 32766, {10, 7, 32767, 5, 30, 1000}},
        {"the bank doubled", 3, 1000, 20, {10, 7, 20, 5, 30, 2000}},
        {"an empty bank stays empty", 3, 0, 20, {10, 7, 20, 5, 30, 0}},
        {"the largest bank that doubles", 3, 1073741823, 20, {10, 7, 20, 5, 30, 2147483646}},
        {"the bank stops at its top", 3, 1073741824, 20, {10, 7, 20, 5, 30, 2147483647}},
        {"a full bank stays full", 3, 2147483647, 20, {10, 7, 20, 5, 30, 2147483647}},
        {"three more charm", 4, 1000, 20, {10, 7, 20, 8, 30, 1000}},
        {"ten more strength", 5, 1000, 20, {10, 7, 20, 5, 40, 1000}},
    };
    // The gift is drawn from a clock re-seed: step the frozen clock until the
    // wanted one comes.  Each of the five must come within a few steps.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string text;
        // Each step moves the clock one millisecond further from the same frozen start, so the
        // search runs the same way every time.
        for (long long step = 0; step < 200; ++step) {
            freeze_clock(2024, 3, 5, 12, 0, 0);
            advance_clock_ms(step);
            // Every try needs a newly opened door, as a king who has already given today would be
            // busy. The stats are set after it, on the player now in play, so gifts from earlier
            // tries don't add up.
            open_door();
            player.forest_fights = start.forest_fights;
            player.hit_points = start.hit_points;
            player.hit_max = c.hit_max;
            player.charm = start.charm;
            player.strength = start.strength;
            player.bank = c.bank;
            // K kneels, x answers the key prompt and S leaves the king.
            ASSERT_EQ(run("KxS", visit_king), body_returned);
            text = caller_text();
            if (gift_shown(text) == c.gift) break;
        }
        // If no step brought the wanted gift, the text of the last try fails here, before stats
        // that belong to another gift are compared.
        ASSERT_EQ(gift_shown(text), c.gift) << text;
        EXPECT_EQ(player.forest_fights, c.after.forest_fights);
        // Hit points stay at 7 in all cases, also when the maximum rises.
        EXPECT_EQ(player.hit_points, c.after.hit_points);
        EXPECT_EQ(player.hit_max, c.after.hit_max);
        EXPECT_EQ(player.charm, c.after.charm);
        EXPECT_EQ(player.strength, c.after.strength);
        EXPECT_EQ(player.bank, c.after.bank);
        EXPECT_TRUE(visited_today);
    }
}

TEST_F(LocationsPalace, GiftScreen) {
    open_door();
    // The script ends after K, so the run returns 0 instead of body_returned: the visit was cut
    // off and visit_king never came back.
    EXPECT_EQ(run("K", visit_king), 0);  // the line drops at the key prompt
    std::vector<std::string> shown = last_screen_rows(caller_output());
    const char* expected[] = {
        "The King's Random Act of Kindness",
        separator,
        "\"Ahh, thou wouldst have me help thee in thy quest! Well...I'm feeling",
        "generous today. How about this: \"",
        "",
    };
    for (std::size_t i = 0; i < std::size(expected); ++i) EXPECT_EQ(shown[i], expected[i]) << "row " << i + 1;
    // The clock decides which gift comes, so any of the five will do; only its place and colour
    // are fixed.
    EXPECT_NE(gift_shown(caller_text()), 0);
    EXPECT_EQ(foreground_at(1, 3), 10);
    EXPECT_EQ(foreground_at(1, 6), 15);  // the gift
    EXPECT_TRUE(caller_text().ends_with(std::string("\r\n\r\n") + key_prompt));
    // A caller who hangs up at the prompt has had the gift only in memory.
    EXPECT_FALSE(visited_today);
}

TEST_F(LocationsPalace, OneGiftADay) {
    struct Case {
        const char* what;
        const char* earlier_visits;  // INCASTLE.DAT behind today's stamp
        std::string keys;            // after the title screen's key
        int gifts, busy;
    };
    // Visitors are listed in INCASTLE.DAT by real name, one to a line.
    const std::string me = setup.players[0].real_name + "\r\n";
    const Case cases[] = {
        {"kneeling twice in one visit", "", "PTKxKxSLLk", 1, 1},
        {"the first visit of the day, others came before", "Someone Else\r\n", "PTKxSLLk", 1, 0},
        {"a later visit of the day, no gift in the first", "", "PTKxSLLk", 0, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string earlier = std::string("2024352\r\n") + c.earlier_visits;
        // The case without a gift needs the caller already on today's list, which is how the king
        // knows of the earlier visit.
        if (c.gifts == 0) earlier += me;
        std::ofstream(dir / "INCASTLE.DAT", std::ios::binary) << earlier;
        std::string before = file_text(dir / "PLAYER.DAT");
        fresh_line();
        // The keys go through the whole castle: x for the title screen, P for the palace, T for
        // the king and K to kneel, with an x after each K for the key prompt. S and the two Ls
        // lead back out.
        EXPECT_EQ(run_castle("x" + c.keys), 0);
        std::string text = caller_text();
        EXPECT_EQ(gift_shown(text) != 0, c.gifts == 1);
        const char* busy = "\"I would help thee if I could brave warrior, but I have more important\r\n"
                           "things to do today. Come back again tomorrow when I'm not so busy.\"\r\n\r\n\r\n";
        EXPECT_EQ(count_of(text, busy), c.busy) << text;
        if (c.gifts == 0) {
            EXPECT_EQ(file_text(dir / "PLAYER.DAT"), before);  // the busy king gives nothing
        }
        // One visit adds one line, however often the caller kneels. A second visit on the same day
        // adds the name again, so in the last case it stands there twice.
        EXPECT_EQ(file_text(dir / "INCASTLE.DAT"), earlier + me);
    }
}

TEST_F(LocationsPalace, KnighthoodAndTheRoll) {
    const std::string me = "Sam Real";
    struct Case {
        const char* what;
        std::int16_t level;
        std::string roll, roll_after;
        const char* shown;
    };
    // The closing \xFA is the first character of the key prompt, so a match also proves that
    // nothing comes between the king's answer and the prompt.
    const char* too_low = "\"Sorry noble one, but thou hast not gained enough experience to\r\n"
                          "become a Knight of the Sacred Tooth. Come back to me when thou art\r\n"
                          "at the 12th level of experience!\"\r\n\r\n\r\n\xFA";
    const char* already = "\"But brave Warrior, thou art already part of the Knighthood!\"\r\n\r\n\r\n\xFA";
    const Case cases[] = {
        {"level 12 on the roll", 12, "Old Knight\r\n" + me + "\r\n", "Old Knight\r\n" + me + "\r\n", already},
        {"level 11 on the roll is struck off", 11, "Old Knight\r\n" + me + "\r\nNew Knight\r\n",
         "Old Knight\r\nNew Knight\r\n", too_low},
        {"only the last matching line goes", 11, me + "\r\nOld Knight\r\n" + me + "\r\nNew Knight",
         me + "\r\nOld Knight\r\nNew Knight", too_low},
        {"the last line without its line end", 11, "Old Knight\n" + me, "Old Knight\n", too_low},
        {"case counts", 11, "Old Knight\r\nsam real\r\n", "Old Knight\r\nsam real\r\n", too_low},
        {"level 1 not on the roll", 1, "Old Knight\r\n", "Old Knight\r\n", too_low},
        {"an empty roll", 5, "", "", too_low},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A KNIGHT.TMP from the case before would spoil the check on whether this case wrote one.
        std::filesystem::remove(setup.castle_dir / "KNIGHT.TMP");
        write_roll(c.roll);
        open_door();
        // The roll is matched by real name, so the caller gets the name used in the cases. It is
        // set after the door opens, on the player in play.
        player.real_name = me;
        player.level = c.level;
        // Taken after the test's own changes, so that a difference later on can only come from the
        // visit to the king.
        auto before = record_bytes();
        EXPECT_EQ(run("AxS", visit_king), body_returned);
        std::string text = caller_text();
        EXPECT_NE(text.find("The Knights of the Sacred Tooth\r\n" + std::string(separator) + "\r\n" + c.shown),
                  std::string::npos)
            << text;
        EXPECT_EQ(text.find("Ahh....thou dost wish"), std::string::npos);
        EXPECT_EQ(file_text(roll()), c.roll_after);
        // KNIGHT.TMP is written only when a line goes.
        EXPECT_EQ(std::filesystem::exists(setup.castle_dir / "KNIGHT.TMP"), c.roll != c.roll_after);
        if (c.roll != c.roll_after) {
            EXPECT_EQ(file_text(setup.castle_dir / "KNIGHT.TMP"), c.roll_after);
        }
        // Being turned away, or even struck off the roll, leaves the player's record as it was.
        EXPECT_EQ(record_bytes(), before);
        EXPECT_FALSE(std::filesystem::exists(setup.castle_dir / "KNIGHT.DAX"));
    }
}

TEST_F(LocationsPalace, TheDubbing) {
    struct Case {
        const char* what;
        std::int16_t level;
        std::uint8_t sex;
        const char* keys;  // from the name on, to the key prompt
        const char* name;
        int asked;
    };
    // Sex 5 gives Lady, while 0 and 1 give Sir. Enter at the question counts as yes, as Ann shows.
    // The typed part is cut to 12 characters: "Rowan Fairweather" becomes "Rowan Fairwe", 16 with
    // "Sir ". An empty part leaves the title with its blank. Level 30000 shows that 12 is a
    // minimum.
    const Case cases[] = {
        {"a knight", 12, 0, "Bob\ry", "Sir Bob", 1},
        {"a lady", 12, 5, "Ann\r\r", "Lady Ann", 1},
        {"the empty name part", 12, 0, "\ry", "Sir ", 1},
        {"the empty name part, a lady", 12, 5, "\ry", "Lady ", 1},
        {"asked again after N and n", 30000, 1, "Bob\rNRob\rnRowan Fairweather\ry", "Sir Rowan Fairwe", 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        write_roll("Old Knight\r\n");
        open_door();
        player.level = c.level;
        player.sex = c.sex;
        player.strength = 100;
        player.defense = 50;
        player.charm = 7;
        player.horse = 0;
        std::string name_before = saved_name;
        // Dubbed, the prompt, then asking once more: already a knight.
        EXPECT_EQ(run(std::string("A") + c.keys + "xAxS", visit_king), body_returned);
        std::string text = caller_text();
        std::string title = c.sex == 5 ? "Lady " : "Sir ";
        // The heading comes once, even when the name is asked for three times: a no repeats only
        // the name entry and its question.
        EXPECT_EQ(count_of(text, "You must now choose your new knightly name!\r\n" + title), 1);
        EXPECT_EQ(count_of(text, " strikes at the Ashwyrm with a vengance!\r\n\r\nDoes this look ok to you? ([Y]/N) : "),
                  c.asked);
        EXPECT_NE(text.find("\r\n" + std::string(c.name) + " strikes at the Ashwyrm with a vengance!\r\n"),
                  std::string::npos);
        EXPECT_NE(text.find("Dub thee " + std::string(c.name) + "! Go out and defeat the Ashwyrm!\"\r\n"),
                  std::string::npos);
        // The new name must reach both the record and saved_name, title included.
        EXPECT_EQ(player.name, c.name);
        EXPECT_EQ(saved_name, c.name);
        // The gains on top of the values set above: 100 + 250, 50 + 250 and 7 + 25, and a horse
        // where there was none.
        EXPECT_EQ(player.strength, 350);
        EXPECT_EQ(player.defense, 300);
        EXPECT_EQ(player.charm, 32);
        EXPECT_EQ(player.horse, 1);
        EXPECT_EQ(player.level, c.level);
        EXPECT_NE(text.find("\"But brave Warrior, thou art already part of the Knighthood!\""), std::string::npos);
        // On the roll for the rest of the visit, in KNIGHT.DAT only on leaving.
        EXPECT_TRUE(is_knight());
        EXPECT_EQ(file_text(roll()), "Old Knight\r\n");
    }
}

TEST_F(LocationsPalace, DubbingScreens) {
    open_door();
    player.level = 12;
    // No Enter follows Bob, so the last screen still shows the welcome with the name half entered,
    // the title already in front of it.
    EXPECT_EQ(run("ABob", visit_king), 0);  // the line drops while the name is typed
    std::vector<std::string> shown = last_screen_rows(caller_output());
    const char* welcome[] = {
        "The Knights of the Sacred Tooth",
        separator,
        "\"Ahh....thou dost wish to become part of the Knighthood eh? Well, you",
        "look like a worthy candidate, and surely tales of your bravery have",
        "reached even MY walls! Consider yourself one of the few, the proud,",
        "the Marines...no, wait a minute, wrong saying....in any case, WELCOME!\"",
        "",
        "You must now choose your new knightly name!",
        "Sir Bob",
    };
    for (std::size_t i = 0; i < std::size(welcome); ++i) EXPECT_EQ(shown[i], welcome[i]) << "row " << i + 1;
    EXPECT_EQ(foreground_at(1, 3), 10);
    EXPECT_EQ(foreground_at(1, 8), 2);

    // The first run ended with the line dropped, so the second needs a new line and cleared exit
    // handlers, not just an opened door.
    reopen_door();
    player.level = 12;
    EXPECT_EQ(run("AOttersby\ry", visit_king), 0);  // the line drops at the key prompt
    shown = last_screen_rows(caller_output());
    const char* ceremony[] = {
        "The Ceremony",
        separator,
        "\"You have shown your bravery time and time again! If it weren't for",
        "valiant warriors like yourself, we would all have died long ago. Today",
        "we praise you for being so brave and chivalrous! I, King Forlorn II, do",
        "Dub thee Sir Ottersby! Go out and defeat the Ashwyrm!\"",
        "",
        "Congrats! You have attained level 12 and become a Knight of the Sacred Tooth!",
        "Of course, this means you are one bad mamma jamma now!",
        "",
        "Lesse, you get 250 more Strength...",
        "Howsabout 250 more Defense...",
        "Eh, 25 more charm for being so Chivalrous!",
        "And just because I feel nice, a horsey!",
        "",
        "\u00b7 Recover any Key to advance \u00b7",
    };
    for (std::size_t i = 0; i < std::size(ceremony); ++i) EXPECT_EQ(shown[i], ceremony[i]) << "row " << i + 1;
    EXPECT_EQ(foreground_at(1, 1), 15);
    EXPECT_EQ(foreground_at(1, 3), 10);
    EXPECT_EQ(foreground_at(1, 6), 10);   // Dub thee
    // "Dub thee " takes columns 1 to 9 and "Sir Ottersby" 10 to 21. The columns checked below hold
    // only for a name of this length.
    EXPECT_EQ(foreground_at(10, 6), 15);  // Sir Ottersby
    EXPECT_EQ(foreground_at(22, 6), 10);  // ! Go out and defeat the
    EXPECT_EQ(foreground_at(46, 6), 4);   // Ashwyrm
    EXPECT_EQ(foreground_at(53, 6), 10);  // !"
    EXPECT_EQ(foreground_at(54, 6), 10);
    EXPECT_EQ(foreground_at(1, 8), 2);
    EXPECT_EQ(foreground_at(1, 14), 2);
}

// The title, the gains and the horse reach PLAYER.DAT only when the caller
// leaves, and the roll line goes in with them: a hang-up after the ceremony
// leaves neither, and the caller may be dubbed again.
TEST_F(LocationsPalace, DubbingReachesTheRollOnlyWithTheRecord) {
    // run_castle plays the record from PLAYER.DAT, so the level has to be in the file before the
    // visit; setting it on player, as the tests of visit_king do, would not serve here.
    enter_as(12);
    // Both copies are taken after enter_as, so they already show level 12.
    const PlayerRecord start = setup.players[0];
    const std::string players_before = file_text(dir / "PLAYER.DAT");
    write_roll("Old Knight\r\n");
    struct Case {
        const char* what;
        const char* keys;
        bool left;
    };
    // The cases build on each other: the two hang-ups must leave both files as they were, or the
    // caller of the next case would not be dubbed again. The visit that saves has to come last.
    const Case cases[] = {
        {"hung up at the ceremony's key prompt", "xPTABob\ry", false},
        {"hung up back at the king's menu", "xPTABob\ryx", false},
        {"left the castle", "xPTABob\ryxSLLk", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fresh_line();
        // A hang-up and an orderly exit both return 0, so only the files tell them apart.
        EXPECT_EQ(run_castle(c.keys), 0);
        EXPECT_NE(caller_text().find("Dub thee Sir Bob!"), std::string::npos);  // dubbed each time
        EXPECT_FALSE(std::filesystem::exists(setup.castle_dir / "KNIGHT.DAX"));
        EXPECT_FALSE(std::filesystem::exists(dir / "PLAYER.DAX"));
        if (!c.left) {
            EXPECT_EQ(file_text(roll()), "Old Knight\r\n");
            EXPECT_EQ(file_text(dir / "PLAYER.DAT"), players_before);
            continue;
        }
        // The roll gets the real name, although the record now says Sir Bob. A later change of the
        // player's name therefore doesn't cost the knighthood.
        EXPECT_EQ(file_text(roll()), "Old Knight\r\n" + start.real_name + "\r\n");
        const PlayerRecord after = read_player_file(dir / "PLAYER.DAT")[0];
        EXPECT_EQ(after.name, "Sir Bob");
        EXPECT_EQ(after.strength, start.strength + 250);
        EXPECT_EQ(after.defense, start.defense + 250);
        EXPECT_EQ(after.charm, start.charm + 25);
        EXPECT_EQ(after.horse, 1);
        EXPECT_EQ(after.level, 12);
    }
    // The next visit finds a knight.
    fresh_line();
    EXPECT_EQ(run_castle("xPTAxSLLk"), 0);
    EXPECT_NE(caller_text().find("thou art already part of the Knighthood!"), std::string::npos);
    // Asking again as a knight adds no second line.
    EXPECT_EQ(file_text(roll()), "Old Knight\r\n" + start.real_name + "\r\n");
}

TEST_F(LocationsPalace, MissingRollIsARunTimeError) {
    struct Case {
        const char* what;
        std::int16_t level;
    };
    // Both levels need the roll: at 12 to see whether the caller is on it already, below 12 to
    // strike the name off.
    const Case cases[] = {{"at level 12", 12}, {"below level 12", 3}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        write_roll("");
        // The roll is in place while the door opens, so the error comes from asking the king and
        // not from the start of the visit.
        reopen_door();
        std::filesystem::remove(roll());  // gone while the caller plays
        player.level = c.level;
        // The run ends with exit code 2 as soon as A is pressed; the x and the S are never used.
        EXPECT_EQ(run("AxS", visit_king), 2);
        EXPECT_FALSE(std::filesystem::exists(roll()));  // nobody makes it
        EXPECT_FALSE(std::filesystem::exists(setup.castle_dir / "KNIGHT.DAX"));
        // Not even the screen's heading was sent, so the roll is read before anything is drawn.
        EXPECT_EQ(caller_text().find("The Knights of the Sacred Tooth"), std::string::npos);
    }
}

TEST_F(LocationsPalace, TheRollLineStandsOnALineOfItsOwn) {
    struct Case {
        const char* roll;
        const char* after;
    };
    // A last line that ends in \n is complete, with or without \r. Otherwise only what is lacking
    // is added: "A\r" gets just the \n, "A" gets \r\n, and an empty roll gets nothing in front of
    // the name.
    const Case cases[] = {
        {"", "Sam Real\r\n"},
        {"A\r\n", "A\r\nSam Real\r\n"},
        {"A\n", "A\nSam Real\r\n"},
        {"A\r", "A\r\nSam Real\r\n"},
        {"A", "A\r\nSam Real\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.roll);
        write_roll(c.roll);
        open_door();
        player.real_name = "Sam Real";
        // This flag stands in for the whole ceremony: it alone makes the save below add the
        // caller's line.
        castle_state.dubbed_this_visit = true;
        // The function passed in does nothing, so no record is written and only the roll part is
        // tested. No keys are needed either.
        EXPECT_EQ(run("", [] { write_record_with_roll([] {}); }), body_returned);
        EXPECT_EQ(file_text(roll()), c.after);
        // The caller still counts as a knight once the line is in the file.
        EXPECT_TRUE(is_knight());
    }
}

}  // namespace
