// The sage: the warrior lookup, the scrolls of warriors, and another
// warrior's statistics for 2500 gold a level.
#include <gtest/gtest.h>

#include <optional>

#include "castle/locations.h"
#include "castle/records/player_file.h"
#include "castle/records/warriors.h"
#include "tests/support/harness.h"
#include "tests/support/locations_support.h"
#include "tests/support/warriors_support.h"
#include "door/door.h"
#include "tools/host_standin.h"

namespace {

// Exercises the sage from the name lookup up to the whole shop: find_warrior() and list_warriors()
// are called directly, then visit_sage is driven through its menu with scripted keys. Tests that
// need known warriors go through open_with(), which writes the player file before the door opens,
// and keep the same records in setup.players to compare against. The caller's own gold lives in
// the shared player and is set after opening. Results are read as raw bytes, plain text or drawn
// rows, depending on whether colours, cursor moves or layout are in question.
const std::string prompt = "\r\n\xFA Recover any Key to advance \xFA";

// A row of the warrior's screen: the right item stands in column 35.
std::string two_columns(const std::string& left, const std::string& right) {
    // The left item must be at most 34 characters, because the subtraction is unsigned and would
    // wrap to a huge count. "Level: 7" has 8, so 26 spaces follow and the right item starts in
    // column 35.
    return left + std::string(34 - left.size(), ' ') + right;
}

class LocationsSage : public CastleFixture {
protected:
    // The caller is record 0; the others are the warriors to look up.
    void open_with(const std::vector<PlayerRecord>& players) {
        // The file has to be in place before open_door() starts the session. The copy in
        // setup.players lets a test compare a found record with what was stored.
        setup.players = players;
        write_player_file(dir / "PLAYER.DAT", players);
        open_door();
    }

