// The Arena of Blood: a fight against a monster of the player's level, drawn
// afresh from MONSTER.DAT on every showing of the arena.
//
// The arena runs its own loop on the menu reader rather than the common
// location loop: a death in a fight ends the arena at once, without the
// arena screen again.  The fight's rules live in arena_fight.cpp; this file
// draws what they did.
#include <string>

#include "locations/arena_fight.h"
#include "locations.h"
#include "shared/menu.h"
#include "records/player_file.h"
#include "shared/random.h"
#include "shared/screen_helpers.h"
#include "door/door.h"

namespace {

// What one visit of the arena knows between its menu and its fight.
struct ArenaState {
    MonsterRecord monster;  // drawn for this showing of the arena
    bool slain = false;     // the player died in a fight: the arena is over
};
// Held at file scope because menu actions take no arguments: visit_arena puts the monster here,
// fight_drawn_monster takes it from here and reports a death back through slain. The value
// outlives a visit, so each visit must start by resetting it.
ArenaState arena_state;

// Declared ahead because the menu table names it, while its body needs the screens defined further
// down.
void fight_drawn_monster();
// An entry with nullptr as its action ends the visit; visit_arena tests for that before calling
// anything.
constexpr MenuEntry arena_menu[] = {
    {'F', "ight a monster in the Arena", fight_drawn_monster},
    {'H', "eal thyself", healing_priest},
    your_information_entry,
    {'L', "eave the arena", nullptr},
};

// The round's menu draws the skills itself, with their counts.
constexpr MenuEntry fight_menu[] = {
    {arena_attack, "ttack", nullptr},
    {arena_run, "un", nullptr},
    {'D', nullptr, nullptr},
    {'M', nullptr, nullptr},
    {'T', nullptr, nullptr},
};

// Shows nothing of the monster already drawn; its name first appears when the fight asks for a
// command.
void draw_arena() {
    door_clear_screen();
    door_set_colour(15, 0);
    door_write_line("The Arena of Blood");
    door_set_colour(4, 0);
    door_write_line("-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-");
    door_set_colour(2, 0);
    door_write_line("At the end of the keep there is a large gate. You enter the gate and");
    door_write_line("are immediately accosted by a large man wearing heavy leather armour");
    door_write_line("and carrying a LARGE axe.");
    door_write_line("");
    door_set_colour(10, 0);
    door_write_line("\"Are ye looking for a fight? Ya came to the right place!\"");
    door_write_line("");
    write_menu_entries(arena_menu);
    door_write_line("");
    door_write("What will ye do : ");
}

// Called through ArenaFightScreens before each round. The monster's hit points come from the
// fight, the player's straight from the shared record, which the blows change in place.
char ask_command(const ArenaFight& fight) {
    door_set_colour(2, 0);
    door_write_line("");
    door_write_line(fight.monster.monster_name + "'s Hit points: " + std::to_string(fight.monster_hit_points));
    door_write_line("Your Hit points: " + std::to_string(player.hit_points));
    door_write_line("");
    write_menu_entries(fight_menu);
    door_write_line("");
    // A skill with no uses left is not listed, but its key stays in fight_menu and is still
    // accepted. The round then strikes no blow and tell_round prints the skill's none_left line.
    // With 3 uses, the Death Knight line reads "eath Knight Attack [3]" behind its hotkey.
    for (const ArenaSkill& skill : arena_skills) {
        int uses = player.*skill.uses;
        if (uses <= 0) continue;
        write_hotkey(skill.key);
        door_write(skill.menu_word);
        door_set_foreground(15);
        door_write(std::to_string(uses));
        door_set_foreground(2);
        door_write_line("]");
    }
    door_write_line("");
    door_write("Your command : ");
    // The entry is dereferenced without a test, so this relies on the reader returning one
    // whenever Enter is ignored. The arena menu lets Enter leave and has to check for nullptr.
    return read_menu_choice(fight_menu, EnterKey::ignored)->key;
}

// Damage of 0 is told as a miss: monster_blow floors at 0 whatever the defense absorbs, so a blow
// that was fully parried reads the same as one that rolled 0.
void tell_monster_blow(const MonsterRecord& monster, std::int32_t damage) {
    door_write_line("");
    door_write_line("");
    if (damage <= 0) {
        door_write_line(monster.monster_name + " completely misses with its " + monster.monster_weapon + "!");
        return;
    }
    door_set_foreground(4);
    door_write("** ");
    door_set_colour(15, 0);
    door_write(monster.monster_name);
    door_set_colour(2, 0);
    door_write(" hit with his ");
    door_set_colour(14, 0);
    door_write(monster.monster_weapon);
    door_set_colour(2, 0);
    door_write(" for ");
    door_set_colour(15, 0);
    door_write(std::to_string(damage));
    door_set_colour(2, 0);
    door_write(" damage!");
    door_set_colour(4, 0);
    door_write_line(" **");
    door_set_colour(2, 0);
}

// skill is nullptr for the plain attack. The fanfare waits until the blow is known to hit, so a
// skill blow that does 0 damage shows only the miss, though its uses are spent all the same.
void tell_player_blow(const MonsterRecord& monster, const ArenaSkill* skill, std::int32_t damage) {
    if (damage <= 0) {
        door_write_line("You completely missed the " + monster.monster_name + "!");
        return;
    }
    if (skill != nullptr) {
        door_set_foreground(4);
        door_write_line(skill->fanfare);
        door_write_line("");
        door_set_foreground(2);
    }
    door_write("You hit the ");
    door_set_colour(15, 0);
    door_write(monster.monster_name);
    door_set_colour(2, 0);
    door_write(" for ");
    door_set_foreground(4);
    door_write(std::to_string(damage));
    door_set_foreground(2);
    door_write_line(" damage!");
}

// The monster's blow is told first because it is struck first. Both blows are told even when the
// first one killed the player, since the answer was struck too.
void tell_round(const ArenaFight& fight, const ArenaRound& round) {
    if (round.exchanged) {
        tell_monster_blow(fight.monster, round.monster_damage);
        tell_player_blow(fight.monster, round.skill, round.player_damage);
    }
    // Tested apart from the exchange because it covers two cases: a skill chosen with no uses,
    // where this is all the round prints, and a blow that has just spent the last use.
    if (round.skill_gone) {
        door_write_line("");
        door_write_line(round.skill->none_left);
        door_write_line("");
    }
}

void tell_flight() {
    door_write_line("");
    door_write_line("You get the HELL out of there!");
    door_write_line("");
    wait_for_key_prompt();
}

// The screen is cleared at once, without a key prompt in between, unlike after a win.
void tell_death(const MonsterRecord& monster) {
    door_clear_screen();
    door_write_line(monster.monster_name + " raises its " + monster.monster_weapon + " to deliver the killing blow!");
    door_write_line("The " + monster.monster_name + " murders you like an animal!");
    door_write_line("");
    door_set_foreground(4);
    door_write_line("THE ARENA OF BLOOD HAS CLAIMED ANOTHER WARRIOR");
    door_write_line("");
    door_write_line("Five Percent of your Experience is LOST");
    door_write_line("Gold on your body is scavenged by the monsters");
    door_write_line("");
    // The losses are applied before the key prompt, so the record already carries the death while
    // the caller reads about it.
    arena_death();
    wait_for_key_prompt();
}

// The key prompt comes before the clear so that the last round's report can be read first.
void tell_victory(const MonsterRecord& monster) {
    door_write_line("");
    wait_for_key_prompt();
    door_clear_screen();
    door_write("You have defeated the ");
    door_set_foreground(15);
    door_write(monster.monster_name);
    door_set_foreground(2);
    door_write_line("!");
    door_write_line("Good job, brave warrior! We are proud of you!");
    door_write_line("");
    door_write("You found ");
    door_set_foreground(14);
    door_write(std::to_string(monster.monster_gold));
    door_set_foreground(2);
    door_write_line(" gold!");
    door_write("You gained ");
    door_set_colour(14, 0);
    door_write(std::to_string(monster.monster_experience));
    door_set_colour(2, 0);
    door_write_line(" Experience for destroying this horrid monster!");
    // The amounts printed above are the monster's full gold and experience; arena_victory caps the
    // totals, so near the limit the record may gain less than the screen says.
    arena_victory(monster);
    door_set_colour(2, 0);
    wait_for_key_prompt();
}

// The fight count is tested here but taken off only in arena_victory, so running away uses up no
// fight.
void fight_drawn_monster() {
    if (player.forest_fights < 1) {
        door_write_line("");
        door_write_line("Sorry, but you're just too tired to enter the arena again!");
        wait_for_key_prompt();
        return;
    }
    door_clear_screen();
    door_write("** ");
    door_set_colour(15, 0);
    door_write("ARENA FIGHT ");
    door_set_colour(2, 0);
    door_write_line("**");
    door_write_line("");
    ArenaFight fight;
    switch (fight_arena_monster(arena_state.monster, {ask_command, tell_round}, fight)) {
        // A player or monster without hit points gets no message; control goes back to
        // visit_arena, which draws another monster and shows the menu, where healing is on offer.
        case ArenaOutcome::not_fought: break;
        case ArenaOutcome::ran: tell_flight(); break;
        case ArenaOutcome::died:
            tell_death(fight.monster);
            // Stops visit_arena's loop as soon as this action returns; without it a dead player
            // would be shown the arena menu again.
            arena_state.slain = true;
            break;
        case ArenaOutcome::won: tell_victory(fight.monster); break;
    }
}

}  // namespace

void visit_arena() {
    // Clears the slain mark of an earlier visit, which would otherwise end this one after its
    // first action.
    arena_state = ArenaState{};
    for (;;) {
        // The generator is re-seeded before each draw, as draw_arena_monster leaves that to its
        // caller. Every pass draws again, so looking at the statistics or healing also changes the
        // monster waiting.
        reseed_random();
        arena_state.monster = load_arena_monster(draw_arena_monster(player.level));
        draw_arena();
        const MenuEntry* choice = read_menu_choice(arena_menu, EnterKey::leaves);
        // Two ways out: nullptr when Enter was pressed, and an entry without an action for L.
        if (choice == nullptr || choice->action == nullptr) return;
        choice->action();
        if (arena_state.slain) return;
    }
}
