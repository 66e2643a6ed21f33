// The Training Grounds: One-Eye's courses, which trade gold and ten forest
// fights for experience, and the way to the master's challenge.
//
// A course is refused only for too low a level or too little gold; any
// forest fight left is enough, so a player with 1 to 9 goes below zero.  A
// player with none left is sent back to the grounds without a word.  The
// experience gained stops at 2147483647 and the forest fights at -32768.
#include <cstdint>
#include <iterator>
#include <string>

#include "shared/colour_text.h"
#include "locations.h"
#include "shared/menu.h"
#include "records/player_file.h"
#include "shared/saturate.h"
#include "shared/screen_helpers.h"
#include "door/door.h"

namespace {

// A course needs twice its number in levels: course 1 level 2, course 6 level 12.
struct Course { const char* name; std::int32_t fee; std::int32_t experience_gain; };
// A course's number is its place in the table plus one, and the level it needs follows from that
// number, so inserting or moving a row changes the level asked for the rows behind it. In each row
// the experience gained is half the fee.
constexpr Course course_table[] = {
    // name                                          fee      experience_gain
    {"Novice Noggin Knockin 101",                    100,     50},
    {"Soldier Sluggin 102",                          1000,    500},
    {"The Fish Slapping Dance (who knows?)",         10000,   5000},
    {"Veterans are Very Virtuos (Lecture w/Lab)",    100000,  50000},
    {"Prenatal Pounding",                            200000,  100000},
    {"Fighting Freaky Frisky Farces",                1000000, 500000},
};
// Follows the table by itself, but a course is picked with a single digit key, so the table can
// hold nine rows at most.
constexpr int course_count = static_cast<int>(std::size(course_table));
// The warning in negotiate_fee spells out the 10 in its text, so the two must be changed together.
constexpr std::int16_t forest_fights_per_course = 10;

// Declared ahead because training_menu needs its address, while the definition stands further
// down, after the functions it calls.
void train_with_one_eye();
// Each entry splits its label into the key and the rest of the words: 'T' and "rain with One-Eye".
// The entry for leaving has no action.
constexpr MenuEntry training_menu[] = {
    {'T', "rain with One-Eye", train_with_one_eye},
    {'C', "hallenge your master", master_challenge},
    your_information_entry,
    {'L', "eave the Training Grounds", nullptr},
};

void draw_training_grounds() {
    door_set_colour(15, 0);
    door_clear_screen();
    door_write_line("The Training Grounds");
    write_separator();
    door_set_colour(2, 0);
    door_write_line("You exit the keep portion of the castle to an outer perimeter that is");
    door_write_line("very active. It is a wide open area with many people fighting mock battles");
    door_write_line("and training with all sorts of weapons. You notice one particularly striking");
    door_write_line("person, and you approach him to ask about this area.");
    door_write_line("");
    door_set_colour(10, 0);
    // The greeting for a female player has colour codes inside the sentence and so goes through
    // write_coloured_line; the other one is plain and takes the colour set just above.
    if (player.sex == female)
        write_coloured_line("\"Welcome, `#Lady`0, to the Training Grounds. Call me One-Eye. Here at the");
    else
        door_write_line("\"Welcome, laddie, to the Training Grounds. Call me One-Eye. Here at the");
    door_write_line("Castle we do things a little differently than that wuss Garvik back in");
    door_write("your village. We train our warriors for REAL combat. So what ya want?\" ");
    door_set_colour(2, 0);
    door_write_line("he says.");
    door_write_line("");
    write_menu_entries(training_menu);
    door_write_line("");
    door_write("Please choose, I can't hold this prompt much longer: ");
}

// Reached only when the level is too low; a lack of forest fights does not lead here, although the
// text speaks of time.
void refuse_course() {
    door_clear_screen();
    door_set_colour(2, 0);
    door_write_line("Sorry my young friend, but you do not have the time or experience necessary");
    door_write_line("to take that course. Next time, try a class more on your level!");
    door_write_line("");
    wait_for_key_prompt();
}

// Expects the caller to have checked the level and the forest fights. The answer and the gold are
// tested before the record is touched, so each early return leaves it as it was, and the three
// changes are made together at the end.
void negotiate_fee(const Course& course) {
    write_title("Going to Training School");
    door_set_colour(2, 0);
    door_write_line("After choosing the course you feel most suits your current status as");
    door_write_line("a warrior, you begin to negotiate the fee with One-Eye.");
    door_write_line("");
    door_set_colour(10, 0);
    door_write_line("\"Well, I really don't bargain with me students...I would say for you");
    door_write("though...how about ");
    door_set_colour(15, 0);
    door_write(std::to_string(course.fee));
    door_set_colour(10, 0);
    door_write_line(" gold?\"");
    door_write_line("");
    door_set_colour(2, 0);
    door_write_line("(KNOW YE THIS: TRAINING TAKES AWAY 10 FOREST FIGHTS!)");
    door_write_line("");
    door_write("Will you pay the fee? (Y/[N]) :");
    if (!read_yes()) return;

    door_write_line("");
    // Tested only after the yes, so a player short of gold still hears the fee and the warning.
    // Gold equal to the fee is enough.
    if (player.gold < course.fee) {
        door_write_line("You don't have the money to pay me. Come back when you can foot");
        door_write_line("the bill for your school books!");
        door_write_line("");
        wait_for_key_prompt();
        return;
    }
    door_write_line("You train for what seems like hours with One-Eye and his guild");
    door_write_line("of masters. You come out of it feeling stronger and better ");
    door_write_line("equipped to take on the world!");
    door_write_line("");
    // A player with 3 forest fights left ends at -7, and the test for more than 0 in
    // train_with_one_eye then keeps him from another course until the count is above zero again.
    player.forest_fights = clamp_to_int16(std::int64_t{player.forest_fights} - forest_fights_per_course);
    // The sum is formed in 64 bits: 2147483000 and a gain of 500000 would not fit the field and
    // are stored as 2147483647.
    player.experience = clamp_to_int32(std::int64_t{player.experience} + course.experience_gain);
    // The gold was found to cover the fee, so the result is 0 or more.
    player.gold = clamp_to_int32(std::int64_t{player.gold} - course.fee);
    wait_for_key_prompt();
}

// The course number typed: 0 to 6, every other key ignored.
int read_course_number() {
    for (;;) {
        std::uint8_t key = door_read_key();
        // The digits have consecutive codes, so '4' - '0' gives 4. The upper bound comes from
        // course_count, so a new row's key is accepted without a change here.
        if (key >= '0' && key <= '0' + course_count) return key - '0';
    }
}

// Lists the courses from the table, reads one key and hands the chosen row to negotiate_fee. After
// any outcome it simply returns to the menu's caller.
void train_with_one_eye() {
    write_title("Training with One-Eye");
    door_set_colour(2, 0);
    door_write_line("So, ya think you need some training from the master of masters eh?");
    door_write_line("Well, One-Eye would be happy to oblidge...for a price!");
    door_write_line("");
    door_set_colour(10, 0);
    door_write_line("\"Here at my training facility, we offer a variety of courses. Most");
    door_write_line("of these courses are for the novice adventurer, to get him started.");
    door_write_line("However, there are one or two for those of you out there who are ");
    door_write_line("experienced enough to handle a good challenge!\"");
    door_write_line("");
    door_set_colour(2, 0);
    door_write_line("Here's what is offered:");
    door_write_line("");
    for (int number = 1; number <= course_count; ++number) {
        door_set_colour(2, 0);
        door_write(std::to_string(number) + ".");
        door_set_colour(15, 0);
        door_write_line(course_table[number - 1].name);
    }
    door_write_line("");
    door_set_colour(2, 0);
    door_write("(");
    door_set_colour(10, 0);
    door_write("0");
    door_set_colour(2, 0);
    door_write_line(" to exit)");
    door_write("Come on, you're holding up the line: ");

    int number = read_course_number();
    if (number == 0) return;
    // Level 7 allows courses 1 to 3, since course 3 needs 6 and course 4 needs 8.
    bool level_allows = player.level >= 2 * number;
    // The level is tested first, so a player who lacks both level and forest fights gets the
    // refusal text.
    if (!level_allows)
        refuse_course();
    else if (player.forest_fights > 0)
        negotiate_fee(course_table[number - 1]);
}

}  // namespace

// Gives run_location the screen to draw and the menu that goes with it.
void training_grounds() { run_location(draw_training_grounds, training_menu); }
