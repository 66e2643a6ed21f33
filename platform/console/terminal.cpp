// The sysop's terminal, drawn with ncursesw.
//
// The model's cells are compared with a shadow copy of what was last drawn,
// so a frame only sends the cells that changed.  The terminal is taken in
// raw mode, so Ctrl-C, Ctrl-S and Ctrl-Z reach the door as keys 3, 19 and 26
// instead of signalling or stopping the program.
//
// Only the character-type part of the user's locale is taken (that is all
// wide-character output needs); number formatting elsewhere stays in the
// "C" locale.  Without a UTF-8 locale the line and block characters are
// drawn from the terminal's line-drawing set and the rest as '?'.
//
// The terminal is given back three ways: terminal_detach() from halt() and
// from the normal end of the process (atexit), and the async-signal-safe
// terminal_emergency_restore() from the fatal-signal handlers, which only
// calls tcsetattr and write with data prepared when the terminal was taken.
#include "platform/console/terminal.h"

#define NCURSES_WIDECHAR 1
#include <curses.h>

#include <langinfo.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <clocale>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/base/halt.h"
#include "platform/console/keyboard.h"
#include "platform/console/sysop_console.h"
#include "platform/console/text_screen.h"

namespace {

// CP437 as shown on the PC: the control codes as their glyphs, 0x7F as the
// house, then the accented letters, lines, blocks, Greek and mathematics.
constexpr char32_t cp437_table[256] = {
    U' ',    U'\u263A', U'\u263B', U'\u2665', U'\u2666', U'\u2663', U'\u2660', U'\u2022',  // 00
    U'\u25D8', U'\u25CB', U'\u25D9', U'\u2642', U'\u2640', U'\u266A', U'\u266B', U'\u263C',  // 08
    U'\u25BA', U'\u25C4', U'\u2195', U'\u203C', U'\u00B6', U'\u00A7', U'\u25AC', U'\u21A8',  // 10
    U'\u2191', U'\u2193', U'\u2192', U'\u2190', U'\u221F', U'\u2194', U'\u25B2', U'\u25BC',  // 18
    U' ', U'!', U'"', U'#', U'$', U'%', U'&', U'\'', U'(', U')', U'*', U'+', U',', U'-', U'.', U'/',
    U'0', U'1', U'2', U'3', U'4', U'5', U'6', U'7', U'8', U'9', U':', U';', U'<', U'=', U'>', U'?',
    U'@', U'A', U'B', U'C', U'D', U'E', U'F', U'G', U'H', U'I', U'J', U'K', U'L', U'M', U'N', U'O',
    U'P', U'Q', U'R', U'S', U'T', U'U', U'V', U'W', U'X', U'Y', U'Z', U'[', U'\\', U']', U'^', U'_',
    U'`', U'a', U'b', U'c', U'd', U'e', U'f', U'g', U'h', U'i', U'j', U'k', U'l', U'm', U'n', U'o',
    U'p', U'q', U'r', U's', U't', U'u', U'v', U'w', U'x', U'y', U'z', U'{', U'|', U'}', U'~', U'\u2302',
    U'\u00C7', U'\u00FC', U'\u00E9', U'\u00E2', U'\u00E4', U'\u00E0', U'\u00E5', U'\u00E7',  // 80
    U'\u00EA', U'\u00EB', U'\u00E8', U'\u00EF', U'\u00EE', U'\u00EC', U'\u00C4', U'\u00C5',  // 88
    U'\u00C9', U'\u00E6', U'\u00C6', U'\u00F4', U'\u00F6', U'\u00F2', U'\u00FB', U'\u00F9',  // 90
    U'\u00FF', U'\u00D6', U'\u00DC', U'\u00A2', U'\u00A3', U'\u00A5', U'\u20A7', U'\u0192',  // 98
    U'\u00E1', U'\u00ED', U'\u00F3', U'\u00FA', U'\u00F1', U'\u00D1', U'\u00AA', U'\u00BA',  // A0
    U'\u00BF', U'\u2310', U'\u00AC', U'\u00BD', U'\u00BC', U'\u00A1', U'\u00AB', U'\u00BB',  // A8
    U'\u2591', U'\u2592', U'\u2593', U'\u2502', U'\u2524', U'\u2561', U'\u2562', U'\u2556',  // B0
    U'\u2555', U'\u2563', U'\u2551', U'\u2557', U'\u255D', U'\u255C', U'\u255B', U'\u2510',  // B8
    U'\u2514', U'\u2534', U'\u252C', U'\u251C', U'\u2500', U'\u253C', U'\u255E', U'\u255F',  // C0
    U'\u255A', U'\u2554', U'\u2569', U'\u2566', U'\u2560', U'\u2550', U'\u256C', U'\u2567',  // C8
    U'\u2568', U'\u2564', U'\u2565', U'\u2559', U'\u2558', U'\u2552', U'\u2553', U'\u256B',  // D0
    U'\u256A', U'\u2518', U'\u250C', U'\u2588', U'\u2584', U'\u258C', U'\u2590', U'\u2580',  // D8
    U'\u03B1', U'\u00DF', U'\u0393', U'\u03C0', U'\u03A3', U'\u03C3', U'\u00B5', U'\u03C4',  // E0
    U'\u03A6', U'\u0398', U'\u03A9', U'\u03B4', U'\u221E', U'\u03C6', U'\u03B5', U'\u2229',  // E8
    U'\u2261', U'\u00B1', U'\u2265', U'\u2264', U'\u2320', U'\u2321', U'\u00F7', U'\u2248',  // F0
    U'\u00B0', U'\u2219', U'\u00B7', U'\u221A', U'\u207F', U'\u00B2', U'\u25A0', U'\u00A0',  // F8
};

// Characters a terminal may send for a CP437 glyph besides the one above.
struct TypedAlias {
    char32_t typed;
    unsigned char byte;
};
constexpr TypedAlias typed_aliases[] = {
    {U'\u03B2', 0xE1},  // beta for the sharp s
    {U'\u03BC', 0xE6},  // Greek mu for the micro sign
    {U'\u2126', 0xEA},  // ohm sign for omega
    {U'\u2211', 0xE4},  // summation for sigma
};

// PC colour number (0-7) to the curses colour of the same name.
constexpr short curses_colour_of_pc[8] = {
    COLOR_BLACK, COLOR_BLUE, COLOR_GREEN, COLOR_CYAN, COLOR_RED, COLOR_MAGENTA, COLOR_YELLOW, COLOR_WHITE,
};

struct FunctionKey {
    int curses_key;
    std::uint8_t scan_code;
};
constexpr FunctionKey function_keys[] = {
    {KEY_F(1), 59},  {KEY_F(2), 60},   {KEY_F(3), 61},   {KEY_F(4), 62},  {KEY_F(5), 63},
    {KEY_F(6), 64},  {KEY_F(7), 65},   {KEY_F(8), 66},   {KEY_F(9), 67},  {KEY_F(10), 68},
    {KEY_F(11), 133}, {KEY_F(12), 134}, {KEY_UP, 72},     {KEY_DOWN, 80},  {KEY_LEFT, 75},
    {KEY_RIGHT, 77}, {KEY_HOME, 71},   {KEY_END, 79},    {KEY_PPAGE, 73}, {KEY_NPAGE, 81},
    {KEY_IC, 82},    {KEY_DC, 83},     {KEY_A1, 71},     {KEY_A3, 73},    {KEY_C1, 79},
    {KEY_C3, 81},    {KEY_BTAB, 15},
};

// One pass of terminal_read_keys takes at most this many keys, so a flood
// cannot hold the program inside one wait.
constexpr int keys_per_read = 4096;

// Everything the terminal was found with, and what is needed to give it back.
SCREEN* curses_screen = nullptr;
FILE* curses_input = nullptr;
FILE* curses_output = nullptr;
int input_fd = -1;
int output_fd = -1;
bool input_gone = false;
bool quiet_wait_seen = false;  // the last wait found the terminal without input
// Set by the resize signal, which curses turns into KEY_RESIZE at the next
// look for keys: that look is then never spared, also when the signal came
// outside a wait.
volatile std::sig_atomic_t resize_signalled = 0;
struct sigaction curses_resize_action {};
bool resize_handler_installed = false;
std::string saved_ctype_locale;

// Read by the fatal-signal handlers: plain data only.
volatile std::sig_atomic_t emergency_armed = 0;
termios saved_input_modes{};
termios saved_output_modes{};
bool output_modes_saved = false;
char restore_bytes[256];
std::size_t restore_length = 0;

// What is on the terminal now.
ScreenCell shadow[screen_rows][screen_columns];
int shown_first_row = 0;  // the model's row (0-based) on the terminal's first row
unsigned long drawn_changes = 0;
long sounded_beeps = 0;  // the screen model's beeps already sounded
bool full_redraw_due = true;
int shown_cursor_visibility = -1;

// The status line in the window title, for a terminal too short to show
// row 25.  The title found is pushed on the terminal's title stack first
// and popped when the rows come back or the terminal is given back.
bool title_usable = false;
bool title_pushed = false;
volatile std::sig_atomic_t title_pop_due = 0;  // read by the emergency restore
std::string shown_title;
constexpr char title_push[] = "\x1b[22;0t";
constexpr char title_pop[] = "\x1b[23;0t";

// Terminals whose title is set with OSC 2; the terminal database names it
// for few of them, so the family of the name decides too.
constexpr const char* title_families[] = {
    "xterm", "rxvt", "urxvt", "screen", "tmux", "vte", "gnome", "konsole", "alacritty",
    "foot", "kitty", "st", "putty", "wezterm", "contour", "iterm", "mlterm", "terminator",
};

// How colours are drawn, decided when the terminal is taken.
bool utf8_output = false;
bool colour_output = false;
bool bright_colours = false;  // 16 colours; otherwise bold stands for bright
int colour_pair_base = 0;     // 1 when pair 0 (the terminal's own colours) can be avoided

void append_restore(const char* capability_name) {
    const char* text = tigetstr(capability_name);
    if (text == nullptr || text == reinterpret_cast<const char*>(-1)) return;
    // Padding ("$<5>") is an instruction to the output routine, not bytes to send.
    for (const char* p = text; *p != '\0'; ++p) {
        if (p[0] == '$' && p[1] == '<') {
            const char* end = std::strchr(p, '>');
            if (end != nullptr) {
                p = end;
                continue;
            }
        }
        if (restore_length < sizeof restore_bytes) restore_bytes[restore_length++] = *p;
    }
}

void prepare_emergency_restore() {
    restore_length = 0;
    append_restore("sgr0");
    append_restore("cnorm");
    append_restore("rmkx");
    append_restore("rmcup");
}

int colour_pair_number(int foreground, int background) {
    int per_background = bright_colours ? 16 : 8;
    int foreground_index = bright_colours ? foreground : (foreground & 7);
    // With the xor, light grey on black gets index 0: the one colour pair that
    // may have to be the terminal's default pair.
    return colour_pair_base + background * per_background + (foreground_index ^ 7);
}

void set_up_colours() {
    colour_output = false;
    if (!has_colors() || start_color() == ERR) return;
    bright_colours = COLORS >= 16 && COLOR_PAIRS >= 128;
    int combinations = bright_colours ? 128 : 64;
    if (COLOR_PAIRS < combinations) return;
    colour_pair_base = COLOR_PAIRS > combinations ? 1 : 0;
    colour_output = true;
    for (int background = 0; background < 8; ++background) {
        for (int foreground = 0; foreground < (bright_colours ? 16 : 8); ++foreground) {
            int pair = colour_pair_number(foreground, background);
            if (pair == 0) continue;
            short curses_foreground = static_cast<short>(curses_colour_of_pc[foreground & 7] + (foreground & 8));
            init_pair(static_cast<short>(pair), curses_foreground, curses_colour_of_pc[background]);
        }
    }
}

void cell_rendition(std::uint8_t attribute, attr_t& attributes, short& pair) {
    int foreground = attribute & 0x0F;
    int background = (attribute >> 4) & 0x07;
    attributes = A_NORMAL;
    pair = 0;
    if (attribute & 0x80) attributes |= A_BLINK;
    if (colour_output) {
        pair = static_cast<short>(colour_pair_number(foreground, background));
        if (!bright_colours && (foreground & 8)) attributes |= A_BOLD;
    } else {
        if (foreground & 8) attributes |= A_BOLD;
        if (background != 0) attributes |= A_REVERSE;
    }
}

// The nearest the terminal's line-drawing set comes to a CP437 byte, for
// terminals without UTF-8.
chtype fallback_glyph(std::uint8_t byte) {
    if (byte >= 0x20 && byte < 0x7F) return byte;
    switch (byte) {
    case 0x00: case 0xFF: return ' ';
    case 0xB3: case 0xBA: return ACS_VLINE;
    case 0xC4: case 0xCD: return ACS_HLINE;
    case 0xDA: case 0xC9: case 0xD5: case 0xD6: return ACS_ULCORNER;
    case 0xBF: case 0xBB: case 0xB8: case 0xB7: return ACS_URCORNER;
    case 0xC0: case 0xC8: case 0xD4: case 0xD3: return ACS_LLCORNER;
    case 0xD9: case 0xBC: case 0xBE: case 0xBD: return ACS_LRCORNER;
    case 0xC3: case 0xCC: case 0xC6: case 0xC7: return ACS_LTEE;
    case 0xB4: case 0xB9: case 0xB5: case 0xB6: return ACS_RTEE;
    case 0xC2: case 0xCB: case 0xD1: case 0xD2: return ACS_TTEE;
    case 0xC1: case 0xCA: case 0xCF: case 0xD0: return ACS_BTEE;
    case 0xC5: case 0xCE: case 0xD7: case 0xD8: return ACS_PLUS;
    case 0xB0: case 0xB1: case 0xB2: return ACS_CKBOARD;
    case 0xDB: case 0xDC: case 0xDD: case 0xDE: case 0xDF: return ACS_BLOCK;
    case 0x07: case 0xF9: case 0xFA: case 0xFE: return ACS_BULLET;
    case 0x18: return ACS_UARROW;
    case 0x19: return ACS_DARROW;
    case 0x1A: case 0x10: return ACS_RARROW;
    case 0x1B: case 0x11: return ACS_LARROW;
    case 0xE3: return ACS_PI;
    case 0xF1: return ACS_PLMINUS;
    case 0xF2: return ACS_GEQUAL;
    case 0xF3: return ACS_LEQUAL;
    case 0xF8: return ACS_DEGREE;
    default: return '?';
    }
}

void draw_cell(int row, int column, ScreenCell cell) {
    attr_t attributes;
    short pair;
    cell_rendition(cell.attribute, attributes, pair);
    if (utf8_output) {
        wchar_t text[2] = {static_cast<wchar_t>(cp437_to_unicode(cell.character)), L'\0'};
        cchar_t glyph;
        setcchar(&glyph, text, attributes, pair, nullptr);
        // The bottom-right cell reports an error (the cursor cannot advance)
        // but is drawn all the same.
        mvwadd_wch(stdscr, row, column, &glyph);
    } else {
        mvwaddch(stdscr, row, column, fallback_glyph(cell.character) | attributes | COLOR_PAIR(pair));
    }
}

bool same_cell(ScreenCell a, ScreenCell b) { return a.character == b.character && a.attribute == b.attribute; }

std::uint8_t cp437_of_typed(wint_t typed) {
    if (typed < 0x80) return static_cast<std::uint8_t>(typed);
    for (int byte = 0x80; byte <= 0xFF; ++byte)
        if (cp437_table[byte] == static_cast<char32_t>(typed)) return static_cast<std::uint8_t>(byte);
    for (int byte = 0x01; byte < 0x20; ++byte)
        if (cp437_table[byte] == static_cast<char32_t>(typed)) return static_cast<std::uint8_t>(byte);
    for (const TypedAlias& alias : typed_aliases)
        if (alias.typed == static_cast<char32_t>(typed)) return alias.byte;
    return '?';
}

void push_typed_character(wint_t typed) {
    if (typed == 127 || typed == 8) {
        keyboard_push(8);
        return;
    }
    keyboard_push(cp437_of_typed(typed));
}

void push_function_key(wint_t key) {
    switch (key) {
    case KEY_RESIZE:
        full_redraw_due = true;
        return;
    case KEY_BACKSPACE:
        keyboard_push(8);
        return;
    case KEY_ENTER:
        keyboard_push(13);
        return;
    default:
        break;
    }
    for (const FunctionKey& entry : function_keys) {
        if (entry.curses_key == static_cast<int>(key)) {
            keyboard_push_extended(entry.scan_code);
            return;
        }
    }
    // Keys the PC keyboard has no code for are dropped.
}

// A terminal that hung up keeps reporting itself readable; after that it
// is no longer offered for waiting and no longer drawn on.
void notice_hangup() {
    pollfd probe{input_fd, POLLIN, 0};
    if (::poll(&probe, 1, 0) > 0 && (probe.revents & (POLLHUP | POLLERR | POLLNVAL))) input_gone = true;
}

void write_all(int fd, const char* bytes, std::size_t count) {
    while (count > 0) {
        ssize_t n = ::write(fd, bytes, count);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;  // a terminal that is gone takes nothing more
        bytes += n;
        count -= static_cast<std::size_t>(n);
    }
}

bool takes_title(const char* term_name) {
    const char* to_status_line = tigetstr("tsl");
    if (to_status_line != nullptr && to_status_line != reinterpret_cast<const char*>(-1) &&
        std::strncmp(to_status_line, "\x1b]", 2) == 0)
        return true;
    if (term_name == nullptr) return false;
    std::string name = term_name;
    for (const char* family : title_families) {
        std::size_t length = std::strlen(family);
        if (name.compare(0, length, family) == 0 && (name.size() == length || name[length] == '-')) return true;
    }
    return false;
}

// Row 25 as one line of title text: blanks run together, control bytes
// never sent (the name comes from the drop file).
std::string status_title() {
    std::string title;
    bool blank_pending = false;
    for (const ScreenCell& cell : text_screen.cells[screen_rows - 1]) {
        char32_t c = cp437_to_unicode(cell.character);
        if (c == U' ' || c == U'\u00A0') {
            blank_pending = !title.empty();
            continue;
        }
        if (blank_pending) title += ' ';
        blank_pending = false;
        if (utf8_output)
            title += cp437_as_utf8(cell.character);
        else
            title += cell.character >= 0x20 && cell.character < 0x7F ? static_cast<char>(cell.character)
                     : cell.character == 0xB3                         ? '|'
                                                                      : '?';
    }
    return title;
}

// The window title shows row 25 while the terminal has no row for it.
void present_title(bool status_row_shown) {
    if (!title_usable) return;
    if (status_row_shown) {
        if (title_pushed) write_all(output_fd, title_pop, sizeof title_pop - 1);
        title_pushed = false;
        title_pop_due = 0;
        shown_title.clear();
        return;
    }
    std::string title = status_title();
    if (title_pushed && title == shown_title) return;
    std::string bytes;
    if (!title_pushed) bytes += title_push;
    bytes += "\x1b]2;" + title + "\x07";
    write_all(output_fd, bytes.data(), bytes.size());
    title_pushed = true;
    title_pop_due = 1;
    shown_title = title;
}

void restore_modes(int in_fd, int out_fd) {
    tcsetattr(in_fd, TCSANOW, &saved_input_modes);
    if (output_modes_saved) tcsetattr(out_fd, TCSANOW, &saved_output_modes);
}

void detach_at_exit() { terminal_detach(); }

void on_resize_signal(int signal, siginfo_t* info, void* context) {
    resize_signalled = 1;
    if (curses_resize_action.sa_flags & SA_SIGINFO) {
        if (curses_resize_action.sa_sigaction != nullptr) curses_resize_action.sa_sigaction(signal, info, context);
    } else if (curses_resize_action.sa_handler != SIG_DFL && curses_resize_action.sa_handler != SIG_IGN) {
        curses_resize_action.sa_handler(signal);
    }
}

// Runs before the handler curses installed, which it then calls.
void watch_resize_signal() {
    struct sigaction ours {};
    ours.sa_sigaction = on_resize_signal;
    ours.sa_flags = SA_SIGINFO;
    sigemptyset(&ours.sa_mask);
    resize_signalled = 0;
    resize_handler_installed = sigaction(SIGWINCH, &ours, &curses_resize_action) == 0;
}

void unwatch_resize_signal() {
    if (resize_handler_installed) sigaction(SIGWINCH, &curses_resize_action, nullptr);
    resize_handler_installed = false;
}

}  // namespace

