// The sysop's terminal: the CP437 table, and a real terminal session on a
// pseudo-terminal whose output is rendered by libvterm.
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>
#include <vterm.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "platform/base/halt.h"
#include "platform/input_wait.h"
#include "platform/console/keyboard.h"
#include "platform/console/terminal.h"
#include "platform/console/text_screen.h"

namespace {

TEST(TerminalCp437, AnchorsOfTheTable) {
    struct Case { unsigned char byte; char32_t shown; };
    const Case cases[] = {
        {0xB3, U'\u2502'}, {0xFA, U'\u00B7'}, {0xFE, U'\u25A0'}, {0xAF, U'\u00BB'}, {0xDB, U'\u2588'},
        {0x01, U'\u263A'}, {0x1F, U'\u25BC'}, {0x7F, U'\u2302'}, {0x80, U'\u00C7'}, {0xE1, U'\u00DF'},
        {0xC9, U'\u2554'}, {0xFF, U'\u00A0'}, {'A', U'A'},       {'~', U'~'},       {0x00, U' '},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.byte));
        EXPECT_EQ(cp437_to_unicode(c.byte), c.shown);
    }
}

TEST(TerminalCp437, EveryGlyphIsItsOwn) {
    // A duplicate in the table would make a typed character come back as
    // the wrong byte.  NUL and the blank both show as a blank.
    std::set<char32_t> seen;
    for (int byte = 1; byte < 256; ++byte) {
        char32_t shown = cp437_to_unicode(static_cast<unsigned char>(byte));
        EXPECT_TRUE(seen.insert(shown).second) << "byte " << byte;
        if (byte < 0x20 || byte >= 0x7F) {
            EXPECT_GE(shown, 0x80u) << "byte " << byte;
        }
    }
}

TEST(TerminalWithout, NothingIsDrawnAndNothingFails) {
    int ends[2];
    ASSERT_EQ(::pipe(ends), 0);
    EXPECT_FALSE(terminal_attach(ends[0], ends[1]));
    EXPECT_FALSE(terminal_attached());
    EXPECT_EQ(terminal_input_fd(), -1);
    screen_reset();
    terminal_present();
    terminal_read_keys();
    EXPECT_FALSE(keyboard_pressed());
    terminal_detach();
    terminal_emergency_restore();
    ::close(ends[0]);
    ::close(ends[1]);
}

// ---- the pseudo-terminal session ----

using Clock = std::chrono::steady_clock;

void report(int fd, const std::string& text) {
    if (::write(fd, text.data(), text.size()) < 0) _exit(3);
}

bool same_modes(const termios& a, const termios& b) {
    return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag &&
           a.c_lflag == b.c_lflag && std::memcmp(a.c_cc, b.c_cc, sizeof a.c_cc) == 0;
}

// Reads keys until `count` bytes are queued or the time is up.
std::vector<int> collect_keys(std::size_t count) {
    std::vector<int> keys;
    auto deadline = Clock::now() + std::chrono::seconds(5);
    while (keys.size() < count && Clock::now() < deadline) {
        pollfd input{terminal_input_fd(), POLLIN, 0};
        ::poll(&input, 1, 50);
        terminal_read_keys();
        while (keyboard_pressed()) keys.push_back(keyboard_read());
    }
    return keys;
}

