// The castle's and the installer's file-changing operations killed at every
// system call and at random instants: every file they touch is left as
// before or as after, and the next run takes away whatever else was left.
// (The guild's contract, striking a knight and uninstalling have their own
// files beside the tests of those operations.)
#include <gtest/gtest.h>

#include <fstream>

#include "castle/castle.h"
#include "castle/locations.h"
#include "castle/records/news_log.h"
#include "castle/records/player_file.h"
#include "platform/files/dos_file.h"
#include "tests/support/crash_injection.h"
#include "tests/support/launcher.h"
#include "tests/support/harness.h"
#include "tests/support/install_test_support.h"

namespace {

namespace fs = std::filesystem;

void put_file(const fs::path& file, const std::string& bytes) {
    std::ofstream(file, std::ios::binary | std::ios::trunc) << bytes;
}


constexpr std::size_t page = 4096;

// Lines after `first` up to three bytes short of a page boundary (two pages
// on), so that an append crosses it: the kernel may cut one write there.
std::string lines_short_of_page(const std::string& first, const std::string& line) {
    std::string text = dos_line(first);
    for (int i = 0; text.size() + 64 < 2 * page; ++i) text += dos_line(line + " " + std::to_string(i));
    return text + dos_line(std::string(2 * page - 3 - 2 - text.size(), '.'));
}

// The caller's record crosses a page boundary after its hit points, before
// its gold.
constexpr std::int16_t record_across_pages = 17;
static_assert(record_across_pages * player_record_size % page + 72 < page &&
              record_across_pages * player_record_size % page + 109 > page);

struct CastleOperation {
    const char* name;
    void (*lay_out)(const HostSetup& setup);  // files and the caller's state before it
    void (*work)();
    const char* shared_append = "";  // in the host directory
};

void PrintTo(const CastleOperation& operation, std::ostream* out) { *out << operation.name; }

// Each lays its files out so that what the operation writes crosses a page
// boundary.
const CastleOperation castle_operations[] = {
    {"leaving",
     [](const HostSetup& setup) {
         write_player_file(setup.host_dir / "PLAYER.DAT", pad_players(demo_players(), 400));
         put_file(setup.host_dir / "INCASTLE.DAT", lines_short_of_page("2024352", "Visitor"));
         player_index = record_across_pages;
         load_player();
         player.hit_points = 1;
         player.gold = 987654;
     },
     leave_castle},
    {"dubbing",
     [](const HostSetup& setup) {
         write_player_file(setup.host_dir / "PLAYER.DAT", pad_players(demo_players(), 400));
         put_file(setup.castle_dir / "KNIGHT.DAT", lines_short_of_page("Sir Eldest", "Sir Elder"));
         player_index = record_across_pages;
         load_player();
         player.name = saved_name = "Sir Newly Dubbed";
         player.strength += 250;
         player.horse = 1;
         castle_state.dubbed_this_visit = true;
     },
     leave_castle},
    {"visitor list reset",
     [](const HostSetup& setup) {
         put_file(setup.host_dir / "INCASTLE.DAT", lines_short_of_page("2024342", "Visitor"));  // yesterday's
     },
     reset_daily_list},
    {"news entry",
     [](const HostSetup& setup) {
         put_file(setup.host_dir / "LOGNOW.TXT", lines_short_of_page("News of the realm", "Something happened"));
     },
     [] { append_news_entry({"  `0Someone `2did something notable.", news_separator_line}); }, "LOGNOW.TXT"},
};

class CastleCrash : public CastleFixture, public ::testing::WithParamInterface<CastleOperation> {
protected:
    void SetUp() override {
        CrashTestTemporaries on_memory;
        CastleFixture::SetUp();
    }
};

TEST_P(CastleCrash, EveryFileWholeAfterAKillAtAnyInstant) {
    open_door();
    GetParam().lay_out(setup);
    CrashOperation operation;
    operation.name = GetParam().name;
    operation.directories = {setup.host_dir, setup.castle_dir};
    operation.start = [work = GetParam().work](bool traced) { return start_stopped_child(traced, work); };
    if (*GetParam().shared_append != '\0') operation.shared_append = setup.host_dir / GetParam().shared_append;
    operation.timed_kills = sanitized_share(200);
    operation.seed = 20240305;
    expect_whole_after_every_kill(operation);
}

INSTANTIATE_TEST_SUITE_P(Operations, CastleCrash, ::testing::ValuesIn(castle_operations),
                         [](const ::testing::TestParamInfo<CastleOperation>& info) {
                             std::string name = info.param.name;
                             std::replace(name.begin(), name.end(), ' ', '_');
                             return name;
                         });

// The installer's runs, each file written once: saving its configuration
// (both copies of CASTLE.CFG), then installing (the entry in 3RDPARTY.DAT,
// the announcement in the news, a visitor list of a past day); quitting
// (today's empty visitor list).  The end of the input ends a run at its
// next prompt.
struct InstallerRun {
    const char* name;
    const char* keys;
};

void PrintTo(const InstallerRun& run, std::ostream* out) { *out << run.name; }

class InstallerCrash : public ::testing::TestWithParam<InstallerRun> {};

TEST_P(InstallerCrash, EveryFileWholeAfterAKillAtAnyInstant) {
    CrashTestDirectory root;
    const fs::path current = root.path / "current", host = root.path / "host", script = root.path / "script";
    fs::create_directories(current);
    fs::create_directories(host);
    // Saved with CR LF, so the rewrites show.
    const std::string config = host.string() + "/\nC:\\CASTLE\\\n";
    put_file(current / "CASTLE.CFG", config);
    put_file(host / "CASTLE.CFG", config);
    // Other modules' entries up to a few bytes short of a page boundary.
    std::string others;
    for (int i = 0; others.size() + 128 < 2 * page; ++i)
        others += "/bbs/doors/module" + std::to_string(i) + " *\r\nModule `2number " + std::to_string(i) + "\r\n";
    others += "/bbs/doors/last *\r\n" + std::string(2 * page - 3 - 2 - others.size() - 19, '.') + "\r\n";
    put_file(host / "3RDPARTY.DAT", others);
    put_file(host / "LOGNOW.TXT", lines_short_of_page("News of the realm", "Something happened"));
    put_file(host / "INCASTLE.DAT", lines_short_of_page("2024352", "Visitor"));
    put_file(script, GetParam().keys);

    CrashOperation operation;
    operation.name = GetParam().name;
    operation.directories = {current, host};
    operation.start = [&](bool traced) {
        return start_stopped_program(traced, install_test::installer_path, {"install"}, current, script);
    };
    operation.shared_append = host / "LOGNOW.TXT";
    operation.timed_kills = sanitized_share(200);
    operation.seed = 5103;
    expect_whole_after_every_kill(operation);
}

constexpr InstallerRun installer_runs[] = {
    {"configuration_and_install", "CQIY"},
    {"quitting", "Q"},
};

INSTANTIATE_TEST_SUITE_P(Runs, InstallerCrash, ::testing::ValuesIn(installer_runs),
                         [](const ::testing::TestParamInfo<InstallerRun>& info) { return info.param.name; });

}  // namespace