char32_t cp437_to_unicode(unsigned char byte) { return cp437_table[byte]; }

bool terminal_attached() { return curses_screen != nullptr; }

namespace {

// Every end of the program gives the terminal back.
[[maybe_unused]] const bool terminal_restore_set =
    (set_terminal_restore({terminal_attached, terminal_detach, terminal_emergency_restore}), true);

}  // namespace

bool terminal_attach(int in_fd, int out_fd) {
    if (curses_screen != nullptr) return true;
    if (!::isatty(in_fd) || !::isatty(out_fd)) return false;
    sounded_beeps = text_screen.beeps;  // beeps from before the terminal was taken stay silent
    if (tcgetattr(in_fd, &saved_input_modes) != 0) return false;
    output_modes_saved = out_fd != in_fd && tcgetattr(out_fd, &saved_output_modes) == 0;

    // Private descriptors, so closing curses' streams leaves the caller's open.
    int private_in = ::dup(in_fd);
    int private_out = ::dup(out_fd);
    FILE* in_stream = private_in >= 0 ? ::fdopen(private_in, "r") : nullptr;
    FILE* out_stream = private_out >= 0 ? ::fdopen(private_out, "w") : nullptr;
    if (in_stream == nullptr || out_stream == nullptr) {
        if (in_stream != nullptr) std::fclose(in_stream); else if (private_in >= 0) ::close(private_in);
        if (out_stream != nullptr) std::fclose(out_stream); else if (private_out >= 0) ::close(private_out);
        return false;
    }

    const char* previous_ctype = std::setlocale(LC_CTYPE, nullptr);
    saved_ctype_locale = previous_ctype != nullptr ? previous_ctype : "C";
    std::setlocale(LC_CTYPE, "");

    SCREEN* screen = newterm(nullptr, out_stream, in_stream);
    if (screen == nullptr) {
        std::fclose(in_stream);
        std::fclose(out_stream);
        std::setlocale(LC_CTYPE, saved_ctype_locale.c_str());
        restore_modes(in_fd, out_fd);
        return false;
    }
    set_term(screen);
    curses_screen = screen;
    curses_input = in_stream;
    curses_output = out_stream;
    input_fd = in_fd;
    output_fd = out_fd;
    input_gone = false;
    quiet_wait_seen = false;

    // Until curses has once been left and resumed it treats itself as not yet
    // started and flushes after every cursor movement; one round trip puts it
    // in its running state, where a frame is sent in full buffers.
    endwin();
    wrefresh(stdscr);

    raw();
    noecho();
    nonl();
    keypad(stdscr, TRUE);
    nodelay(stdscr, TRUE);
    set_escdelay(25);  // a lone Esc is a key of its own, not the start of a sequence
    // No look for typed keys between the lines of a frame (each look flushes
    // the output); keys are read at the next wait anyway.
    typeahead(-1);
    utf8_output = std::strcmp(nl_langinfo(CODESET), "UTF-8") == 0;
    title_usable = takes_title(std::getenv("TERM"));
    title_pushed = false;
    title_pop_due = 0;
    shown_title.clear();
    set_up_colours();
    watch_resize_signal();

    prepare_emergency_restore();
    emergency_armed = 1;
    arm_fatal_signal_handlers();
    static bool exit_hook_registered = false;
    if (!exit_hook_registered) exit_hook_registered = std::atexit(detach_at_exit) == 0;

    full_redraw_due = true;
    shown_cursor_visibility = -1;
    terminal_present();
    return true;
}

