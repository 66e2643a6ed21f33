// The local screen's ANSI interpreter, used while a file is displayed: the
// caller's terminal gets the file's bytes raw, and this draws the same
// cursor moves and colours on the sysop's screen.  The parser
// (door/ansi_parser.h) reads the bytes; this carries its actions out on the
// screen model.
//
// A relative move that would leave the screen is not made at all.  Colours
// seen here are the local screen's only; the runtime's idea of the caller's
// colours is not changed by a file.
#include "ansi_parser.h"
#include "door_internal.h"
#include "platform/console/text_screen.h"

namespace {

void move_by(int columns, int rows) {
    int column = screen_where_column() + columns;
    int row = screen_where_row() + rows;
    if (column < 1 || column > screen_columns || row < 1 || row > screen_rows) return;
    screen_goto(column, row);
}

void write_tab() {
    // To the caller's next tab stop: columns 9, 17, ... 73, then the row's end.
    do {
        screen_write_char(' ');
    } while ((screen_where_column() - 1) % 8 != 0);
}

struct ScreenActions final : AnsiSink {
    int saved_column = 1;  // ESC [s
    int saved_row = 1;

    void act(const AnsiAction& action) override {
        switch (action.kind) {
        case AnsiActionKind::print: screen_write_char(static_cast<std::uint8_t>(action.first)); break;
        case AnsiActionKind::tab: write_tab(); break;
        case AnsiActionKind::clear_screen: screen_clear_window(); break;
        case AnsiActionKind::cursor_move: move_by(action.first, action.second); break;
        case AnsiActionKind::cursor_to: screen_goto(action.first, action.second); break;
        case AnsiActionKind::clear_to_end_of_line: screen_clear_to_eol(); break;
        case AnsiActionKind::save_cursor:
            saved_column = screen_where_column();
            saved_row = screen_where_row();
            break;
        case AnsiActionKind::restore_cursor: screen_goto(saved_column, saved_row); break;
        case AnsiActionKind::foreground: local_set_foreground(action.first); break;
        case AnsiActionKind::background: local_set_background(action.first); break;
        }
    }
    void print_text(std::string_view text) override { screen_write(text); }
};

ScreenActions screen_actions;
AnsiParser parser{screen_actions};

}  // namespace

void local_ansi_reset() {
    screen_actions = ScreenActions{};
    parser = AnsiParser{screen_actions};
}

void local_ansi_feed(std::uint8_t c) { parser.feed(c); }

void local_ansi_feed_text(std::string_view text) { parser.feed_text(text); }
