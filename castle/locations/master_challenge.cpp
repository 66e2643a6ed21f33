// The challenge of the level master, the one way to gain a level.
//
// The master mirrors the player: both fighters' blows are drawn from the
// player's own strength and less the player's own defense, and the master
// has a fifth more hit points than the player's maximum.  The player's blow
// is struck even after the master's has felled the player, and a fight in
// which both fall is a loss.
//
// Where the record holds values the fight was never meant for: the master's
// hit points are summed in 32 bits, so a large maximum never gives a weaker
// master; a level below 1 meets the first master; a negative strength
// strikes as a strength of 0; the gains stop at the top of their fields
// (32767, a skill point at 255) and hit points stop at -32768.
#include <cstdint>
#include <iterator>
#include <string>

#include "locations.h"
#include "shared/menu.h"
#include "records/news_log.h"
#include "records/player_file.h"
#include "shared/random.h"
#include "shared/saturate.h"
#include "shared/screen_helpers.h"
#include "door/door.h"
#include "locations/master_table.h"

namespace {

constexpr std::int16_t top_level = static_cast<std::int16_t>(std::size(master_table)) + 1;
constexpr std::int16_t seen_master_today = 5;
constexpr std::uint8_t most_skill_points = 255;
constexpr const char* short_rule = "-=-=-=-=-=-=-=-=-=-=-=-";

void attack_master();
constexpr MenuEntry challenge_menu[] = {
    {'A', "ttack your master", attack_master},
    {'D', "ecline the opportunity to challenge your master", nullptr},
};
constexpr MenuEntry fight_menu[] = {
    {'A', "ttack", nullptr},
    {'R', "un before you get hurt", nullptr},
};

// The level whose master the player meets: below 1 counts as 1.
std::int16_t challenged_level() { return player.level < 1 ? std::int16_t{1} : player.level; }
const Master& level_master() { return master_table[challenged_level() - 1]; }

std::int32_t master_hit_points_for(std::int16_t hit_max) {
    return std::int32_t{hit_max} + std::int32_t{hit_max} / 5;
}

// One blow, of either fighter: a draw below the strength, less the defense,
// never below 0.
std::int32_t blow_damage() {
    std::uint32_t bound = player.strength > 0 ? static_cast<std::uint32_t>(player.strength) : 0;
    std::int32_t damage = static_cast<std::int32_t>(random_below(bound)) - player.defense;
    return damage > 0 ? damage : 0;
}

void write_attack_heading() {
    door_clear_screen();
    door_set_colour(15, 0);
    door_write_line("Attacking your master");
    door_set_colour(1, 0);
    door_write_line(short_rule);
    door_set_colour(2, 0);
}

void bow_down() {
    write_title("Challenging your master");
    door_set_colour(2, 0);
    door_write_line("All the masters bow down to you in your radience. You are a level 12");
    door_write_line("warrior, and have earned the respect of everyone, including the almighty");
    door_write_line("Bob. Consider youself trained to the peak of excellence.");
    door_write_line("");
    wait_for_key_prompt();
}

void vanish_before_the_unworthy() {
    write_title("Attacking your master");
    door_set_colour(2, 0);
    door_write_line("You attack your master with a vengance!");
    door_write_line("Suddenly, you notice that he isn't there anymore!");
    door_write_line("He doesn't waste his time fighting people who don't have");
    door_write_line("enough experience to be a worthy challenge!");
    door_write_line("");
    wait_for_key_prompt();
}

void shame_the_second_attempt() {
    write_attack_heading();
    door_write_line("MAN, you thought you had it bad when you tried to attack your master");
    door_write_line("twice in one day at Garvik's place! These guys not only make your weapon");
    door_write_line("disappear, but your clothing too! Then they tie you to the fencepost for");
    door_write_line("the night and come back the next morning to gloat. Maybe next time you");
    door_write_line("should think twice about wasting their time!");
    door_write_line("");
    wait_for_key_prompt();
}

void exchange_blows(const Master& master, std::int32_t& master_hit_points) {
    reseed_random();
    std::int32_t damage = blow_damage();
    player.hit_points = clamp_to_int16(std::int64_t{player.hit_points} - damage);
    door_write_line("");
    door_write(master.name);
    if (damage > 0) {
        door_write(" hit with his ");
        door_write(master.weapon);
        door_write(" for ");
        door_write(std::to_string(damage));
        door_write_line(" damage!");
    } else {
        door_write(" completely missed with his ");
        door_write(master.weapon);
        door_write_line("!");
    }

    damage = blow_damage();
    if (damage > 0) {
        master_hit_points -= damage;
        door_write("You hit for ");
        door_write(std::to_string(damage));
        door_write_line(" damage!");
    } else {
        door_write_line("You completely missed him!");
    }
}

void write_gain(const char* text, std::int16_t gain) {
    door_set_colour(2, 0);
    door_write(text);
    door_set_colour(10, 0);
    door_write(std::to_string(gain));
    door_set_colour(2, 0);
    door_write_line("!");
}

void add_skill_point(std::uint8_t& points) {
    if (points < most_skill_points) ++points;
}

void lose_to(const Master& master) {
    wait_for_key_prompt();
    door_clear_screen();
    door_write(master.name);
    door_write(" raises his ");
    door_write(master.weapon);
    door_write_line(" to deliver the killing blow!");
    door_write_line("He wavers....He decides to spare your sorry life.");
    door_write_line("");
    player.seen_master = seen_master_today;
    player.hit_points = player.hit_max;
    append_news_entry({"  `0" + player.name + " `2failed to defeat his master, `0" + master.name + "`2!",
                       news_separator_line});
    wait_for_key_prompt();
}

void win_against(const Master& master, std::int16_t level) {
    wait_for_key_prompt();
    door_clear_screen();
    door_write_line("You have defeated your better!");
    door_write_line("Good job, brave warrior! We are proud of you!");
    door_write_line("");
    write_gain("Your hit points increase by ", master.hit_point_gain);
    write_gain("Your Strength increases by ", master.strength_gain);
    write_gain("Your Defense increases by ", master.defense_gain);
    door_set_colour(15, 0);
    door_write_line("You gain a class skill point!");

    player.level = static_cast<std::int16_t>(level + 1);
    player.hit_max = clamp_to_int16(std::int64_t{player.hit_max} + master.hit_point_gain);
    player.hit_points = player.hit_max;
    player.strength = clamp_to_int16(std::int64_t{player.strength} + master.strength_gain);
    player.defense = clamp_to_int16(std::int64_t{player.defense} + master.defense_gain);
    switch (player.skill_class) {
    case 1: add_skill_point(player.points_death_knight); break;
    case 2: add_skill_point(player.points_mystical); break;
    case 3: add_skill_point(player.points_thieving); break;
    default: break;  // no class, no point: the line above stands all the same
    }
    wait_for_key_prompt();
    append_news_entry({"  `0" + player.name + " `2 has defeated `%" + master.name + "!", news_separator_line});
}

void fight_master() {
    const std::int16_t level = challenged_level();
    const Master& master = level_master();
    write_attack_heading();
    door_write_line("");
    std::int32_t master_hit_points = master_hit_points_for(player.hit_max);
    bool ran = false;
    while (player.hit_points > 0 && master_hit_points > 0 && !ran) {
        door_write_line("");
        door_write(master.name);
        door_write("'s Hit points: ");
        door_write_line(std::to_string(master_hit_points));
        door_write("Your Hit points: ");
        door_write_line(std::to_string(player.hit_points));
        door_write_line("");
        write_menu_entries(fight_menu);
        door_write_line("");
        door_write("Your command : ");
        ran = read_menu_choice(fight_menu, EnterKey::ignored)->key == 'R';
        if (!ran) exchange_blows(master, master_hit_points);
    }

    if (ran) {
        door_write_line("");
        door_write_line("You get the HELL out of there!");
        door_write_line("");
        player.seen_master = seen_master_today;
        wait_for_key_prompt();
    }
    if (player.hit_points <= 0) lose_to(master);
    if (master_hit_points <= 0 && player.seen_master != seen_master_today) win_against(master, level);
}

// Each test that holds shows its screen: a player both short of experience
// and barred for the day sees both refusals and no fight.
void attack_master() {
    bool worthy = player.experience >= level_master().experience_needed;
    if (!worthy) vanish_before_the_unworthy();
    if (player.seen_master == seen_master_today) shame_the_second_attempt();
    if (player.seen_master != seen_master_today && worthy) fight_master();
}

void draw_challenge() {
    write_title("Challenging your master");
    door_set_colour(2, 0);
    door_write_line("So, you've decided you're ready to go one on with with your master");
    door_write_line("eh? Well, you better know that he takes no prisoners!");
    door_write_line("");
    door_write("Your current level master is ");
    door_set_colour(10, 0);
    door_write(level_master().name);
    door_set_colour(2, 0);
    door_write_line(".");
    write_menu_entries(challenge_menu);
    door_write_line("");
    door_write("What do you choose? ");
}

}  // namespace

void master_challenge() {
    if (player.level >= top_level) {
        bow_down();
        return;
    }
    draw_challenge();
    const MenuEntry* choice = read_menu_choice(challenge_menu, EnterKey::ignored);
    if (choice->action != nullptr) choice->action();
}