void terminal_present() {
    if (curses_screen == nullptr || input_gone) return;
    if (text_screen.beeps != sounded_beeps) {
        beep();
        sounded_beeps = text_screen.beeps;
    }
    if (!full_redraw_due && text_screen.changes == drawn_changes) return;

    // A terminal of fewer than 25 rows shows the game's rows from the top,
    // each in its place, and row 25 goes into the window title; one of
    // fewer than 24 follows the cursor down to where the game writes.  A
    // narrower one shows the left part.
    int rows = std::clamp(LINES, 0, screen_rows);
    int columns = std::clamp(COLS, 0, screen_columns);
    bool status_row_shown = rows == screen_rows;
    if (!status_row_shown) rows = std::min(rows, screen_rows - 1);
    int first_row = 0;
    if (!status_row_shown) first_row = std::clamp(text_screen.cursor_row - rows, 0, screen_rows - 1 - rows);
    if (first_row != shown_first_row) full_redraw_due = true;
    shown_first_row = first_row;
    bool full = full_redraw_due;
    if (full) {
        werase(stdscr);
        clearok(stdscr, TRUE);
    }
    for (int r = 0; r < screen_rows; ++r) {
        for (int c = 0; c < screen_columns; ++c) {
            ScreenCell cell = text_screen.cells[r][c];
            if (!full && same_cell(cell, shadow[r][c])) continue;
            if (r >= first_row && r < first_row + rows && c < columns) draw_cell(r - first_row, c, cell);
            shadow[r][c] = cell;
        }
    }

    int visibility = text_screen.cursor_visible ? 1 : 0;
    if (visibility != shown_cursor_visibility) {
        curs_set(visibility);
        shown_cursor_visibility = visibility;
    }
    if (rows > 0 && columns > 0) {
        int cursor_row = std::clamp(text_screen.cursor_row - 1 - first_row, 0, rows - 1);
        int cursor_column = std::clamp(text_screen.cursor_column - 1, 0, columns - 1);
        wmove(stdscr, cursor_row, cursor_column);
    }
    wrefresh(stdscr);
    present_title(status_row_shown);
    drawn_changes = text_screen.changes;
    full_redraw_due = false;
}

