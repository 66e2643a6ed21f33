// One-Eye's training grounds: the location screen and One-Eye's courses.
#include <gtest/gtest.h>

#include "castle/locations.h"
#include "castle/records/player_file.h"
#include "tests/support/harness.h"
#include "tests/support/locations_support.h"

namespace {

// Drives the training grounds with scripted keys and checks the screens, the dialogue and what a
// course costs and gives. A test opens the door, sets the record where it matters, then passes
// run() the keys: T goes to the course list, a digit picks a course, y pays the fee, x answers a
// key prompt and L leaves. A script may stop early on purpose; run() then returns 0 instead of
// body_returned, and the question that was waiting is still on the screen.
constexpr const char* key_prompt = "\r\n\xFA Recover any Key to advance \xFA";
constexpr const char* menu_prompt = "Please choose, I can't hold this prompt much longer: ";
constexpr const char* course_prompt = "Come on, you're holding up the line: ";

class LocationsTraining : public CastleFixture {
protected:
    // Despite its name this only sets the four fields that decide and record a course; the
    // training itself comes from the keys given to run().
    void train(std::int16_t level, std::int16_t forest_fights, std::int32_t experience, std::int32_t gold) {
        player.level = level;
        player.forest_fights = forest_fights;
        player.experience = experience;
        player.gold = gold;
    }
};

TEST_F(LocationsTraining, Screen) {
    open_door();
    player.sex = 0;
    EXPECT_EQ(run("L", training_grounds), body_returned);
    const char* expected[] = {
        "The Training Grounds",
        "-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-",
        "You exit the keep portion of the castle to an outer perimeter that is",
        "very active. It is a wide open area with many people fighting mock battles",
        "and training with all sorts of weapons. You notice one particularly striking",
        "person, and you approach him to ask about this area.",
        "",
        "\"Welcome, laddie, to the Training Grounds. Call me One-Eye. Here at the",
        "Castle we do things a little differently than that wuss Garvik back in",
        "your village. We train our warriors for REAL combat. So what ya want?\" he says.",
        "",
        "[T]rain with One-Eye",
        "[C]hallenge your master",
        "[Y]our information",
        "[L]eave the Training Grounds",
        "",
        "Please choose, I can't hold this prompt much longer:",
    };
    std::vector<std::string> shown = split_rows(render_caller());
    for (std::size_t i = 0; i < std::size(expected); ++i) EXPECT_EQ(shown[i], expected[i]) << "row " << i + 1;
    EXPECT_EQ(foreground_at(1, 1), 15);
    EXPECT_EQ(foreground_at(1, 2), 4);
    EXPECT_EQ(foreground_at(1, 3), 2);
    EXPECT_EQ(foreground_at(1, 8), 10);
    EXPECT_EQ(foreground_at(71, 10), 10);  // the closing quote
    EXPECT_EQ(foreground_at(73, 10), 2);   // he says.
    EXPECT_EQ(foreground_at(1, 17), 2);
    EXPECT_TRUE(caller_text().ends_with(menu_prompt));
}

// Of these four values 5 alone gives Lady. 4 and 6 sit on either side of it, so a test for a range
// instead of equality would show up.
TEST_F(LocationsTraining, GreetingBySex) {
    struct Case { std::uint8_t sex; const char* greeting; };
    const Case cases[] = {
        {0, "\"Welcome, laddie, to the Training Grounds."},
        {4, "\"Welcome, laddie, to the Training Grounds."},
        {5, "\"Welcome, Lady, to the Training Grounds."},
        {6, "\"Welcome, laddie, to the Training Grounds."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(int{c.sex});
        open_door();
        player.sex = c.sex;
        run("L", training_grounds);
        EXPECT_TRUE(screen_row(8).starts_with(c.greeting)) << screen_row(8);
        EXPECT_EQ(foreground_at(1, 8), 10);
        if (c.sex != 5) continue;
        EXPECT_EQ(foreground_at(10, 8), 10);  // the space before Lady
        // The quote, Welcome, the comma and a space fill columns 1 to 10, which puts the four
        // letters of Lady at 11 to 14.
        for (int column = 11; column <= 14; ++column) EXPECT_EQ(foreground_at(column, 8), 13);
        EXPECT_EQ(foreground_at(15, 8), 10);
        // The caller's terminal is switched to light magenta for the word
        // and back to light green after it.
        EXPECT_NE(caller_output().find("\"Welcome, \x1b[35mLady\x1b[32m, to the"), std::string::npos)
            << caller_output();
    }
}

// Enter leaves just as L does. The first run records a plain visit, and the second sends stray
// keys before Enter. Comparing the raw bytes catches an echo or a redraw that would leave the
// screen looking the same.
TEST_F(LocationsTraining, EnterLeavesAndStrayKeysAreIgnored) {
    open_door();
    EXPECT_EQ(run("\r", training_grounds), body_returned);
    std::string bytes = caller_output();
    EXPECT_TRUE(caller_text().ends_with(menu_prompt));
    open_door();
    EXPECT_EQ(run("xqD1 \x1b\r", training_grounds), body_returned);
    EXPECT_EQ(caller_output(), bytes);
}

// Small letters work too: y shows the statistics, x answers their key prompt and L leaves. The
// title counts twice because the screen is drawn again on return.
TEST_F(LocationsTraining, InformationThenBack) {
    open_door();
    EXPECT_EQ(run("yxL", training_grounds), body_returned);
    std::string text = caller_text();
    EXPECT_NE(text.find("'s stats"), std::string::npos);
    EXPECT_EQ(count_of(text, "The Training Grounds"), 2);
}

TEST_F(LocationsTraining, CourseScreen) {
    open_door();
    EXPECT_EQ(run("T", training_grounds), 0);  // the run ends at the course prompt
    const char* expected[] = {
        "Training with One-Eye",
        "-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-",
        "So, ya think you need some training from the master of masters eh?",
        "Well, One-Eye would be happy to oblidge...for a price!",
        "",
        "\"Here at my training facility, we offer a variety of courses. Most",
        "of these courses are for the novice adventurer, to get him started.",
        "However, there are one or two for those of you out there who are",
        "experienced enough to handle a good challenge!\"",
        "",
        "Here's what is offered:",
        "",
        "1.Novice Noggin Knockin 101",
        "2.Soldier Sluggin 102",
        "3.The Fish Slapping Dance (who knows?)",
        "4.Veterans are Very Virtuos (Lecture w/Lab)",
        "5.Prenatal Pounding",
        "6.Fighting Freaky Frisky Farces",
        "",
        "(0 to exit)",
        "Come on, you're holding up the line:",
    };
    std::vector<std::string> shown = last_screen_rows(caller_output());
    for (std::size_t i = 0; i < std::size(expected); ++i) EXPECT_EQ(shown[i], expected[i]) << "row " << i + 1;
    EXPECT_NE(caller_text().find("who are \r\nexperienced"), std::string::npos);  // the space stays
    EXPECT_EQ(foreground_at(1, 3), 2);
    EXPECT_EQ(foreground_at(1, 6), 10);
    EXPECT_EQ(foreground_at(1, 11), 2);
    EXPECT_EQ(foreground_at(1, 13), 2);   // 1.
    EXPECT_EQ(foreground_at(2, 13), 2);
    EXPECT_EQ(foreground_at(3, 13), 15);  // the course's name
    EXPECT_EQ(foreground_at(1, 20), 2);   // (
    EXPECT_EQ(foreground_at(2, 20), 10);  // 0
    EXPECT_EQ(foreground_at(3, 20), 2);
    EXPECT_EQ(foreground_at(1, 21), 2);
    EXPECT_TRUE(caller_text().ends_with(course_prompt));
}

// The prompt acts on a single key with no Enter. At level 12 with plenty of gold and forest
// fights, a stray key taken for a course would not be stopped by the player's standing, so the
// immediate return to the title shows that the strays were dropped.
TEST_F(LocationsTraining, CoursePromptTakesOnlyZeroToSix) {
    open_door();
    train(12, 50, 0, 100000000);
    // Letters, 7 to 9, Enter and a space are ignored; 0 goes back.
    EXPECT_EQ(run("Ta789\r Z0L", training_grounds), body_returned);
    EXPECT_TRUE(after_last(caller_text(), course_prompt).starts_with("The Training Grounds\r\n"));
    EXPECT_EQ(player.gold, 100000000);
    EXPECT_EQ(player.forest_fights, 50);
}

TEST_F(LocationsTraining, FeeDialogue) {
    open_door();
    // Level 4 is high enough for course 2, so the dialogue gets as far as the fee; the purse isn't
    // weighed until the caller answers.
    train(4, 20, 0, 5000);
    EXPECT_EQ(run("T2", training_grounds), 0);  // the run ends at the question
    const char* expected[] = {
        "Going to Training School",
        "-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-",
        "After choosing the course you feel most suits your current status as",
        "a warrior, you begin to negotiate the fee with One-Eye.",
        "",
        "\"Well, I really don't bargain with me students...I would say for you",
        "though...how about 1000 gold?\"",
        "",
        "(KNOW YE THIS: TRAINING TAKES AWAY 10 FOREST FIGHTS!)",
        "",
        "Will you pay the fee? (Y/[N]) :",
    };
    std::vector<std::string> shown = last_screen_rows(caller_output());
    for (std::size_t i = 0; i < std::size(expected); ++i) EXPECT_EQ(shown[i], expected[i]) << "row " << i + 1;
    EXPECT_EQ(foreground_at(1, 3), 2);
    EXPECT_EQ(foreground_at(1, 6), 10);
    // The words before the fee take 19 columns, so its four digits stand at 20 to 23.
    EXPECT_EQ(foreground_at(19, 7), 10);
    EXPECT_EQ(foreground_at(20, 7), 15);  // the fee
    EXPECT_EQ(foreground_at(23, 7), 15);
    EXPECT_EQ(foreground_at(24, 7), 10);
    EXPECT_EQ(foreground_at(1, 9), 2);
    EXPECT_TRUE(caller_text().ends_with("Will you pay the fee? (Y/[N]) :"));  // no space after the colon
}

// The ways a visit to the course list ends in the table below. The two back_from values return
// without a key prompt; the other three wait for a key first.
enum class Outcome { trained, too_poor, too_low, back_from_course, back_from_fee };

// What the caller reads between the course prompt and the location's screen.
std::string shown_for(Outcome outcome) {
    switch (outcome) {
    case Outcome::trained:
        return std::string("Will you pay the fee? (Y/[N]) :\r\n"
                           "You train for what seems like hours with One-Eye and his guild\r\n"
                           "of masters. You come out of it feeling stronger and better \r\n"
                           "equipped to take on the world!\r\n\r\n") + key_prompt;
    case Outcome::too_poor:
        return std::string("Will you pay the fee? (Y/[N]) :\r\n"
                           "You don't have the money to pay me. Come back when you can foot\r\n"
                           "the bill for your school books!\r\n\r\n") + key_prompt;
    case Outcome::too_low:
        return std::string("Sorry my young friend, but you do not have the time or experience necessary\r\n"
                           "to take that course. Next time, try a class more on your level!\r\n\r\n") + key_prompt;
    case Outcome::back_from_course: return course_prompt;
    case Outcome::back_from_fee: return "Will you pay the fee? (Y/[N]) :";
    }
    // The switch returns for all five values; this covers a value outside the enum, so the
    // function can't run off its end.
    return "";
}

// Each row is one full visit: T, the row's keys, then L. The keys must match the outcome, with x
// present just where a key prompt waits; without it the prompt would eat the L and run() would not
// return body_returned.
TEST_F(LocationsTraining, Courses) {
    struct Case {
        const char* what;
        std::int16_t level, forest_fights;
        std::int32_t experience, gold;
        const char* keys;  // after T, up to the location's menu again
        std::int16_t forest_fights_after;
        std::int32_t experience_after, gold_after;
        Outcome outcome;
    };
    using enum Outcome;
    // A paid course takes 10 forest fights and its fee, and gives experience worth half the fee:
    // course 1 costs 100 and gives 50, course 6 costs 1000000 and gives 500000. One forest fight
    // left is enough, so 1 becomes -9. Level is tested before forest fights: level 1 with none
    // left gets the too_low text, while level 2 with none left goes silently back. 2147000000 +
    // 500000 would pass 2147483647, so experience is held there.
    const Case cases[] = {
        {"level 2, course 1", 2, 20, 0, 500, "1yx", 10, 50, 400, trained},
        {"gold exactly the fee", 2, 20, 7, 100, "1Yx", 10, 57, 0, trained},
        {"5 forest fights left", 2, 5, 0, 500, "1yx", -5, 50, 400, trained},
        {"1 forest fight left", 2, 1, 0, 500, "1yx", -9, 50, 400, trained},
        {"course 6 at level 12", 12, 10, 1000, 1000000, "6yx", 0, 501000, 0, trained},
        {"course 3 above its level", 12, 10, 0, 10000, "3yx", 0, 5000, 0, trained},
        {"experience stops at its top", 12, 10, 2147000000, 1000000, "6yx", 0, 2147483647, 0, trained},
        {"the most gold", 12, 10, 0, 2147483647, "6yx", 0, 500000, 2146483647, trained},
        {"one gold piece short", 2, 20, 0, 99, "1yx", 20, 0, 99, too_poor},
        {"gold in debt", 12, 20, 0, -5, "1yx", 20, 0, -5, too_poor},
        {"level 1, course 1", 1, 20, 0, 500, "1x", 20, 0, 500, too_low},
        {"level 11, course 6", 11, 20, 0, 2000000, "6x", 20, 0, 2000000, too_low},
        {"level below 1", -3, 20, 0, 500, "1x", 20, 0, 500, too_low},
        {"too low a level, no forest fights", 1, 0, 0, 500, "1x", 0, 0, 500, too_low},
        {"no forest fights left", 2, 0, 0, 500, "1", 0, 0, 500, back_from_course},
        {"forest fights below zero", 2, -5, 0, 500, "1", -5, 0, 500, back_from_course},
        {"N at the fee", 2, 20, 0, 500, "1N", 20, 0, 500, back_from_fee},
        {"another key at the fee", 2, 20, 0, 500, "1\r", 20, 0, 500, back_from_fee},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        open_door();
        train(c.level, c.forest_fights, c.experience, c.gold);
        EXPECT_EQ(run(std::string("T") + c.keys + "L", training_grounds), body_returned);
        EXPECT_EQ(player.forest_fights, c.forest_fights_after);
        EXPECT_EQ(player.experience, c.experience_after);
        EXPECT_EQ(player.gold, c.gold_after);
        EXPECT_EQ(player.level, c.level);
        std::string text = caller_text();
        EXPECT_EQ(count_of(text, "The Training Grounds"), 2);
        // Joining the outcome's text to the title in one search leaves no room for extra output
        // between them.
        EXPECT_NE(text.find(shown_for(c.outcome) + "The Training Grounds\r\n"), std::string::npos) << text;
        bool prompted = c.outcome == trained || c.outcome == too_poor || c.outcome == too_low;
        EXPECT_EQ(count_of(text, "Recover any Key"), prompted ? 1 : 0);
    }
}

// This refusal goes out on a cleared screen with no heading, so its first sentence is row 1. The
// two empty rows come from the line ends after the text and the one that opens the key prompt.
TEST_F(LocationsTraining, RefusalScreen) {
    open_door();
    train(1, 20, 0, 500);
    EXPECT_EQ(run("T1", training_grounds), 0);  // the run ends at the key prompt
    std::vector<std::string> shown = last_screen_rows(caller_output());
    EXPECT_EQ(shown[0], "Sorry my young friend, but you do not have the time or experience necessary");
    EXPECT_EQ(shown[1], "to take that course. Next time, try a class more on your level!");
    EXPECT_EQ(shown[2], "");
    EXPECT_EQ(shown[3], "");
    EXPECT_EQ(foreground_at(1, 1), 2);
}

// Two courses in one visit, each worked out from the record the one before left: forest fights go
// 12, 2, -8, gold 2000, 1000, 0, and experience 0, 500, 1000. The second is allowed because 2
// forest fights are still left.
TEST_F(LocationsTraining, TrainingTwiceInARow) {
    open_door();
    train(4, 12, 0, 2000);
    EXPECT_EQ(run("T2yxT2yxL", training_grounds), body_returned);
    EXPECT_EQ(player.forest_fights, -8);
    EXPECT_EQ(player.experience, 1000);
    EXPECT_EQ(player.gold, 0);
}

}  // namespace
