// The installer on a full disk: a small tmpfs, filled up to the room a case
// leaves, holds both the current and the host directory.  Every file the
// installer writes is then either as it was or as a complete run leaves it,
// and the failure is the run-time error with its exit code.
#include <gtest/gtest.h>

#include <sched.h>
#include <sys/mount.h>
#include <sys/statvfs.h>

#include <cstring>
#include <map>
#include <optional>

#include "tests/support/install_test_support.h"

using namespace install_test;

namespace {

const std::string castle_entry = "C:\\CASTLE\\CASTLE.EXE *\r\nJourney to the `4Castle `6of `4V.A.S.K. \r\n";
const std::string other_entries = "C:\\DOORS\\BANK.EXE *\r\nThe `2Bank\r\n";
const std::string old_visitors = "20240101\r\nBob\r\n";

using Files = std::map<std::string, std::optional<std::string>>;  // name below the disk; nullopt: absent

struct InstallFullDisk : ::testing::Test {
    TempDir root;
    std::string disk = root / "disk";
    bool mounted = false;
    std::size_t block_size = 0;

    bool mount_disk() {
        unmount();
        mounted = ::mount("tmpfs", disk.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, "nr_blocks=16,mode=755") == 0;
        return mounted;
    }

    void SetUp() override {
        // A mount namespace of this test's own: the small disk is seen
        // nowhere else and goes with the process.
        static bool own_namespace = ::unshare(CLONE_NEWNS) == 0 &&
                                    ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
        if (!own_namespace) GTEST_SKIP() << "no mount namespace of its own: " << std::strerror(errno);
        ::mkdir(disk.c_str(), 0755);
        if (!mount_disk()) GTEST_SKIP() << "no tmpfs: " << std::strerror(errno);
        struct statvfs fs{};
        ::statvfs(disk.c_str(), &fs);
        block_size = fs.f_bsize;
    }
    void TearDown() override { unmount(); }

    void unmount() {
        if (mounted) ::umount2(disk.c_str(), MNT_DETACH);
        mounted = false;
    }

    // A fresh disk of 16 blocks with the files on it, then filled to all but
    // `room` blocks.
    bool prepare(const Files& files, unsigned long room) {
        if (!mount_disk()) return false;
        ::mkdir((disk + "/cur").c_str(), 0755);
        ::mkdir((disk + "/host").c_str(), 0755);
        for (const auto& [name, bytes] : files)
            if (bytes) write_bytes(disk + "/" + name, *bytes);
        int fd = ::open((disk + "/FILLER").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (fd < 0) return false;
        struct statvfs fs{};
        ::fstatvfs(fd, &fs);
        std::string block(fs.f_bsize, 'f');
        off_t filled = 0;
        while (::write(fd, block.data(), block.size()) == static_cast<ssize_t>(block.size())) filled += block.size();
        bool ok = ::ftruncate(fd, filled - static_cast<off_t>(room * fs.f_bsize)) == 0;
        ::close(fd);
        ::statvfs(disk.c_str(), &fs);
        return ok && fs.f_bavail == room;
    }

    // Names of scratch files left on the disk.
    std::vector<std::string> leftovers() {
        std::vector<std::string> names;
        for (const char* directory : {"/cur", "/host"})
            for (const auto& entry : std::filesystem::directory_iterator(disk + directory))
                if (entry.path().filename().string().starts_with(".")) names.push_back(entry.path().string());
        return names;
    }
};

}  // namespace

TEST_F(InstallFullDisk, EveryFileIsAsItWasOrComplete) {
    const std::string host_dir = disk + "/host/";
    const std::string config = host_dir + "\r\nC:\\CASTLE\\\r\n";
    const std::string new_config = host_dir + "\r\n/opt/other/\r\n";
    // The news ending a few bytes short of a block: the announcement fits
    // there only in part.
    const std::string full_news = std::string(block_size - 10, 'n');

    struct Case {
        const char* what;
        Files before;
        unsigned long room;  // blocks
        std::string script;
        int exit_code;
        std::string failed_at;  // the name in the run-time error, below the disk
        Files after;            // what differs from before
    };
    const Files configured = {{"cur/CASTLE.CFG", config}, {"host/CASTLE.CFG", config}};
    auto with = [](Files files, const Files& more) {
        for (const auto& [name, bytes] : more) files[name] = bytes;
        return files;
    };
    const Case cases[] = {
        {"install: no room for the list", with(configured, {{"host/3RDPARTY.DAT", other_entries}, {"host/LOGNOW.TXT", "news\r\n"}}),
         0, "IY Q", 101, "host/3RDPARTY.DAT", {}},
        {"install: room for the list, not for the announcement",
         with(configured, {{"host/3RDPARTY.DAT", ""}, {"host/LOGNOW.TXT", full_news}}), 1, "IY Q", 101,
         "host/LOGNOW.TXT", {{"host/3RDPARTY.DAT", castle_entry}}},
        {"install: no room for the visitor list",
         with(configured, {{"host/3RDPARTY.DAT", ""}, {"host/LOGNOW.TXT", "news\r\n"}, {"host/INCASTLE.DAT", old_visitors}}),
         1, "In Q", 101, "host/INCASTLE.DAT", {{"host/3RDPARTY.DAT", castle_entry}}},
        {"quitting: no room for the visitor list", with(configured, {{"host/INCASTLE.DAT", old_visitors}}), 0, "Q", 101,
         "host/INCASTLE.DAT", {}},
        {"saving the configuration: room for the host's copy only",
         {{"cur/CASTLE.CFG", config}}, 1, "CC/opt/other\nQ", 101, "CASTLE.CFG", {{"host/CASTLE.CFG", new_config}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(prepare(c.before, c.room));
        RunResult r = run_scripted(disk + "/cur", c.script);
        EXPECT_FALSE(r.timed_out);
        EXPECT_EQ(r.exit_code, c.exit_code) << r.err;
        std::string place = c.failed_at.find('/') == std::string::npos ? c.failed_at : disk + "/" + c.failed_at;
        EXPECT_TRUE(r.err.starts_with("Runtime error " + std::to_string(c.exit_code) + " at " + place)) << r.err;
        for (const auto& [name, bytes] : with(c.before, c.after)) {
            SCOPED_TRACE(name);
            if (bytes)
                EXPECT_EQ(read_bytes(disk + "/" + name), *bytes);
            else
                EXPECT_FALSE(exists(disk + "/" + name));
        }
        EXPECT_EQ(leftovers(), std::vector<std::string>{});
    }
}

TEST_F(InstallFullDisk, AConfigurationTheHostDirectoryHasNoRoomForIsDroppedAndSaysWhy) {
    const std::string host_dir = disk + "/host/";
    const std::string config = host_dir + "\r\nC:\\CASTLE\\\r\n";
    ASSERT_TRUE(prepare({{"cur/CASTLE.CFG", config}, {"host/CASTLE.CFG", config}}, 0));
    RunResult r = run_scripted(disk + "/cur", "CC/opt/other\nQ ");
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_NE(r.out.find("CASTLE.CFG cannot be written in " + host_dir + ": No space left on device; nothing was saved."),
              std::string::npos)
        << r.out;
    EXPECT_EQ(read_bytes(disk + "/cur/CASTLE.CFG"), config);
    EXPECT_EQ(read_bytes(disk + "/host/CASTLE.CFG"), config);
    EXPECT_EQ(leftovers(), std::vector<std::string>{});
}
