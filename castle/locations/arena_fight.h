// The Arena of Blood's fight without its screens: the monster draw, the
// blows, the skills' costs, the order of a round and what a death or a win
// does to the caller's record.  The arena's screens and the balance
// simulation fight through these same procedures.
//
// A blow's bound is an unsigned 16-bit count.  A negative strength counts as
// a bound of 0 rather than wrapping round to one near 65535: the plain attack
// then does no damage, and a skill blow whose total comes out negative does
// none either.  Hit points stop at -32768, still a kill; gold and experience
// won stop at 2147483647.
#pragma once

#include <cstdint>

#include "castle/records/monster_record.h"
#include "castle/records/player_record.h"

// The fight's commands are the keys that give them.
constexpr char arena_attack = 'A';
constexpr char arena_run = 'R';

struct ArenaSkill {
    char key;
    const char* menu_word;     // behind the hotkey, padded so the counts line up
    std::int8_t PlayerRecord::*uses;
    std::int32_t strength_times;  // the blow: strength x this + Random(strength)
    std::int8_t cost;             // uses spent by one blow, never below 0 left
    const char* fanfare;          // before the hit report of a blow that hits
    const char* none_left;        // when the uses are gone
};

// In the order the round's menu shows them.
constexpr ArenaSkill arena_skills[] = {
    {'D', "eath Knight Attack [", &PlayerRecord::skill_uses_death_knight, 2, 1,
     "*** GO GO POWER RANGER! ***", "Sorry, but you have NO Death Knight skills left!"},
    {'M', "ystical Skills     [", &PlayerRecord::skill_uses_mystical, 1, 3,
     "*** FIREBALL POWER! ***", "Sorry, but you have NO Mystical skills left!"},
    {'T', "hieving Skills     [", &PlayerRecord::skill_uses_thieving, 2, 1,
     "*** You EVIL, CONIVING...ah what the heck...KILLEM! ***",
     "Sorry, but you have NO Thieving skills left!"},
};

// The skill a key asks for; nullptr for A and R.
const ArenaSkill* arena_skill(char command);

// The record a draw picks for the level: one of the first ten of its group
// of eleven (the level-1 group for a level below 1).  Draws once; the caller
// re-seeds first.
long draw_arena_monster(std::int16_t level);

// Record `index` of castle_dir + "MONSTER.DAT"; a missing or short file is
// the file services' run-time error.
MonsterRecord load_arena_monster(long index);

struct ArenaFight {
    MonsterRecord monster;
    std::int32_t monster_hit_points = 0;  // left
};

// What one round did, for the screen to tell.
struct ArenaRound {
    bool exchanged = false;            // false: a skill without uses, nobody struck
    std::int32_t monster_damage = 0;   // the monster's blow, first
    std::int32_t player_damage = 0;    // then the player's answer
    const ArenaSkill* skill = nullptr;  // the skill the command asked for
    bool skill_gone = false;           // its uses are 0 or below after the round
};

// One round of the command (A, D, M or T) on the caller's record.  An
// exchange re-seeds the generator, the monster strikes, the player strikes
// back (even when the monster's blow has killed), then the skill is paid.
ArenaRound arena_round(ArenaFight& fight, char command);

enum class ArenaOutcome { not_fought, ran, died, won };

// The screens of a fight: before every round the command is asked for,
// after it the round is told.
struct ArenaFightScreens {
    char (*ask_command)(const ArenaFight& fight);  // A, R, D, M or T
    void (*tell_round)(const ArenaFight& fight, const ArenaRound& round);
};

// The rounds against the monster until the player runs, dies or wins; a
// round in which both fall is a death.  A player or monster without hit
// points at the start gives no round at all.  `fight` is left as it ended.
ArenaOutcome fight_arena_monster(const MonsterRecord& monster, const ArenaFightScreens& screens,
                                 ArenaFight& fight);

// What a death takes: all gold in hand and a twentieth of the experience;
// the player is dead and out of the game.
void arena_death();
// What a win pays, and the fight it uses up.
void arena_victory(const MonsterRecord& monster);
