// The Arena of Blood: the monster draw, the fight's rounds, skills, death and
// victory, on monsters whose numbers make every outcome certain.
//
// A strength of 0 or 1 makes Random(strength) 0, so with monster strength 0
// and a negative defense the monster's blow is exactly minus the defense,
// and with player strength 1 the plain attack always misses while a Mystical
// blow does 1 and a Death Knight or Thieving blow 2.
#include <gtest/gtest.h>

#include <array>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "castle/castle.h"
#include "castle/locations.h"
#include "castle/records/monster_record.h"
#include "castle/records/player_file.h"
#include "platform/base/clock.h"
#include "tests/support/harness.h"
#include "tests/support/locations_support.h"

namespace {

// Each test writes its own MONSTER.DAT, brings the player to known numbers, plays a string of keys
// through visit_arena, or in one test through the whole castle, and then checks the text, the
// screen and the player's fields. The order matters: the monster file goes in before
// open_for_fight, because the start-up wants it there, and changes to the player come after it,
// because it sets the fields anew. In the key strings F starts a fight, A, D, M and T strike, R
// runs, L leaves and x answers a key prompt, so each string must match the prompts one for one.
MonsterRecord bog_wight(std::uint16_t strength, std::int32_t hit_points, std::int32_t gold = 30,
                        std::int32_t experience = 4) {
    return {"Bog Wight", strength, gold, "rotten claws", experience, hit_points};
}

class LocationsArena : public CastleFixture {
protected:
    void write_monsters(const std::vector<MonsterRecord>& monsters) {
        // The records lie back to back without a header, so the monster at index k starts at byte
        // k * monster_record_size.
        std::string bytes;
        for (const MonsterRecord& monster : monsters) {
            std::array<std::uint8_t, monster_record_size> record{};
            encode_monster(monster, record);
            bytes.append(record.begin(), record.end());
        }
        // The stream is a temporary, so the file is closed and fully written when the statement
        // ends and can be read by the run that follows. Truncating lets a test replace an earlier
        // file with a shorter one.
        std::ofstream(setup.castle_dir / "MONSTER.DAT", std::ios::binary | std::ios::trunc) << bytes;
    }

    // The monster at every level and place, so that any draw meets it.
    void only_monster(const MonsterRecord& monster) { write_monsters(std::vector<MonsterRecord>(132, monster)); }

    // The caller, ready for a fight: no skills, strength 1 (the plain
    // attack always misses), defense 0.
    void open_for_fight() {
        // A test that needs other numbers sets them after calling open_for_fight, never before,
        // since each call overwrites all the fields below.
        open_door();
        player.level = 1;
        player.hit_points = 20;
        player.hit_max = 20;
        player.strength = 1;
        player.defense = 0;
        player.forest_fights = 5;
        player.gold = 100;
        player.bank = 777;
        player.experience = 1000;
        player.dead = 0;
        player.on_now = 1;
        player.skill_uses_death_knight = 0;
        player.skill_uses_mystical = 0;
        player.skill_uses_thieving = 0;
    }

