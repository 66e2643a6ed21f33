// The status line draws on row 25 only: the game's cursor, colours and text
// are where they were after every refresh.
#include "platform/base/clock.h"
#include "tests/support/output_fixture.h"

namespace {

class StatusLineScreen : public OutputFixture {
protected:
    void TearDown() override {
        unfreeze_clock();
        OutputFixture::TearDown();
    }
};

TEST_F(StatusLineScreen, LeavesTheGameScreenAlone) {
    freeze_clock(2024, 3, 5, 12, 0, 0);
    door_state.start_time = get_time();
    door_settings.minutes_allowed = 60;
    door_settings.status_line_name = "`$A long sysop name";
    program_title = std::string(60, 'T');
    // The game's last cell written: a scroll would move this row up.
    screen_goto(1, 24);
    door_set_colour(14, 1);
    door_write(std::string(79, '#'));
    for (void (*draw)() : {status_refresh, toggle_help_line, toggle_help_line, status_refresh}) {
        draw();
        EXPECT_EQ(text_screen.cursor_column, 80);
        EXPECT_EQ(text_screen.cursor_row, 24);
        EXPECT_EQ(screen_attribute(), 0x1E);
        EXPECT_TRUE(text_screen.cursor_visible);
        EXPECT_EQ(row_text(24), std::string(79, '#'));
        EXPECT_NE(row_text(25), "");
    }
}

}  // namespace
