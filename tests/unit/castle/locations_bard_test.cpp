// Orvald the bard: his menu, the song and the tale; nothing changes.
#include <gtest/gtest.h>

#include <array>

#include "castle/castle.h"
#include "castle/locations.h"
#include "castle/records/player_file.h"
#include "tests/support/harness.h"
#include "tests/support/locations_support.h"

namespace {

constexpr const char* separator = "-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-";
// U+00B7 is how the rendered rows show the middle dot, which the caller is sent as a single code
// page 437 byte.
constexpr const char* shown_prompt = "\u00b7 Recover any Key to advance \u00b7";

class LocationsBard : public CastleFixture {};

TEST_F(LocationsBard, Screen) {
    open_door();
    EXPECT_EQ(run("L", visit_bard), body_returned);
    const char* expected[] = {
        "Orvald, The Bard",
        separator,
        "\"Welcome traveler to the Palace of King Forlorn II. I hope your stay here",
        "is very enjoyable. What would you have of me today O' wise one?\"",
        "",
        "[A]sk the Bard to sing a song",
        "[I]nquire about things he's been doing",
        "[L]eave the Bard to his music",
        "",
        "What wilt thou do :",
    };
    std::vector<std::string> shown = split_rows(render_caller());
    for (std::size_t i = 0; i < std::size(expected); ++i) EXPECT_EQ(shown[i], expected[i]) << "row " << i + 1;
    EXPECT_EQ(foreground_at(1, 1), 11);
    EXPECT_EQ(foreground_at(1, 2), 4);
    EXPECT_EQ(foreground_at(1, 3), 10);
    EXPECT_EQ(foreground_at(1, 6), 10);
    EXPECT_EQ(foreground_at(2, 6), 13);
    EXPECT_EQ(foreground_at(4, 6), 2);
    // The rendered row has lost the space after the colon, so it is checked here. Nothing may
    // follow the prompt: leaving prints no farewell.
    EXPECT_TRUE(caller_text().ends_with("\r\n\r\nWhat wilt thou do : "));
}

// A line of the bard's own: there, fits the screen, no colour code left.
void expect_own_line(const std::string& row) {
    EXPECT_FALSE(row.empty());
    EXPECT_LT(row.size(), 80u) << row;
    // A backtick starts a colour code in the text, so one left on the screen is a code that was
    // not carried out.
    EXPECT_EQ(row.find('`'), std::string::npos) << row;
}

TEST_F(LocationsBard, TheSong) {
    open_door();
    EXPECT_EQ(run("A", visit_bard), 0);  // the line drops at the key prompt
    std::vector<std::string> shown = last_screen_rows(caller_output());
    EXPECT_EQ(shown[0], "Orvald sings a tune");
    EXPECT_EQ(shown[1], separator);
    EXPECT_EQ(shown[2], "\"There once was a bard from Nantucket\"");
    EXPECT_EQ(shown[3], "\"No...wait...maybe I won't sing THAT one.\"");
    EXPECT_EQ(shown[4], "");
    // Screen rows count from 1 and the vector from 0, so row 6 is shown[5].
    for (int row = 6; row <= 10; ++row) {  // the verse, each line in quotes
        SCOPED_TRACE(row);
        const std::string& line = shown[row - 1];
        expect_own_line(line);
        // The size comes first because the check for an empty line does not stop the test, and
        // front() and back() need at least one character. It also refuses a bare pair of quotes.
        EXPECT_TRUE(line.size() > 2 && line.front() == '"' && line.back() == '"') << line;
        EXPECT_EQ(foreground_at(1, row), 10);
    }
    EXPECT_EQ(shown[10], "");
    for (int row = 12; row <= 14; ++row) {  // the prose after it
        SCOPED_TRACE(row);
        expect_own_line(shown[row - 1]);
        EXPECT_EQ(foreground_at(1, row), 2);
    }
    EXPECT_EQ(shown[14], "");
    EXPECT_EQ(shown[15], "");
    EXPECT_EQ(shown[16], shown_prompt);
    EXPECT_EQ(foreground_at(1, 1), 11);
    EXPECT_EQ(foreground_at(1, 3), 10);
}

TEST_F(LocationsBard, TheTale) {
    open_door();
    EXPECT_EQ(run("I", visit_bard), 0);  // the line drops at the key prompt
    std::vector<std::string> shown = last_screen_rows(caller_output());
    EXPECT_EQ(shown[0], "Orvald tells his tale");
    EXPECT_EQ(shown[1], separator);
    // The tale starts in colour 10 and must change it somewhere. Which words are coloured is left
    // open.
    bool other_colour = false;
    // Row 6 is the blank line between the paragraphs and is checked on its own below.
    for (int row : {3, 4, 5, 7, 8, 9}) {  // two paragraphs of three lines
        SCOPED_TRACE(row);
        expect_own_line(shown[row - 1]);
        for (int column = 1; column <= static_cast<int>(shown[row - 1].size()); ++column) {
            int colour = foreground_at(column, row);
            if (colour != 10) other_colour = true;
        }
    }
    EXPECT_TRUE(other_colour);  // the codes took effect
    EXPECT_EQ(foreground_at(1, 3), 10);
    EXPECT_EQ(shown[5], "");
    EXPECT_EQ(shown[9], "");
    EXPECT_EQ(shown[10], "");
    EXPECT_EQ(shown[11], shown_prompt);
    // This looks at all the text sent, the menu included, not just at the tale's rows.
    EXPECT_EQ(caller_text().find('`'), std::string::npos);
}

TEST_F(LocationsBard, TheMenuComesBackAndNothingChanges) {
    struct Case {
        const char* keys;
        int menus;  // the bard's screens drawn
    };
    // The first menu counts as one and each page adds another, so the three pages of "axixAxl"
    // make four. Stray keys, as in "zq1", redraw nothing.
    const Case cases[] = {
        {"AxL", 2}, {"IxL", 2}, {"axixAxl", 4}, {"zq1\x1bL", 1}, {"Ax\r", 2}, {"\r", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.keys);
        open_door();
        std::array<std::uint8_t, player_record_size> before{}, after{};
        // The snapshot is taken after the door is open, so what the opening itself does to the
        // player does not count as a change made by the bard.
        encode_player(player, before);
        // The node's spy socket comes and goes with the run: not a file it changes.
        auto files = directory_listing(dir, true, ".castle-spy");
        EXPECT_EQ(run(c.keys, visit_bard), body_returned);
        encode_player(player, after);
        // Comparing the encoded records covers all that the player file would store, without
        // naming the fields one by one.
        EXPECT_EQ(after, before);
        EXPECT_EQ(saved_name, setup.players[0].name);
        EXPECT_EQ(directory_listing(dir, true, ".castle-spy"), files);
        std::string text = caller_text();
        EXPECT_EQ(count_of(text, "Orvald, The Bard"), c.menus);
        EXPECT_TRUE(text.ends_with("What wilt thou do : "));
    }
}

}  // namespace
