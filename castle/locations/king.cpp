// King Forlorn II's dining hall: one random gift a day, and the knighthood of
// the Sacred Tooth for warriors of level 12.
//
// The gift is had once a day: on the first visit of the day, and once in it.
// Gains stop at the edge of their fields (the doubled bank at 2147483647)
// instead of wrapping round.
//
// A dubbing puts the caller on the roll for the rest of the visit at once,
// but their line goes into KNIGHT.DAT only when the record with the title,
// the gains and the horse is written (on leaving, or with a contract), the
// two together (knights.h): a caller who hangs up after the ceremony is
// neither dubbed nor on the roll, and may be dubbed again.
#include <cstdint>
#include <iterator>
#include <string>
#include <string_view>

#include "castle.h"
#include "records/knights.h"
#include "locations.h"
#include "shared/menu.h"
#include "records/player_file.h"
#include "shared/random.h"
#include "shared/saturate.h"
#include "shared/screen_helpers.h"
#include "door/door.h"

namespace {

constexpr std::int16_t knighthood_level = 12;

void more_arena_fights() { player.forest_fights = clamp_to_int16(player.forest_fights + 3); }
void more_hit_points() { player.hit_max = clamp_to_int16(player.hit_max + 2); }
void doubled_bank() { player.bank = clamp_to_int32(std::int64_t{player.bank} * 2); }
void more_charm() { player.charm = clamp_to_int16(player.charm + 3); }
void more_strength() { player.strength = clamp_to_int16(player.strength + 10); }

struct Gift { const char* lines[3]; void (*apply)(); };
constexpr Gift gift_table[] = {
    {{"You get THREE extra Arena Fights today!"}, more_arena_fights},
    {{"You gain TWO extra hitpoints to your max!"}, more_hit_points},
    {{"You hear in the distance the sound of a truck backing up",
      "to the bank! The driver unloads some gold and leaves. It",
      "was deposited in YOUR account!"}, doubled_bank},
    {{"The King teaches you how to more charming! You gain 3 Charm!"}, more_charm},
    {{"The King gives you his Royal Thighmaster...you work out with",
      "it and get REAL pumped up!"}, more_strength},
};

constexpr const char* greeting[] = {
    "\"Welcome hearty traveler to my dining hall! I hope you find your stay",
    "\"in my Castle an enjoyable one. Hopefully, you will be the one to ",
    "\"vanquish that evil monster so much like Grendel!\"",
};
constexpr const char* busy[] = {
    "\"I would help thee if I could brave warrior, but I have more important",
    "things to do today. Come back again tomorrow when I'm not so busy.\"",
};
constexpr const char* generous[] = {
    "\"Ahh, thou wouldst have me help thee in thy quest! Well...I'm feeling",
    "generous today. How about this: \"",
};
constexpr const char* too_low[] = {
    "\"Sorry noble one, but thou hast not gained enough experience to",
    "become a Knight of the Sacred Tooth. Come back to me when thou art",
    "at the 12th level of experience!\"",
};
constexpr const char* welcome[] = {
    "\"Ahh....thou dost wish to become part of the Knighthood eh? Well, you",
    "look like a worthy candidate, and surely tales of your bravery have",
    "reached even MY walls! Consider yourself one of the few, the proud,",
    "the Marines...no, wait a minute, wrong saying....in any case, WELCOME!\"",
};
constexpr const char* ceremony[] = {
    "\"You have shown your bravery time and time again! If it weren't for",
    "valiant warriors like yourself, we would all have died long ago. Today",
    "we praise you for being so brave and chivalrous! I, King Forlorn II, do",
};
constexpr const char* gains[] = {
    "Congrats! You have attained level 12 and become a Knight of the Sacred Tooth!",
    "Of course, this means you are one bad mamma jamma now!",
    "",
    "Lesse, you get 250 more Strength...",
    "Howsabout 250 more Defense...",
    "Eh, 25 more charm for being so Chivalrous!",
    "And just because I feel nice, a horsey!",
};

void ask_for_knighthood();
void kneel_before_king();
constexpr MenuEntry king_menu[] = {
    {'A', "sk the King for Knighthood", ask_for_knighthood},
    {'K', "neel before the monarch and pledge your fealty", kneel_before_king},
    {'S', "ay goodbye to the King", nullptr},
};

void draw_king() {
    write_title("King Forlorn II");
    door_set_colour(10, 0);
    write_lines(greeting);
    door_write_line("");
    write_menu_entries(king_menu);
    door_write_line("");
    door_write("What wilst thou do : ");
}

void kneel_before_king() {
    write_title("The King's Random Act of Kindness");
    door_set_foreground(10);
    if (visited_today) {
        write_lines(busy);
        door_write_line("");
        wait_for_key_prompt();
        return;
    }
    write_lines(generous);
    door_write_line("");
    door_set_foreground(15);
    reseed_random();
    const Gift& gift = gift_table[random_below(std::size(gift_table))];
    for (const char* line : gift.lines)
        if (line != nullptr) door_write_line(line);
    gift.apply();
    wait_for_key_prompt();
    visited_today = true;
}

// The name part typed after the title, asked again until the caller likes
// the look of it.
std::string choose_knightly_name(const std::string& title) {
    for (;;) {
        door_write(title);
        std::string part = door_read_field(12, true);
        door_write_line("");
        door_write_line(title + part + " strikes at the Ashwyrm with a vengance!");
        door_write_line("");
        door_write("Does this look ok to you? ([Y]/N) : ");
        std::uint8_t key = door_read_key();
        if (key != 'N' && key != 'n') return title + part;
        door_write_line("");
    }
}

void dub_knight() {
    door_set_colour(10, 0);
    write_lines(welcome);
    door_write_line("");
    door_set_colour(2, 0);
    door_write_line("You must now choose your new knightly name!");
    player.name = choose_knightly_name(player.sex == female ? "Lady " : "Sir ");
    door_write_line("");

    write_title("The Ceremony");
    door_set_colour(10, 0);
    write_lines(ceremony);
    door_write("Dub thee ");
    door_set_colour(15, 0);
    door_write(player.name);
    door_set_colour(10, 0);
    door_write("! Go out and defeat the ");
    door_set_foreground(4);
    door_write("Ashwyrm");
    door_set_foreground(10);
    door_write_line("!\"");
    door_write_line("");
    door_set_colour(2, 0);
    write_lines(gains);

    player.horse = 1;
    player.strength = clamp_to_int16(player.strength + 250);
    player.defense = clamp_to_int16(player.defense + 250);
    player.charm = clamp_to_int16(player.charm + 25);
    saved_name = player.name;
    castle_state.dubbed_this_visit = true;
    wait_for_key_prompt();
}

void ask_for_knighthood() {
    bool on_roll = is_knight();
    write_title("The Knights of the Sacred Tooth");
    door_set_colour(10, 0);
    if (player.level < knighthood_level) {
        write_lines(too_low);
        door_write_line("");
        strike_from_roll();
        wait_for_key_prompt();
        return;
    }
    if (on_roll) {
        door_write_line("\"But brave Warrior, thou art already part of the Knighthood!\"");
        door_write_line("");
        wait_for_key_prompt();
        return;
    }
    dub_knight();
}

}  // namespace

void visit_king() { run_location(draw_king, king_menu); }
