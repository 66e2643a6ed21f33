// Colour changes: the shortest sequence from the colours the caller already
// has, and the local screen in step (or not, with MONO or in local mode).
#include "tests/support/output_fixture.h"

namespace {

class OutputColour : public OutputFixture {};

enum class Call { foreground, background, both };

// One request: the colours held before it, the call with its arguments, the exact bytes the caller
// must get and the colours held afterwards. An empty bytes string means that nothing may be sent.
struct ColourCase {
    const char* what;
    int from_foreground, from_background;
    Call call;
    int foreground, background;  // the arguments (background unused for Call::foreground ...)
    const char* bytes;
    int to_foreground, to_background;
};

// Passes on only the arguments the chosen call takes, so the 0 a row gives for the other colour is
// a filler and does not ask for black.
void apply(Call call, int foreground, int background) {
    switch (call) {
    case Call::foreground: door_set_foreground(foreground); break;
    case Call::background: door_set_background(background); break;
    case Call::both: door_set_colour(foreground, background); break;
    }
}

// Foregrounds come in groups: 0-7 plain, 8-15 bright, 16-23 blinking, 24-31 both. Bright (1) and
// blink (5) can be added to what is on, but are dropped only by a reset (0), which also loses the
// background. So 25 on 2 to 9 must drop the blink and gives 0;1;34;42: reset, bright, blue, green
// background again. The colour digits are in ANSI order, where blue is 4 and red is 1, so colour 1
// is 34 and colour 4 is 31. A bare reset fits only when the target is 7 on 0.
constexpr ColourCase colour_cases[] = {
    // The worked examples.
    {"white to grey resets", 15, 0, Call::foreground, 7, 0, "\x1b[0m", 7, 0},
    {"white to green resets", 15, 0, Call::foreground, 2, 0, "\x1b[0;32m", 2, 0},
    {"grey to yellow", 7, 0, Call::foreground, 14, 0, "\x1b[1;33m", 14, 0},
    {"yellow to light green", 14, 0, Call::foreground, 10, 0, "\x1b[32m", 10, 0},
    {"reset keeps the blue background", 14, 1, Call::foreground, 2, 0, "\x1b[0;32;44m", 2, 1},
    {"both from the defaults", 7, 0, Call::both, 15, 1, "\x1b[1;37;44m", 15, 1},
    {"both back to black", 15, 1, Call::both, 2, 0, "\x1b[0;32m", 2, 0},
    {"plain to plain", 2, 0, Call::foreground, 4, 0, "\x1b[31m", 4, 0},
    // Every pair of groups for the foreground.
    {"plain from blinking", 18, 0, Call::foreground, 3, 0, "\x1b[0;36m", 3, 0},
    {"plain from bright blinking on red", 27, 4, Call::foreground, 1, 0, "\x1b[0;34;41m", 1, 4},
    {"grey on blue is not the reset", 2, 1, Call::foreground, 7, 0, "\x1b[37m", 7, 1},
    {"grey on blue from bright", 10, 1, Call::foreground, 7, 0, "\x1b[0;37;44m", 7, 1},
    {"bright from plain on red keeps it", 2, 4, Call::foreground, 12, 0, "\x1b[1;31m", 12, 4},
    {"bright from blinking", 17, 0, Call::foreground, 9, 0, "\x1b[0;1;34m", 9, 0},
    {"bright from bright blinking on green", 25, 2, Call::foreground, 9, 0, "\x1b[0;1;34;42m", 9, 2},
    {"blinking from plain", 7, 0, Call::foreground, 20, 0, "\x1b[5;31m", 20, 0},
    {"blinking from blinking", 20, 0, Call::foreground, 22, 0, "\x1b[33m", 22, 0},
    {"blinking from bright on cyan", 15, 3, Call::foreground, 16, 0, "\x1b[0;5;30;46m", 16, 3},
    {"blinking from bright blinking", 31, 0, Call::foreground, 17, 0, "\x1b[0;5;34m", 17, 0},
    {"bright blinking from plain", 7, 0, Call::foreground, 31, 0, "\x1b[1;5;37m", 31, 0},
    {"bright blinking from bright", 14, 0, Call::foreground, 28, 0, "\x1b[5;31m", 28, 0},
    {"bright blinking from blinking", 16, 0, Call::foreground, 30, 0, "\x1b[1;33m", 30, 0},
    {"bright blinking from bright blinking", 24, 0, Call::foreground, 27, 0, "\x1b[36m", 27, 0},
    // Requests that change nothing.
    {"128 is ignored", 7, 0, Call::foreground, 128, 0, "", 7, 0},
    {"32 is ignored", 14, 1, Call::foreground, 32, 0, "", 14, 1},
    {"negative is ignored", 14, 1, Call::foreground, -1, 0, "", 14, 1},
    {"same foreground", 14, 1, Call::foreground, 14, 0, "", 14, 1},
    {"background 8 is ignored", 7, 0, Call::background, 0, 8, "", 7, 0},
    {"same background", 7, 3, Call::background, 0, 3, "", 7, 3},
    {"both the same", 12, 5, Call::both, 12, 5, "", 12, 5},
    {"both with foreground 128", 7, 0, Call::both, 128, 1, "", 7, 0},
    {"both with background 8", 7, 0, Call::both, 14, 8, "", 7, 0},
    // The background.
    {"blue background", 7, 0, Call::background, 0, 1, "\x1b[44m", 7, 1},
    {"black under grey resets", 7, 1, Call::background, 0, 0, "\x1b[0m", 7, 0},
    {"black under yellow", 14, 1, Call::background, 0, 0, "\x1b[40m", 14, 0},
    // Both at once.
    {"only the background differs", 7, 0, Call::both, 7, 1, "\x1b[44m", 7, 1},
    {"only the foreground differs", 7, 0, Call::both, 14, 0, "\x1b[1;33m", 14, 0},
    {"both to the defaults", 14, 1, Call::both, 7, 0, "\x1b[0m", 7, 0},
    {"bright on cyan from plain", 2, 0, Call::both, 12, 3, "\x1b[1;31;46m", 12, 3},
    {"reset with a background", 14, 0, Call::both, 2, 1, "\x1b[0;32;44m", 2, 1},
    {"same group, back to black", 10, 1, Call::both, 12, 0, "\x1b[31;40m", 12, 0},
    {"bright blinking on red", 7, 0, Call::both, 31, 4, "\x1b[1;5;37;41m", 31, 4},
};

TEST_F(OutputColour, ShortestSequenceFromTheCurrentColours) {
    for (const ColourCase& c : colour_cases) {
        SCOPED_TRACE(c.what);
        // The starting colours are put straight into the state rather than set by calls, so each
        // row starts from exactly its own pair whatever the row before left behind.
        door_state.current_foreground = c.from_foreground;
        door_state.current_background = c.from_background;
        // Empties what has been collected so far, so that the next sent() holds this row's bytes
        // alone.
        sent();
        apply(c.call, c.foreground, c.background);
        EXPECT_EQ(sent(), c.bytes);
        // The tracked colours matter as much as the bytes: the next change is worked out from
        // them, so a wrong value here would spoil later output. For ignored requests they must
        // equal the starting pair.
        EXPECT_EQ(door_state.current_foreground, c.to_foreground);
        EXPECT_EQ(door_state.current_background, c.to_background);
    }
}

TEST_F(OutputColour, LocalScreenFollowsTheChanges) {
    door_set_colour(30, 5);  // yellow blinking on magenta
    door_write("A");
    // Colour 30 is 16 + 14: the blink goes to bit 0x80, the 14 to the low four bits, and
    // background 5 becomes 0x50, together 0xDE.
    EXPECT_EQ(attribute_at(1, 1), 0x80 | 0x50 | 0x0E);
    // 128 and 9 are both out of range and ignored, so the B must look just like the A.
    door_set_foreground(128);
    door_set_background(9);
    door_write("B");
    EXPECT_EQ(attribute_at(2, 1), 0x80 | 0x50 | 0x0E);
    door_set_background(1);
    door_set_foreground(10);
    door_write("C");
    // Foreground 10 is below 16, so the blink bit goes as well: 0x10 for the background plus 0x0A.
    EXPECT_EQ(attribute_at(3, 1), 0x1A);
}

TEST_F(OutputColour, LocalModeSendsNothingAndTheLocalScreenStillFollows) {
    door_settings.local_mode = true;
    line.carrier = false;  // no line is in use: a lost carrier cannot end the run
    door_set_colour(14, 1);
    door_write("Hi");
    door_set_foreground(2);
    door_set_background(0);
    door_write_line("!");
    // The cursor is on row 2 after door_write_line, so this clears nothing of the "Hi!" checked
    // below.
    door_clear_to_eol();
    door_goto_xy(10, 3);
    door_write("x");
    EXPECT_EQ(sent(), "");
    // Stricter than the empty output above: the line must not be called at all, not even with
    // nothing to send.
    EXPECT_EQ(line.transmit_calls, 0);
    EXPECT_EQ(attribute_at(1, 1), 0x1E);
    // Column 3 holds the "!", written after the change to 2 on 0, while the "Hi" before it keeps
    // 0x1E.
    EXPECT_EQ(attribute_at(3, 1), 0x02);
    EXPECT_EQ(row_text(1), "Hi!");
    EXPECT_EQ(screen_cell(10, 3).character, 'x');
    EXPECT_EQ(door_state.current_foreground, 2);
}

TEST_F(OutputColour, MonoKeepsTheLocalColourWhileTheCallerChanges) {
    door_settings.local_colour = false;
    door_set_colour(12, 4);
    door_write("a");
    door_set_foreground(31);
    door_set_background(2);
    door_write("b");
    // From 12 to 31 only the blink is added, as bright is already on, hence 5;37 without a reset.
    // The background follows in a sequence of its own because it is a separate call.
    EXPECT_EQ(sent(), "\x1b[1;31;41ma\x1b[5;37m\x1b[42mb");
    // Both characters stay grey on black here, although the caller has seen two different colour
    // pairs by now.
    EXPECT_EQ(attribute_at(1, 1), 0x07);
    EXPECT_EQ(attribute_at(2, 1), 0x07);
}

TEST_F(OutputColour, LostCarrierEndsTheRunBeforeAnyByte) {
    // Starting from 7 makes 14 a real change with bytes to send; a request for the colour already
    // held would send nothing anyway and prove little.
    door_state.current_foreground = 7;
    drop_carrier();
    // ProgramHalt carries the exit code out of the call. Starting at -1 makes the check below fail
    // if the call simply returns instead of halting.
    int exit_code = -1;
    try {
        door_set_foreground(14);
    } catch (const ProgramHalt& halted) {
        exit_code = halted.exit_code;
    }
    EXPECT_EQ(exit_code, 0);
    EXPECT_EQ(line.output, "");
}

}  // namespace
