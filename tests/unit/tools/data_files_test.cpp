// The add-on's built data files: MONSTER.DAT against its source table, and
// the title screen CASTLE.ANS with its end-of-file mark and SAUCE record.
#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

#include "tests/support/harness.h"
#include "castle/records/player_record.h"
#include "tools/monster_table.h"

namespace {

// Checks the built data files at fixed byte offsets, and the parser of the monster table both for
// its rows and for its fault messages. The files are read whole into strings; bytes_of gives a
// view into such a string, from which the record decoders take single fields. The view copies
// nothing, so the string must outlive it and at + n must stay within its size.
std::span<const std::uint8_t> bytes_of(const std::string& s, std::size_t at, std::size_t n) {
    return {reinterpret_cast<const std::uint8_t*>(s.data()) + at, n};
}

TEST(DataFiles, MonsterFileHoldsTheTableRowByRow) {
    const std::string file = file_text(std::string(CASTLE_DATA_DIR) + "/MONSTER.DAT");
    // Stops the test on a wrong size, since the loop below cuts records at k * 239 without a
    // check; the last, k = 131, ends at byte 31548, exactly the file's size.
    ASSERT_EQ(file.size(), 132u * 239u);
    const std::vector<MonsterRow> rows =
        parse_monster_table(file_text(std::string(CASTLE_SOURCE_DIR) + "/data/monsters.txt"));
    ASSERT_EQ(rows.size(), 132u);

    for (std::size_t k = 0; k < rows.size(); ++k) {
        const MonsterRecord& monster = rows[k].monster;
        SCOPED_TRACE("record " + std::to_string(k) + " " + monster.monster_name);
        auto record = bytes_of(file, k * 239, 239);
        // Eleven records make a level: k = 10 is still level 1, k = 11 begins level 2 and k = 131
        // is in level 12.
        EXPECT_EQ(rows[k].level, static_cast<int>(k / 11) + 1);
        // A text field takes 61 bytes, a count followed by room for 60 characters.
        EXPECT_EQ(decode_counted(record.subspan(0, 61), 60), monster.monster_name);
        EXPECT_EQ(static_cast<std::uint16_t>(get_int16(record, 61)), monster.monster_strength);
        EXPECT_EQ(get_int32(record, 65), monster.monster_gold);
        EXPECT_EQ(decode_counted(record.subspan(69, 61), 60), monster.monster_weapon);
        EXPECT_EQ(get_int32(record, 130), monster.monster_experience);
        EXPECT_EQ(get_int32(record, 134), monster.monster_hit_points);
        // Unused bytes, and the tails of the text fields, are 0.
        for (std::size_t i : {63u, 64u}) EXPECT_EQ(record[i], 0) << i;
        for (std::size_t i = 138; i < 239; ++i) ASSERT_EQ(record[i], 0) << i;
        // The text starts after its count byte, so a name of 9 characters leaves bytes 10 to 60 as
        // its tail. The weapon's count is at 69, hence the 70 in the next loop.
        for (std::size_t i = 1 + monster.monster_name.size(); i < 61; ++i) ASSERT_EQ(record[i], 0) << i;
        for (std::size_t i = 70 + monster.monster_weapon.size(); i < 130; ++i) ASSERT_EQ(record[i], 0) << i;
    }

    // The first record, checked against the table's text itself.
    EXPECT_EQ(decode_counted(bytes_of(file, 0, 61), 60), "Marsh Rat");
    EXPECT_EQ(decode_counted(bytes_of(file, 69, 61), 60), "yellow teeth");
}

TEST(DataFiles, MonstersGrowWithTheLevel) {
    const std::vector<MonsterRow> rows =
        parse_monster_table(file_text(std::string(CASTLE_SOURCE_DIR) + "/data/monsters.txt"));
    // Each level's monsters together outdo the level below in every column.
    struct Totals { std::int64_t strength = 0, hit_points = 0, gold = 0, experience = 0; };
    // Levels 1 to 12 index the vector directly; slot 0 stays empty.
    std::vector<Totals> totals(13);
    for (const MonsterRow& row : rows) {
        Totals& t = totals[static_cast<std::size_t>(row.level)];
        const MonsterRecord& monster = row.monster;
        t.strength += monster.monster_strength;
        t.hit_points += monster.monster_hit_points;
        t.gold += monster.monster_gold;
        t.experience += monster.monster_experience;
    }
    // Starts at 2 because level 1 has no level below it to outdo. Equal totals fail too.
    for (std::size_t level = 2; level <= 12; ++level) {
        SCOPED_TRACE("level " + std::to_string(level));
        EXPECT_GT(totals[level].strength, totals[level - 1].strength);
        EXPECT_GT(totals[level].hit_points, totals[level - 1].hit_points);
        EXPECT_GT(totals[level].gold, totals[level - 1].gold);
        EXPECT_GT(totals[level].experience, totals[level - 1].experience);
    }
}

TEST(DataFiles, MonsterTableFaultsNameTheirLine) {
    struct Case { const char* what; std::string text; const char* message; };
    std::string good_row = " 1 | Rat | 5 | 10 | teeth | 3 | 8\n";
    std::string ten_rows;
    for (int i = 0; i < 10; ++i) ten_rows += good_row;
    const Case cases[] = {
        {"too few cells", "# c\n1 | Rat | 5\n", "line 2"},
        {"number with junk", "1 | Rat | 5x | 10 | teeth | 3 | 8\n", "strength"},
        {"strength too large", "1 | Rat | 40000 | 10 | teeth | 3 | 8\n", "strength"},
        {"empty name", "1 |  | 5 | 10 | teeth | 3 | 8\n", "name is empty"},
        {"name above 60", "1 | " + std::string(61, 'n') + " | 5 | 10 | teeth | 3 | 8\n", "60"},
        {"twelfth monster of a level", ten_rows + good_row + good_row, "line 12"},
        {"too few monsters", ten_rows, "132"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        try {
            parse_monster_table(c.text);
            // Reached only when the parser accepts the faulty text.
            ADD_FAILURE() << "no fault found";
        } catch (const std::runtime_error& error) {
            EXPECT_NE(std::string(error.what()).find(c.message), std::string::npos) << error.what();
        }
    }
}

TEST(DataFiles, TitleScreenEndsInCtrlZAndSauce) {
    const std::string file = file_text(std::string(CASTLE_DATA_DIR) + "/CASTLE.ANS");
    // The 128 bytes of the record and the one mark before it make 129. The check also keeps the
    // subtractions below from wrapping around, and asks for at least one byte of art.
    ASSERT_GT(file.size(), 129u);
    const std::string sauce = file.substr(file.size() - 128);
    const std::size_t art_size = file.size() - 129;
    EXPECT_EQ(file[art_size], '\x1a');
    EXPECT_EQ(file.find('\x1a'), art_size);  // nothing before it ends the file early
    EXPECT_EQ(sauce.substr(0, 7), "SAUCE00");
    EXPECT_EQ(sauce.substr(42, 20), "The Castle team     ");
    const auto* s = reinterpret_cast<const std::uint8_t*>(sauce.data());
    std::span<const std::uint8_t> fields(s, 128);
    // The size in the record counts the art alone, without the mark and the record itself.
    EXPECT_EQ(static_cast<std::size_t>(get_int32(fields, 90)), art_size);
    EXPECT_EQ(s[94], 1);  // character data
    EXPECT_EQ(s[95], 1);  // ANSi
    EXPECT_EQ(get_int16(fields, 96), 80);
    const std::string date = sauce.substr(82, 8);
    EXPECT_EQ(date.find_first_not_of("0123456789"), std::string::npos) << date;

    // The art: rows in CR LF, no more than 22, none reaching column 80, the
    // name and version in it, drawn with colours and PC block characters.
    const std::string art = file.substr(0, art_size);
    std::vector<std::string> rows;
    std::size_t start = 0;
    // Stepping by 2 skips the CR LF. Text after the last CR LF would not become a row, and so
    // would be missing from the checks on rows below.
    for (std::size_t end; (end = art.find("\r\n", start)) != std::string::npos; start = end + 2)
        rows.push_back(art.substr(start, end - start));
    EXPECT_EQ(get_int16(fields, 98), static_cast<std::int16_t>(rows.size()));
    EXPECT_LE(rows.size(), 22u);
    EXPECT_GE(rows.size(), 10u);
    std::string plain_text;
    for (const std::string& row : rows) {
        std::string plain;
        for (std::size_t i = 0; i < row.size(); ++i) {
            if (row[i] == '\x1b') {
                // Moves to the closing m, which the loop's own increment then passes. Without an m
                // the index would be npos and that increment would wrap to 0, so the assertion has
                // to come first.
                i = row.find('m', i);
                ASSERT_NE(i, std::string::npos) << "unfinished colour sequence";
                continue;
            }
            plain.push_back(row[i]);
        }
        // Counts only what is left without the colour sequences, so a row may be far longer in
        // bytes but show at most 79 characters.
        EXPECT_LT(plain.size(), 80u) << plain;
        // The line end keeps the searches below from finding a text that runs from one row into
        // the next.
        plain_text += plain + "\n";
    }
    EXPECT_NE(plain_text.find("The Castle of V.A.S.K."), std::string::npos);
    EXPECT_NE(plain_text.find("v2.1"), std::string::npos);
    EXPECT_NE(plain_text.find('\xdb'), std::string::npos);  // full block
    EXPECT_NE(plain_text.find('\xcd'), std::string::npos);  // double horizontal line
    EXPECT_NE(art.find("\x1b[0;1;31;40m"), std::string::npos);  // light red among the colours
    EXPECT_NE(art.find("\x1b[0;1;37;41m"), std::string::npos);  // white on red behind the name
}

}  // namespace
