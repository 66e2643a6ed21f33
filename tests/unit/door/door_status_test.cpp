// The sysop's status line, the time limit and the help line.
#include <gtest/gtest.h>

#include "door/door.h"
#include "door/door_internal.h"
#include "door/door_settings.h"
#include "platform/base/clock.h"
#include "platform/console/keyboard.h"
#include "platform/console/text_screen.h"
#include "tests/support/harness.h"

namespace {

class StatusLine : public CastleFixture {
protected:
    std::string time_shown() {
        std::string row = screen_row(25);
        return row.size() >= 74 ? row.substr(73) : "";
    }
};

TEST_F(StatusLine, TimeCountsDownAndRunsOut) {
    open_door(5);
    status_refresh();
    EXPECT_EQ(time_shown(), "60:00");
    advance_clock_ms(30'000);
    status_refresh();
    EXPECT_EQ(time_shown(), "59:30");
    advance_clock_ms((59 * 60 + 29) * 1000LL);
    status_refresh();
    EXPECT_EQ(time_shown(), "0:01");
    advance_clock_ms(1000);
    clear_output();
    int code = run("", [] { status_refresh(); });
    EXPECT_EQ(code, 0);
    EXPECT_EQ(caller_output(), "\r\n");
}

TEST_F(StatusLine, MidnightCounts) {
    freeze_clock(2024, 3, 5, 23, 50, 0);
    open_door(5);
    freeze_clock(2024, 3, 6, 0, 10, 0);
    status_refresh();
    EXPECT_EQ(time_shown(), "40:00");
}

TEST_F(StatusLine, NameAndTitleBlock) {
    open_door(5);
    status_refresh();
    std::string row = screen_row(25);
    // "`$Demo `%Sysop": the codes act, the name is plain.
    EXPECT_EQ(row.substr(0, 10), "Demo Sysop");
    EXPECT_EQ(screen_cell(1, 25).attribute, 0x4E);   // yellow on red
    EXPECT_EQ(screen_cell(6, 25).attribute, 0x4F);   // white on red
    // L = 37 for this title on node 1, so the block starts at column 20.
    EXPECT_EQ(row.substr(19, 40), "\xB3 The Castle of V.A.S.K. v2.1 - Node 1 \xB3");
    EXPECT_EQ(screen_cell(20, 25).attribute, 0x40);  // the bar in black
    EXPECT_EQ(screen_cell(22, 25).attribute, 0x4E);  // the title in yellow
    EXPECT_EQ(screen_cell(50, 25).attribute, 0x4F);  // "- " in white
    EXPECT_EQ(screen_cell(52, 25).attribute, 0x4C);  // "Node 1 " in light red
    // The game's window is untouched and the cursor back where it was.
    EXPECT_EQ(text_screen.window_bottom, 24);
}

TEST_F(StatusLine, HelpLineTogglesBack) {
    open_door(5);
    status_refresh();
    toggle_help_line();
    EXPECT_EQ(screen_row(25).substr(0, 16), " F1=Help Toggle ");
    status_refresh();
    EXPECT_EQ(time_shown(), "60:00");  // the time still runs on the help line
    toggle_help_line();
    status_refresh();
    EXPECT_EQ(screen_row(25).substr(0, 10), "Demo Sysop");
}

TEST_F(StatusLine, SysopKeysChangeTheTime) {
    open_door(5);
    keyboard_push_extended(scan_f7);
    keyboard_push_extended(scan_f8);
    keyboard_push_extended(scan_f8);
    keyboard_push('k');
    line.hold_carrier = true;
    run("", [] { door_read_key(); });
    // The time is drawn again when its seconds change.
    advance_clock_ms(1000);
    status_refresh();
    EXPECT_EQ(time_shown(), "54:59");
}

TEST_F(StatusLine, OffMeansNoTimeLimit) {
    setup.control_lines = {"status off"};
    make_host_directory(setup);
    open_door(5);
    advance_clock_ms(61 * 60 * 1000LL);
    std::uint8_t key = 0;
    int code = run("q", [&] { key = door_read_key(); });
    EXPECT_EQ(code, body_returned);
    EXPECT_EQ(key, 'q');
    EXPECT_EQ(screen_row(25), "");
}

}  // namespace
