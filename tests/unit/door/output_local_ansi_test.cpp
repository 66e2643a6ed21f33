// The local ANSI interpreter that draws displayed files on the sysop's screen.
#include <cstring>
#include <random>

#include "tests/support/output_fixture.h"

namespace {

class OutputLocalAnsi : public OutputFixture {
protected:
    static void feed(std::string_view bytes) {
        for (char c : bytes) local_ansi_feed(static_cast<std::uint8_t>(c));
    }
    static char at(int column, int row) { return static_cast<char>(screen_cell(column, row).character); }
};

TEST_F(OutputLocalAnsi, CursorMovesStayOnTheScreen) {
    feed("\x1b[5;10Hx");
    EXPECT_EQ(at(10, 5), 'x');
    feed("\x1b[2Ay");          // up two
    EXPECT_EQ(at(11, 3), 'y');
    feed("\x1b[3Cz");          // right three
    EXPECT_EQ(at(15, 3), 'z');
    feed("\x1b[20Dq");         // would leave the screen: not moved
    EXPECT_EQ(at(16, 3), 'q');
    feed("\x1b[30Bw");         // likewise
    EXPECT_EQ(at(17, 3), 'w');
    feed("\x1b[Bv");           // a missing count is 1
    EXPECT_EQ(at(18, 4), 'v');
    feed("\x1b[123Cu");        // two digits at most: twelve to the right
    EXPECT_EQ(at(31, 4), 'u');
    feed("\x1b[Hh");
    EXPECT_EQ(at(1, 1), 'h');
    feed("\x1b[7;3fF");
    EXPECT_EQ(at(3, 7), 'F');
}

TEST_F(OutputLocalAnsi, ColoursWithBrightAndBlink) {
    struct Case {
        const char* what;
        const char* bytes;
        std::uint8_t attribute;
    };
    const Case cases[] = {
        {"bright red", "\x1b[1;31mx", 0x0C},
        {"bright stays on for the next colour", "\x1b[1;31m\x1b[32mx", 0x0A},
        {"reset", "\x1b[1;5;31;44m\x1b[0mx", 0x07},
        {"blinking brown", "\x1b[5;33mx", 0x86},
        {"reset with a background", "\x1b[0;44mx", 0x17},
        {"reset with a foreground clears the background", "\x1b[44m\x1b[0;36mx", 0x03},
        {"reset then bright: white", "\x1b[0;1mx", 0x0F},
        {"a lone 1 brightens the last colour", "\x1b[0;32m\x1b[1mx", 0x0A},
        {"blink added to the last colour", "\x1b[0;1;34m\x1b[5mx", 0x89},
        {"background only", "\x1b[0;31m\x1b[42mx", 0x24},
        {"a lone ESC turns bright off", "\x1b[1;31m\x1b" "X\x1b[32mx", 0x02},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        screen_reset();
        screen_set_window(1, 24);
        local_ansi_reset();
        feed(c.bytes);
        EXPECT_EQ(screen_cell(text_screen.cursor_column - 1, text_screen.cursor_row).character, 'x');
        EXPECT_EQ(screen_cell(text_screen.cursor_column - 1, text_screen.cursor_row).attribute, c.attribute);
    }
}

TEST_F(OutputLocalAnsi, MonoIgnoresTheFilesColours) {
    door_settings.local_colour = false;
    feed("\x1b[1;5;31;44mx");
    EXPECT_EQ(screen_cell(1, 1).attribute, 0x07);
}

TEST_F(OutputLocalAnsi, ClearSaveRestoreAndClearToEndOfLine) {
    feed("some text\r\nmore");
    feed("\x1b[2J");
    EXPECT_EQ(row_text(1), "");
    EXPECT_EQ(row_text(2), "");
    EXPECT_EQ(text_screen.cursor_column, 1);
    EXPECT_EQ(text_screen.cursor_row, 1);

    feed("\x1b[3;4H\x1b[sab\x1b[10;10Hcd\x1b[uX");
    EXPECT_EQ(row_text(3), "   Xb");
    EXPECT_EQ(row_text(10), "         cd");

    feed("\x1b[1;1Hhello\x1b[1;3H\x1b[K");
    EXPECT_EQ(row_text(1), "he");

    feed("\f");
    EXPECT_EQ(row_text(3), "");
}

TEST_F(OutputLocalAnsi, TabsReachTheCallersTabStops) {
    feed("a\tb\r\n\tc\r\n1234567\td");
    EXPECT_EQ(row_text(1), "a       b");
    EXPECT_EQ(row_text(2), "        c");
    EXPECT_EQ(row_text(3), "1234567 d");
}

TEST_F(OutputLocalAnsi, MalformedSequences) {
    // ESC without '[': the ESC shows, the next character is lost.
    feed("\x1bXab\r\n");
    EXPECT_EQ(row_text(1), "\x1b" "ab");
    // A CR ends a sequence unfinished.
    feed("\x1b[12\rt\r\n");
    EXPECT_EQ(row_text(2), "t");
    // Character 14, or a sequence the interpreter does not act on, is shown.
    feed("\x1b[3\x0e" "after");
    EXPECT_EQ(row_text(3), "[3\x0e");
    EXPECT_EQ(row_text(4), "after");
    // A sequence that never ends keeps collecting until a final character.
    feed("\x1b[" + std::string(1000, '1') + "mz");
    EXPECT_EQ(row_text(4), "afterz");
}

TEST_F(OutputLocalAnsi, AnyBytesKeepTheCursorOnTheScreen) {
    std::mt19937 random(1234);
    for (int round = 0; round < 20; ++round) {
        local_ansi_reset();
        for (int i = 0; i < 5000; ++i) {
            // Mostly the bytes sequences are made of, so that many complete.
            static constexpr char alphabet[] = "\x1b[;0123456789ABCDHJKfkmsu\r\n\t\f\x0e";
            std::uint8_t byte = random() % 3 == 0 ? static_cast<std::uint8_t>(random() % 256)
                                                  : static_cast<std::uint8_t>(alphabet[random() % (sizeof alphabet - 1)]);
            local_ansi_feed(byte);
            ASSERT_GE(text_screen.cursor_column, 1);
            ASSERT_LE(text_screen.cursor_column, screen_columns);
            ASSERT_GE(text_screen.cursor_row, 1);
            ASSERT_LE(text_screen.cursor_row, 24);
        }
    }
}

// A file's text goes to the interpreter a run at a time: the screen it draws,
// beeps and all, is the one the same bytes draw fed one by one.
TEST_F(OutputLocalAnsi, TextInRunsDrawsWhatItsBytesDrawOneByOne) {
    std::mt19937 random(4321);
    for (int round = 0; round < 40; ++round) {
        std::string bytes;
        for (int i = 0; i < 3000; ++i) {
            static constexpr char alphabet[] = "\x1b[;0123456789ABCDHJKfkmsu\r\n\t\f\x0e\a\b";
            bytes.push_back(random() % 2 == 0 ? static_cast<char>(random() % 256)
                                              : alphabet[random() % (sizeof alphabet - 1)]);
        }
        if (round % 2 == 0) bytes.replace(0, 600, std::string(600, 'w'));  // long runs, rows ending in them
        screen_reset();
        screen_set_window(1, 24);
        local_ansi_reset();
        long beeps_before = text_screen.beeps;
        feed(bytes);
        TextScreen by_bytes = text_screen;
        long beeps_by_bytes = text_screen.beeps - beeps_before;
        screen_reset();
        screen_set_window(1, 24);
        local_ansi_reset();
        beeps_before = text_screen.beeps;
        for (std::size_t at = 0; at < bytes.size();) {
            std::size_t length = std::min<std::size_t>(bytes.size() - at, random() % 200);
            local_ansi_feed_text(std::string_view(bytes).substr(at, length));
            at += length;
        }
        ASSERT_EQ(std::memcmp(text_screen.cells, by_bytes.cells, sizeof by_bytes.cells), 0) << "round " << round;
        EXPECT_EQ(text_screen.cursor_column, by_bytes.cursor_column);
        EXPECT_EQ(text_screen.cursor_row, by_bytes.cursor_row);
        EXPECT_EQ(text_screen.attribute, by_bytes.attribute);
        EXPECT_EQ(text_screen.beeps - beeps_before, beeps_by_bytes);
    }
}

}  // namespace