    // The first local row that starts with the text, or 0.
    int row_starting(std::string_view text) {
        // Rows count from 1, which leaves 0 free to mean that no row matched; callers should rule
        // it out before they use the row as a screen position.
        for (int row = 1; row <= 24; ++row)
            if (screen_row(row).starts_with(text)) return row;
        return 0;
    }
};

// The raw byte 0xFA, the middle dot of code page 437, is what the caller's text holds. A rendered
// screen row shows the same dot as U+00B7 and would not match this string.
const char* const key_prompt = "\xFA Recover any Key to advance \xFA";

// Each level owns eleven records, starting at (level - 1) * 11, so twelve levels fill the 132. The
// draw picks among the first ten of them; the eleventh, such as index 10 for level 1, must never
// appear.
TEST_F(LocationsArena, EachLevelMeetsTheFirstTenOfItsGroup) {
    std::vector<MonsterRecord> monsters;
    // The name carries the record's index, so the index drawn can be read back from the text.
    for (int k = 0; k < 132; ++k) monsters.push_back({"Monster " + std::to_string(k), 0, 0, "claws", 0, 5});
    write_monsters(monsters);
    struct Case { std::int16_t level; int first; };
    // Level 12 starts at 11 * 11 = 121 and may draw 121 to 130. A level below 1 draws from the
    // same ten as level 1.
    const Case cases[] = {{1, 0}, {12, 121}, {-7, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.level);
        open_for_fight();
        player.level = c.level;
        std::set<int> met;
        // A hundred draws from ten monsters have to bring up each of them at least once, because
        // the sets are compared for equality and not just for strays.
        for (int pass = 0; pass < 100; ++pass) {
            advance_clock_ms(1);  // each showing of the arena draws from a new seed
            // Without this the search below would find the monster of the first pass again.
            clear_output();
            ASSERT_EQ(run("FRxL", visit_arena), body_returned);
            std::string text = caller_text();
            std::size_t at = text.find("Monster ");
            ASSERT_NE(at, std::string::npos) << text;
            // "Monster " is eight characters long, and stoi stops at the first character after the
            // digits.
            met.insert(std::stoi(text.substr(at + 8)));
        }
        std::set<int> group;
        for (int k = c.first; k < c.first + 10; ++k) group.insert(k);
        EXPECT_EQ(met, group);
    }
}

// The generator is re-seeded from the clock at every showing of the arena
// and before every monster blow: under a clock that stands still, every
// draw and every blow comes out alike.
TEST_F(LocationsArena, EveryDrawAndEveryMonsterBlowStartsFromTheClock) {
    std::vector<MonsterRecord> monsters;
    // Strength 1000 gives the blow a wide range of values, so equal blows point to equal seeds and
    // not to a blow that could have come out just one way.
    for (int k = 0; k < 132; ++k) monsters.push_back({"Monster " + std::to_string(k), 1000, 0, "claws", 0, 5});
    write_monsters(monsters);
    open_for_fight();
    // The player has to outlive all 36 blows of the script: a death would end the visit and leave
    // the later keys unplayed.
    player.hit_points = 30000;
    player.hit_max = 30000;
    std::string keys;
    // Each group is one fight: three attacks, the run and its key prompt. With strength 1 the
    // player never wins, so the fight lasts until R.
    for (int pass = 0; pass < 12; ++pass) keys += "FAAARx";
    EXPECT_EQ(run(keys + "L", visit_arena), body_returned);
    std::string text = caller_text();
    std::size_t at = text.find("Monster ");
    ASSERT_NE(at, std::string::npos);
    // The first mention is in "Monster 7's Hit points", so cutting at the apostrophe leaves
    // "Monster 7".
    std::string name = text.substr(at, text.find('\'', at) - at);
    // The hit points are shown on entering the fight and again after each of the three attacks,
    // four times in a fight. Finding one name 48 times means that all twelve draws were alike.
    EXPECT_EQ(count_of(text, name + "'s Hit points: 5"), 12 * 4);
    // The report runs from " for " to the end of the line and so includes the damage. One report
    // must account for all 36 blows.
    std::size_t blow = text.find(" for ", text.find("hit with his "));
    ASSERT_NE(blow, std::string::npos) << text;
    std::string report = text.substr(blow, text.find('\n', blow) - blow);
    EXPECT_EQ(count_of(text, report), 12 * 3) << report;
}

// A strength of zero or less must neither hit nor heal the monster, down to the lowest 16-bit
// value. The skills add nothing to such a blow, yet their uses are charged.
TEST_F(LocationsArena, WithoutStrengthEveryBlowMissesAndSkillsAreStillSpent) {
    const std::int16_t strengths[] = {0, -5, -32768};
    for (std::int16_t strength : strengths) {
        SCOPED_TRACE(strength);
        only_monster(bog_wight(0, 10));
        open_for_fight();
        player.strength = strength;
        player.skill_uses_death_knight = 1;
        player.skill_uses_mystical = 3;
        player.skill_uses_thieving = 1;
        // Four blows, one of each kind, then the run, its key prompt and the way out.
        EXPECT_EQ(run("FADMTRxL", visit_arena), body_returned);
        std::string text = caller_text();
        EXPECT_EQ(count_of(text, "You completely missed the Bog Wight!"), 4);
        EXPECT_EQ(count_of(text, "You hit the"), 0);
        EXPECT_EQ(count_of(text, "POWER"), 0);  // no fanfare without a hit
        // Once on entering and once after each of the four blows, with the monster unhurt
        // throughout.
        EXPECT_EQ(count_of(text, "Bog Wight's Hit points: 10"), 5);
        EXPECT_EQ(player.skill_uses_death_knight, 0);
        EXPECT_EQ(player.skill_uses_mystical, 0);
        EXPECT_EQ(player.skill_uses_thieving, 0);
        // The message belongs to the blow that spends the last use, so each skill says it once
        // though no key was pressed without uses.
        EXPECT_EQ(count_of(text, "Sorry, but you have NO Death Knight skills left!"), 1);
        EXPECT_EQ(count_of(text, "Sorry, but you have NO Mystical skills left!"), 1);
        EXPECT_EQ(count_of(text, "Sorry, but you have NO Thieving skills left!"), 1);
        EXPECT_EQ(player.forest_fights, 5);
    }
}

TEST_F(LocationsArena, AMonsterNoStrongerThanDefensePlusOneNeverHurts) {
    struct Case { std::uint16_t strength; std::int16_t defense; };
    // The blow is Random(strength) - defense, at most strength - 1 - defense. For 11 against 10
    // that is 10 - 10 = 0, and for 5 against 10 it is at best -6. Zero and below both count as a
    // miss, and a negative blow must not add hit points.
    const Case cases[] = {{11, 10}, {5, 10}, {0, 0}, {1, 0}, {2, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.strength) + " against " + std::to_string(c.defense));
        only_monster(bog_wight(c.strength, 10));
        open_for_fight();
        player.defense = c.defense;
        EXPECT_EQ(run("FAAAAARxL", visit_arena), body_returned);
        std::string text = caller_text();
        // One miss for each of the five attacks; running gives the monster no further blow.
        EXPECT_EQ(count_of(text, "\r\n\r\nBog Wight completely misses with its rotten claws!\r\n"), 5);
        EXPECT_EQ(count_of(text, "hit with his"), 0);
        EXPECT_EQ(player.hit_points, 20);
    }
}

