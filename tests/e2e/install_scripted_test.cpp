// The built installer run with its keys and lines scripted on standard input,
// in temporary directories: what it shows and the files it leaves behind.
#include <gtest/gtest.h>

#include "tests/support/install_test_support.h"

using namespace install_test;

namespace {

const std::string castle_entry = "C:\\CASTLE\\CASTLE.EXE *\r\nJourney to the `4Castle `6of `4V.A.S.K. \r\n";
const std::string announcement =
    "`.  King Forlorn II bids all to travel to his Castle for trading and other\r\n"
    "`.  Warrior-like pursuits!\r\n"
    "`.                                `2-`0=`2-`0=`2-`0=`2-\r\n";
const std::string other_entries = "C:\\DOORS\\BANK.EXE *\r\nThe `2Bank\r\n";

// A current directory to run in and a host directory apart from it.
struct InstallerDirs : ::testing::Test {
    TempDir root;
    std::string cur = root / "cur";
    std::string host = root / "host";
    std::string host_dir = host + "/";

    void SetUp() override {
        ::mkdir(cur.c_str(), 0755);
        ::mkdir(host.c_str(), 0755);
    }
    void configure(const std::string& castle_dir = "C:\\CASTLE\\") {
        std::string config = host_dir + "\r\n" + castle_dir + "\r\n";
        write_bytes(cur + "/CASTLE.CFG", config);
        write_bytes(host + "/CASTLE.CFG", config);
    }
    RunResult run(const std::string& script, long file_size_limit = 0) {
        RunResult result = run_scripted(cur, script, 10000, file_size_limit);
        EXPECT_FALSE(result.timed_out);
        return result;
    }
};

// Character 254 of the PC character set in UTF-8.
const std::string square = "\u25a0";

}  // namespace

TEST_F(InstallerDirs, MainMenuIsPlainTextAndEndOfInputEndsQuietly) {
    RunResult r = run("");
    EXPECT_EQ(r.exit_code, 0);
    std::string expected = "\nCastle of V.A.S.K\n"
                           "\nInstallation Menu\n"
                           "-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-\n"
                           "[C]onfiguration menu (DO THIS FIRST!)\n"
                           "[I]nstall Castle of V.A.S.K.\n"
                           "[U]ninstall Castle of V.A.S.K. :(\n\n"
                           "[Q]uit install program\n\n"
                           "\nPlease make your selection: ";
    EXPECT_EQ(r.out, expected);
    EXPECT_EQ(r.err, "");
    // Nothing written: the end of the input is not a quit.
    EXPECT_FALSE(exists(cur + "/CASTLE.CFG"));
    EXPECT_FALSE(exists(cur + "/INCASTLE.DAT"));
}

TEST_F(InstallerDirs, OtherKeysRedrawTheMainMenu) {
    RunResult r = run("x7\r");
    EXPECT_EQ(r.exit_code, 0);
    std::string text = plain_text(r.out);
    std::size_t count = 0;
    for (std::size_t at = text.find("Installation Menu"); at != std::string::npos;
         at = text.find("Installation Menu", at + 1))
        ++count;
    EXPECT_EQ(count, 4u);
}

