// A contract through the built castle program, the caller's line dropped
// after the Y: the kill and its price are in PLAYER.DAT together, and the
// scratch copy is empty, wherever the caller hung up.
#include <gtest/gtest.h>

#include <filesystem>

#include "tests/support/e2e_support.h"
#include "tests/support/harness.h"
#include "tools/host_standin.h"

namespace {

namespace fs = std::filesystem;

class GuildContractEndToEnd : public HostDirectoryFixture {};

TEST_F(GuildContractEndToEnd, AHangUpAfterTheYesLeavesTheContractPaid) {
    constexpr std::int32_t gold = 50000;
    constexpr std::int32_t price = 15000;  // a warrior of level 3
    struct Case {
        const char* what;
        std::vector<CallerStep> steps;  // after the Y, up to where the line drops
    };
    const Case cases[] = {
        {"at the key prompt after \"It shall be done!\"", {{"It shall be done!", ""}, {"Key to advance", ""}}},
        {"back at the guild's menu", {{"Key to advance", "x"}, {"before he slits your throat: ", ""}}},
        {"at the grounds menu", {{"Key to advance", "x"}, {"before he slits your throat: ", "E"},
                                 {"Your choice, sire :", ""}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(dir / "CASTLE.DAT");
        setup.drop.comm_port = 1;
        setup.control_lines = {"STDIO"};
        setup.players = {make_player("Tamsin Reedfoot", "Ada Thornbury", 4), make_player("Garrow", "Piet Lammerding", 3)};
        setup.players[0].gold = gold;
        for (PlayerRecord& p : setup.players) p.on_now = 0;
        make_host_directory(setup);

        ChildSession castle(built_program("castle"), {"1"}, dir, Wiring::stdio_socket);
        const CallerStep to_the_question[] = {
            {"\x1b[2J", "x"},
            {"Your choice, sire :", "C"},
            {"before he slits your throat: ", "H"},
            {"Whom shall I kill?", "garrow\r"},
            {"Do you mean", "y"},
            {"(Y/[N]): ", "y"},
        };
        castle.play(to_the_question);
        castle.play(c.steps);
        castle.hang_up();
        EXPECT_EQ(castle.finish(), 0);

        std::vector<PlayerRecord> after = read_player_file(dir / "PLAYER.DAT");
        ASSERT_EQ(after.size(), 2u);
        EXPECT_EQ(after[1].dead, 5);
        EXPECT_EQ(after[0].gold, gold - price);
        EXPECT_EQ(after[0].dead, setup.players[0].dead);
        ASSERT_TRUE(fs::exists(dir / "CASTLE.DAT"));
        EXPECT_EQ(fs::file_size(dir / "CASTLE.DAT"), 0u);
        EXPECT_FALSE(fs::exists(dir / "PLAYER.DAX"));
    }
}

}  // namespace