TEST_F(LocationsArena, MysticalSkillsCostThreeAndTheLastUseStrikesInFull) {
    struct Case { std::int8_t uses, uses_after; bool none_left; };
    // The cost is three uses but never takes the count below zero: 4 leaves 1 and 10 leaves 7,
    // while 1, 2 and 3 all leave 0. One use is enough to strike.
    const Case cases[] = {{2, 0, true}, {1, 0, true}, {3, 0, true}, {4, 1, false}, {10, 7, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.uses));
        only_monster(bog_wight(0, 5));
        open_for_fight();
        player.skill_uses_mystical = c.uses;
        EXPECT_EQ(run("FMRxL", visit_arena), body_returned);
        EXPECT_EQ(player.skill_uses_mystical, c.uses_after);
        std::string text = caller_text();
        std::string hit = "*** FIREBALL POWER! ***\r\n\r\nYou hit the Bog Wight for 1 damage!\r\n";
        // The blow of 1 takes the monster from 5 to 4 even when fewer than three uses paid for it.
        std::string next_round = "\r\nBog Wight's Hit points: 4";
        std::string between = c.none_left ? "\r\nSorry, but you have NO Mystical skills left!\r\n\r\n" : "";
        EXPECT_NE(text.find(hit + between + next_round), std::string::npos) << text;
        // The menu row with the new count appears once, in the next round. A skill at zero has no
        // row at all.
        EXPECT_EQ(count_of(text, "[M]ystical Skills     [" + std::to_string(c.uses_after) + "]"),
                  c.none_left ? 0 : 1);
    }
}

