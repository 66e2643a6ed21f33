// Showing a file: raw to the caller up to Ctrl-Z, drawn locally, paused and
// stopped by keys from either side.
#include <filesystem>
#include <fstream>

#include "platform/console/terminal.h"
#include "tests/support/harness.h"
#include "tests/support/output_fixture.h"

namespace {

using OutputShowFile = OutputFileFixture;

// A wait that finds nothing: the sysop presses Ctrl-C.
void sysop_presses_ctrl_c() { keyboard_push(3); }

TEST_F(OutputShowFile, SendsUpToCtrlZAndDrawsLocally) {
    const std::string art = "\x1b[2J\x1b[1;33mHello\r\n\tWorld\x1b[0m";
    std::string name = write_file("TITLE.ANS", art + "\x1a" + "SAUCE00 A description record");
    door_write("x");
    door_show_file(name);
    EXPECT_EQ(sent(), "x" + art);
    EXPECT_EQ(row_text(1), "Hello");
    EXPECT_EQ(attribute_at(1, 1), 0x0E);
    EXPECT_EQ(row_text(2), "        World");
    EXPECT_FALSE(door_state.file_display);
    // The file's colours are not tracked: the runtime still holds 7 on 0.
    EXPECT_EQ(door_state.current_foreground, 7);
    door_set_foreground(7);
    EXPECT_EQ(sent(), "");
}

TEST_F(OutputShowFile, EndsOnTheDefaultForeground) {
    std::string name = write_file("PLAIN.TXT", "text");
    door_set_foreground(14);
    sent();
    door_show_file(name);
    EXPECT_EQ(sent(), "text\x1b[0m");
    EXPECT_EQ(door_state.current_foreground, 7);

    door_show_file(write_file("EMPTY.TXT", ""));
    EXPECT_EQ(sent(), "");
}

TEST_F(OutputShowFile, MissingFileGivesOneLine) {
    std::string name = (dir_ / "NOPE.ANS").string();
    door_show_file(name);
    EXPECT_EQ(sent(), "File " + name + " missing - please inform sysop\r\n");
    EXPECT_FALSE(door_state.file_display);
    // Later text is drawn as text, not through the file interpreter.
    door_write("\t|");
    EXPECT_EQ(screen_cell(2, 2).character, '|');
}

TEST_F(OutputShowFile, MissingLineIsDrawnAsTheFileWouldBe) {
    // The line itself goes through the file interpreter: a tab in the name
    // reaches the caller's next tab stop on the sysop's screen too.
    const std::string name = "NO\tPE.ANS";
    door_show_file(name);
    std::string row = row_text(1);
    EXPECT_EQ(row.find('\t'), std::string::npos);
    EXPECT_EQ(row, render_terminal("File " + name + " missing - please inform sysop"));
    EXPECT_FALSE(door_state.file_display);
}

TEST_F(OutputShowFile, KeysPauseAndStop) {
    struct Case {
        const char* what;
        const char* caller_keys;
        const char* sysop_keys;
        const char* bytes;  // what the caller receives
        const char* kept;   // the keys the next reads get
    };
    const Case cases[] = {
        {"no key", "", "", "abcdef", ""},
        // Typed ahead for the prompt after the file.
        {"other keys are kept for after the display", "x", "y", "abcdef", "xy"},
        {"keys before a stop are kept too", "x\x03", "", "\r\n", "x"},
        {"a cursor key neither pauses nor is kept", "\x1b[A", "", "abcdef", ""},
        {"caller's Ctrl-C stops at once", "\x03", "", "\r\n", ""},
        {"sysop's Ctrl-K stops at once", "", "\x0b", "\r\n", ""},
        {"Ctrl-S pauses until the next key, which resumes it", "\x13" "x", "", "abcdef", ""},
        {"the resuming key can stop", "\x13\x03", "", "\r\n", ""},
        // Resumed with Ctrl-S, the display pauses again after one character;
        // then the sysop's Ctrl-C ends it.
        {"Ctrl-S as the resuming key pauses again", "\x13\x13", "", "a\r\n", ""},
    };
    std::string name = write_file("KEYS.TXT", "abcdef");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        screen_reset();
        screen_set_window(1, 24);
        keyboard_clear();
        line.input = c.caller_keys;
        line.position = 0;
        for (const char* key = c.sysop_keys; *key != '\0'; ++key) keyboard_push(static_cast<std::uint8_t>(*key));
        idle_hook = sysop_presses_ctrl_c;
        door_show_file(name);
        EXPECT_EQ(sent(), c.bytes);
        EXPECT_FALSE(door_state.file_display);
        idle_hook = nullptr;
        std::string kept;
        while (key_waiting()) kept += static_cast<char>(door_read_key());
        EXPECT_EQ(kept, c.kept);
        if (std::string_view(c.bytes).ends_with("\r\n")) {
            // Stopped: the game's next output starts on a fresh line.
            door_write("next");
            sent();
            EXPECT_EQ(text_screen.cursor_column, 5);
            EXPECT_EQ(row_text(text_screen.cursor_row), "next");
        }
    }
}

TEST_F(OutputShowFile, LocalModeShowsTheFileOnly) {
    door_settings.local_mode = true;
    door_show_file(write_file("LOCAL.ANS", "\x1b[31mred"));
    EXPECT_EQ(line.transmit_calls, 0);
    EXPECT_EQ(row_text(1), "red");
    EXPECT_EQ(attribute_at(1, 1), 0x04);
}

// The sysop's screen shows what the caller's terminal shows.
TEST_F(OutputShowFile, LocalScreenMatchesTheCallersTerminal) {
    const std::string art =
        "\x1b[2J\x1b[H"
        "\x1b[1;37;44m The Castle \x1b[0m\r\n"
        "\x1b[3;5HThree\x1b[10;1HTen\x1b[3;10H-after"
        "\x1b[2B\x1b[3Cdown\x1b[A^"
        "\x1b[7;1H\tTab\tTab2\t|\r\n"
        "\x1b[12;1Hclear me\x1b[12;6H\x1b[K"
        "\x1b[20;70Hnear the end\r\n"
        "\x1b[22;1H\x1b[0;1;32mlast\x1b[C\x1b[Dline\r\n";
    door_show_file(write_file("ART.ANS", art));
    std::string caller = render_terminal(sent());
    std::string local;
    for (int row = 1; row <= 24; ++row) local += row_text(row) + "\n";
    while (!local.empty() && local.back() == '\n') local.pop_back();
    EXPECT_EQ(local, caller);
}

// The title screen the castle ships, drawn on both sides.
TEST_F(OutputShowFile, TitleScreenLooksTheSameToTheSysop) {
    door_show_file(CASTLE_DATA_DIR "/CASTLE.ANS");
    std::string caller = render_terminal(sent());
    ASSERT_NE(caller, "");
    std::string local;
    for (int row = 1; row <= 24; ++row) {
        std::string text = row_text(row);
        for (char byte : text) {
            char32_t c = cp437_to_unicode(static_cast<unsigned char>(byte));
            if (c < 0x80) {
                local.push_back(static_cast<char>(c));
            } else if (c < 0x800) {
                local.push_back(static_cast<char>(0xC0 | (c >> 6)));
                local.push_back(static_cast<char>(0x80 | (c & 0x3F)));
            } else {
                local.push_back(static_cast<char>(0xE0 | (c >> 12)));
                local.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
                local.push_back(static_cast<char>(0x80 | (c & 0x3F)));
            }
        }
        local += "\n";
    }
    while (!local.empty() && local.back() == '\n') local.pop_back();
    EXPECT_EQ(local, caller);
}

}  // namespace