    // The position in this list is the record number that the tests expect back, so a warrior
    // inserted in the middle shifts the expected indexes. Record 2 is a free slot, while record 6
    // is a warrior whose name reads X once its colour code is gone.
    static std::vector<PlayerRecord> lookup_players() {
        return {
            make_player("Tamsin Reedfoot", "Ada Thornbury", 1),  // 0
            make_player("Bob", "Piet Lammerding", 3),            // 1
            make_player("X", "", 1),                             // 2
            make_player("`2Bobby", "Jo Farrant", 6),             // 3
            make_player("b`4OB`0cat", "Hal Orrin", 9),           // 4
            make_player("Xavier", "Sunniva Dale", 2),            // 5
            make_player("`2X", "Nobody", 2),                     // 6
        };
    }
};

TEST_F(LocationsSage, FindWarrior) {
    struct Case {
        const char* what;
        const char* typed;
        const char* answers;
        long chosen;  // -1: nobody
        std::vector<std::string> offered;
    };
    // A typed name matches as a prefix, with case and colour codes ignored, and candidates come in
    // file order. Just n and N decline; Enter, Escape and k all accept. So "bo" with n, N, Escape
    // passes over records 1 and 3 and takes record 4. The empty name is a prefix of every name,
    // yet record 2 is still skipped.
    const Case cases[] = {
        {"a prefix, taken", "bo", "y", 1, {"Bob"}},
        {"declining the first offers the next in file order", "bo", "n\r", 3, {"Bob", "Bobby"}},
        {"colour codes and case do not count", "BOBC", "Y", 4, {"bOBcat"}},
        {"a lower-case n declines, N too", "bo", "nN\x1b", 4, {"Bob", "Bobby", "bOBcat"}},
        {"every candidate declined", "b", "nnn", -1, {"Bob", "Bobby", "bOBcat"}},
        {"the whole name", "bobby", "k", 3, {"Bobby"}},
        {"the empty name offers the first occupied record", "", "y", 0, {"Tamsin Reedfoot"}},
        // Only a name stored as X is a free slot; X behind a colour code is a name.
        {"the empty name, everything declined: no free slot", "", "nnnnnn", -1,
         {"Tamsin Reedfoot", "Bob", "Bobby", "bOBcat", "Xavier", "X"}},
        {"the free slot is never offered", "x", "nn", -1, {"Xavier", "X"}},
        {"a name longer than any", "Tamsin Reedfoot the", "", -1, {}},
        {"no such name", "Zed", "", -1, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        open_with(lookup_players());
        std::optional<FoundWarrior> found;
        std::string typed = c.typed;
        // The answers hold one key for each candidate offered, so a question too many would leave
        // the lookup waiting for a key that is not there.
        EXPECT_EQ(run(c.answers, [&] { found = find_warrior(typed); }), body_returned);
        EXPECT_EQ(offered_names(caller_text()), c.offered);
        // An ASSERT rather than an EXPECT, as the lines below dereference found and index
        // setup.players with chosen, which is -1 when nobody is picked.
        ASSERT_EQ(found.has_value(), c.chosen >= 0);
        if (!found) continue;
        EXPECT_EQ(found->index, c.chosen);
        EXPECT_EQ(found->record.name, setup.players[c.chosen].name);  // as stored, codes and all
        EXPECT_EQ(found->record.raw, setup.players[c.chosen].raw);
        std::string plain = setup.players[c.chosen].name;
        strip_colour_codes(plain);
        EXPECT_EQ(found->plain_name, plain);
    }
}

TEST_F(LocationsSage, CandidateQuestion) {
    open_with(lookup_players());
    run("y", [] {
        door_clear_screen();
        door_set_colour(14, 0);
        find_warrior("BOB");
    });
    // The question starts with a line break, which puts it on row 2 of the cleared screen. "Do you
    // mean " takes 12 columns, so the name begins in column 13 and the question mark after Bob is
    // in column 16.
    EXPECT_EQ(caller_text(), "\r\nDo you mean Bob? ([Y]/N) : ");
    EXPECT_EQ(screen_row(2), "Do you mean Bob? ([Y]/N) :");
    EXPECT_EQ(foreground_at(1, 2), 14);  // "Do you mean " in the colour it found
    EXPECT_EQ(foreground_at(13, 2), 10);  // the name
    EXPECT_EQ(foreground_at(16, 2), 2);  // the question
}

// The player file's lock is held while the file is read, never while the
// caller thinks over an answer.
TEST_F(LocationsSage, NoLockWhileTheCallerAnswers) {
    open_with(lookup_players());
    WaitWatch watch;
    watch_waits(line, dir, watch);
    std::optional<FoundWarrior> found;
    // The empty name offers records 0, 1 and 3 in turn; two are declined and the third is taken.
    EXPECT_EQ(run("nnY", [&] { found = find_warrior(""); }), body_returned);
    ASSERT_TRUE(found.has_value());
    EXPECT_EQ(found->index, 3);
    // Three answers mean at least three waits. Without this check the zero below would also pass
    // if the watch had seen nothing at all.
    EXPECT_GE(watch.waits, 3);
    EXPECT_EQ(watch.waits_with_lock, 0);
    // The lock file must also be gone once the lookup has returned.
    EXPECT_FALSE(std::filesystem::exists(dir / "PLAYER.DAX"));
}

TEST_F(LocationsSage, ListOfWarriors) {
    struct Case { int names; std::vector<int> pauses_after; };
    // A pause follows each full page of 20 names, and one more always closes the list. Exactly 20
    // names therefore pause twice with nothing in between, and 45 names pause after 20, 40 and 45.
    // The heading lines do not count towards the page.
    const Case cases[] = {
        {0, {0}}, {1, {1}}, {19, {19}}, {20, {20, 20}}, {21, {20, 21}}, {45, {20, 40, 45}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.names);
        open_door();
        player_count = static_cast<std::int16_t>(c.names);
        // Names are stored from index 1, so the loop runs up to and including the count.
        for (int i = 1; i <= c.names; ++i) player_names[i] = "Warrior " + std::to_string(i);

        std::string expected = "Warrior's in the Realm\r\n"
                               "-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-\r\n"
                               "First line.\r\nSecond line.\r\n\r\n";
        int written = 0;
        // written carries on from one page to the next, so a closing pause at the same count adds
        // no names. The extra line break belongs to pauses that have another one after them.
        for (std::size_t p = 0; p < c.pauses_after.size(); ++p) {
            for (; written < c.pauses_after[p]; ++written) expected += "Warrior " + std::to_string(written + 1) + "\r\n";
            expected += prompt;
            if (p + 1 < c.pauses_after.size()) expected += "\r\n";
        }
        // One key for each pause; another key wanted would drop the line.
        EXPECT_EQ(run(std::string(c.pauses_after.size(), 'k'), [] { list_warriors("First line.", "Second line."); }),
                  body_returned);
        EXPECT_EQ(caller_text(), expected);
    }
}

TEST_F(LocationsSage, ListFromThePlayerFile) {
    open_with(pad_players(lookup_players(), 45));
    // S is not a menu key and is ignored. R opens the list, the three k's answer its three pauses,
    // and L leaves from the menu, which has been drawn again.
    EXPECT_EQ(run("SRkkkL", visit_sage), body_returned);
    std::string text = caller_text();
    // Bob is followed directly by Bobby: the free slot in record 2 is left out, and the colour
    // codes in the stored names do not show.
    EXPECT_NE(text.find("You read the scrolls of valor to search for a warrior worthy of\r\nyour inquisition.\r\n\r\n"
                        "Tamsin Reedfoot\r\nBob\r\nBobby\r\nbOBcat\r\nXavier\r\nAsh Fen\r\n"),
              std::string::npos)
        << text;
    EXPECT_EQ(count_of(text, "Recover any Key"), 3);
    EXPECT_EQ(count_of(text, "The Sage of the Castle"), 2);
}

TEST_F(LocationsSage, Screen) {
    open_door();
    EXPECT_EQ(run("L", visit_sage), body_returned);
    const char* expected[] = {
        "The Sage of the Castle",
        "-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-",
        "In another corner of the Castle, there is a small building with arcane",
        "symbols on the outside of the door. In pronounced (and scary looking)",
        "letters above the door it says \"Sage's Office\". You open the door and",
        "enter the establishment. Inside there are \"interesting\" things everywhere",
        "in this area. As you walk further into the edifice, a man appears from",
        "nowhere.",
        "",
        "\"Vat do you vant?\" he says.",
        "",
        "[A]sk for information",
        "[R]ead the scrolls",
        "[L]eave the shop",
        "",
        "Vat vill you do:",
    };
    std::vector<std::string> shown = split_rows(render_caller());
    for (std::size_t i = 0; i < std::size(expected); ++i) EXPECT_EQ(shown[i], expected[i]) << "row " << i + 1;
    EXPECT_EQ(foreground_at(1, 1), 15);
    EXPECT_EQ(foreground_at(1, 2), 4);
    EXPECT_EQ(foreground_at(1, 3), 2);
    EXPECT_EQ(foreground_at(1, 10), 10);
    // The quoted words fill columns 1 to 18, so the colour changes after the space in column 19,
    // not before it.
    EXPECT_EQ(foreground_at(19, 10), 10);  // the space after the words
    EXPECT_EQ(foreground_at(20, 10), 2);
    EXPECT_TRUE(caller_text().ends_with("\r\nVat vill you do: "));
}

TEST_F(LocationsSage, EnterLeavesAndStrayKeysDoNothing) {
    open_door();
    EXPECT_EQ(run("\r", visit_sage), body_returned);
    // Kept before the second open_door(), which starts a fresh session. The comparison below is on
    // raw bytes, so a stray key may neither be echoed nor cause the menu to be drawn again.
    std::string bytes = caller_output();
    EXPECT_TRUE(caller_text().ends_with("Vat vill you do: "));
    open_door();
    EXPECT_EQ(run("xSYqE1 \x1b\r", visit_sage), body_returned);
    EXPECT_EQ(caller_output(), bytes);
}

TEST_F(LocationsSage, AskingScreen) {
    open_with(lookup_players());
    // The keys stop at the key prompt after the failed lookup, leaving the asking screen as the
    // last one drawn. The result of run() is not checked for that reason.
    run("Azed\r", visit_sage);
    std::vector<std::string> shown = last_screen_rows(caller_output());
    const char* expected[] = {
        "The Sage's Scrolls",
        "-=-=-=-=-=-=-=-=-=-",
        "I know many things about the world and the people in it. What would",
        "you like to know? I can tell you about any warrior, for a price!",
        "",
        "Which warrior, sire?",
    };
    for (std::size_t i = 0; i < std::size(expected); ++i) EXPECT_EQ(shown[i], expected[i]) << "row " << i + 1;
    // The row above the question is sent as 20 spaces, which looks like an empty row once drawn,
    // so it has to be checked in the text.
    EXPECT_NE(caller_text().find("\r\n" + std::string(20, ' ') + "\r\nWhich warrior, sire?\r\n"), std::string::npos);
    EXPECT_NE(caller_text().find("\r\nSorry, but I couldn't find that warrior.\r\n" + prompt), std::string::npos);
}

TEST_F(LocationsSage, Prices) {
    struct Case {
        const char* what;
        std::int16_t level;
        std::int32_t gold;
        const char* answer;
        std::int32_t price;
        bool shown;
        bool begone;
    };
    // The price is 2500 times the level, with levels below 1 charged as 1: level 12 costs 30000
    // and level -7 costs 2500. Level 32767 comes to 81917500, so the product needs 32 bits. Having
    // exactly the price is enough. Here Enter means no, the reverse of the candidate question.
    const Case cases[] = {
        {"exactly the price", 3, 7500, "y", 7500, true, false},
        {"one gold less", 3, 7499, "y", 7500, false, true},
        {"upper-case Y", 12, 30001, "Y", 30000, true, false},
        {"one gold less at level 12", 12, 29999, "Y", 30000, false, true},
        {"Enter is no", 1, 100000, "\r", 2500, false, false},
        {"n is no", 1, 100000, "n", 2500, false, false},
        {"level 0 costs as level 1", 0, 2500, "y", 2500, true, false},
        {"level 0, one gold less", 0, 2499, "y", 2500, false, true},
        {"a negative level costs as level 1", -7, 2500, "y", 2500, true, false},
        {"a negative level, no gold", -32768, 0, "y", 2500, false, true},
        {"the highest level", 32767, 2147483647, "y", 81917500, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<PlayerRecord> players = lookup_players();
        players[1].level = c.level;
        open_with(players);
        player.gold = c.gold;
        // Both the statistics and the refusal end in a key prompt, while declining goes straight
        // back to the menu. Without the x, the prompt would swallow the L meant to leave the shop.
        bool pause = c.shown || c.begone;
        // A asks, Bob and Enter name the warrior, and y accepts the candidate; the case's own
        // answer then goes to the price question.
        std::string keys = std::string("ABob\ry") + c.answer + (pause ? "x" : "") + "L";
        EXPECT_EQ(run(keys, visit_sage), body_returned);
        EXPECT_EQ(player.gold, c.shown ? c.gold - c.price : c.gold);
        std::string text = caller_text();
        EXPECT_NE(text.find("? ([Y]/N) : \r\nAhh, for info on Bob, it will cost ya " + std::to_string(c.price) +
                            "!\r\nDo your still want the information? (Y/[N]): "),
                  std::string::npos)
            << text;
        // Comparing the search result with the flag checks both ways: the text must appear when
        // expected and be absent otherwise.
        EXPECT_EQ(text.find("Bob's stats") != std::string::npos, c.shown);
        EXPECT_EQ(text.find("(Y/[N]): \r\nI detect that you do not have the money for this service. BEGONE!\r\n\r\n" +
                            prompt) != std::string::npos,
                  c.begone);
        EXPECT_EQ(count_of(text, "The Sage of the Castle"), 2);
        // Asking about a warrior must not add or drop records, whether or not it was paid for.
        EXPECT_EQ(file_text(dir / "PLAYER.DAT").size(), players.size() * player_record_size);
    }
}

TEST_F(LocationsSage, WarriorScreen) {
    std::vector<PlayerRecord> players = lookup_players();
    // A reference into the local list, so these changes have to be made before open_with() writes
    // it to the file. The figures mix negative values with the limits of their types to show that
    // they are printed as stored, without clamping.
    PlayerRecord& bobby = players[3];
    bobby.experience = 123456;
    bobby.level = 7;
    bobby.hit_points = -12;
    bobby.hit_max = 80;
    bobby.forest_fights = -3;
    bobby.player_fights = 2;
    bobby.gold = 2147483647;
    bobby.bank = -5;
    bobby.weapon_name = "`4Hell's Fury";
    bobby.strength = 32767;
    bobby.armour_name = "Silver`0 Plate";
    bobby.defense = -32768;
    bobby.charm = 0;
    bobby.gems = 9;
    open_with(players);
    // This is the caller's purse, separate from the gold in Bobby's record. Level 7 costs 17500,
    // which leaves 2500.
    player.gold = 20000;
    // The keys end at the key prompt under the warrior's screen.
    run("Abobby\ryy", visit_sage);
    const std::string expected[] = {
        "Bobby's stats",
        "-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-",
        "Experience: 123456",
        "",
        two_columns("Level: 7", "Hit Points: (-12 of 80)"),
        two_columns("Forest Fights: -3", "Player Fights: 2"),
        two_columns("Gold in Hand: 2147483647", "Gold in Bank: -5"),
        two_columns("Weapon: `4Hell's Fury", "Attack Strength: 32767"),
        two_columns("Armour: Silver`0 Plate", "Defense Strength: -32768"),
        two_columns("Charm: 0", "Gems: 9"),
        "",
        "",
        "\xC2\xB7 Recover any Key to advance \xC2\xB7",
    };
    // Drawn rows come back as UTF-8, so the prompt's \xFA byte appears here as the two bytes of a
    // middle dot.
    std::vector<std::string> shown = last_screen_rows(caller_output());
    for (std::size_t i = 0; i < std::size(expected); ++i) EXPECT_EQ(shown[i], expected[i]) << "row " << i + 1;
    // Green throughout, the rule blue; no colour code is acted on.
    EXPECT_EQ(foreground_at(1, 1), 2);
    EXPECT_EQ(foreground_at(1, 2), 1);
    EXPECT_EQ(foreground_at(63, 2), 1);
    for (int row = 3; row <= 10; ++row) {
        for (std::size_t column = 1; column <= expected[row - 1].size(); ++column) {
            // A space shows no foreground colour, so gaps between the columns are skipped. Text
            // offsets can serve as screen columns because these rows are plain ASCII.
            if (expected[row - 1][column - 1] == ' ') continue;
            EXPECT_EQ(foreground_at(static_cast<int>(column), row), 2) << "column " << column << " row " << row;
        }
    }
    std::string bytes = caller_output();
    // The right item is placed by a cursor move to column 35, sent straight after a line break.
    // Padding with spaces would draw the same rows, so this is looked for in the raw bytes.
    for (int row = 5; row <= 10; ++row)
        EXPECT_NE(bytes.find("\r\n\x1b[" + std::to_string(row) + ";35f"), std::string::npos) << "row " << row;
    EXPECT_EQ(player.gold, 20000 - 7 * 2500);
}

// The figures are the file's, even for the caller's own record.
TEST_F(LocationsSage, OwnRecordShowsTheFile) {
    open_with(lookup_players());
    // Gold and gems in memory are set apart from the stored record, so the screen reveals which of
    // the two it was filled from.
    player.gold = 50000;
    player.gems = 77;
    run("Atamsin\ryy", visit_sage);
    std::vector<std::string> shown = last_screen_rows(caller_output());
    EXPECT_EQ(shown[0], "Tamsin Reedfoot's stats");
    const PlayerRecord& stored = setup.players[0];
    EXPECT_EQ(shown[6], two_columns("Gold in Hand: " + std::to_string(stored.gold),
                                    "Gold in Bank: " + std::to_string(stored.bank)));
    EXPECT_EQ(shown[9], two_columns("Charm: " + std::to_string(stored.charm), "Gems: " + std::to_string(stored.gems)));
    // The fee comes out of the gold in memory, although the screen shows the stored amount. The
    // gems in memory stay at 77, so showing the record must not load it over the caller's live
    // figures.
    EXPECT_EQ(player.gold, 50000 - 2500);
    EXPECT_EQ(player.gems, 77);
}

}  // namespace