TEST_F(InstallerDirs, FirstRunDefaultsToHereAndToTheInstallersOwnDirectory) {
    const std::string here = std::filesystem::canonical(cur).string() + "/";
    const std::string own = std::filesystem::canonical(CASTLE_BIN_DIR).string() + "/";
    RunResult r = run("C");
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_NE(r.out.find("Configuration Menu\n-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-\n"), std::string::npos);
    EXPECT_NE(r.out.find("[V]ask DataFiles Directory: " + here + "\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("[C]astle of V.A.S.K. Directory: " + own + "\n\n[Q]uit to Main Menu\n\nYour selection : "),
              std::string::npos)
        << r.out;

    // Quitting at once starts the visitor list here.
    r = run("Q");
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(read_bytes(cur + "/INCASTLE.DAT"), todays_stamp() + "\r\n");

    // Saving the defaults and installing lists the installer's own directory.
    write_bytes(cur + "/3RDPARTY.DAT", other_entries);
    r = run("CQIn Q");
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(read_bytes(cur + "/CASTLE.CFG"), here + "\r\n" + own + "\r\n");
    EXPECT_EQ(read_bytes(cur + "/3RDPARTY.DAT"),
              other_entries + own + "CASTLE.EXE *\r\nJourney to the `4Castle `6of `4V.A.S.K. \r\n");
}

TEST_F(InstallerDirs, TypedDirectoriesAreStoredWithTheirSeparatorInBothCopies) {
    struct Case {
        const char* what;
        std::string castle_typed;
        std::string castle_stored;
    };
    const Case cases[] = {
        {"a Linux path gets a slash", "/opt/castle", "/opt/castle/"},
        {"a DOS path gets a backslash", "C:\\CASTLE", "C:\\CASTLE\\"},
        {"a path that has its separator keeps it", "/opt/castle/", "/opt/castle/"},
        {"an empty answer is the root", "", "/"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ::unlink((cur + "/CASTLE.CFG").c_str());
        ::unlink((host + "/CASTLE.CFG").c_str());
        // The host directory typed without its slash, lowercase kept as typed.
        RunResult r = run("CV" + host + "\nc" + c.castle_typed + "\r\nQQ");
        EXPECT_EQ(r.exit_code, 0) << r.err;
        std::string expected = host_dir + "\r\n" + c.castle_stored + "\r\n";
        EXPECT_EQ(read_bytes(host + "/CASTLE.CFG"), expected);
        EXPECT_EQ(read_bytes(cur + "/CASTLE.CFG"), expected);
        // The typed line is echoed, and the menu shows the new directory.
        EXPECT_NE(r.out.find("Please enter the path to your Vaskmire game files.\n\n: " + host + "\n"),
                  std::string::npos);
        EXPECT_NE(r.out.find("Directory: " + c.castle_stored + "\n"), std::string::npos);
        // Quitting used the host directory just saved.
        EXPECT_EQ(read_bytes(host + "/INCASTLE.DAT"), todays_stamp() + "\r\n");
    }
}

TEST_F(InstallerDirs, EditorStartsFromTheHostCopyElseTheCurrentOne) {
    // The host copy is the one the castle reads: it wins.
    write_bytes(cur + "/CASTLE.CFG", host_dir + "\r\n/opt/here/\r\n");
    write_bytes(host + "/CASTLE.CFG", host_dir + "\r\n/opt/there/\r\n");
    RunResult r = run("C");
    EXPECT_NE(r.out.find("Directory: /opt/there/\n"), std::string::npos) << r.out;

    // The current copy names a host directory that is not there: what it
    // says stands, and the save that fails there drops the changes.
    write_bytes(cur + "/CASTLE.CFG", root / "gone/\r\n/opt/castle/\r\n");
    r = run("CC/elsewhere\nQ Q");
    EXPECT_EQ(r.exit_code, 3);  // quitting: INCASTLE.DAT has no host directory
    EXPECT_NE(r.out.find("[V]ask DataFiles Directory: " + root / "gone/\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("[C]astle of V.A.S.K. Directory: /opt/castle/\n"), std::string::npos) << r.out;
    EXPECT_EQ(read_bytes(cur + "/CASTLE.CFG"), root / "gone/\r\n/opt/castle/\r\n");
}

TEST_F(InstallerDirs, AHostDirectoryThatCannotTakeTheConfigurationSaysWhy) {
    struct Case {
        const char* what;
        std::string typed;  // the host directory typed in the editor
        const char* reason;
        bool needs_non_root;
    };
    write_bytes(root / "plain", "a file\r\n");
    ::mkdir((root / "locked").c_str(), 0555);
    const Case cases[] = {
        {"missing", root / "gone", "No such file or directory", false},
        {"a file", root / "plain", "Not a directory", false},
        {"not writable", root / "locked", "Permission denied", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.needs_non_root && ::geteuid() == 0) continue;  // root writes anywhere
        configure();
        RunResult r = run("CV" + c.typed + "\nQ Q");
        EXPECT_EQ(r.exit_code, 0) << r.err;
        EXPECT_NE(r.out.find("CASTLE.CFG cannot be written in " + c.typed + "/: " + c.reason +
                             "; nothing was saved.\n\n" + square + " Press any key " + square),
                  std::string::npos)
            << r.out;
        // The key after the message goes back to the main menu; nothing saved.
        EXPECT_NE(r.out.find(square + " Press any key " + square + "\n\nCastle of V.A.S.K"), std::string::npos);
        EXPECT_EQ(read_bytes(cur + "/CASTLE.CFG"), host_dir + "\r\nC:\\CASTLE\\\r\n");
        EXPECT_FALSE(exists(c.typed + "/CASTLE.CFG"));
    }
    ::chmod((root / "locked").c_str(), 0755);
}

TEST_F(InstallerDirs, InstallAppendsTheEntryAndAPastStamp) {
    configure();
    write_bytes(host + "/3RDPARTY.DAT", other_entries);
    write_bytes(host + "/LOGNOW.TXT", "news\r\n");
    RunResult r = run("In ");
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(read_bytes(host + "/3RDPARTY.DAT"), other_entries + castle_entry);
    EXPECT_EQ(read_bytes(host + "/LOGNOW.TXT"), "news\r\n");
    EXPECT_EQ(read_bytes(host + "/INCASTLE.DAT"), "19955103\r\n");
    EXPECT_NE(r.out.find("selection: \nNow installing The Castle of VASK!\n\nFinished!\n\n"
                         "Would you like for this IGM to be announced in the Daily Happenings?\n([Y]/N) :\n" +
                         square + " Press any key to continue " + square + "\n\nCastle of V.A.S.K"),
              std::string::npos)
        << "then the main menu again";
}

TEST_F(InstallerDirs, AnnouncementUnlessTheAnswerIsN) {
    struct Case {
        const char* what;
        std::string key;
        bool announced;
    };
    const Case cases[] = {
        {"Y", "Y", true}, {"Enter", "\r", true}, {"another key", "x", true},
        {"N", "N", false}, {"n", "n", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        configure();
        write_bytes(host + "/3RDPARTY.DAT", "");
        write_bytes(host + "/LOGNOW.TXT", "old news\r\n");
        RunResult r = run("I" + c.key + " ");
        EXPECT_EQ(r.exit_code, 0);
        EXPECT_EQ(read_bytes(host + "/LOGNOW.TXT"), "old news\r\n" + (c.announced ? announcement : ""));
        EXPECT_EQ(read_bytes(host + "/3RDPARTY.DAT"), castle_entry);
    }
}

TEST_F(InstallerDirs, InstallWithoutConfigurationChangesNothing) {
    write_bytes(cur + "/CASTLE.CFG", host_dir + "\r\nC:\\CASTLE\\\r\n");  // no copy in the host directory
    write_bytes(host + "/3RDPARTY.DAT", other_entries);
    write_bytes(host + "/LOGNOW.TXT", "news\r\n");
    RunResult r = run("I ");
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_NE(r.out.find("selection: \nYou're not configured properly! Please redo your config!\n\n" + square +
                         " Press any key " + square),
              std::string::npos);
    EXPECT_EQ(read_bytes(host + "/3RDPARTY.DAT"), other_entries);
    EXPECT_EQ(read_bytes(host + "/LOGNOW.TXT"), "news\r\n");
    EXPECT_FALSE(exists(host + "/INCASTLE.DAT"));
    EXPECT_FALSE(exists(host + "/CASTLE.CFG"));
}

TEST_F(InstallerDirs, InstallStartsItsEntryOnALineOfItsOwn) {
    // A list whose last line lacks its line end would otherwise swallow the
    // castle's command line into another module's menu text.
    configure();
    write_bytes(host + "/3RDPARTY.DAT", "C:\\DOORS\\BANK.EXE *\r\nThe `2Bank");
    write_bytes(host + "/LOGNOW.TXT", "news");
    RunResult r = run("I  ");
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(read_bytes(host + "/3RDPARTY.DAT"), other_entries + castle_entry);
    EXPECT_EQ(read_bytes(host + "/LOGNOW.TXT"), "news\r\n" + announcement);
}

TEST_F(InstallerDirs, UninstallTakesOutTheCastleAndKeepsTheRest) {
    configure();
    // The other modules' lines, one with a bare LF ending, are kept byte for byte.
    std::string before = "C:\\DOORS\\BANK.EXE *\r\nThe `2Bank\n";
    std::string after = "/bbs/doors/inn *\r\nThe `3Inn \r\n";
    write_bytes(host + "/3RDPARTY.DAT", before + castle_entry + after);
    ::chmod((host + "/3RDPARTY.DAT").c_str(), 0640);
    RunResult r = run("U ");
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(read_bytes(host + "/3RDPARTY.DAT"), before + after);
    EXPECT_TRUE(exists(cur + "/TEMP.DAT"));
    EXPECT_EQ(read_bytes(cur + "/TEMP.DAT"), "");
    struct stat info{};
    ::stat((host + "/3RDPARTY.DAT").c_str(), &info);
    EXPECT_EQ(info.st_mode & 07777, 0640u);
    EXPECT_NE(r.out.find("selection: \nNow uninstalling The Castle of V.A.S.K. :(\n\nDONE!\n\n" + square +
                         " Press Any key to Continue " + square),
              std::string::npos);
}

TEST_F(InstallerDirs, UninstallKeepsTheListsOwner) {
    if (::geteuid() != 0) GTEST_SKIP() << "giving a file to another user needs root";
    configure();
    write_bytes(host + "/3RDPARTY.DAT", other_entries + castle_entry);
    ASSERT_EQ(::chown((host + "/3RDPARTY.DAT").c_str(), 65534, 65534), 0);
    RunResult r = run("U ");
    EXPECT_EQ(r.exit_code, 0);
    struct stat info{};
    ::stat((host + "/3RDPARTY.DAT").c_str(), &info);
    EXPECT_EQ(info.st_uid, 65534u);
    EXPECT_EQ(info.st_gid, 65534u);
    EXPECT_EQ(read_bytes(host + "/3RDPARTY.DAT"), other_entries);
}

TEST_F(InstallerDirs, UninstallRemovesEveryEntryWithItsCommandLineOnly) {
    struct Case {
        const char* what;
        std::string castle_dir;
        std::string list;
        std::string left;
    };
    const Case cases[] = {
        {"installed twice", "C:\\CASTLE\\", castle_entry + other_entries + castle_entry, other_entries},
        {"castle_dir changed since: nothing found", "/opt/castle/", other_entries + castle_entry,
         other_entries + castle_entry},
        {"case counts", "c:\\castle\\", castle_entry, castle_entry},
        {"an empty list", "C:\\CASTLE\\", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        configure(c.castle_dir);
        write_bytes(host + "/3RDPARTY.DAT", c.list);
        RunResult r = run("U ");
        EXPECT_EQ(r.exit_code, 0);
        EXPECT_EQ(read_bytes(host + "/3RDPARTY.DAT"), c.left);
        EXPECT_EQ(read_bytes(cur + "/TEMP.DAT"), "");
    }
}

TEST_F(InstallerDirs, QuittingStartsTodaysVisitorList) {
    configure();
    write_bytes(host + "/INCASTLE.DAT", todays_stamp() + "\r\nBob\r\nAlice\r\n");
    RunResult r = run("q");
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(read_bytes(host + "/INCASTLE.DAT"), todays_stamp() + "\r\n");
    EXPECT_EQ(r.err, "");
}

TEST_F(InstallerDirs, MissingFilesAreRunTimeErrors) {
    struct Case {
        const char* what;
        bool host_config;
        bool list;
        bool news;
        std::string script;
        int exit_code;
        std::string list_after;
    };
    const Case cases[] = {
        {"install without 3RDPARTY.DAT", true, false, true, "I", 2, ""},
        {"uninstall without 3RDPARTY.DAT", true, false, true, "U", 2, ""},
        {"uninstall without configuration", false, true, true, "U", 2, other_entries},
        {"the announcement without LOGNOW.TXT", true, true, false, "IY", 2, other_entries + castle_entry},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        for (const char* name : {"/CASTLE.CFG", "/3RDPARTY.DAT", "/LOGNOW.TXT", "/INCASTLE.DAT"}) {
            ::unlink((host + name).c_str());
            ::unlink((cur + name).c_str());
        }
        configure();
        if (!c.host_config) ::unlink((host + "/CASTLE.CFG").c_str());
        if (c.list) write_bytes(host + "/3RDPARTY.DAT", other_entries);
        if (c.news) write_bytes(host + "/LOGNOW.TXT", "news\r\n");
        RunResult r = run(c.script + "   Q");
        EXPECT_EQ(r.exit_code, c.exit_code);
        EXPECT_EQ(r.err.rfind("Runtime error " + std::to_string(c.exit_code) + " at ", 0), 0u) << r.err;
        // What was written before the failure stays; nothing after it is written.
        EXPECT_FALSE(exists(host + "/INCASTLE.DAT"));
        if (c.list) {
            EXPECT_EQ(read_bytes(host + "/3RDPARTY.DAT"), c.list_after);
        }
    }
}

TEST_F(InstallerDirs, QuittingWithoutTheHostDirectoryIsARunTimeError) {
    write_bytes(cur + "/CASTLE.CFG", root / "gone/\r\nC:\\CASTLE\\\r\n");
    RunResult r = run("Q");
    EXPECT_EQ(r.exit_code, 3);
    EXPECT_EQ(r.err.rfind("Runtime error 3 at ", 0), 0u) << r.err;
}

TEST_F(InstallerDirs, ADirectoryWithANulByteNamesNoFile) {
    // Cut at the NUL, such a directory would name another file, which the
    // installer would then overwrite.
    const std::string victim = root / "victim";
    write_bytes(victim, "precious\r\n");
    std::string damaged = victim + std::string(1, '\0') + "/";

    write_bytes(cur + "/CASTLE.CFG", damaged + "\r\nC:\\CASTLE\\\r\n");
    RunResult r = run("Q");
    EXPECT_EQ(r.exit_code, 3);
    EXPECT_EQ(r.err.rfind("Runtime error 3 at ", 0), 0u) << r.err;
    EXPECT_EQ(read_bytes(victim), "precious\r\n");

    // Typed in the editor: the save finds no host directory and drops it.
    configure();
    r = run("CV" + damaged + "\rQ");
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(read_bytes(victim), "precious\r\n");
    EXPECT_EQ(read_bytes(cur + "/CASTLE.CFG"), host_dir + "\r\nC:\\CASTLE\\\r\n");
}

TEST_F(InstallerDirs, AFullDiskDuringUninstallLeavesTheListAsItWas) {
    configure();
    std::string list;
    for (int i = 0; i < 200; ++i) list += "/bbs/doors/module" + std::to_string(i) + " *\r\nModule number " + std::to_string(i) + "\r\n";
    list += castle_entry;
    write_bytes(host + "/3RDPARTY.DAT", list);
    RunResult r = run("U ", 4096);
    EXPECT_EQ(r.exit_code, 101) << r.err;
    EXPECT_EQ(read_bytes(host + "/3RDPARTY.DAT"), list);
}

TEST_F(InstallerDirs, OutputThatIsNoTerminalIsPlainUtf8) {
    configure();
    write_bytes(host + "/3RDPARTY.DAT", other_entries + castle_entry);
    // Every screen: the editor with a path holding an escape, install
    // refused, uninstall, quit.
    ::unlink((host + "/CASTLE.CFG").c_str());
    RunResult r = run("CV" + host + "\nC/opt/\x1b[2Jcastle\nQUxQ");
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.out.find('\x1b'), std::string::npos) << "no escape sequences";
    EXPECT_EQ(r.out.find('\r'), std::string::npos) << "LF line ends";
    EXPECT_NE(r.out.find("Directory: /opt/?[2Jcastle/\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find(square + " Press Any key to Continue " + square + "\n\nCastle"), std::string::npos) << r.out;
    EXPECT_TRUE(r.out.ends_with("Please make your selection: \n")) << "the log ends its last line";
    // Every byte from 128 up belongs to a small square's UTF-8.
    std::string rest = r.out;
    for (std::size_t at; (at = rest.find(square)) != std::string::npos;) rest.erase(at, square.size());
    for (char c : rest) EXPECT_LT(static_cast<unsigned char>(c), 0x80u);
}

// The castle's command line in 3RDPARTY.DAT is the add-on directory and
// "CASTLE.EXE *"; the host splits it at blanks, puts the node number for
// every asterisk, and takes each entry as two lines.
TEST_F(InstallerDirs, AnAddOnDirectoryTheHostsListCannotCarryIsRefused) {
    struct Case {
        const char* what;
        std::string castle_dir;
        std::string named;  // how the message names the character
    };
    const Case cases[] = {
        {"a blank", "/opt/my castle/", "cannot hold a blank"},
        {"an asterisk", "/opt/castle*/", "cannot hold an asterisk (*)"},
        {"a NUL byte", std::string("/opt/ca\0stle/", 13), "cannot hold a NUL byte"},
        {"a line end inside the configured line", "/opt/ca\rstle/", "cannot hold a line end"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string list = other_entries;
        write_bytes(host + "/3RDPARTY.DAT", list);
        write_bytes(host + "/LOGNOW.TXT", "news\r\n");
        ::unlink((host + "/INCASTLE.DAT").c_str());

        // Typed in the editor (a line end cannot be typed: it ends the line).
        if (c.castle_dir.find('\r') == std::string::npos) {
            configure("/opt/castle/");
            RunResult r = run("CC" + c.castle_dir + "\n Q");
            EXPECT_EQ(r.exit_code, 0) << r.err;
            EXPECT_NE(r.out.find(c.named), std::string::npos) << r.out;
            EXPECT_NE(r.out.find("It was not taken"), std::string::npos) << r.out;
            EXPECT_EQ(read_bytes(host + "/CASTLE.CFG"), host_dir + "\r\n/opt/castle/\r\n");
            EXPECT_EQ(read_bytes(cur + "/CASTLE.CFG"), host_dir + "\r\n/opt/castle/\r\n");
        }

        // Written into CASTLE.CFG by hand: installing writes nothing.
        configure(c.castle_dir);
        RunResult r = run("IY  ");
        EXPECT_EQ(r.exit_code, 0) << r.err;
        EXPECT_NE(r.out.find(c.named), std::string::npos) << r.out;
        EXPECT_NE(r.out.find("Nothing was installed."), std::string::npos) << r.out;
        EXPECT_EQ(r.out.find("Now installing"), std::string::npos);
        EXPECT_EQ(read_bytes(host + "/3RDPARTY.DAT"), list);
        EXPECT_EQ(read_bytes(host + "/LOGNOW.TXT"), "news\r\n");
        EXPECT_FALSE(exists(host + "/INCASTLE.DAT"));
    }
}
