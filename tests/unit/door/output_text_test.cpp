// Text, line ends, the cursor and the screen on both sides; the formatted
// channel; the local screen switched off.
#include "tests/support/output_fixture.h"

namespace {

// Drives the door's output calls and compares three views of the result: the bytes the caller
// gets, the emulated local screen, and the cursor. Text goes through door_write and its relatives
// or the door_output stream, waits on the line, and is collected by sent(), which returns just
// what came since its previous call, so the order of those checks matters. Later tests switch the
// local screen off before a clear, which draws a banner while the caller's bytes continue
// unchanged.
class OutputText : public OutputFixture {};

TEST_F(OutputText, WriteAndWriteLineOnBothSides) {
    long beeps_before = text_screen.beeps;
    door_write("Gold: ");
    door_write_char('9');
    door_write_line(" pieces");
    // The bell goes to the caller as a byte but takes no cell locally: it adds one beep, and the
    // four letters of "next" leave the cursor in column 5.
    door_write("\x07next");
    EXPECT_EQ(sent(), "Gold: 9 pieces\r\n\x07next");
    EXPECT_EQ(row_text(1), "Gold: 9 pieces");
    EXPECT_EQ(row_text(2), "next");
    EXPECT_EQ(text_screen.beeps, beeps_before + 1);
    EXPECT_EQ(text_screen.cursor_column, 5);
    EXPECT_EQ(text_screen.cursor_row, 2);
}

TEST_F(OutputText, BytesCollectForOneTransmitPerFlush) {
    const std::string text = "A line of text that the caller receives.";
    // Each line is 40 characters plus CR LF, so 200 of them make 8400 bytes, which must leave in a
    // single transmit.
    for (int i = 0; i < 200; ++i) door_write_line(text);
    EXPECT_EQ(sent().size(), 200 * (text.size() + 2));
    EXPECT_EQ(line.transmit_calls, 1);
}

TEST_F(OutputText, FormattedChannelPassesEveryCharacterAtOnce) {
    door_output << "Gold: " << 1500;
    // Nothing waits in a stream buffer: the caller's port already holds it.
    EXPECT_EQ(line_pending(1), 10u);
    door_output << '\n' << "x" << std::endl;
    EXPECT_EQ(sent(), "Gold: 1500\r\nx\r\n");
    EXPECT_EQ(row_text(1), "Gold: 1500");
    EXPECT_EQ(row_text(2), "x");
    EXPECT_EQ(text_screen.cursor_row, 3);
    EXPECT_TRUE(door_output.good());
}

TEST_F(OutputText, ClearScreenClearToEndOfLineAndGoto) {
    door_write_line("first row");
    door_write("second row");
    // Arguments are column then row, while the escape sequence carries row first: (35, 5) becomes
    // 5;35.
    door_goto_xy(35, 5);
    EXPECT_EQ(sent(), "first row\r\nsecond row\x1b[5;35f");
    EXPECT_EQ(text_screen.cursor_column, 35);
    EXPECT_EQ(text_screen.cursor_row, 5);

    door_goto_xy(7, 1);
    door_clear_to_eol();
    EXPECT_EQ(sent(), "\x1b[1;7f\x1b[K");
    // Clearing from column 7 keeps the six cells "first " and blanks the other 74 of the 80.
    EXPECT_EQ(screen_row_text(1), "first " + std::string(74, ' '));
    EXPECT_EQ(row_text(2), "second row");

    door_clear_screen();
    EXPECT_EQ(sent(), "\x1b[2J\x1b[H");
    EXPECT_EQ(row_text(1), "");
    EXPECT_EQ(row_text(2), "");
    EXPECT_EQ(text_screen.cursor_column, 1);
    EXPECT_EQ(text_screen.cursor_row, 1);
}

TEST_F(OutputText, ClearScreenKeepsTheStatusRow) {
    // The cell array counts from zero, row first, so [24][0] is what screen_cell(1, 25) reads.
    text_screen.cells[24][0].character = 'S';
    door_clear_screen();
    EXPECT_EQ(screen_cell(1, 25).character, 'S');
}

TEST_F(OutputText, LocalScreenOffShowsOnlyTheBanner) {
    door_settings.local_screen_off = true;
    door_settings.status_foreground = 14;
    door_settings.status_background = 1;
    program_title = "The Castle of V.A.S.K. v2.1";  // 27 characters: column 26
    door_write("before");
    door_clear_screen();
    EXPECT_EQ(row_text(10), std::string(25, ' ') + "The Castle of V.A.S.K. v2.1");
    EXPECT_EQ(row_text(12), std::string(25, ' ') + "Local screen mode turned off.");
    // Background 1 in the high four bits and foreground 14 in the low four give 0x1E.
    EXPECT_EQ(attribute_at(26, 10), 0x1E);
    EXPECT_EQ(text_screen.cursor_column, 1);
    EXPECT_EQ(text_screen.cursor_row, 1);

    door_set_colour(12, 0);
    door_write("Hello");
    door_clear_to_eol();
    door_write_line("!");
    // Two letters move the cursor to column 3 and the backspace returns it to 2, though nothing is
    // drawn.
    door_write("ab\b");
    EXPECT_EQ(sent(), "before\x1b[2J\x1b[H\x1b[1;31mHello\x1b[K!\r\nab\b");
    // Nothing drawn, but the cursor went where the caller's went.
    EXPECT_EQ(row_text(1), "");
    EXPECT_EQ(row_text(2), "");
    EXPECT_EQ(text_screen.cursor_column, 2);
    EXPECT_EQ(text_screen.cursor_row, 2);
    // The caller received the new colour, but the local attribute stays that of the banner.
    EXPECT_EQ(text_screen.attribute, 0x1E);
    EXPECT_EQ(row_text(10), std::string(25, ' ') + "The Castle of V.A.S.K. v2.1");

    // A clear to the line's end still clears the local line from the cursor.
    door_goto_xy(31, 10);
    door_clear_to_eol();
    EXPECT_EQ(sent(), "\x1b[10;31f\x1b[K");
    EXPECT_EQ(row_text(10), std::string(25, ' ') + "The C");
    EXPECT_EQ(row_text(12), std::string(25, ' ') + "Local screen mode turned off.");
}

TEST_F(OutputText, LocalScreenOffCursorStaysInTheWindow) {
    door_settings.local_screen_off = true;
    door_clear_screen();
    door_goto_xy(78, 24);
    door_write("abcde");  // wraps past column 80 on the last row
    // a, b and c fill columns 78 to 80; d and e wrap to columns 1 and 2 of the same row.
    EXPECT_EQ(text_screen.cursor_column, 3);
    EXPECT_EQ(text_screen.cursor_row, 24);
    door_write_line("");
    EXPECT_EQ(text_screen.cursor_column, 1);
    EXPECT_EQ(text_screen.cursor_row, 24);
    // The banner still on row 10 shows that neither the wrap nor the line end scrolled the window.
    EXPECT_EQ(row_text(10), std::string(25, ' ') + "Another Tavrin 7.0 Door Game");
}

TEST_F(OutputText, BannerOfALongTitleStaysOnItsRow) {
    door_settings.local_screen_off = true;
    program_title = std::string(100, 'T');
    door_clear_screen();
    EXPECT_EQ(row_text(10), std::string(79, 'T'));
    // An empty row 11 proves the title was cut at 79 characters and not wrapped.
    EXPECT_EQ(row_text(11), "");
    program_title = "";
    door_clear_screen();
    EXPECT_EQ(row_text(10), "");
    EXPECT_EQ(row_text(12), std::string(25, ' ') + "Local screen mode turned off.");
}

TEST_F(OutputText, LostCarrierEndsAWriteBeforeItsFirstByte) {
    door_write("sent");
    // Delivers the first text while the carrier is still up, so that only the second write meets
    // the loss.
    line_flush_all();
    drop_carrier();
    // Starts at a value no expected halt gives, so a write that returns normally cannot pass for
    // exit code 0.
    int exit_code = -1;
    try {
        door_write_line("never");
    } catch (const ProgramHalt& halted) {
        exit_code = halted.exit_code;
    }
    EXPECT_EQ(exit_code, 0);
    EXPECT_EQ(line.output, "sent");
    EXPECT_EQ(row_text(1), "sent");  // not drawn locally either
}

}  // namespace