// The program side: runs in the forked child on the pseudo-terminal's slave.
void run_terminal_child(int report_fd, const char* term_name) {
    ::setenv("TERM", term_name, 1);
    ::setenv("LC_ALL", "C.UTF-8", 1);
    termios before{};
    tcgetattr(STDIN_FILENO, &before);

    screen_reset();
    keyboard_clear();
    text_screen.cells[0][0] = {'A', 0x1E};   // yellow on blue
    text_screen.cells[0][1] = {0xB3, 0x0C};  // light red
    text_screen.cells[0][2] = {0xDB, 0x4F};  // white on red
    text_screen.cells[0][3] = {0x8E, 0x82};  // green, blinking
    text_screen.cells[24][79] = {0xFE, 0x70};  // black on light grey, bottom-right corner
    text_screen.cells[24][0] = {'S', 0x07};    // the status row's first cell
    text_screen.cursor_column = 10;
    text_screen.cursor_row = 5;
    ++text_screen.changes;

    if (!terminal_attach(STDIN_FILENO, STDOUT_FILENO)) {
        report(report_fd, "attach failed\n");
        _exit(1);
    }
    terminal_present();
    report(report_fd, "drawn\n");

    std::string line = "keys:";
    for (int key : collect_keys(12)) line += " " + std::to_string(key);
    report(report_fd, line + "\n");

    // The terminal shrinks; the next key comes after the resize.
    std::vector<int> after_resize = collect_keys(1);
    screen_goto(1, 6);
    screen_write_char('Z');
    terminal_present();
    report(report_fd, after_resize == std::vector<int>{'b'} ? "resized\n" : "no key after resize\n");

    collect_keys(1);  // the test has looked at the screen
    terminal_detach();
    termios after{};
    tcgetattr(STDIN_FILENO, &after);
    report(report_fd, same_modes(before, after) ? "restored\n" : "modes differ\n");
    report(report_fd, terminal_input_fd() == -1 ? "end\n" : "still attached\n");
}

// A screen with text on its top rows and a status row, drawn through the
// program's own wait until the test sends 'q'.
void run_status_child(int report_fd, const char* term_name) {
    ::setenv("TERM", term_name, 1);
    ::setenv("LC_ALL", "C.UTF-8", 1);
    screen_reset();
    keyboard_clear();
    screen_write("Top row\r\nSecond row");
    screen_goto(1, 24);
    screen_write("Row 24");
    // The cursor where the game waits for a key: on row 2 unless the test
    // names another.
    const char* cursor_row = std::getenv("CURSOR_ROW");
    screen_goto(9, cursor_row != nullptr ? std::atoi(cursor_row) : 2);
    const std::string status = "Status of the node";
    for (int column = 1; column <= 80; ++column) {
        std::uint8_t character = column <= static_cast<int>(status.size()) ? status[column - 1] : '=';
        screen_put_cell(column, 25, column == 80 ? '>' : character, 0x70);
    }
    if (!terminal_attach(STDIN_FILENO, STDOUT_FILENO)) {
        report(report_fd, "attach failed\n");
        _exit(1);
    }
    report(report_fd, "attached\n");
    auto deadline = Clock::now() + std::chrono::seconds(10);
    while (Clock::now() < deadline) {
        wait_for_input(1000);
        if (keyboard_pressed() && keyboard_read() == 'q') break;
    }
    terminal_detach();
    report(report_fd, "end\n");
}

std::string modes_text(const termios& modes) {
    std::string text = std::to_string(modes.c_iflag) + " " + std::to_string(modes.c_oflag) + " " +
                       std::to_string(modes.c_cflag) + " " + std::to_string(modes.c_lflag);
    for (cc_t c : modes.c_cc) text += " " + std::to_string(c);
    return text;
}

// The program dies of a fatal signal while it has the terminal.
void run_crash_child(int report_fd, const char* term_name) {
    ::setenv("TERM", term_name, 1);
    termios before{};
    tcgetattr(STDIN_FILENO, &before);
    report(report_fd, "modes: " + modes_text(before) + "\n");
    screen_reset();
    screen_show_cursor(false);
    if (!terminal_attach(STDIN_FILENO, STDOUT_FILENO)) _exit(1);
    install_signal_handlers();
    terminal_present();
    report(report_fd, "attached\n");
    collect_keys(1);
    std::raise(SIGABRT);
}

