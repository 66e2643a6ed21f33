// The start-up's glance at its directories: names resolve as they do
// without it, and what changes under it is seen where it must be (names
// this run makes, what others do once a lock is taken or the glance is old).
#include <gtest/gtest.h>
#include <poll.h>

#include <filesystem>
#include <fstream>

#include "platform/files/dos_file.h"
#include "platform/files/held_lock.h"
#include "tests/support/harness.h"

namespace fs = std::filesystem;

namespace {

class DirectoryGlance : public ::testing::Test {
protected:
    void SetUp() override {
        dir = make_temp_directory("dir-glance");
        fs::create_directories(dir / "Host" / "Sub");
        for (const char* name : {"Host/PLAYER.DAT", "Host/Sub/File.Txt", "Host/a.TXT", "Host/A.TXT", "Host/b.txt"})
            std::ofstream(dir / name, std::ios::binary) << name;
        base = dir.string();
        begin_directory_glance();
    }
    void TearDown() override {
        end_directory_glance();
        std::error_code ignored;
        fs::remove_all(dir, ignored);
    }
    fs::path dir;
    std::string base;
};

TEST_F(DirectoryGlance, NamesResolveAsWithoutIt) {
    const char* names[] = {"/Host/PLAYER.DAT", "/host/player.dat", "/HOST/SUB/FILE.TXT", "\\host\\sub\\file.txt",
                           "/Host/Sub/../sub/file.txt", "/host//sub/", "/host/NEW.DAT", "/host/none/NEW.DAT",
                           "/Host/a.TXT", "/Host/a.txt", "/Host/B.TXT", "/Host/PLAYER.DAT/X", "/Host/Sub"};
    for (const char* name : names) {
        SCOPED_TRACE(name);
        std::string glanced = resolve_dos_path(base + name);
        std::string twice = resolve_dos_path(base + name);  // the glance held by now
        end_directory_glance();
        EXPECT_EQ(glanced, resolve_dos_path(base + name));
        EXPECT_EQ(twice, glanced);
        begin_directory_glance();
    }
}

// Each case: a name is looked up (the glance taken), then a file appears
// under another spelling; after `between`, the lookup must find it.
TEST_F(DirectoryGlance, WhatChangedIsSeenWhereItMust) {
    struct Case {
        const char* what;
        void (*between)(const std::string& host);
    };
    const Case cases[] = {
        {"made by this run", [](const std::string& host) {
             int error = 0;
             create_exclusive(host + "/Late.Dat", error);
         }},
        {"made by another once a lock is taken", [](const std::string& host) {
             std::ofstream(host + "/Late.Dat") << "x";
             HeldLock held;
             int error = 0;
             ASSERT_TRUE(take_lock_file(host + "/LATE.DAX", held, error));
             release_lock_file(host + "/LATE.DAX", held, error);
         }},
        {"made by another a while ago", [](const std::string& host) {
             std::ofstream(host + "/Late.Dat") << "x";
             ::poll(nullptr, 0, 120);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove(dir / "Host" / "Late.Dat");
        begin_directory_glance();
        EXPECT_EQ(resolve_dos_path(base + "/Host/LATE.DAT"), base + "/Host/LATE.DAT");
        c.between(base + "/Host");
        EXPECT_EQ(resolve_dos_path(base + "/Host/LATE.DAT"), base + "/Host/Late.Dat");
        EXPECT_TRUE(dos_file_exists(base + "/Host/late.dat"));
    }
}

}  // namespace

namespace {

// What the glance tells of a name without a look of its own: only a regular
// file or a missing name is known; a link, anything else, or a directory not
// glanced is left to the caller's own look.
TEST_F(DirectoryGlance, WhatStandsAtANameIsKnownOnlyForFilesAndGaps) {
    fs::create_symlink(dir / "Host/PLAYER.DAT", dir / "Host/LINK.DAT");
    fs::create_directories(dir / "Other");
    resolve_dos_path(base + "/Host/PLAYER.DAT");  // the glance of Host taken
    struct Case {
        const char* name;
        GlancedName seen;
    };
    const Case cases[] = {
        {"/Host/PLAYER.DAT", GlancedName::regular_file},
        {"/Host/NEW.DAT", GlancedName::missing},
        {"/Host/LINK.DAT", GlancedName::unknown},
        {"/Host/Sub", GlancedName::unknown},
        {"/Other/PLAYER.DAT", GlancedName::unknown},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(glanced_name(base + c.name), c.seen);
    }
    end_directory_glance();
    EXPECT_EQ(glanced_name(base + "/Host/PLAYER.DAT"), GlancedName::unknown);
}

}  // namespace
