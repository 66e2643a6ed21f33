// A full disk under the host directory or the add-on directory, through the
// built castle program: the write that finds no room ends the run with the
// run-time error 101 and its log line, the caller is told in one line, and
// PLAYER.DAT and KNIGHT.DAT are left as they were.
//
// The disks are small tmpfs mounts, in a mount namespace of this process's
// own where one can be had (the castle inherits it), and taken away at the
// end of each case; without the right to mount, the test is skipped.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "castle/records/addon_files.h"
#include "tests/support/e2e_support.h"
#include "tests/support/harness.h"
#include "tools/host_standin.h"

namespace {

namespace fs = std::filesystem;

const char* const notice =
    "The realm could not record your visit: the scribe's ink ran dry (the disk is full). Tell the sysop.";

// A tmpfs of `kilobytes` at `where`; false when mounting is not permitted.
bool mount_small_disk(const fs::path& where, int kilobytes) {
    static const bool own_namespace = [] {
        return ::unshare(CLONE_NEWNS) == 0 && ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
    }();
    (void)own_namespace;
    fs::create_directories(where);
    std::string options = "size=" + std::to_string(kilobytes) + "k,mode=0755";
    return ::mount("castle-small-disk", where.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, options.c_str()) == 0;
}

// Takes the disk's last free page with a filler file.
void fill_disk(const fs::path& disk) {
    int fd = ::open((disk / "FILLER").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    ASSERT_GE(fd, 0);
    std::string page(4096, 'f');
    while (::write(fd, page.data(), page.size()) > 0) {
    }
    ::close(fd);
}

class FullDisk : public HostDirectoryFixture {
protected:
    void TearDown() override {
        for (const fs::path& disk : mounted) ::umount2(disk.c_str(), MNT_DETACH);
        HostDirectoryFixture::TearDown();
    }
    std::vector<fs::path> mounted;
};

TEST_F(FullDisk, TheVisitIsKeptWholeOrNotAtAllAndTheCallerIsTold) {
    struct Case {
        const char* what;
        bool addon_full;  // else the host directory's disk
        std::vector<CallerStep> steps;  // from the grounds menu to the write
        const char* place;              // of the run-time error
    };
    const Case cases[] = {
        {"a purchase in the weapons shop, then leaving", false,
         {{"Your choice, sire :", "W"}, {"What can I do for ya today?", "B"}, {"gold) : ", "1\r"},
          {"Do you want to buy it? (Y/[N]): ", "y"}, {"Key to advance", "x"}, {"What can I do for ya today?", "E"},
          {"Your choice, sire :", "L"}},
         "PLAYER.DAT"},
        {"a contract", false,
         {{"Your choice, sire :", "C"}, {"before he slits your throat: ", "H"}, {"Whom shall I kill?", "garrow\r"},
          {"Do you mean", "y"}, {"(Y/[N]): ", "y"}},
         "CASTLE.DAT"},
        {"a dubbing, then leaving", false,
         {{"Your choice, sire :", "P"}, {"marvelous Palace? ", "T"}, {"What wilst thou do : ", "A"},
          {"Sir ", "Bob\r"}, {"([Y]/N) : ", "y"}, {"Key to advance", "x"}, {"What wilst thou do : ", "S"},
          {"marvelous Palace? ", "L"}, {"Your choice, sire :", "L"}},
         "PLAYER.DAT"},
        {"a dubbing, then leaving, the add-on's disk full", true,
         {{"Your choice, sire :", "P"}, {"marvelous Palace? ", "T"}, {"What wilst thou do : ", "A"},
          {"Sir ", "Bob\r"}, {"([Y]/N) : ", "y"}, {"Key to advance", "x"}, {"What wilst thou do : ", "S"},
          {"marvelous Palace? ", "L"}, {"Your choice, sire :", "L"}},
         "KNIGHT.TMP"},
    };
    int round = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::path case_dir = dir / ("case" + std::to_string(++round));
        setup.host_dir = case_dir / "host";
        setup.castle_dir = case_dir / "castle";
        fs::path disk = c.addon_full ? setup.castle_dir : setup.host_dir;
        if (!mount_small_disk(disk, 256)) GTEST_SKIP() << "mounting a tmpfs is not permitted here";
        mounted.push_back(disk);
        make_castle_directory(setup.castle_dir);
        setup.drop.comm_port = 1;
        setup.control_lines = {"STDIO"};
        setup.players = {make_player("Tamsin Reedfoot", "Ada Thornbury", 12), make_player("Garrow", "Piet Lammerding", 3)};
        setup.players[0].gold = 100000;
        setup.players[0].weapon_number = 0;
        for (PlayerRecord& p : setup.players) p.on_now = 0;
        make_host_directory(setup);
        // Nothing at the start needs room: the day's list is today's, and
        // the run log has its page already.
        std::ofstream(setup.host_dir / "INCASTLE.DAT", std::ios::binary | std::ios::trunc)
            << todays_date_stamp() << "\r\n";
        std::ofstream(setup.castle_dir / "CASTLE.LOG", std::ios::binary) << "\r\n";
        std::ofstream(setup.castle_dir / "KNIGHT.DAT", std::ios::binary) << "Old Knight\r\n";
        const std::string players_before = file_text(setup.host_dir / "PLAYER.DAT");
        const std::string roll_before = file_text(setup.castle_dir / "KNIGHT.DAT");
        fill_disk(disk);

        ChildSession castle(built_program("castle"), {"1"}, setup.host_dir, Wiring::stdio_socket);
        const CallerStep title[] = {{"\x1b[2J", "x"}};
        castle.play(title);
        castle.play(c.steps);
        EXPECT_TRUE(castle.expect(notice)) << castle.output();
        EXPECT_EQ(castle.finish(), 101);

        EXPECT_EQ(file_text(setup.host_dir / "PLAYER.DAT"), players_before);
        EXPECT_EQ(file_text(setup.castle_dir / "KNIGHT.DAT"), roll_before);
        for (const char* left : {"KNIGHT.JNL", "KNIGHT.BAK"}) EXPECT_FALSE(fs::exists(setup.castle_dir / left)) << left;
        EXPECT_FALSE(fs::exists(setup.host_dir / "PLAYER.DAX"));
        EXPECT_FALSE(fs::exists(setup.castle_dir / "KNIGHT.DAX"));
        std::string log = file_text(setup.castle_dir / "CASTLE.LOG");
        EXPECT_NE(log.find(std::string("Runtime error 101 at ")), std::string::npos) << log;
        EXPECT_NE(log.find(std::string(c.place) + ": "), std::string::npos) << log;
        EXPECT_NE(log.find("(exit code 101)"), std::string::npos) << log;

        ::umount2(disk.c_str(), MNT_DETACH);
        mounted.pop_back();
    }
}

}  // namespace