// The sysop's terminal goes away while the program runs.
void run_hangup_child(int report_fd, const char* term_name) {
    std::signal(SIGHUP, SIG_IGN);  // the door takes the hang-up signal for a lost line
    ::setenv("TERM", term_name, 1);
    screen_reset();
    if (!terminal_attach(STDIN_FILENO, STDOUT_FILENO)) {
        report(report_fd, "attach failed\n");
        _exit(1);
    }
    report(report_fd, "attached\n");
    auto deadline = Clock::now() + std::chrono::seconds(3);
    while (terminal_input_fd() >= 0 && Clock::now() < deadline) {
        pollfd input{terminal_input_fd(), POLLIN, 0};
        ::poll(&input, 1, 50);
        terminal_read_keys();
    }
    report(report_fd, terminal_input_fd() == -1 ? "hangup seen\n" : "hangup missed\n");
    screen_write("still drawing");
    terminal_present();
    terminal_detach();
    report(report_fd, "end\n");
}

struct RenderedTerminal {
    VTerm* vt = nullptr;
    VTermScreen* screen = nullptr;
    bool cursor_visible = true;
    bool alternate_screen = false;
    std::string title;
};

int on_terminal_property(VTermProp property, VTermValue* value, void* user) {
    auto* rendered = static_cast<RenderedTerminal*>(user);
    if (property == VTERM_PROP_CURSORVISIBLE) rendered->cursor_visible = value->boolean;
    if (property == VTERM_PROP_ALTSCREEN) rendered->alternate_screen = value->boolean;
    if (property == VTERM_PROP_TITLE) rendered->title = value->string != nullptr ? value->string : "";
    return 1;
}

const VTermScreenCallbacks screen_callbacks = {nullptr, nullptr, nullptr, on_terminal_property,
                                               nullptr, nullptr, nullptr, nullptr};

// The test side: feeds the master's output to libvterm and gathers the
// child's reports, until a condition holds or the time is up.
struct PtySession {
    pid_t child = -1;
    int master = -1;
    int reports = -1;
    bool master_open = true;
    std::string report_text;
    RenderedTerminal rendered;

    bool pump_until(const std::function<bool()>& done, int timeout_ms = 5000) {
        auto deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
        while (!done()) {
            if (Clock::now() >= deadline) return false;
            pollfd fds[2] = {{master_open ? master : -1, POLLIN, 0}, {reports, POLLIN, 0}};
            ::poll(fds, 2, 20);
            char buffer[4096];
            if (master_open && (fds[0].revents & (POLLIN | POLLHUP | POLLERR))) {
                ssize_t n = ::read(master, buffer, sizeof buffer);
                if (n > 0)
                    vterm_input_write(rendered.vt, buffer, static_cast<std::size_t>(n));
                else
                    master_open = false;  // the child closed the slave
            }
            if (fds[1].revents & (POLLIN | POLLHUP)) {
                ssize_t n = ::read(reports, buffer, sizeof buffer);
                if (n > 0) report_text.append(buffer, static_cast<std::size_t>(n));
            }
        }
        return true;
    }

    bool reported(const std::string& text) const { return report_text.find(text) != std::string::npos; }

    void send(const std::string& bytes) const { ASSERT_EQ(::write(master, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size())); }

    VTermScreenCell cell(int row, int column) const {
        VTermScreenCell shown{};
        vterm_screen_get_cell(rendered.screen, VTermPos{row, column}, &shown);
        return shown;
    }

    VTermPos cursor() const {
        VTermPos position{};
        vterm_state_get_cursorpos(vterm_obtain_state(rendered.vt), &position);
        return position;
    }

