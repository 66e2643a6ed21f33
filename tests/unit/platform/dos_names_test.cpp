// DOS names resolved to Linux paths: exact spellings, names matched ignoring
// case in any directory on the way, names of files still to be made.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "platform/files/dos_file.h"
#include "tests/support/harness.h"

namespace fs = std::filesystem;

namespace {

class DosNames : public ::testing::Test {
protected:
    void SetUp() override {
        dir = make_temp_directory("dos-names");
        fs::create_directories(dir / "Host" / "Sub");
        for (const char* name : {"Host/PLAYER.DAT", "Host/Sub/File.Txt", "Host/a.TXT", "Host/A.TXT", "Host/b.txt"})
            std::ofstream(dir / name, std::ios::binary) << name;
    }
    void TearDown() override {
        std::error_code ignored;
        fs::remove_all(dir, ignored);
    }
    fs::path dir;
};

TEST_F(DosNames, ResolveMatchesEachComponentIgnoringCaseOnlyWhereNeeded) {
    struct Case {
        const char* name;      // below the test directory
        const char* resolved;  // below the test directory
    };
    const Case cases[] = {
        {"/Host/PLAYER.DAT", "/Host/PLAYER.DAT"},
        {"/Host/player.dat", "/Host/PLAYER.DAT"},
        {"/host/player.dat", "/Host/PLAYER.DAT"},
        {"/HOST/SUB/FILE.TXT", "/Host/Sub/File.Txt"},
        {"\\host\\sub\\file.txt", "/Host/Sub/File.Txt"},
        {"/Host/Sub/../sub/file.txt", "/Host/Sub/../Sub/File.Txt"},
        {"/host//sub/", "/Host/Sub/"},
        {"/host/NEW.DAT", "/Host/NEW.DAT"},           // to be made, in the existing directory
        {"/host/none/NEW.DAT", "/Host/none/NEW.DAT"},  // below a directory that is not there
        {"/host/1234.567", "/Host/1234.567"},          // no letters: no other spelling
        {"/Host/a.TXT", "/Host/a.TXT"},                // the exact one among several
        {"/Host/a.txt", "/Host/A.TXT"},                // the first in byte order
        {"/Host/B.TXT", "/Host/b.txt"},
        {"/Host/PLAYER.DAT/X", "/Host/PLAYER.DAT/X"},  // below a file: nothing to match
    };
    std::string base = dir.string();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(resolve_dos_path(base + c.name), base + c.resolved);
        // A drive prefix takes the rest from the root.
        EXPECT_EQ(resolve_dos_path("C:" + base + c.name), base + c.resolved);
    }
}

TEST_F(DosNames, BareNamesAreInTheCurrentDirectory) {
    fs::path old = fs::current_path();
    fs::current_path(dir / "Host");
    EXPECT_EQ(resolve_dos_path("player.dat"), "PLAYER.DAT");
    EXPECT_EQ(resolve_dos_path("SUB\\FILE.TXT"), "Sub/File.Txt");
    EXPECT_EQ(resolve_dos_path("NEW.DAT"), "NEW.DAT");
    EXPECT_EQ(resolve_dos_path(""), ".");
    // Reads find the file under any spelling.
    EXPECT_EQ(read_file("sub/file.txt"), "Host/Sub/File.Txt");
    EXPECT_EQ(read_file("A.TXT"), "Host/A.TXT");
    EXPECT_EQ(read_file("a.txt"), "Host/A.TXT");
    fs::current_path(old);
}

TEST_F(DosNames, ReadsAndWritesReachTheFileUnderAnySpelling) {
    std::string base = dir.string();
    EXPECT_EQ(read_file(base + "/host/SUB/file.txt"), "Host/Sub/File.Txt");
    EXPECT_EQ(read_file(base + "/Host/a.TXT"), "Host/a.TXT");
    append_to_file(base + "/HOST/b.TXT", "+");
    EXPECT_EQ(read_file(base + "/Host/b.txt"), "Host/b.txt+");
    std::uint8_t record[4] = {'w', 'x', 'y', 'z'};
    write_record(base + "/host/player.dat", 1, record, sizeof record);
    EXPECT_EQ(read_file(base + "/Host/PLAYER.DAT"), "HostwxyzYER.DAT");
    std::uint8_t back[4] = {};
    read_record(base + "\\HOST\\Player.Dat", 1, back, sizeof back);
    EXPECT_EQ(std::string(back, back + 4), "wxyz");
    EXPECT_EQ(record_count(base + "/host/player.dat", 4), 3);
    int error = 0;
    std::string bytes;
    EXPECT_FALSE(try_read_file(base + "/host/none/x", bytes, error));
    EXPECT_EQ(error, 3);  // path not found
    EXPECT_FALSE(try_read_file(base + "/host/none.dat", bytes, error));
    EXPECT_EQ(error, 2);  // file not found
    EXPECT_FALSE(fs::exists(dir / "host"));  // nothing made under another spelling
}

// The writability probe: its directory is found under any spelling, its own
// name is used as spelled, and it leaves the directory as it found it.
TEST_F(DosNames, AProbeFileCanBeMadeWhereItsDirectoryResolves) {
    struct Case {
        const char* name;  // below the test directory
        bool made;
        int error;
    };
    const Case cases[] = {
        {"/host/sub/PROBE.PRB", true, 0},
        {"/HOST/b.TXT", true, 0},             // another spelling of a file there: it is left alone
        {"/Host/b.txt", true, 0},             // the file itself: there already
        {"/host/none/PROBE.PRB", false, 3},   // no such directory
        {"/Host/b.txt/PROBE.PRB", false, 3},  // below a file
    };
    auto listing = [&] {
        std::vector<fs::path> names(fs::recursive_directory_iterator(dir), {});
        std::sort(names.begin(), names.end());
        return names;
    };
    std::string base = dir.string();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<fs::path> before = listing();
        int error = 0;
        EXPECT_EQ(try_check_creatable(base + c.name, error), c.made);
        if (!c.made) {
            EXPECT_EQ(error, c.error);
        }
        EXPECT_EQ(listing(), before);
        EXPECT_EQ(read_file(base + "/Host/b.txt"), "Host/b.txt");
    }
}

}  // namespace
