// Keys from both sides, the line editors and the input stack.
#include <gtest/gtest.h>

#include "door/door.h"
#include "door/door_internal.h"
#include "platform/console/keyboard.h"
#include "tests/support/harness.h"

namespace {

class DoorInput : public CastleFixture {};

TEST_F(DoorInput, StackedAnswersFillTheFollowingPrompts) {
    open_door();
    std::int16_t first = 0;
    std::string second;
    run("10;20\r", [&] {
        first = door_read_number();
        second = door_read_line();  // taken from the stack, no key needed
    });
    EXPECT_EQ(first, 10);
    EXPECT_EQ(second, "20");
    EXPECT_EQ(caller_text(), "10;20\r\n20\r\n");
}

TEST_F(DoorInput, EmptyStackedPieceReadsTheKeyboard) {
    open_door();
    std::string first, second;
    run("a;;b\rxy\r", [&] {
        first = door_read_line();
        second = door_read_line();
    });
    EXPECT_EQ(first, "a");
    EXPECT_EQ(second, "xy");
    EXPECT_EQ(door_state.input_stack, "b");
}

TEST_F(DoorInput, StackedPieceIsCutToTheField) {
    open_door(0);
    std::string first, second;
    run("x;abcdef\r", [&] {
        first = door_read_field(5, true);
        second = door_read_field(3, true);
    });
    EXPECT_EQ(first, "x");
    EXPECT_EQ(second, "abc");
}

TEST_F(DoorInput, BackspaceAndFilteredKeys) {
    open_door();
    std::string text;
    run("\b\bab\b\nc\x01\x0e\r", [&] { text = door_read_line(); });
    // Backspace on an empty line sends nothing; a line feed reads as a full
    // stop; Ctrl-A and Ctrl-N never arrive.
    EXPECT_EQ(text, "a.c");
    EXPECT_EQ(caller_output(), "ab\b \b.c\r\n");
}

TEST_F(DoorInput, NumberConversion) {
    struct Case {
        const char* text;
        std::int32_t value;
    };
    const Case cases[] = {{"  12", 12}, {"-5", -5}, {"+7", 7}, {"$1F", 31}, {"-$10", -16}, {"12a", 0},
                          {"", 0},      {" ", 0},   {"x", 0},  {"2147483647", 2147483647}, {"2147483648", 0},
                          {"-2147483648", -2147483647 - 1}, {"$FFFFFFFF", -1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(door_parse_number(c.text), c.value);
    }
    open_door();
    std::int16_t cut = 0;
    run("70000\r", [&] { cut = door_read_number(); });
    EXPECT_EQ(cut, 70000 - 65536);
}

TEST_F(DoorInput, LocalKeyWinsOverTheCallersInTheSamePoll) {
    open_door();
    keyboard_push('L');
    line.input = "cd";  // typed ahead: 'c' is there in the first poll
    line.position = 0;
    EXPECT_EQ(door_read_key(), 'L');
    EXPECT_EQ(door_read_key(), 'd');  // 'c' came in the same poll and is lost
}

TEST_F(DoorInput, FieldBoxWithHighlight) {
    open_door(3);
    std::string text;
    run("ab\r", [&] { text = door_read_field(4, true); });
    EXPECT_EQ(text, "ab");
    // Light grey on blue blanks, backed over, the typed text, then the text
    // again in white over the box.
    EXPECT_NE(caller_output().find("    \b\b\b\bab"), std::string::npos);
    EXPECT_EQ(render_caller().substr(0, 2), "ab");
}

TEST_F(DoorInput, ChatEndsWithCtrlCAndBlankRows) {
    open_door();
    std::uint8_t key = 0;
    keyboard_push_extended(scan_f2);
    run("hi\x1b", [&] { key = door_read_key(); });
    EXPECT_EQ(key, 3);
    EXPECT_FALSE(door_state.in_chat);
    for (int row = 19; row <= 24; ++row) EXPECT_EQ(screen_row(row), "") << row;
    std::string seen = caller_output();
    EXPECT_NE(seen.find(" The SYSOP wants to chat with you.       [ESC] to exit.\x1b[K"), std::string::npos);
    // The caller's keys in yellow after the sysop's light cyan.
    EXPECT_NE(seen.find("\xAF\x1b[1;36m\x1b[33mhi\x1b"), std::string::npos);
}

TEST_F(DoorInput, ChatTakesDelAsBackspace) {
    open_door();
    keyboard_push_extended(scan_f2);
    run("ab\x7f\b" "c\x1b", [&] { door_read_key(); });
    std::string seen = caller_output();
    EXPECT_NE(seen.find("ab\b \b\b \bc"), std::string::npos) << testing::PrintToString(seen);
    EXPECT_EQ(seen.find('\x7f'), std::string::npos);
}

TEST_F(DoorInput, F2DuringChatDoesNothing) {
    open_door();
    keyboard_push_extended(scan_f2);
    keyboard_push_extended(scan_f2);  // ignored: a chat runs already
    keyboard_push('x');
    keyboard_push(27);
    std::uint8_t key = 0;
    line.hold_carrier = true;
    run("", [&] { key = door_read_key(); });
    EXPECT_EQ(key, 3);
    EXPECT_NE(caller_output().find("\xAF\x1b[1;36mx\x1b"), std::string::npos);
}

TEST_F(DoorInput, EjectEndsTheRun) {
    open_door();
    keyboard_push_extended(scan_f10);
    int code = run("", [&] { door_read_key(); });
    EXPECT_EQ(code, 0);
    EXPECT_NE(caller_output().find("\r\n\r\n\x1b[1;37mThe SYSOP has terminated the game and is returning you to the BBS!"),
              std::string::npos);
}

TEST_F(DoorInput, CarrierLossEndsTheRun) {
    open_door();
    int code = run("", [&] { door_read_key(); });
    EXPECT_EQ(code, 0);
    EXPECT_NE(screen_text().find("Carrier Dropped, returning to BBS."), std::string::npos);
}

}  // namespace