    // Waits for the child's end, killing it when it does not come.
    int finish() {
        auto deadline = Clock::now() + std::chrono::seconds(5);
        int status = 0;
        while (::waitpid(child, &status, WNOHANG) == 0) {
            if (Clock::now() >= deadline) {
                ::kill(child, SIGKILL);
                ::waitpid(child, &status, 0);
                return -1;
            }
            pump_until([] { return false; }, 20);
        }
        child = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    ~PtySession() {
        if (child > 0) {
            ::kill(child, SIGKILL);
            ::waitpid(child, nullptr, 0);
        }
        if (master >= 0) ::close(master);
        if (reports >= 0) ::close(reports);
        if (rendered.vt != nullptr) vterm_free(rendered.vt);
    }
};

using ChildScript = void (*)(int report_fd, const char* term_name);

bool start_session(PtySession& session, const char* term_name, ChildScript script, unsigned short rows = 25,
                   unsigned short columns = 80) {
    int report_pipe[2];
    if (::pipe(report_pipe) != 0) return false;
    winsize size{rows, columns, 0, 0};
    pid_t pid = ::forkpty(&session.master, nullptr, nullptr, &size);
    if (pid < 0) return false;
    if (pid == 0) {
        ::close(report_pipe[0]);
        script(report_pipe[1], term_name);
        _exit(0);
    }
    ::close(report_pipe[1]);
    session.child = pid;
    session.reports = report_pipe[0];
    session.rendered.vt = vterm_new(rows, columns);
    vterm_set_utf8(session.rendered.vt, 1);
    session.rendered.screen = vterm_obtain_screen(session.rendered.vt);
    vterm_screen_enable_altscreen(session.rendered.screen, 1);
    vterm_screen_set_callbacks(session.rendered.screen, &screen_callbacks, &session.rendered);
    vterm_screen_reset(session.rendered.screen, 1);
    return true;
}

TEST(TerminalPty, DrawsReadsKeysAndGivesTheTerminalBack) {
    struct Case {
        const char* term;
        bool bold_for_bright;  // 8-colour terminals show bright colours as bold
    };
    const Case cases[] = {{"xterm-256color", false}, {"xterm", true}};
    // xterm colour numbers of the PC colours 0-7
    const int xterm_of_pc[8] = {0, 4, 2, 6, 1, 5, 3, 7};

    for (const Case& c : cases) {
        SCOPED_TRACE(c.term);
        PtySession session;
        ASSERT_TRUE(start_session(session, c.term, run_terminal_child));
        PtySession* s = &session;

        // Drawn: characters, colours, the corner cell and the cursor.
        ASSERT_TRUE(s->pump_until([s] {
            return s->reported("drawn") && s->cell(24, 79).chars[0] == U'\u25A0' && s->cursor().row == 4 &&
                   s->cursor().col == 9;
        })) << s->report_text;
        ASSERT_FALSE(s->reported("attach failed"));
        EXPECT_TRUE(s->rendered.alternate_screen);
        EXPECT_TRUE(s->rendered.cursor_visible);

        struct Shown { int column; char32_t character; int pc_foreground; int pc_background; bool blink; };
        const Shown shown[] = {
            {0, U'A', 14, 1, false},
            {1, U'\u2502', 12, 0, false},
            {2, U'\u2588', 15, 4, false},
            {3, U'\u00C4', 2, 0, true},
        };
        for (const Shown& expected : shown) {
            SCOPED_TRACE(expected.column);
            VTermScreenCell cell = s->cell(0, expected.column);
            EXPECT_EQ(cell.chars[0], static_cast<std::uint32_t>(expected.character));
            ASSERT_TRUE(VTERM_COLOR_IS_INDEXED(&cell.fg));
            int bright = expected.pc_foreground & 8;
            EXPECT_EQ(cell.fg.indexed.idx, xterm_of_pc[expected.pc_foreground & 7] + (c.bold_for_bright ? 0 : bright));
            EXPECT_EQ(cell.attrs.bold, c.bold_for_bright && bright ? 1u : 0u);
            EXPECT_EQ(cell.attrs.blink, expected.blink ? 1u : 0u);
            if (expected.pc_background != 0) {
                ASSERT_TRUE(VTERM_COLOR_IS_INDEXED(&cell.bg));
                EXPECT_EQ(cell.bg.indexed.idx, xterm_of_pc[expected.pc_background]);
            }
        }
        VTermScreenCell corner = s->cell(24, 79);
        ASSERT_TRUE(VTERM_COLOR_IS_INDEXED(&corner.bg));
        EXPECT_EQ(corner.bg.indexed.idx, 7);
        EXPECT_EQ(corner.fg.indexed.idx, 0);

        // Keys: F1, F10, a, Ctrl-C, Ctrl-S, Ctrl-Z, e acute, Enter, Backspace, and a lone Esc.
        s->send("\033OP\033[21~a\003\023\032\xC3\xA9\r\x7F\033");
        ASSERT_TRUE(s->pump_until([s] { return s->reported("keys:") && s->report_text.back() == '\n'; }))
            << s->report_text;
        EXPECT_TRUE(s->reported("keys: 0 59 0 68 97 3 19 26 130 13 8 27\n")) << s->report_text;

        // A smaller terminal: its rows show the game's rows from the top, down
        // to the cursor's row; nothing breaks.
        vterm_set_size(s->rendered.vt, 20, 40);
        winsize smaller{20, 40, 0, 0};
        ASSERT_EQ(::ioctl(s->master, TIOCSWINSZ, &smaller), 0);
        s->pump_until([] { return false; }, 100);
        // A terminal may lose what it showed when resized: everything is drawn again.
        vterm_input_write(s->rendered.vt, "\033[2J", 4);
        s->send("b");
        ASSERT_TRUE(s->pump_until([s] { return s->reported("resized") && s->cell(5, 0).chars[0] == U'Z'; }))
            << s->report_text;
        EXPECT_EQ(s->cell(0, 0).chars[0], U'A');
        s->send("q");

        // Given back: the modes as found, the main screen and the cursor.
        ASSERT_TRUE(s->pump_until([s] { return s->reported("end"); })) << s->report_text;
        EXPECT_TRUE(s->reported("restored\n")) << s->report_text;
        EXPECT_EQ(s->finish(), 0);
        EXPECT_FALSE(s->rendered.alternate_screen);
        EXPECT_TRUE(s->rendered.cursor_visible);
    }
}

// Every row of the game stays in its place on a terminal of 24 rows, and
// the status line goes into the window title; a shorter terminal follows
// the cursor down.  25 rows and more show the whole screen.
TEST(TerminalPty, TheGamesRowsStayInPlaceAndTheStatusLineGoesToTheTitle) {
    struct Size { unsigned short rows, columns; };
    struct Case {
        const char* what;
        int cursor_row;  // the game's
        Size start;
        Size resized;    // {0, 0}: none
        int status_row;  // on the terminal; -1: not shown, the title holds it
        int first_row;   // the game's row on the terminal's first row
        int last_column; // the terminal's last column that shows the model
    };
    const Case cases[] = {
        {"80x24", 2, {24, 80}, {0, 0}, -1, 1, 79},
        {"80x20", 2, {20, 80}, {0, 0}, -1, 1, 79},
        {"80x20, the cursor on row 22", 22, {20, 80}, {0, 0}, -1, 3, 79},
        {"80x25", 2, {25, 80}, {0, 0}, 24, 1, 79},
        {"100x30", 2, {30, 100}, {0, 0}, 24, 1, 79},
        {"80x25 resized to 60x24", 2, {25, 80}, {24, 60}, -1, 1, 59},
        {"80x25 resized to 80x20", 2, {25, 80}, {20, 80}, -1, 1, 79},
        {"80x24 resized to 80x25", 2, {24, 80}, {25, 80}, 24, 1, 79},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ::setenv("CURSOR_ROW", std::to_string(c.cursor_row).c_str(), 1);
        PtySession session;
        bool started = start_session(session, "xterm-256color", run_status_child, c.start.rows, c.start.columns);
        ::unsetenv("CURSOR_ROW");
        ASSERT_TRUE(started);
        PtySession* s = &session;
        auto row_starts_with = [s](int row, const std::string& text) {
            for (std::size_t i = 0; i < text.size(); ++i)
                if (s->cell(row, static_cast<int>(i)).chars[0] != static_cast<unsigned char>(text[i])) return false;
            return true;
        };
        auto row_text = [](int game_row) {
            return game_row == 1 ? std::string("Top row") : game_row == 2 ? "Second row" : game_row == 24 ? "Row 24" : "";
        };
        const std::string status = "Status of the node";
        const std::string title = status + std::string(61, '=') + ">";
        auto shown_right = [&](Size size, int status_row) {
            if (!row_starts_with(0, row_text(c.first_row))) return false;
            if (status_row >= 0) return row_starts_with(status_row, status);
            int last_game_row = c.first_row + size.rows - 1;
            return s->rendered.title == title && (last_game_row != 24 || row_starts_with(size.rows - 1, "Row 24"));
        };
        Size start_size = c.start;
        int start_status_row = c.start.rows >= 25 ? 24 : -1;
        ASSERT_TRUE(s->pump_until([&] { return s->reported("attached") && shown_right(start_size, start_status_row); }))
            << s->report_text << " title: " << s->rendered.title;
        Size size = c.start;
        if (c.resized.rows != 0) {
            // The terminal may lose what it showed: all of it is drawn
            // again, without a key, the resize alone brings it.
            vterm_set_size(s->rendered.vt, c.resized.rows, c.resized.columns);
            vterm_input_write(s->rendered.vt, "\033[2J", 4);
            winsize resized{c.resized.rows, c.resized.columns, 0, 0};
            ASSERT_EQ(::ioctl(s->master, TIOCSWINSZ, &resized), 0);
            size = c.resized;
            ASSERT_TRUE(s->pump_until([&] { return shown_right(size, c.status_row); }))
                << s->report_text << " title: " << s->rendered.title;
        }
        EXPECT_TRUE(shown_right(size, c.status_row));
        if (c.status_row >= 0) {
            char32_t last = c.last_column == 79 ? U'>' : U'=';
            EXPECT_EQ(s->cell(c.status_row, c.last_column).chars[0], static_cast<std::uint32_t>(last));
        }
        s->send("q");
        ASSERT_TRUE(s->pump_until([s] { return s->reported("end"); })) << s->report_text;
        EXPECT_EQ(s->finish(), 0);
    }
}

TEST(TerminalPty, ATerminalThatHangsUpIsLetGo) {
    PtySession session;
    ASSERT_TRUE(start_session(session, "xterm-256color", run_hangup_child));
    PtySession* s = &session;
    ASSERT_TRUE(s->pump_until([s] { return s->reported("attached"); })) << s->report_text;
    ::close(s->master);
    s->master = -1;
    s->master_open = false;
    ASSERT_TRUE(s->pump_until([s] { return s->reported("end"); })) << s->report_text;
    EXPECT_TRUE(s->reported("hangup seen\n")) << s->report_text;
    EXPECT_EQ(s->finish(), 0);
}

TEST(TerminalPty, AFatalSignalGivesTheTerminalBack) {
    PtySession session;
    ASSERT_TRUE(start_session(session, "xterm-256color", run_crash_child));
    PtySession* s = &session;
    ASSERT_TRUE(s->pump_until([s] { return s->reported("attached") && !s->rendered.cursor_visible; }))
        << s->report_text;
    EXPECT_TRUE(s->rendered.alternate_screen);
    s->send("x");
    ASSERT_TRUE(s->pump_until([s] { return !s->rendered.alternate_screen && s->rendered.cursor_visible; }))
        << s->report_text;
    int status = 0;
    auto deadline = Clock::now() + std::chrono::seconds(5);
    while (::waitpid(s->child, &status, WNOHANG) == 0 && Clock::now() < deadline) ::usleep(10000);
    ASSERT_TRUE(WIFSIGNALED(status));
    EXPECT_EQ(WTERMSIG(status), SIGABRT);
    s->child = -1;
    termios after{};
    ASSERT_EQ(tcgetattr(s->master, &after), 0);
    EXPECT_TRUE(s->reported("modes: " + modes_text(after) + "\n")) << s->report_text;
}

}  // namespace
