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

namespace {

std::string with_le(std::uint64_t value, int bytes) {
    std::string out;
    for (int i = 0; i < bytes; ++i) out += static_cast<char>(value >> (8 * i) & 0xff);
    return out;
}

// The rollback journal a writer killed in the middle of a rewrite in place
// leaves: `saved` were the file's bytes at `offset`, `old_size` its length.
std::string leftover_journal(std::uint64_t old_size, std::uint64_t offset, const std::string& saved) {
    std::string head = "CSTLJRNL" + with_le(old_size, 8) + with_le(offset, 8) + with_le(saved.size(), 8);
    std::uint32_t sum = 2166136261u;
    for (char c : head + saved) sum = (sum ^ static_cast<unsigned char>(c)) * 16777619u;
    return head + with_le(sum, 4) + std::string(4, '\0') + saved;
}

// A file the glance has just seen as a regular file is read without a
// status of its own: every reader still gets all of it, whatever its size
// against the readers' buffers, and a journal a killed writer left beside it
// is played back first.
TEST_F(DirectoryGlance, AFileTheGlanceSawIsReadWhole) {
    const std::string path = base + "/Host/DATA.BIN";
    struct Case {
        std::string what;
        std::string on_disk;
        std::string journal;  // none when empty
        std::string read;
    };
    std::vector<Case> cases;
    for (std::size_t size : {0, 1, 16383, 16384, 16385, 65536, 70000}) {
        std::string bytes;
        for (std::size_t i = 0; i < size; ++i) bytes += i % 61 == 60 ? '\n' : static_cast<char>('a' + i % 26);
        cases.push_back({std::to_string(size) + " bytes", bytes, "", bytes});
    }
    cases.push_back({"a leftover journal", "01zz456789XX", leftover_journal(10, 2, "23"), "0123456789"});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        for (int reader = 0; reader < 3; ++reader) {
            std::ofstream(path, std::ios::binary | std::ios::trunc) << c.on_disk;
            if (!c.journal.empty()) std::ofstream(base + "/Host/.DATA.BIN.journal", std::ios::binary) << c.journal;
            end_directory_glance();
            begin_directory_glance();
            resolve_dos_path(base + "/Host/x");  // the glance of Host taken
            ASSERT_EQ(glanced_name(path), GlancedName::regular_file);
            std::string got;
            if (reader == 0) {
                got = read_file(path);
            } else if (reader == 1) {
                for (const TextLine& line : read_text_lines(path)) got += line.text + line.ending;
            } else {
                FileReader file;
                file.open(path);
                char piece[5000];
                while (std::size_t n = file.read_piece(piece, sizeof piece)) got.append(piece, n);
            }
            EXPECT_EQ(got.size(), c.read.size()) << "reader " << reader;
            EXPECT_TRUE(got == c.read) << "reader " << reader;
            EXPECT_FALSE(fs::exists(dir / "Host/.DATA.BIN.journal"));
        }
    }
}

}  // namespace
