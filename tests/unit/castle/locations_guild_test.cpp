// The cutthroat's guild: contracts on sleeping warriors for 5000 gold a
// level, the checks in their order, and what a contract leaves in the files.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <fstream>

#include "castle/locations.h"
#include "castle/records/player_file.h"
#include "castle/records/warriors.h"
#include "tests/support/harness.h"
#include "tests/support/locations_support.h"
#include "tests/support/warriors_support.h"
#include "tools/host_standin.h"

namespace {

namespace fs = std::filesystem;

// Plays visits to visit_guild from scripted keys and compares what the caller reads, the gold left
// in memory and the bytes of PLAYER.DAT with expected values built here. The text constants give
// the refusals and the acceptance, and contracted() works out the player file that a paid contract
// must leave. Most tests go through the menu, while two call mark_warrior_dead directly to reach
// record numbers and files that the menu does not offer. The files are written before the door is
// opened, and the expected file is built after the run, because it takes the caller's record from
// memory once the price is paid.
const std::string prompt = "\r\n\xFA Recover any Key to advance \xFA";
const std::string question = "Do your still want to kill this warrior? (Y/[N]): ";
// Offset of the dead byte inside one encoded record. It must follow the layout that encode_player
// writes, or contracted() would mark some other field.
constexpr std::size_t dead_at = 154;

// A refusal as the caller reads it: the lines, an empty line, the key prompt.
std::string refusal(std::initializer_list<const char*> lines) {
    std::string text;
    for (const char* line : lines) text += std::string(line) + "\r\n";
    // The prompt opens with its own line end, so the caller sees two empty lines between the last
    // line of the refusal and the key prompt.
    return text + "\r\n" + prompt;
}
// The refusals are built when the program starts, in the order they stand here. They read prompt,
// so prompt has to stay above them in this file.
const std::string awake_refusal = refusal(
    {"Sorry, but that player is already awake and walking around.", "I can't do anything to him while he's awake."});
const std::string dead_refusal =
    refusal({"This person is already dead! Come back to me when you REALLY", "need my services!"});
const std::string money_refusal =
    refusal({"Don't toy with me! I'll slit your throat! Come back when you have", "enough money for my services!"});
// Unlike the refusals, this text has one more line end after the key prompt. The tests also
// compare a row's text with it to decide whether gold and files should have changed.
const std::string contract = "It shall be done! Thank you kind warrior!\r\n\r\n" + prompt + "\r\n";

class LocationsGuild : public CastleFixture {
protected:
    // Slot 0 is the caller, and the other slots are possible victims with levels that give
    // different prices. Clearing on_now makes everybody count as asleep, so a contract is possible
    // unless a test changes the record.
    static std::vector<PlayerRecord> guild_players() {
        std::vector<PlayerRecord> players = {
            make_player("Tamsin Reedfoot", "Ada Thornbury", 1),  // 0, the caller
            make_player("`2Garrow", "Piet Lammerding", 3),       // 1
            make_player("X", "", 1),                             // 2
            make_player("Mirelle Ashcombe", "Jo Farrant", 6),    // 3
            make_player("Quill Harrowgate", "Sunniva Dale", 12), // 4
        };
        for (PlayerRecord& p : players) p.on_now = 0;
        return players;
    }
    void open_with(const std::vector<PlayerRecord>& players) {
        setup.players = players;
        write_player_file(dir / "PLAYER.DAT", players);
        // With CASTLE.DAT gone before the visit, its presence afterwards shows that a contract was
        // carried out.
        fs::remove(dir / "CASTLE.DAT");
        open_door();
    }
    std::string player_file() { return file_text(dir / "PLAYER.DAT"); }

