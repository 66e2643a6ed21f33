// The sysop chat on rows 19 to 24 of both screens.
#include <string>

#include "door/door.h"
#include "door_internal.h"
#include "platform/console/text_screen.h"

namespace {

constexpr char prompt_mark = '\xAF';

// Leaves the cursor on the last row cleared, so callers place it again before writing.
void clear_rows(int first, int last) {
    for (int row = first; row <= last; ++row) {
        door_goto_xy(1, row);
        door_clear_to_eol();
    }
}

void upper_half() {
    clear_rows(19, 21);
    door_goto_xy(1, 19);
    door_write_char(prompt_mark);
}

// Unlike the upper half, this writes no prompt mark: a wrapped line goes on without one, and the
// Enter branch adds its own.
void lower_half() {
    clear_rows(22, 24);
    door_goto_xy(1, 22);
}

// The chat text cycles through rows 19 to 24: past row 24 it starts again at 19, and each half is
// wiped only as the cursor enters it, so the latest lines in the other half stay readable.
void new_line() {
    if (screen_where_row() == 24) {
        upper_half();
        return;
    }
    door_write_line("");
    if (screen_where_row() == 22) lower_half();
}

}  // namespace

void run_sysop_chat() {
    door_state.in_chat = true;
    door_goto_xy(1, 19);
    door_set_colour(0, 6);
    door_write(" The SYSOP wants to chat with you.       [ESC] to exit.");
    door_clear_to_eol();
    door_set_colour(7, 0);
    clear_rows(20, 24);
    door_goto_xy(1, 20);
    door_write_char(prompt_mark);
    door_set_foreground(11);

    // Matches colour 11 set just above, so a colour change is sent only when the typing passes
    // from one side to the other.
    bool previous_local = true;
    std::string word;
    int word_start = 0;  // 0: none remembered
    for (;;) {
        std::uint8_t key = door_read_key();
        if (key == 127) key = 8;  // the caller's terminal may send DEL for Backspace
        bool local = door_state.last_key_was_local;
        if (local != previous_local) door_set_foreground(local ? 11 : 14);
        previous_local = local;
        door_write_char(static_cast<char>(key));
        if (key == 27) break;

        if (key == 8) {
            // The echo above has already stepped the cursor left; this blanks the character there
            // and steps back again.
            door_write(" \b");
            if (!word.empty()) word.pop_back();
        } else if (key == 13) {
            if (screen_where_row() != 24) {
                door_write_char('\n');
                if (screen_where_row() == 22) lower_half();
                door_write_char(prompt_mark);
            } else {
                upper_half();
            }
            word.clear();
            word_start = 0;
        } else if (key == ' ') {
            word.clear();
            word_start = screen_where_column();
        } else {
            word.push_back(static_cast<char>(key));
        }

        if (screen_where_column() > 75) {
            if (word_start > 0) {
                // With a space ending at column 70 and six letters typed, the cursor is at 76: six
                // characters are rubbed out and the word is written again on the next row.
                int back = screen_where_column() - word_start;
                for (int i = 0; i < back; ++i) door_write("\b \b");
                new_line();
                door_write(word);
            } else {
                new_line();
            }
            // The carried word has no start remembered on its new row, so if it fills that row
            // too, the line just breaks there.
            word_start = 0;
        }
    }
    door_set_colour(7, 0);
    clear_rows(19, 24);
    door_state.in_chat = false;
}