TEST_F(LocationsArena, ASkillWithoutUsesOnlySaysSo) {
    struct Case { const char* key; const char* message; std::int8_t PlayerRecord::*uses; std::int8_t left; };
    // The keys work in either case, and a negative count is treated as none: it is refused like
    // zero and stays at -1 instead of being charged or set to zero.
    const Case cases[] = {
        {"D", "Sorry, but you have NO Death Knight skills left!", &PlayerRecord::skill_uses_death_knight, 0},
        {"m", "Sorry, but you have NO Mystical skills left!", &PlayerRecord::skill_uses_mystical, 0},
        {"T", "Sorry, but you have NO Thieving skills left!", &PlayerRecord::skill_uses_thieving, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        only_monster(bog_wight(0, 5));
        open_for_fight();
        player.defense = -3;  // any blow would hurt
        player.*c.uses = c.left;
        EXPECT_EQ(run(std::string("F") + c.key + "RxL", visit_arena), body_returned);
        std::string text = caller_text();
        // The message leads straight into the next round with both hit points unchanged, so a
        // refused skill is no exchange of blows.
        EXPECT_NE(text.find(std::string("Your command : \r\n") + c.message +
                            "\r\n\r\n\r\nBog Wight's Hit points: 5\r\nYour Hit points: 20\r\n"),
                  std::string::npos)
            << text;
        EXPECT_EQ(count_of(text, "misses with its"), 0);
        EXPECT_EQ(count_of(text, "hit with his"), 0);
        EXPECT_EQ(count_of(text, "You hit"), 0);
        EXPECT_EQ(count_of(text, "You completely"), 0);
        EXPECT_EQ(player.hit_points, 20);
        EXPECT_EQ(player.*c.uses, c.left);
    }
}

// The monster strikes first: its blow of 3 takes the player from 3 to 0, and then the Death Knight
// blow of 2 takes the monster from 2 to 0. Death is decided before victory, so the monster's 500
// gold and 900 experience are not paid.
TEST_F(LocationsArena, ARoundInWhichBothFallIsADeath) {
    only_monster(bog_wight(0, 2, 500, 900));
    open_for_fight();
    player.hit_points = 3;
    player.defense = -3;
    player.skill_uses_death_knight = 1;
    // No L follows, because a death ends the visit without another showing of the arena.
    EXPECT_EQ(run("FDx", visit_arena), body_returned);
    std::string text = caller_text();
    // The player's blow still falls after the monster's has killed.
    EXPECT_NE(text.find("You hit the Bog Wight for 2 damage!"), std::string::npos) << text;
    EXPECT_NE(text.find("THE ARENA OF BLOOD HAS CLAIMED ANOTHER WARRIOR"), std::string::npos);
    EXPECT_EQ(count_of(text, "You have defeated"), 0);
    EXPECT_EQ(player.hit_points, 0);
    EXPECT_EQ(player.dead, 5);
    EXPECT_EQ(player.gold, 0);
    // 1000 less a twentieth, 50. Had the win been paid as well, 900 would have been added.
    EXPECT_EQ(player.experience, 950);
    EXPECT_EQ(player.forest_fights, 5);
}

TEST_F(LocationsArena, DeathTakesGoldAndATwentiethOfTheExperienceAndEndsTheVisit) {
    struct Case { std::int32_t experience, experience_after; };
    // The loss is experience / 20 with the fraction dropped toward zero. So 19 loses nothing, -20
    // loses -1 and rises to -19, and the largest value loses 107374182.
    const Case cases[] = {
        {19, 19}, {20, 19}, {1000000, 950000}, {0, 0}, {-20, -19}, {2147483647, 2147483647 - 107374182},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.experience);
        only_monster(bog_wight(0, 50));
        // The whole program runs here, so the player is prepared in the setup's records and
        // written out by make_host_directory; the fixture's own player is not used.
        PlayerRecord& start = setup.players[0];
        start.hit_points = 1;
        start.defense = -1;
        start.strength = 1;
        start.level = 1;
        start.forest_fights = 4;
        start.gold = 12345;
        start.bank = 6789;
        start.experience = c.experience;
        start.on_now = 1;
        start.dead = 0;
        make_host_directory(setup);
        clear_output();
        // The title, the arena, a fight, one attack, the death's key prompt;
        // then the castle is left at once and the last key ends the program.
        EXPECT_EQ(run_castle("xTFAxk"), 0);
        std::string text = caller_text();
        EXPECT_NE(text.find("Bog Wight raises its rotten claws to deliver the killing blow!\r\n"
                            "The Bog Wight murders you like an animal!\r\n\r\n"
                            "THE ARENA OF BLOOD HAS CLAIMED ANOTHER WARRIOR\r\n\r\n"
                            "Five Percent of your Experience is LOST\r\n"
                            "Gold on your body is scavenged by the monsters\r\n\r\n\r\n" +
                            std::string(key_prompt) + "Heading back to the town"),
                  std::string::npos)
            << text;
        // The town's menu is shown once, on the way in. A second showing would mean that the dead
        // player got back to it.
        EXPECT_EQ(count_of(text, "Your choice, sire :"), 1);
        EXPECT_EQ(count_of(text, "The Arena of Blood"), 1);
        EXPECT_NE(after_last(text, "monsters").find("Heading back to the town"), std::string::npos);

        // Reading the file back shows that the death was saved, not just applied in memory.
        std::vector<PlayerRecord> players = read_player_file(dir / "PLAYER.DAT");
        const PlayerRecord& after = players.at(0);
        EXPECT_EQ(after.experience, c.experience_after);
        EXPECT_EQ(after.gold, 0);
        EXPECT_EQ(after.bank, 6789);
        EXPECT_EQ(after.dead, 5);
        EXPECT_EQ(after.on_now, 0);
        EXPECT_EQ(after.forest_fights, 4);
        EXPECT_EQ(after.hit_points, 0);
    }
}