    // The player file after a contract on `target`: the caller's record as
    // it stands in memory (the price paid) in its slot, then the mark.
    std::string contracted(std::string file, long target) {
        // Call this after the run: the price must already be off player.gold. The copy gets
        // saved_name before it is encoded, since the file keeps that name and not the one held in
        // memory.
        PlayerRecord own = player;
        own.name = saved_name;
        std::array<std::uint8_t, player_record_size> bytes{};
        encode_player(own, bytes);
        file.replace(static_cast<std::size_t>(player_index) * player_record_size, player_record_size,
                     reinterpret_cast<const char*>(bytes.data()), bytes.size());
        // The mark goes in after the caller's record. When the caller is the target, as with
        // record 0, the other order would overwrite the 5 with the living record from memory. A
        // negative target, or a slot that does not fit wholly in the file, gets no mark: with five
        // records and a tail of 17 bytes, slot 5 would need six full records.
        if (target >= 0 && (static_cast<std::size_t>(target) + 1) * player_record_size <= file.size())
            file[static_cast<std::size_t>(target) * player_record_size + dead_at] = 5;
        return file;
    }

    // What the guild said between the price question and its menu again.
    std::string answer_to_the_question() {
        std::string text = caller_text();
        std::size_t from = text.find(question);
        // A visit that never reached the question returns a text that matches no expected answer,
        // so the comparison fails with a readable reason.
        if (from == std::string::npos) return "(no question)";
        from += question.size();
        std::size_t menu = text.find("The Cutthroat's Guild", from);
        // If the menu does not come back, the rest of the output is returned, and the comparison
        // then shows where the visit stopped.
        return text.substr(from, menu == std::string::npos ? std::string::npos : menu - from);
    }
};

TEST_F(LocationsGuild, ChecksInTheirOrder) {
    struct Case {
        const char* what;
        std::int16_t level;
        std::uint8_t on_now, dead;
        std::int32_t gold;
        const char* answer;
        std::int32_t price;
        std::string said;  // after the empty line that follows the answer
        int pauses;
    };
    // The price is 5000 times the level, with levels below 1 counted as 1: level 3 costs 15000 and
    // level 32767 costs 163835000. The awake and dead checks both speak when both apply, and
    // either one silences the word about money. A warrior whose on_now is 2 is refused to a poor
    // caller, yet a rich one gets neither contract nor refusal. Only 5 counts as dead.
    const Case cases[] = {
        {"asleep, exactly the price", 3, 0, 0, 15000, "y", 15000, contract, 1},
        {"asleep, one gold less", 3, 0, 0, 14999, "y", 15000, money_refusal, 1},
        {"level 1", 1, 0, 0, 5000, "Y", 5000, contract, 1},
        {"level 12", 12, 0, 0, 60000, "y", 60000, contract, 1},
        {"level 12, one gold less", 12, 0, 0, 59999, "y", 60000, money_refusal, 1},
        {"level 0 costs as level 1", 0, 0, 0, 5000, "y", 5000, contract, 1},
        {"a negative level costs as level 1", -3, 0, 0, 4999, "y", 5000, money_refusal, 1},
        {"the lowest level costs as level 1", -32768, 0, 0, 5000, "y", 5000, contract, 1},
        {"the highest level", 32767, 0, 0, 2147483647, "y", 163835000, contract, 1},
        {"awake, rich", 3, 1, 0, 1000000, "y", 15000, awake_refusal, 1},
        {"awake, poor: no word of money", 3, 1, 0, 0, "y", 15000, awake_refusal, 1},
        {"dead, rich", 3, 0, 5, 1000000, "y", 15000, dead_refusal, 1},
        {"dead, poor: no word of money", 3, 0, 5, 0, "y", 15000, dead_refusal, 1},
        {"awake and dead: both, awake first", 3, 1, 5, 1000000, "y", 15000, awake_refusal + dead_refusal, 2},
        {"awake, dead and poor", 3, 1, 5, 0, "y", 15000, awake_refusal + dead_refusal, 2},
        {"dead 4 is alive", 3, 0, 4, 15000, "y", 15000, contract, 1},
        {"neither awake nor asleep, poor", 3, 2, 0, 14999, "y", 15000, money_refusal, 1},
        {"neither awake nor asleep, rich: nothing", 3, 2, 0, 15000, "y", 15000, "", 0},
        {"Enter declines", 3, 0, 0, 1000000, "\r", 15000, "", 0},
        {"n declines", 3, 0, 0, 1000000, "n", 15000, "", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<PlayerRecord> players = guild_players();
        players[1].level = c.level;
        players[1].on_now = c.on_now;
        players[1].dead = c.dead;
        open_with(players);
        player.gold = c.gold;
        std::string before = player_file();

        // H hires, the name ends with Enter, and the first y accepts the warrior found. Then come
        // the answer to the price, one x for each key prompt the row expects, and E to leave. A
        // wrong number of pauses shifts the later keys, so it also shows in the text. Typing
        // garrow finds the second record despite its colour code and capital letter.
        std::string keys = std::string("Hgarrow\ry") + c.answer + std::string(static_cast<std::size_t>(c.pauses), 'x') + "E";
        EXPECT_EQ(run(keys, visit_guild), body_returned);
        std::string text = caller_text();
        EXPECT_NE(text.find("? ([Y]/N) : \r\nAhh, to kill Garrow, it will cost ya " + std::to_string(c.price) + "!\r\n" +
                            question),
                  std::string::npos)
            << text;
        EXPECT_EQ(answer_to_the_question(), "\r\n" + c.said);
        // This local hides the member function of the same name, which is why the expected file is
        // asked for through this->contracted.
        bool contracted = c.said == contract;
        EXPECT_EQ(player.gold, contracted ? c.gold - c.price : c.gold);
        EXPECT_EQ(player_file(), contracted ? this->contracted(before, 1) : before);
        EXPECT_EQ(fs::exists(dir / "CASTLE.DAT"), contracted);
        // The menu is drawn once on entry and once after the hiring ends, however it ended.
        EXPECT_EQ(count_of(text, "The Cutthroat's Guild"), 2);
    }
}

TEST_F(LocationsGuild, ContractEndState) {
    // The name is typed in another case than the record's, and target is the slot that must end up
    // marked.
    struct Case { const char* what; const char* typed; long target; };
    const Case cases[] = {
        {"record 0, the caller's own", "tamsin", 0},
        {"a name with colour codes", "GARROW", 1},
        {"the last record", "quill", 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        open_with(guild_players());
        // Enough for the dearest row: Quill at level 12 costs 60000 and leaves 940000.
        player.gold = 1000000;
        const std::string before = player_file();
        WaitWatch watch;
        // The watch has to be in place before the run, since it gathers its copies of CASTLE.DAT
        // while the caller is being waited for.
        watch_waits(line, dir, watch);

        EXPECT_EQ(run(std::string("H") + c.typed + "\ryyxE", visit_guild), body_returned);
        EXPECT_EQ(player.gold, 1000000 - 5000 * setup.players[static_cast<std::size_t>(c.target)].level);
        // The dead byte and the caller's paid record alone differ.
        const std::string after = contracted(before, c.target);
        EXPECT_EQ(player_file(), after);
        std::vector<PlayerRecord> records = read_player_file(dir / "PLAYER.DAT");
        EXPECT_EQ(records[static_cast<std::size_t>(c.target)].name, setup.players[static_cast<std::size_t>(c.target)].name);
        EXPECT_EQ(records[static_cast<std::size_t>(c.target)].dead, 5);
        // Asserted rather than expected, because asking for the size of a missing file would
        // throw.
        ASSERT_TRUE(fs::exists(dir / "CASTLE.DAT"));
        EXPECT_EQ(fs::file_size(dir / "CASTLE.DAT"), 0u);
        // Already at the key prompt after the contract CASTLE.DAT was empty
        // again.  The lock was never held while the caller was waited for.
        ASSERT_FALSE(watch.scratch_copies.empty());
        for (const std::string& copy : watch.scratch_copies) EXPECT_EQ(copy, "");
        EXPECT_EQ(watch.waits_with_lock, 0);
        EXPECT_FALSE(fs::exists(dir / "PLAYER.DAX"));
        // The caller's record in memory is not the file's: it still lives.
        EXPECT_EQ(player.dead, setup.players[0].dead);
    }
}

// These calls skip the menu and open no door, so player_index, player and saved_name are set by
// hand. The caller sits in slot 3, which makes the first row a contract on the caller's own
// record.
TEST_F(LocationsGuild, MarkWarriorDead) {
    struct Case { const char* what; long target; std::string tail; bool changes; };
    const Case cases[] = {
        {"a living warrior", 3, "", true},
        {"the first record", 0, "", true},
        {"beyond the last record: nothing to mark", 5, "", false},
        {"a short record at the end is kept", 4, std::string(17, '\x7f'), true},
        {"the short record itself is no record", 5, std::string(17, '\x7f'), false},
        {"a negative record number", -1, "", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<PlayerRecord> players = guild_players();
        write_player_file(dir / "PLAYER.DAT", players);
        std::string before = player_file() + c.tail;
        // The stream is a temporary that closes at the end of this statement, so the file is
        // complete, tail included, before the marking starts.
        std::ofstream(dir / "PLAYER.DAT", std::ios::binary) << before;
        player_index = 3;
        player = players[3];
        saved_name = player.name;
        player.gold = 20000;
        EXPECT_EQ(run("", [&] { mark_warrior_dead(c.target, 5000); }), body_returned);
        // The price is taken in all rows, even when there is no record to mark: 20000 less 5000
        // leaves 15000.
        EXPECT_EQ(player.gold, 15000);
        // With -1 the expected file still holds the caller's paid record in slot 3, but no new
        // mark.
        std::string after = contracted(before, c.changes ? c.target : -1);
        EXPECT_EQ(player_file(), after);
        EXPECT_EQ(file_text(dir / "CASTLE.DAT"), "");
        EXPECT_FALSE(fs::exists(dir / "PLAYER.DAX"));
    }
}

TEST_F(LocationsGuild, AlreadyMarkedStaysAsItIs) {
    std::vector<PlayerRecord> players = guild_players();
    players[3].dead = 5;
    write_player_file(dir / "PLAYER.DAT", players);
    open_door();
    // Taken once the door is open, so that only the effect of the call is measured. With a price
    // of 0 the rewritten caller's record is the one change allowed.
    std::string before = player_file();
    EXPECT_EQ(run("", [] { mark_warrior_dead(3, 0); }), body_returned);
    EXPECT_EQ(player_file(), contracted(before, -1));
}

TEST_F(LocationsGuild, NobodyFound) {
    struct Case { const char* what; const char* keys; };
    // A bare Enter as the name offers warriors one after another, and each n declines one. The
    // last row shows that typed text longer than a name does not match it, even when the whole
    // name stands at its start.
    const Case cases[] = {
        {"no such name", "Hzed\rxE"},
        {"every candidate declined", "H\rnnnnxE"},
        {"a name longer than any", "HQuill Harrowgate II\rxE"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        open_with(guild_players());
        player.gold = 1000000;
        std::string before = player_file();
        EXPECT_EQ(run(c.keys, visit_guild), body_returned);
        std::string text = caller_text();
        EXPECT_NE(text.find("\r\nSorry, but I couldn't find that warrior.\r\n" + prompt), std::string::npos) << text;
        EXPECT_EQ(text.find("Ahh, to kill"), std::string::npos);
        EXPECT_EQ(player.gold, 1000000);
        EXPECT_EQ(player_file(), before);
        EXPECT_FALSE(fs::exists(dir / "CASTLE.DAT"));
    }
}

TEST_F(LocationsGuild, Screens) {
    open_door();
    EXPECT_EQ(run("E", visit_guild), body_returned);
    const char* menu[] = {
        "The Cutthroat's Guild",
        "-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-",
        "You are walking down the street when, suddenly, you are pulled into",
        "an alley. A man wearing a dark cloak speaks to you.",
        "",
        "\"Ya need an assassin? I be looking for work...\"",
        "",
        "[H]ire the assassin to kill someone",
        "[Y]our information",
        "[L]ist of Warriors",
        "[E]xit the Alley",
        "",
        "Quickly, before he slits your throat:",
    };
    // The guild menu is the sole screen so far, so the whole output can be rendered. The hiring
    // screen further down follows a menu, so there the last screen is picked out.
    std::vector<std::string> shown = split_rows(render_caller());
    for (std::size_t i = 0; i < std::size(menu); ++i) EXPECT_EQ(shown[i], menu[i]) << "row " << i + 1;
    EXPECT_EQ(foreground_at(1, 1), 15);
    EXPECT_EQ(foreground_at(1, 3), 2);
    EXPECT_EQ(foreground_at(1, 6), 10);
    EXPECT_EQ(foreground_at(2, 8), 13);
    // The rendered rows drop the space after the colon, so the prompt's exact end is checked in
    // the raw text.
    EXPECT_TRUE(caller_text().ends_with("\r\nQuickly, before he slits your throat: "));

    open_door();
    run("H", visit_guild);  // the line drops at the name
    const char* hiring[] = {
        "The Assassin",
        "-=-=-=-=-=-=-=-=-=-",
        "Oh, thank you sire...I life to serve those who wish to KILL!",
        "However, you must give me the name of this warrior, and pay",
        "me what I ask.",
        "",
        "Whom shall I kill?",
    };
    shown = last_screen_rows(caller_output());
    for (std::size_t i = 0; i < std::size(hiring); ++i) EXPECT_EQ(shown[i], hiring[i]) << "row " << i + 1;
    // The row above the question looks empty on the screen but is sent as twenty spaces, which
    // shows only in the text.
    EXPECT_NE(caller_text().find("me what I ask.\r\n" + std::string(20, ' ') + "\r\nWhom shall I kill?\r\n"),
              std::string::npos);
    EXPECT_EQ(foreground_at(1, 1), 15);
    EXPECT_EQ(foreground_at(1, 2), 1);
    EXPECT_EQ(foreground_at(1, 3), 10);
    EXPECT_EQ(foreground_at(1, 7), 10);
}

TEST_F(LocationsGuild, ListAndInformation) {
    open_door();
    EXPECT_EQ(run("lkYxE", visit_guild), body_returned);
    std::string text = caller_text();
    std::string names;
    // player_names counts from 1, so the loop runs up to and including player_count.
    for (int i = 1; i <= player_count; ++i) names += player_names[i] + "\r\n";
    EXPECT_NE(text.find("Warrior's in the Realm\r\n"
                        "-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-\r\n"
                        "The assassin hands you a sheet of paper on which are scrawled the\r\n"
                        "names of the warriors in the town.\r\n\r\n" +
                        names + prompt),
              std::string::npos)
        << text;
    EXPECT_NE(text.find(player.name + "'s stats"), std::string::npos);
    // Once on entry, once after the list and once after the stats screen.
    EXPECT_EQ(count_of(text, "The Cutthroat's Guild"), 3);
}

TEST_F(LocationsGuild, EnterLeavesAndStrayKeysDoNothing) {
    open_door();
    EXPECT_EQ(run("\r", visit_guild), body_returned);
    std::string bytes = caller_output();
    EXPECT_TRUE(caller_text().ends_with("Quickly, before he slits your throat: "));
    open_door();
    // The keys before Enter must not produce even an echo or a redraw, since the bytes are
    // compared with those of a visit that got Enter alone.
    EXPECT_EQ(run("xSARq1 \x1b\r", visit_guild), body_returned);
    EXPECT_EQ(caller_output(), bytes);
}

}  // namespace