void terminal_note_wait(bool readable) { quiet_wait_seen = !readable; }

void terminal_read_keys() {
    if (curses_screen == nullptr || input_gone) return;
    bool quiet = quiet_wait_seen && !resize_signalled;
    quiet_wait_seen = false;
    if (quiet) return;
    resize_signalled = 0;
    for (int taken = 0; taken < keys_per_read; ++taken) {
        wint_t key = 0;
        int kind = wget_wch(stdscr, &key);
        if (kind == ERR) break;
        if (kind == KEY_CODE_YES)
            push_function_key(key);
        else
            push_typed_character(key);
    }
    notice_hangup();
}

int terminal_input_fd() { return curses_screen != nullptr && !input_gone ? input_fd : -1; }

void terminal_detach() {
    if (curses_screen == nullptr) return;
    emergency_armed = 0;
    unwatch_resize_signal();
    present_title(true);
    endwin();
    delscreen(curses_screen);
    curses_screen = nullptr;
    std::fclose(curses_input);
    std::fclose(curses_output);
    curses_input = nullptr;
    curses_output = nullptr;
    // endwin puts back the modes curses found; the saved copy makes it exact.
    restore_modes(input_fd, output_fd);
    std::setlocale(LC_CTYPE, saved_ctype_locale.c_str());
    input_fd = -1;
    output_fd = -1;
}

void terminal_emergency_restore() {
    if (!emergency_armed) return;
    emergency_armed = 0;
    restore_modes(input_fd, output_fd);
    if (restore_length > 0 && ::write(output_fd, restore_bytes, restore_length) < 0) {
        // The terminal is gone; there is nothing left to give back.
    }
    if (title_pop_due && ::write(output_fd, title_pop, sizeof title_pop - 1) < 0) {
        // As above.
    }
}