// Hit points are not raised to zero on death. They keep the negative result and stop at -32768
// where a 16-bit value would otherwise wrap round to a positive one and leave the player alive.
TEST_F(LocationsArena, HitPointsStopAtTheBottomOfTheirRange) {
    struct Case { std::uint16_t strength; std::int16_t defense, hit_points, hit_points_after; };
    // 3 - 5 = -2 and 1 - 32768 = -32767 still fit. In the last case the blow is at least 32768,
    // and from 32769 upward it would reach or pass the floor.
    const Case cases[] = {
        {0, -5, 3, -2},
        {0, -32768, 1, -32767},
        {65535, -32768, 1, -32768},  // a blow of up to 98302
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.hit_points_after);
        only_monster(bog_wight(c.strength, 50));
        open_for_fight();
        player.defense = c.defense;
        player.hit_points = c.hit_points;
        EXPECT_EQ(run("FAx", visit_arena), body_returned);
        EXPECT_EQ(player.hit_points, c.hit_points_after);
        EXPECT_EQ(player.dead, 5);
    }
}

TEST_F(LocationsArena, AWinPaysAndUsesAFightButDoesNotHeal) {
    struct Case {
        const char* what;
        std::int32_t gold, monster_gold, gold_after;
        std::int32_t experience, monster_experience, experience_after;
    };
    // Two wins add up: 100 + 2 * 30 = 160 gold and 50 + 2 * 4 = 58 experience. At the top the
    // first win already passes 2147483647, so both values stop there and the second win leaves
    // them unchanged.
    const Case cases[] = {
        {"plain", 100, 30, 160, 50, 4, 58},
        {"at the top", 2147483600, 1000, 2147483647, 2147483640, 9, 2147483647},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        only_monster(bog_wight(0, 1, c.monster_gold, c.monster_experience));
        open_for_fight();
        player.hit_points = 10;
        player.defense = -2;
        player.skill_uses_death_knight = 2;
        player.gold = c.gold;
        player.experience = c.experience;
        // Two fights in a row, each won with one Death Knight blow.
        EXPECT_EQ(run("FDxxFDxxL", visit_arena), body_returned);
        // Each fight costs one monster blow of 2, as the monster strikes before it falls: 10 - 2 -
        // 2 = 6. Any healing between the fights would show here.
        EXPECT_EQ(player.hit_points, 6);
        EXPECT_EQ(player.hit_max, 20);
        EXPECT_EQ(player.forest_fights, 3);
        EXPECT_EQ(player.gold, c.gold_after);
        EXPECT_EQ(player.experience, c.experience_after);
        EXPECT_EQ(player.skill_uses_death_knight, 0);
        EXPECT_EQ(player.dead, 0);
        std::string text = caller_text();
        std::string won = "You hit the Bog Wight for 2 damage!\r\n\r\n\r\n" + std::string(key_prompt) +
                          "You have defeated the Bog Wight!\r\n"
                          "Good job, brave warrior! We are proud of you!\r\n\r\n"
                          "You found " + std::to_string(c.monster_gold) + " gold!\r\n"
                          "You gained " + std::to_string(c.monster_experience) +
                          " Experience for destroying this horrid monster!\r\n\r\n" + key_prompt;
        // A win has two key prompts, one after the blow and one after the reward, which is why the
        // script has two x after each D.
        EXPECT_EQ(count_of(text, "You have defeated"), 2);
        EXPECT_NE(text.find(won), std::string::npos) << text;
        // Once on arrival and once after each win.
        EXPECT_EQ(count_of(text, "The Arena of Blood"), 3);
    }
}

