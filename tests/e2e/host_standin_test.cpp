// The host-game stand-in: the host and castle directories it lays out, its
// demo players, and the vaskhost command line.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <set>

#include "tests/support/e2e_support.h"
#include "tests/support/harness.h"
#include "tools/host_standin.h"

namespace fs = std::filesystem;

namespace {

// The lines of a DOS text file; fails the test on a line end without CR.
std::vector<std::string> dos_lines(const fs::path& path) {
    std::string text = file_text(path);
    std::vector<std::string> lines;
    std::size_t start = 0;
    // Each round takes the text from start up to the next newline, less the CR. For "a\r\nb\r\n"
    // the newlines are at 2 and 5, giving "a" and "b", and start ends at 6, the size of the text.
    for (std::size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
        // The length test comes first: with a newline at offset 0 there is no byte before it to
        // look at.
        EXPECT_TRUE(end > start && text[end - 1] == '\r') << path << " line " << lines.size() + 1;
        lines.push_back(text.substr(start, end - start - 1));
    }
    // Text after the last newline is not returned as a line, so it is caught here: start then
    // stops short of the size.
    EXPECT_EQ(start, text.size()) << path << " ends without a line end";
    return lines;
}

// Drops each backtick together with the byte after it, so "`2Garrow" becomes "Garrow". A lone
// backtick at the end is dropped too, as the index then passes the end and the loop stops.
std::string plain(std::string name) {
    std::string out;
    for (std::size_t i = 0; i < name.size(); ++i) {
        if (name[i] == '`')
            ++i;
        else
            out.push_back(name[i]);
    }
    return out;
}

// Gives each test its own temporary directory. SetUp only names the host and castle directories
// inside it; a test that writes there without make_host_directory or make_castle_directory has to
// create them first.
class HostStandin : public ::testing::Test {
protected:
    void SetUp() override {
        dir = make_temp_directory("host-standin");
        setup.host_dir = dir / "vask";
        setup.castle_dir = dir / "castle";
    }
    void TearDown() override {
        // With an error code passed in, remove_all reports a failed removal there instead of
        // throwing out of the teardown.
        std::error_code ignored;
        fs::remove_all(dir, ignored);
    }
    fs::path dir;
    HostSetup setup;
};

TEST_F(HostStandin, HostDirectoryHoldsTheHostsFilesAsDosText) {
    // The node number picks the file names: 3 leads to INFO.3 and NODE3.DAT, and INFO.1 must then
    // be absent. The drop values below differ from one another, so two lines swapped in INFO.3
    // would show.
    setup.node = 3;
    setup.drop.player_index = 4;
    setup.drop.graphics_mode = 0;
    setup.drop.minutes = 25;
    setup.drop.comm_port = 2;
    setup.drop.line_rate = 2400;
    setup.drop.locked_rate = 19200;
    setup.control_lines = {"; node three", "STATUS OFF"};
    make_host_directory(setup);
    const fs::path& host = setup.host_dir;

    // CASTLE.CFG holds absolute paths with a closing slash, the host directory first and the
    // castle's second, even if the setup was given relative ones.
    const std::string host_line = fs::absolute(host).string() + "/";
    const std::string castle_line = fs::absolute(setup.castle_dir).string() + "/";
    EXPECT_EQ(dos_lines(host / "CASTLE.CFG"), (std::vector<std::string>{host_line, castle_line}));

    // Two lines per module, the command and then the title. The castle's pair is expected between
    // the two others here, while vaskhost's make without --installed leaves it out.
    EXPECT_EQ(dos_lines(host / "3RDPARTY.DAT"),
              (std::vector<std::string>{"C:\\DOORS\\MILLPOND\\MILLPOND.EXE *", "Cast a line at the `2Mill `0Pond ",
                                        castle_line + "CASTLE.EXE *", "Journey to the `4Castle `6of `4V.A.S.K. ",
                                        "C:\\DOORS\\FLAGON\\BONES.EXE *", "Roll bones at the `6Crooked `4Flagon "}));
    EXPECT_EQ(file_text(host / "INCASTLE.DAT"), "19955103\r\n");
    EXPECT_EQ(dos_lines(host / "NODE3.DAT"), setup.control_lines);
    EXPECT_FALSE(fs::exists(host / "INFO.1"));

    std::vector<std::string> info = dos_lines(host / "INFO.3");
    // Fatal on a wrong count, because the checks below index into the lines.
    ASSERT_EQ(info.size(), 14u);
    EXPECT_EQ(info[0], "4");
    EXPECT_EQ(info[1], "0");
    EXPECT_EQ(info[4], "25");
    EXPECT_EQ(info[5], setup.drop.status_name);
    EXPECT_EQ(info[8], "2");
    EXPECT_EQ(info[9], "2400");
    EXPECT_EQ(info[10], "19200");

    std::vector<std::string> news = dos_lines(host / "LOGNOW.TXT");
    // back() on an empty vector is undefined, so the size is settled first.
    ASSERT_GE(news.size(), 2u);
    EXPECT_EQ(news.back(), "`.                                `2-`0=`2-`0=`2-`0=`2-");

    // The file is bare records end to end: its size is the number of players times the record
    // size, with no header to allow for.
    EXPECT_EQ(file_text(host / "PLAYER.DAT").size(), setup.players.size() * player_record_size);
}

TEST_F(HostStandin, NoControlLinesNoControlFile) {
    // The setup is left at its defaults: node 1, as INFO.1 shows, and no control lines, for which
    // no file is written at all, not even an empty one.
    make_host_directory(setup);
    EXPECT_FALSE(fs::exists(setup.host_dir / "NODE1.DAT"));
    EXPECT_TRUE(fs::exists(setup.host_dir / "INFO.1"));
}

TEST_F(HostStandin, DemoPlayersCoverTheCasesTheCastleMeets) {
    const std::vector<PlayerRecord> players = demo_players();
    ASSERT_GE(players.size(), 5u);
    const PlayerRecord& first = players[0];
    EXPECT_EQ(first.level, 1);
    // Equal to its stripped form, so the first player's name carries no colour codes.
    EXPECT_EQ(plain(first.name), first.name);
    EXPECT_GT(first.gold, 0);
    EXPECT_GT(first.gems, 0);
    EXPECT_EQ(first.weapon_number, 1);
    EXPECT_EQ(first.weapon_name, "Club");
    EXPECT_FALSE(first.real_name.empty());

    std::set<int> levels;
    int coloured = 0, empty_slots = 0;
    for (const PlayerRecord& p : players) {
        SCOPED_TRACE(p.name);
        EXPECT_LE(p.name.size(), 20u);
        EXPECT_LE(p.real_name.size(), 50u);
        // An empty slot is a record whose name is "X" once its colour codes are gone. It is
        // counted and skipped, because the level and hit point rules below hold for real players
        // only.
        if (plain(p.name) == "X") {
            ++empty_slots;
            continue;
        }
        levels.insert(p.level);
        if (plain(p.name) != p.name) ++coloured;
        EXPECT_GE(p.hit_points, 1);
        EXPECT_LE(p.hit_points, p.hit_max);
    }
    // A set, so players may share a level; what is fixed is that these five levels occur and no
    // others.
    EXPECT_EQ(levels, (std::set<int>{1, 3, 6, 9, 12}));
    EXPECT_EQ(coloured, 2);
    EXPECT_EQ(empty_slots, 1);
}

TEST_F(HostStandin, PlayerFileReadsBackByteForByte) {
    // write_player_file is called here without make_host_directory, so the directory has to be
    // made first.
    fs::create_directories(setup.host_dir);
    const fs::path file = setup.host_dir / "PLAYER.DAT";
    write_player_file(file, setup.players);
    std::vector<PlayerRecord> back = read_player_file(file);
    ASSERT_EQ(back.size(), setup.players.size());
    for (std::size_t k = 0; k < back.size(); ++k) {
        // Comparing the raw bytes also covers those parts of a record that have no named field.
        EXPECT_EQ(back[k].raw, setup.players[k].raw) << k;
        EXPECT_EQ(back[k].name, setup.players[k].name) << k;
    }

    // A short record at the end is left out, not made up.
    std::ofstream(file, std::ios::binary | std::ios::app) << "short";
    // The five bytes just added are less than a record, so the count stays the same.
    EXPECT_EQ(read_player_file(file).size(), setup.players.size());
    EXPECT_THROW(read_player_file(setup.host_dir / "NONE.DAT"), std::runtime_error);
}

TEST_F(HostStandin, MadePlayersCarryAPatternInTheirUnnamedBytes) {
    PlayerRecord p = make_player("Ola Brink", "Ola Brinkmann", 7);
    EXPECT_EQ(p.level, 7);
    std::array<std::uint8_t, player_record_size> bytes{};
    encode_player(p, bytes);
    // The buffer started as zeros, so encoding has to carry over the unnamed bytes from raw as
    // well as the named fields for the two to match.
    EXPECT_EQ(bytes, p.raw);
    // Bytes the castle never names (64..71, 123..126, 222..235) are not blank.
    int nonzero = 0;
    for (std::size_t i : {64u, 66u, 68u, 70u, 124u, 126u, 225u, 230u, 235u}) nonzero += bytes[i] != 0;
    // Nine bytes are sampled and seven must be nonzero, which leaves room for a pattern that
    // happens to give a zero here and there.
    EXPECT_GE(nonzero, 7);
    PlayerRecord back = decode_player(bytes);
    EXPECT_EQ(back.name, "Ola Brink");
    EXPECT_EQ(back.real_name, "Ola Brinkmann");
}

TEST_F(HostStandin, PaddingFillsTheTableOfNames) {
    const std::vector<PlayerRecord> demo = demo_players();
    // The number asked for counts real players; empty slots come on top of it and are skipped in
    // the loop below.
    std::vector<PlayerRecord> players = pad_players(demo, 255);
    std::set<std::string> names;
    int real_players = 0;
    for (const PlayerRecord& p : players) {
        EXPECT_LE(p.name.size(), 20u) << p.name;
        EXPECT_GE(p.level, 1);
        EXPECT_LE(p.level, 12);
        if (plain(p.name) == "X") continue;
        ++real_players;
        // Stripped before it is stored, so two names that differ only in colour count as the same
        // name and make the set too small.
        names.insert(plain(p.name));
    }
    EXPECT_EQ(real_players, 255);
    EXPECT_EQ(names.size(), 255u);  // every name its own
    // The padding goes behind the demo players, whose records keep their places and bytes; tests
    // that address a player by index rely on that.
    for (std::size_t k = 0; k < demo.size(); ++k) EXPECT_EQ(players[k].raw, demo[k].raw);

    EXPECT_EQ(pad_players(demo, 2).size(), demo.size());  // never removes
    // Five of the demo records are real players and one is the empty slot, so 1000 players make 6
    // + 1000 - 5 = 1001 records.
    EXPECT_EQ(pad_players(demo, 1000).size(), demo.size() + 1000 - 5);
}

TEST_F(HostStandin, CastleDirectoryHoldsTheAddonsFiles) {
    for (int pass = 0; pass < 2; ++pass) {  // made again over itself
        SCOPED_TRACE(pass);
        // On the second pass the files and the link are already there, and making them again must
        // neither fail nor change the result.
        make_castle_directory(setup.castle_dir);
        const fs::path data = CASTLE_DATA_DIR;
        EXPECT_EQ(file_text(setup.castle_dir / "CASTLE.ANS"), file_text(data / "CASTLE.ANS"));
        EXPECT_EQ(file_text(setup.castle_dir / "MONSTER.DAT"), file_text(data / "MONSTER.DAT"));
        EXPECT_EQ(fs::file_size(setup.castle_dir / "KNIGHT.DAT"), 0u);
        // Checked as a link, not through it; it must be one before read_symlink below can give its
        // target.
        ASSERT_TRUE(fs::is_symlink(setup.castle_dir / "CASTLE.EXE"));
        EXPECT_EQ(fs::read_symlink(setup.castle_dir / "CASTLE.EXE"), fs::path(built_program("castle")));
    }
}

TEST_F(HostStandin, DescriptionsShowOddBytesAsCodes) {
    // The name mixes a colour code with a control byte. The code must come through as typed, while
    // 0x07 and the 0xFF in the real name are shown as backslash, x and two hex digits.
    PlayerRecord p = make_player("`4Bad\x07Name", "Real\xff", 3);
    std::string shown = describe_player(p);
    EXPECT_NE(shown.find("`4Bad\\x07Name"), std::string::npos) << shown;
    EXPECT_NE(shown.find("Real\\xFF"), std::string::npos) << shown;
    EXPECT_NE(shown.find("level 3"), std::string::npos) << shown;
    // The control byte itself must be gone, not merely accompanied by its code.
    EXPECT_EQ(shown.find('\x07'), std::string::npos);

    fs::create_directories(setup.host_dir);
    std::ofstream(setup.host_dir / "LOGNOW.TXT", std::ios::binary) << "`2one\r\ntwo\x1b[2J\r\n";
    // The CR of each line end is dropped and the newline kept, while the escape byte inside the
    // second line becomes a visible code and so cannot clear the reader's screen.
    EXPECT_EQ(describe_news(setup.host_dir / "LOGNOW.TXT"), "`2one\ntwo\\x1B[2J\n");
}

// vaskhost on the command line.
class HostCli : public HostStandin {
protected:
    // Runs vaskhost, returns its exit code; its output in `shown`.
    int vaskhost(const std::vector<std::string>& arguments) {
        // The child runs in the test's temporary directory, so relative arguments such as "vask"
        // and "castle" end up there and are removed with it.
        ChildSession child(built_program("vaskhost"), arguments, dir, Wiring::pty);
        int code = child.finish(10000);
        // Read after finish, and replaced on each run: checks on `shown` have to come before the
        // next call.
        shown = child.output();
        return code;
    }
    std::string shown;
};

TEST_F(HostCli, BadArgumentsGiveAMessageAndCode2) {
    struct Case { const char* what; std::vector<std::string> arguments; const char* message; };
    // Each message is only a part of the expected output, enough to tell which argument was
    // refused; the usage text has to follow in every case.
    const Case cases[] = {
        {"no command", {}, "no command"},
        {"unknown command", {"fly"}, "unknown command"},
        {"make without directories", {"make"}, "HOST_DIR"},
        {"make with one directory", {"make", "h"}, "HOST_DIR"},
        {"make with three directories", {"make", "h", "c", "x"}, "exactly two"},
        {"unknown option", {"make", "h", "c", "--colour", "3"}, "unknown option --colour"},
        {"option without value", {"make", "h", "c", "--node"}, "--node needs a value"},
        {"node not a number", {"make", "h", "c", "--node", "one"}, "--node must be"},
        {"node with junk", {"make", "h", "c", "--node", "1x"}, "--node must be"},
        {"node too large", {"make", "h", "c", "--node", "256"}, "--node must be"},
        {"negative players", {"make", "h", "c", "--players", "-1"}, "--players must be"},
        {"rate too large", {"make", "h", "c", "--rate", "99999999999"}, "--rate must be"},
        {"player without file", {"player"}, "PLAYER.DAT"},
        {"player index not a number", {"player", "PLAYER.DAT", "first"}, "INDEX must be"},
        {"news with two files", {"news", "a", "b"}, "exactly one"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Code 2 stands for a command line that cannot be carried out as given; trouble with the
        // files themselves gives code 1.
        EXPECT_EQ(vaskhost(c.arguments), 2) << shown;
        EXPECT_NE(shown.find(c.message), std::string::npos) << shown;
        EXPECT_NE(shown.find("usage: vaskhost"), std::string::npos) << shown;
    }
    EXPECT_FALSE(fs::exists(dir / "h"));  // nothing made on a bad command line
}

TEST_F(HostCli, MakeThenPrintThePlayersAndTheNews) {
    ASSERT_EQ(vaskhost({"make", "vask", "castle", "--node", "2", "--player", "3", "--graphics", "1", "--minutes",
                        "45", "--control", "; demo", "--control", "STATUS ON", "--players", "20"}),
              0)
        << shown;
    std::vector<std::string> info = dos_lines(dir / "vask" / "INFO.2");
    ASSERT_EQ(info.size(), 14u);
    EXPECT_EQ(info[0], "3");
    EXPECT_EQ(info[1], "1");
    EXPECT_EQ(info[4], "45");
    // No option set the comm port, so it stays at 0, the local mode.
    EXPECT_EQ(info[8], "0");
    EXPECT_EQ(dos_lines(dir / "vask" / "NODE2.DAT"), (std::vector<std::string>{"; demo", "STATUS ON"}));
    EXPECT_EQ(dos_lines(dir / "vask" / "CASTLE.CFG")[1], (dir / "castle").string() + "/");
    EXPECT_EQ(read_player_file(dir / "vask" / "PLAYER.DAT").size(), 21u);  // 20 players and the empty slot
    EXPECT_TRUE(fs::is_symlink(dir / "castle" / "CASTLE.EXE"));

    ASSERT_EQ(vaskhost({"player", "vask/PLAYER.DAT", "1"}), 0) << shown;
    EXPECT_NE(shown.find("record 1: name \"`2Garrow\" (shown as \"Garrow\")"), std::string::npos) << shown;
    // An index limits the output to that one record; without one, further down, the last of the 21
    // records appears as well.
    EXPECT_EQ(shown.find("record 0"), std::string::npos) << shown;
    ASSERT_EQ(vaskhost({"player", "vask/PLAYER.DAT"}), 0) << shown;
    EXPECT_NE(shown.find("record 20:"), std::string::npos) << shown;
    EXPECT_NE(shown.find("[empty slot]"), std::string::npos) << shown;
    // Records count from 0, so 21 is the first index past the end of 21 records, and it is treated
    // as a bad argument.
    EXPECT_EQ(vaskhost({"player", "vask/PLAYER.DAT", "21"}), 2) << shown;
    EXPECT_NE(shown.find("beyond the 21 records"), std::string::npos) << shown;

    ASSERT_EQ(vaskhost({"news", "vask/LOGNOW.TXT"}), 0) << shown;
    EXPECT_NE(shown.find("`2-`0=`2-`0=`2-`0=`2-"), std::string::npos) << shown;

    // Made again over the old directories: only when told to overwrite.
    ASSERT_EQ(vaskhost({"make", "vask", "castle", "--overwrite"}), 0) << shown;
    // Without --players the file is back to the demo players, so overwriting replaces the old 21
    // records and does not add to them.
    EXPECT_EQ(read_player_file(dir / "vask" / "PLAYER.DAT").size(), demo_players().size());
}

TEST_F(HostCli, MakeRefusesToReplaceFilesUnlessToldToOverwrite) {
    // A real host and add-on directory: their players, title screen and roll
    // of knights must survive a mistyped make.
    fs::create_directories(dir / "vask");
    fs::create_directories(dir / "castle");
    // Lower case on purpose: make writes PLAYER.DAT, and a file that differs from it only in case
    // must still count as being in the way.
    std::ofstream(dir / "vask" / "player.dat", std::ios::binary) << "precious players";
    std::ofstream(dir / "castle" / "CASTLE.ANS", std::ios::binary) << "my own title";
    std::ofstream(dir / "castle" / "KNIGHT.DAT", std::ios::binary) << "my knights";
    // The refusal must name each file in the way and the option that lifts it, so one run tells
    // the user everything.
    EXPECT_EQ(vaskhost({"make", "vask", "castle"}), 1) << shown;
    for (const char* named : {"vask/player.dat", "castle/CASTLE.ANS", "castle/KNIGHT.DAT", "--overwrite"})
        EXPECT_NE(shown.find(named), std::string::npos) << named << "\n" << shown;
    EXPECT_EQ(file_text(dir / "vask" / "player.dat"), "precious players");
    EXPECT_EQ(file_text(dir / "castle" / "CASTLE.ANS"), "my own title");
    EXPECT_EQ(file_text(dir / "castle" / "KNIGHT.DAT"), "my knights");
    // Neither of these two files was in the way, so their absence shows that the check comes
    // before the first write, in both directories.
    EXPECT_FALSE(fs::exists(dir / "vask" / "INFO.1")) << "nothing written";
    EXPECT_FALSE(fs::exists(dir / "castle" / "MONSTER.DAT"));

    // Empty directories of their own are no problem.
    EXPECT_EQ(vaskhost({"make", "vask2", "castle2"}), 0) << shown;
    EXPECT_EQ(vaskhost({"make", "vask", "castle", "--overwrite"}), 0) << shown;
    // The players are read back under the old lower-case name: overwriting went into the existing
    // file and did not put a second one beside it.
    EXPECT_EQ(read_player_file(dir / "vask" / "player.dat").size(), demo_players().size());
}

TEST_F(HostCli, TheInstallerListsTheCastleOnceInAMadeHostDirectory) {
    ASSERT_EQ(vaskhost({"make", "vask", "castle"}), 0) << shown;
    std::vector<std::string> before = dos_lines(dir / "vask" / "3RDPARTY.DAT");
    EXPECT_EQ(before.size(), 4u) << "two other modules, no castle yet";
    // The installer's I in the host directory (its CASTLE.CFG is there), no announcement.
    ChildSession installer(built_program("install"), {}, dir / "vask", Wiring::stdio_socket);
    // The keys are sent ahead without waiting for prompts, and the line is then dropped; the
    // installer still has to act on them and end with code 0.
    installer.send("In ");
    installer.hang_up();
    EXPECT_EQ(installer.finish(5000), 0) << installer.output();
    const std::string command = (fs::absolute(dir) / "castle").string() + "/CASTLE.EXE *";
    std::vector<std::string> after = dos_lines(dir / "vask" / "3RDPARTY.DAT");
    // Exactly one: zero would mean that the castle was not listed, two that it was listed again
    // beside an entry already there.
    EXPECT_EQ(std::count(after.begin(), after.end(), command), 1) << file_text(dir / "vask" / "3RDPARTY.DAT");

    // --installed stands for the installer's I: the castle listed once.
    ASSERT_EQ(vaskhost({"make", "vask3", "castle", "--installed", "--overwrite"}), 0) << shown;
    // The castle directory is still filled from the first make, which is why this one needs
    // --overwrite although vask3 is new.
    std::vector<std::string> listed = dos_lines(dir / "vask3" / "3RDPARTY.DAT");
    EXPECT_EQ(std::count(listed.begin(), listed.end(), command), 1);
}

TEST_F(HostCli, MissingFilesGiveAMessageAndCode1) {
    EXPECT_EQ(vaskhost({"player", "NOWHERE.DAT"}), 1) << shown;
    EXPECT_NE(shown.find("cannot read NOWHERE.DAT"), std::string::npos) << shown;
    EXPECT_EQ(vaskhost({"news", "NOWHERE.TXT"}), 1) << shown;
    std::ofstream(dir / "plain", std::ios::binary) << "a file";
    // "plain" is a regular file, so no directory can be made below it and make has to report that
    // it cannot create one.
    EXPECT_EQ(vaskhost({"make", "plain/vask", "castle"}), 1) << shown;
    EXPECT_NE(shown.find("cannot create"), std::string::npos) << shown;
}

}  // namespace
