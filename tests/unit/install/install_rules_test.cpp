// The installer's rules on their own: directory separators, the date stamp,
// taking entries out of the add-on list, whole-entry appends.
#include <gtest/gtest.h>

#include "install/addon_list.h"
#include "install/date_stamp.h"
#include "install/install_config.h"
#include "platform/base/halt.h"
#include "tests/support/install_test_support.h"

using namespace install_test;

TEST(InstallRules, TrailingSeparator) {
    struct Case {
        const char* typed;
        const char* stored;
    };
    const Case cases[] = {
        {"", "/"},
        {"/srv/vask", "/srv/vask/"},
        {"/srv/vask/", "/srv/vask/"},
        {"vask", "vask/"},
        {"C:\\VASK", "C:\\VASK\\"},
        {"C:\\VASK\\", "C:\\VASK\\"},
        {"c:", "c:\\"},
        {"C:/vask", "C:/vask\\"},
        {"doors\\castle", "doors\\castle\\"},
        {"\\", "\\"},
        {"1:x", "1:x/"},  // not a drive letter
    };
    for (const Case& c : cases) EXPECT_EQ(with_trailing_separator(c.typed), c.stored) << c.typed;
}

TEST(InstallRules, DateStamp) {
    // The four numbers are joined without padding: 2024, 3, 5 and 2 give 2024352. Because widths
    // vary, a stamp can be compared with another but not split back into its parts.
    EXPECT_EQ(date_stamp({2024, 3, 5, 2}), "2024352");
    EXPECT_EQ(date_stamp({2026, 12, 22, 0}), "202612220");
    EXPECT_EQ(date_stamp({1999, 10, 31, 6}), "199910316");
}

TEST(InstallRules, WithoutEntries) {
    const std::string key = "C:\\CASTLE\\CASTLE.EXE *";
    struct Case {
        const char* what;
        std::string list;
        std::string left;
    };
    // An entry is two lines, a key and its text, so the list has to be walked in pairs. With the
    // key standing twice in a row, the second is the text of the first. Both go as one entry, and
    // the pair a and A after them survives.
    const Case cases[] = {
        {"between two others", "a *\r\nA\r\n" + key + "\r\nCastle\r\nb *\r\nB\r\n", "a *\r\nA\r\nb *\r\nB\r\n"},
        {"first", key + "\r\nCastle\r\nb *\r\nB\r\n", "b *\r\nB\r\n"},
        {"last, without a final line end", "a *\r\nA\r\n" + key + "\r\nCastle", "a *\r\nA\r\n"},
        {"its text missing at the end", "a *\r\nA\r\n" + key + "\r\n", "a *\r\nA\r\n"},
        {"LF endings", key + "\nCastle\na *\nA\n", "a *\nA\n"},
        {"the text line is never taken for a key", key + "\r\n" + key + "\r\na *\r\nA\r\n", "a *\r\nA\r\n"},
        {"a different case stays", "c:\\castle\\castle.exe *\r\nCastle\r\n", "c:\\castle\\castle.exe *\r\nCastle\r\n"},
        {"a trailing blank stays", key + " \r\nCastle\r\n", key + " \r\nCastle\r\n"},
        {"other bytes kept as they are", "a *\r\n\xfe\x01 `4x\r\n", "a *\r\n\xfe\x01 `4x\r\n"},
        {"empty", "", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(without_entries(c.list, key), c.left) << c.what;
}

TEST(InstallRules, AppendLinesEndsAnOpenLastLineFirst) {
    TempDir dir;
    struct Case {
        const char* what;
        std::string before;
        std::string after;
    };
    const Case cases[] = {
        {"empty file", "", "x\r\ny\r\n"},
        {"ended with CR LF", "a\r\n", "a\r\nx\r\ny\r\n"},
        {"ended with LF", "a\n", "a\nx\r\ny\r\n"},
        {"left open", "a", "a\r\nx\r\ny\r\n"},
    };
    for (const Case& c : cases) {
        // Written in capitals and appended to in small letters: the append has to find the
        // existing file ignoring case, not make a second one.
        write_bytes(dir / "LIST.DAT", c.before);
        append_lines(dir / "list.dat", {"x", "y"});
        EXPECT_EQ(read_bytes(dir / "LIST.DAT"), c.after) << c.what;
    }
}

TEST(InstallRules, AppendLinesNeedsAnExistingFile) {
    TempDir dir;
    // Turns a halt into a ProgramHalt exception, which would otherwise end the test program. The
    // flag is global, so it is cleared again below.
    halt_throws = true;
    reset_exit_handlers();
    int code = 0;
    try {
        append_lines(dir / "MISSING.DAT", {"x"});
    } catch (const ProgramHalt& halted) {
        code = halted.exit_code;
    }
    halt_throws = false;
    EXPECT_EQ(code, 2);
    EXPECT_FALSE(exists(dir / "MISSING.DAT"));
}

TEST(InstallRules, ConfigFileLines) {
    TempDir dir;
    // Marker values, to tell strings left alone from strings set to empty.
    std::string host = "x", castle = "y";
    EXPECT_FALSE(read_config_file(dir / "CASTLE.CFG", host, castle));
    EXPECT_EQ(host + castle, "xy");  // untouched when missing

    write_bytes(dir / "castle.cfg", "/srv/vask/\n");
    EXPECT_TRUE(read_config_file(dir / "CASTLE.CFG", host, castle));  // found ignoring case
    EXPECT_EQ(host, "/srv/vask/");
    EXPECT_EQ(castle, "");  // a missing line reads empty

    // The first line is cut to 255 bytes and its other 45 are dropped. They must not spill into
    // the second value.
    write_bytes(dir / "castle.cfg", std::string(300, 'a') + "\r\nC:\\CASTLE\\\r\nmore\r\n");
    EXPECT_TRUE(read_config_file(dir / "CASTLE.CFG", host, castle));
    EXPECT_EQ(host, std::string(255, 'a'));
    EXPECT_EQ(castle, "C:\\CASTLE\\");
    EXPECT_EQ(config_file_bytes("/a/", "/b/"), "/a/\r\n/b/\r\n");
}