TEST_F(LocationsArena, RunningCostsNothingButTheHitPointsAlreadyLost) {
    only_monster(bog_wight(0, 5));
    open_for_fight();
    player.defense = -2;
    // The attack lets the monster strike once for 2, taking 20 to 18. The run that follows draws
    // no blow and uses up no fight.
    EXPECT_EQ(run("FARxL", visit_arena), body_returned);
    EXPECT_EQ(player.hit_points, 18);
    EXPECT_EQ(player.forest_fights, 5);
    EXPECT_EQ(player.gold, 100);
    EXPECT_EQ(player.experience, 1000);
    std::string text = caller_text();
    EXPECT_NE(text.find("Your command : \r\nYou get the HELL out of there!\r\n\r\n\r\n" + std::string(key_prompt)),
              std::string::npos)
        << text;
    EXPECT_EQ(count_of(text, "hit with his"), 1);  // the attack's exchange only
    EXPECT_EQ(count_of(text, "The Arena of Blood"), 2);
}

TEST_F(LocationsArena, TooTiredWithoutFightsLeft) {
    // A negative count is refused like zero and is left as it was.
    for (std::int16_t fights : {0, -3}) {
        SCOPED_TRACE(fights);
        only_monster(bog_wight(0, 5));
        open_for_fight();
        player.forest_fights = fights;
        EXPECT_EQ(run("FxL", visit_arena), body_returned);
        std::string text = caller_text();
        EXPECT_NE(text.find("What will ye do : \r\nSorry, but you're just too tired to enter the arena again!\r\n"
                            "\r\n" + std::string(key_prompt)),
                  std::string::npos)
            << text;
        // The refusal comes before the fight's heading. It has a key prompt of its own and then
        // shows the arena again.
        EXPECT_EQ(count_of(text, "ARENA FIGHT"), 0);
        EXPECT_EQ(count_of(text, "The Arena of Blood"), 2);
        EXPECT_EQ(player.forest_fights, fights);
    }
}

// The fight goes on only while the player has hit points, so with none it ends before its first
// round. That is not a death: no penalty, no fight used and no key prompt, hence no x in the
// script.
TEST_F(LocationsArena, AFightWithoutHitPointsShowsOnlyItsHeading) {
    only_monster(bog_wight(0, 5));
    open_for_fight();
    player.hit_points = 0;
    EXPECT_EQ(run("FL", visit_arena), body_returned);
    std::string text = caller_text();
    EXPECT_NE(text.find("** ARENA FIGHT **\r\n\r\nThe Arena of Blood"), std::string::npos) << text;
    EXPECT_EQ(count_of(text, "Your command"), 0);
    EXPECT_EQ(player.dead, 0);
    EXPECT_EQ(player.forest_fights, 5);
}

