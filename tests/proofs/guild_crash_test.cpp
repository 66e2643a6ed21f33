// The guild's contract and the player file: a contract killed at any
// instant leaves PLAYER.DAT whole, as it was or with both the mark and the
// caller's paid record; nodes
// running contracts and leaving the castle at once lose no record and leave
// no lock behind.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <fstream>

#include "castle/castle.h"
#include "castle/records/player_file.h"
#include "castle/records/warriors.h"
#include "platform/base/clock.h"
#include "platform/files/dos_file.h"
#include "platform/base/halt.h"
#include "tests/support/harness.h"
#include "tools/host_standin.h"
#include "tests/support/crash_injection.h"

namespace {

namespace fs = std::filesystem;

constexpr std::size_t dead_at = 154;

void put_file(const fs::path& file, const std::string& bytes) {
    std::ofstream(file, std::ios::binary | std::ios::trunc) << bytes;
}

std::string encoded(const PlayerRecord& record) {
    std::array<std::uint8_t, player_record_size> bytes{};
    encode_player(record, bytes);
    return std::string(bytes.begin(), bytes.end());
}

PlayerRecord record_in(const std::string& file, std::size_t index) {
    std::array<std::uint8_t, player_record_size> bytes{};
    std::copy_n(file.begin() + static_cast<long>(index * player_record_size), player_record_size, bytes.begin());
    return decode_player(bytes);
}

// "same", or where two player files part: their sizes, or the first record
// and byte that differ (the files are too large to print).
std::string difference(const std::string& got, const std::string& wanted) {
    if (got.size() != wanted.size())
        return std::to_string(got.size()) + " bytes instead of " + std::to_string(wanted.size());
    auto part = std::mismatch(got.begin(), got.end(), wanted.begin());
    if (part.first == got.end()) return "same";
    auto at = static_cast<std::size_t>(part.first - got.begin());
    return "record " + std::to_string(at / player_record_size) + " byte " + std::to_string(at % player_record_size);
}

// On a memory file system: the kills run the contract hundreds of times.
class GuildFiles : public CastleFixture {
protected:
    void SetUp() override {
        CrashTestTemporaries on_memory;
        CastleFixture::SetUp();
    }
};

TEST_F(GuildFiles, KilledContractLeavesThePlayerFileWhole) {
    // Enough players that the copies take a while.
    write_player_file(dir / "PLAYER.DAT", pad_players(demo_players(), 1000));
    const std::string before = file_bytes(dir / "PLAYER.DAT");
    constexpr long target = 500;
    constexpr std::int16_t caller = 700;
    constexpr std::int32_t price = 15000;
    player_index = caller;
    load_player();
    player.gold = 40000;
    PlayerRecord paid = record_in(before, caller);
    paid.gold = 40000 - price;
    std::string after = before;
    after.replace(caller * player_record_size, player_record_size, encoded(paid));
    after[target * player_record_size + dead_at] = 5;
    put_file(dir / "CASTLE.DAT", "");

    // PLAYER.DAT is as before or has the mark and the payment both; the
    // scratch copy is empty, as before and after, or holds the new player
    // file whole, never half written; a lock left behind is broken by the
    // next.
    CrashOperation contract;
    contract.name = "guild contract";
    contract.directories = {dir};
    contract.scratch_copies = {{(dir / "CASTLE.DAT").string(), (dir / "PLAYER.DAT").string()}};
    contract.start = [](bool traced) {
        return start_stopped_child(traced, [] { mark_warrior_dead(target, price); });
    };
    contract.timed_kills = sanitized_share(150);
    contract.seed = 20240305;
    expect_whole_after_every_kill(contract, 100);
    EXPECT_EQ(difference(file_bytes(dir / "PLAYER.DAT"), after), "same");
    EXPECT_EQ(file_bytes(dir / "CASTLE.DAT"), "");
}

// A disk too full for the copy: the contract stops with the write error
// before PLAYER.DAT is touched.
TEST_F(GuildFiles, NoRoomForTheCopyChangesNothing) {
    write_player_file(dir / "PLAYER.DAT", pad_players(demo_players(), 100));
    const std::string before = file_bytes(dir / "PLAYER.DAT");
    put_file(dir / "CASTLE.DAT", "");
    pid_t child = start_child([&] {
        ::signal(SIGXFSZ, SIG_IGN);
        rlimit room{before.size() / 2, before.size() / 2};
        ::setrlimit(RLIMIT_FSIZE, &room);
        player_index = 3;
        load_player();
        player.gold = 1000000;
        mark_warrior_dead(50, 5000);
    });
    EXPECT_EQ(exit_code_of(child), dos_write_error);
    EXPECT_EQ(difference(file_bytes(dir / "PLAYER.DAT"), before), "same");
    EXPECT_EQ(file_bytes(dir / "CASTLE.DAT"), "");
}

TEST_F(GuildFiles, NodesRunningContractsAndLeavesLoseNothing) {
    unfreeze_clock();  // the lock's waits are real waits between processes
    write_player_file(dir / "PLAYER.DAT", pad_players(demo_players(), 2000));
    const std::string before = file_bytes(dir / "PLAYER.DAT");
    constexpr std::int16_t own_records[] = {0, 1, 3};
    constexpr int contracts_each = 12;
    constexpr long first_target = 10;
    auto target_of = [](int node, int contract) { return first_target + node * contracts_each + contract; };
    auto gold_of = [](int node, int contract) { return 1000000 * (node + 1) + contract; };
    constexpr std::int32_t contract_price = 5000;

    std::vector<pid_t> nodes;
    for (int node = 0; node < static_cast<int>(std::size(own_records)); ++node) {
        nodes.push_back(start_child([&, node] {
            player_index = own_records[node];
            load_player();
            for (int contract = 0; contract < contracts_each; ++contract) {
                // A leave's write-back: the lock, the record, the lock let go.
                player.gold = gold_of(node, contract);
                player.name = saved_name;
                write_back_player();
                unlock_file("PLAYER.DAT");
                // A contract, which saves the caller's record with the price paid.
                mark_warrior_dead(target_of(node, contract), contract_price);
            }
        }));
    }
    for (pid_t node : nodes) EXPECT_EQ(exit_code_of(node), 0);

    std::string expected = before;
    for (int node = 0; node < static_cast<int>(std::size(own_records)); ++node) {
        auto index = static_cast<std::size_t>(own_records[node]);
        PlayerRecord own = record_in(before, index);
        own.gold = gold_of(node, contracts_each - 1) - contract_price;
        expected.replace(index * player_record_size, player_record_size, encoded(own));
        for (int contract = 0; contract < contracts_each; ++contract)
            expected[static_cast<std::size_t>(target_of(node, contract)) * player_record_size + dead_at] = 5;
    }
    EXPECT_EQ(difference(file_bytes(dir / "PLAYER.DAT"), expected), "same");
    EXPECT_FALSE(fs::exists(dir / "PLAYER.DAX"));
    EXPECT_EQ(file_bytes(dir / "CASTLE.DAT"), "");
}

}  // namespace
