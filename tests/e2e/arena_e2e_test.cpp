// The Arena of Blood through the built program, with the caller on standard
// input and output: a fight won and a death, each checked in the record
// written back to PLAYER.DAT and in the visitor list.
//
// The clock runs free here, so the monsters' numbers make the outcomes
// certain: strength 0 strikes for exactly minus the player's defense, and a
// Death Knight blow with strength 1 does exactly 2.
#include <gtest/gtest.h>

#include <array>
#include <fstream>
#include <ostream>
#include <vector>

#include "castle/records/monster_record.h"
#include "tests/support/e2e_support.h"
#include "tests/support/harness.h"
#include "tools/host_standin.h"

namespace {

struct Case {
    const char* what;
    MonsterRecord monster;
    std::int16_t hit_points, defense;
    std::vector<CallerStep> steps;
    std::int16_t hit_points_after, forest_fights_after;
    std::int32_t gold_after, experience_after;
    std::uint8_t dead_after, on_now_after;
    std::int8_t death_knight_uses_after;
};

void PrintTo(const Case& c, std::ostream* out) { *out << c.what; }

const std::vector<CallerStep> win_steps = {
    {"Your choice, sire :", "T"},
    {"What will ye do : ", "F"},
    {"Your command : ", "D"},
    {"Key to advance", "x"},
    {"Experience for destroying this horrid monster!", ""},
    {"Key to advance", "x"},
    {"What will ye do : ", "L"},
    {"Your choice, sire :", "L"},
    {"Key to advance", "k"},
};
const std::vector<CallerStep> death_steps = {
    {"Your choice, sire :", "T"},
    {"What will ye do : ", "f"},
    {"Your command : ", "a"},
    {"THE ARENA OF BLOOD HAS CLAIMED ANOTHER WARRIOR", ""},
    {"Key to advance", "x"},
    {"Heading back to the town", ""},
    {"Key to advance", "k"},
};
// One visit each, run side by side.
const Case cases[] = {
    {"Win", {"Pudding Moth", 0, 77, "dusty wings", 5, 1}, 20, 0, win_steps, 20, 9, 1077, 2005, 0, 1, 0},
    {"Death", {"Gallows Crow", 0, 77, "iron beak", 5, 50}, 1, -1, death_steps, 0, 10, 0, 2000 - 100, 5, 0, 1},
};

class ArenaEndToEnd : public HostDirectoryFixture, public ::testing::WithParamInterface<Case> {
protected:
    void SetUp() override {
        HostDirectoryFixture::SetUp();
        setup.drop.comm_port = 1;
        setup.control_lines = {"STDIO"};
    }

    void only_monster(const MonsterRecord& monster) {
        std::string bytes;
        for (int k = 0; k < 132; ++k) {
            std::array<std::uint8_t, monster_record_size> record{};
            encode_monster(monster, record);
            bytes.append(record.begin(), record.end());
        }
        std::ofstream(setup.castle_dir / "MONSTER.DAT", std::ios::binary | std::ios::trunc) << bytes;
    }
};

TEST_P(ArenaEndToEnd, AVisitWinsOrDiesAndTheRecordGoesBack) {
    const Case& c = GetParam();
    only_monster(c.monster);
    PlayerRecord& start = setup.players[0];
    start.level = 1;
    start.hit_points = c.hit_points;
    start.hit_max = 20;
    start.strength = 1;
    start.defense = c.defense;
    start.forest_fights = 10;
    start.gold = 1000;
    start.bank = 4321;
    start.experience = 2000;
    start.dead = 0;
    start.on_now = 1;
    start.skill_uses_death_knight = 1;
    make_host_directory(setup);

    ChildSession castle(built_program("castle"), {"1"}, dir, Wiring::stdio_socket);
    ASSERT_TRUE(castle.expect("\x1b[2J")) << castle.output();
    castle.send("x");
    castle.play(c.steps);
    if (HasFatalFailure()) return;
    EXPECT_EQ(castle.finish(), 0);

    std::vector<PlayerRecord> players = read_player_file(dir / "PLAYER.DAT");
    ASSERT_FALSE(players.empty());
    const PlayerRecord& after = players[0];
    EXPECT_EQ(after.hit_points, c.hit_points_after);
    EXPECT_EQ(after.forest_fights, c.forest_fights_after);
    EXPECT_EQ(after.gold, c.gold_after);
    EXPECT_EQ(after.experience, c.experience_after);
    EXPECT_EQ(after.dead, c.dead_after);
    EXPECT_EQ(after.on_now, c.on_now_after);
    EXPECT_EQ(after.skill_uses_death_knight, c.death_knight_uses_after);
    EXPECT_EQ(after.bank, 4321);
    EXPECT_EQ(after.hit_max, 20);
    EXPECT_EQ(after.name, start.name);
    EXPECT_EQ(after.raw[200], start.raw[200]);  // a byte the castle does not name
    EXPECT_FALSE(std::filesystem::exists(dir / "PLAYER.DAX"));
    std::string visitors = file_text(dir / "INCASTLE.DAT");
    EXPECT_TRUE(visitors.ends_with("\r\n" + start.real_name + "\r\n")) << visitors;
}

INSTANTIATE_TEST_SUITE_P(Arena, ArenaEndToEnd, ::testing::ValuesIn(cases),
                         [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.what); });

}  // namespace