TEST_F(LocationsArena, TheArenaScreen) {
    only_monster(bog_wight(0, 5));
    open_for_fight();
    EXPECT_EQ(run("L", visit_arena), body_returned);
    const char* expected[] = {
        "The Arena of Blood",
        "-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-",
        "At the end of the keep there is a large gate. You enter the gate and",
        "are immediately accosted by a large man wearing heavy leather armour",
        "and carrying a LARGE axe.",
        "",
        "\"Are ye looking for a fight? Ya came to the right place!\"",
        "",
        "[F]ight a monster in the Arena",
        "[H]eal thyself",
        "[Y]our information",
        "[L]eave the arena",
        "",
        "What will ye do :",
    };
    // Rows are compared without trailing blanks: the prompt's row ends at the colon here, while
    // the text checked last still has the space after it.
    std::vector<std::string> shown = last_screen_rows(caller_output());
    for (std::size_t i = 0; i < std::size(expected); ++i) EXPECT_EQ(shown[i], expected[i]) << "row " << i + 1;
    EXPECT_EQ(shown[1].size(), 65u);
    // The arguments are column, then row, both counted from 1, so row 9 here is expected[8].
    EXPECT_EQ(foreground_at(1, 1), 15);
    EXPECT_EQ(foreground_at(1, 2), 4);
    EXPECT_EQ(foreground_at(1, 3), 2);
    EXPECT_EQ(foreground_at(1, 7), 10);
    EXPECT_EQ(foreground_at(2, 9), 13);  // the hotkey's letter
    EXPECT_EQ(foreground_at(4, 9), 2);
    EXPECT_TRUE(caller_text().ends_with("What will ye do : "));
}

TEST_F(LocationsArena, TheFightScreenAndItsColours) {
    only_monster(bog_wight(0, 50));
    open_for_fight();
    player.defense = -3;
    player.skill_uses_death_knight = 2;
    player.skill_uses_mystical = 5;
    player.skill_uses_thieving = 12;
    // The script ends at the fight's prompt, which keeps the fight as the last screen. The result
    // is not checked, as the visit does not return by itself.
    run("F", visit_arena);
    const char* fight_screen[] = {
        "** ARENA FIGHT **",
        "",
        "",
        "Bog Wight's Hit points: 50",
        "Your Hit points: 20",
        "",
        "[A]ttack",
        "[R]un",
        "",
        "[D]eath Knight Attack [2]",
        "[M]ystical Skills     [5]",
        "[T]hieving Skills     [12]",
        "",
        "Your command :",
    };
    std::vector<std::string> shown = last_screen_rows(caller_output());
    for (std::size_t i = 0; i < std::size(fight_screen); ++i)
        EXPECT_EQ(shown[i], fight_screen[i]) << "row " << i + 1;

    EXPECT_EQ(foreground_at(1, 1), 2);
    EXPECT_EQ(foreground_at(4, 1), 15);
    EXPECT_EQ(foreground_at(16, 1), 2);
    EXPECT_EQ(foreground_at(23, 12), 2);  // "["
    // The count of 12 has two digits so that both, in columns 24 and 25, can be checked for the
    // number's colour between the plain brackets.
    EXPECT_EQ(foreground_at(24, 12), 15);
    EXPECT_EQ(foreground_at(25, 12), 15);
    EXPECT_EQ(foreground_at(26, 12), 2);
}

TEST_F(LocationsArena, TheBlowReportsAndTheirColours) {
    only_monster(bog_wight(0, 50));
    open_for_fight();
    player.defense = -3;
    player.skill_uses_death_knight = 2;
    // A Death Knight blow; the script then runs dry at the next command.
    run("FD", visit_arena);
    EXPECT_NE(caller_text().find("Your command : \r\n\r\n"
                                 "** Bog Wight hit with his rotten claws for 3 damage! **\r\n"
                                 "*** GO GO POWER RANGER! ***\r\n\r\n"
                                 "You hit the Bog Wight for 2 damage!\r\n\r\n"
                                 "Bog Wight's Hit points: 48\r\nYour Hit points: 17\r\n"),
              std::string::npos)
        << caller_text();
    int blow = row_starting("** Bog Wight hit");
    // Without a matching row the colour checks would ask for row 0, which is not on the screen, so
    // the test stops here.
    ASSERT_NE(blow, 0) << screen_text();
    // Column 4 starts the name, 14 is the "h" of "hit", 28 lies within "rotten claws", 44 is the
    // number 3 and 53 is the blank before the closing stars. A longer name, weapon or number would
    // shift these.
    const std::pair<int, int> blow_colours[] = {{1, 4}, {4, 15}, {14, 2}, {28, 14}, {44, 15}, {45, 2}, {53, 4}};
    for (auto [column, colour] : blow_colours) EXPECT_EQ(foreground_at(column, blow), colour) << column;
    EXPECT_EQ(foreground_at(1, row_starting("*** GO GO")), 4);
    int hit = row_starting("You hit the");
    // Column 13 starts the name, 22 is the blank after it, 27 is the number 2 and 28 is the blank
    // that returns to the plain colour.
    const std::pair<int, int> hit_colours[] = {{1, 2}, {13, 15}, {22, 2}, {27, 4}, {28, 2}};
    for (auto [column, colour] : hit_colours) EXPECT_EQ(foreground_at(column, hit), colour) << column;
}

TEST_F(LocationsArena, EnterLeavesTheArenaAndStrayKeysDoNothing) {
    only_monster(bog_wight(0, 5));
    open_for_fight();
    EXPECT_EQ(run("\r", visit_arena), body_returned);
    EXPECT_TRUE(caller_text().ends_with("What will ye do : "));
    std::string bytes = caller_output();
    open_for_fight();
    // Equal bytes mean that stray keys are neither echoed nor cause a redraw. A is among them: it
    // attacks in a fight but means nothing in the arena's menu.
    EXPECT_EQ(run("xAq1 \x1b\r", visit_arena), body_returned);
    EXPECT_EQ(caller_output(), bytes);

    // At the fight's prompt Enter is a stray key like the others.
    open_for_fight();
    EXPECT_EQ(run("FRxL", visit_arena), body_returned);
    bytes = caller_output();
    open_for_fight();
    // The second F is a stray key too, since a fight is already on. None of these keys may cost a
    // round, or the hit points would be shown again and the bytes would differ.
    EXPECT_EQ(run("F\rxq1FRxL", visit_arena), body_returned);
    EXPECT_EQ(caller_output(), bytes);
}

TEST_F(LocationsArena, HealerAndInformationComeBackToTheArena) {
    struct Case { const char* keys; const char* shown; };
    // B leaves the healer, while the information page waits for any key. Either way the arena is
    // shown a second time, and L then leaves it.
    const Case cases[] = {{"hBL", "The Castle's Priest"}, {"YxL", "'s stats"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.keys);
        only_monster(bog_wight(0, 5));
        open_for_fight();
        EXPECT_EQ(run(c.keys, visit_arena), body_returned);
        std::string text = caller_text();
        EXPECT_NE(text.find(c.shown), std::string::npos);
        EXPECT_EQ(count_of(text, "The Arena of Blood"), 2);
    }
}

TEST_F(LocationsArena, TheMonsterFileMustHoldTheDrawnRecord) {
    struct Case { const char* what; bool file; int records; std::int16_t level; int exit_code; };
    // A missing file ends the program with 2, a record that cannot be read with 100. Level 13
    // would start at 12 * 11 = 132, just past the last index, 131: high levels are not held down
    // to 12, unlike low ones, which are raised to 1.
    const Case cases[] = {
        {"missing", false, 0, 1, 2},
        {"empty", true, 0, 1, 100},
        {"a level past the end", true, 132, 13, 100},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        write_monsters({bog_wight(0, 5)});  // the start-up wants the file there; it goes while the caller plays
        open_for_fight();
        std::filesystem::remove(setup.castle_dir / "MONSTER.DAT");
        if (c.file) write_monsters(std::vector<MonsterRecord>(static_cast<std::size_t>(c.records), bog_wight(0, 5)));
        player.level = c.level;
        EXPECT_EQ(run("L", visit_arena), c.exit_code);
        // The monster is drawn before the arena's screen is written, so a failed read leaves no
        // heading behind.
        EXPECT_EQ(count_of(caller_text(), "The Arena of Blood"), 0);
    }
}

}  // namespace
