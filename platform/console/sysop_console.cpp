// The installer's console on Linux: termios raw mode, ANSI colour, CP437 shown
// as Unicode on UTF-8 terminals, scripted input when not on a terminal.
//
// Raw mode keeps the terminal's signal keys and output processing: Ctrl-C
// still ends the installer (every file it writes is replaced whole, so that
// is safe at any instant), and a run-time error report printed before the
// terminal is given back still starts on a fresh line.
#include "platform/console/sysop_console.h"

#include <langinfo.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <clocale>
#include <csignal>
#include <cstring>

#include "platform/base/halt.h"
#include "platform/console/terminal.h"

namespace {

// ANSI colour numbers of the PC colours 0-7.
constexpr int ansi_of_pc_colour[8] = {0, 4, 2, 6, 1, 5, 3, 7};

// How long the rest of an escape sequence may take to arrive after ESC.
constexpr int escape_sequence_ms = 40;

constexpr unsigned char key_enter = 13;
constexpr unsigned char key_escape = 27;

int input = 0;
int output = 1;
bool on_terminal = false;
bool utf8_output = false;
// Output to a file or a pipe is a log to be read as text: no colour, no
// cursor control, CP437 as UTF-8 and lines ended with LF.
bool plain_output = false;
char last_written = '\n';     // the last byte flushed, for a screen's fresh line
bool raw_mode_set = false;
bool handler_pushed = false;
termios saved_mode{};

std::string pending;           // output not yet written
unsigned char buffer[4096];    // scripted input read ahead
std::size_t buffer_start = 0;
std::size_t buffer_end = 0;
bool last_was_cr = false;      // an LF right after a CR belongs to the same Enter

void write_all(int fd, const char* bytes, std::size_t count) {
    while (count > 0) {
        ssize_t n = ::write(fd, bytes, count);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;  // a console that is gone takes nothing more
        bytes += n;
        count -= static_cast<std::size_t>(n);
    }
}

void restore_terminal_mode() {
    if (raw_mode_set) {
        ::tcsetattr(input, TCSADRAIN, &saved_mode);
        raw_mode_set = false;
    }
}

void on_signal(int signal_number) {
    // Only async-signal-safe calls here.
    if (raw_mode_set) {
        ::tcsetattr(input, TCSANOW, &saved_mode);
    }
    if (raw_mode_set && !plain_output) {
        static const char reset[] = "\x1b[0m\r\n";
        if (::write(output, reset, sizeof reset - 1) < 0) {
            // Nothing more to do for a terminal that is gone.
        }
    }
    std::signal(signal_number, SIG_DFL);
    std::raise(signal_number);
}

void install_console_signal_handlers() {
    struct sigaction action{};
    sigemptyset(&action.sa_mask);
    action.sa_handler = SIG_IGN;
    sigaction(SIGPIPE, &action, nullptr);
    action.sa_handler = on_signal;
    action.sa_flags = SA_RESETHAND;
    for (int s : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT})
        sigaction(s, &action, nullptr);
}

void set_raw_mode() {
    if (::tcgetattr(input, &saved_mode) != 0) return;
    termios raw = saved_mode;
    raw.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO | ECHONL | IEXTEN);
    raw.c_iflag &= ~static_cast<tcflag_t>(ICRNL | INLCR | IGNCR | IXON);
    raw.c_cc[VSUSP] = _POSIX_VDISABLE;  // a stopped installer would come back in cooked mode
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    if (::tcsetattr(input, TCSADRAIN, &raw) == 0) raw_mode_set = true;
}

// The end of the input: nothing more is written, the program ends with 0.
[[noreturn]] void end_of_input() {
    pending.clear();
    halt(0);
}

// One byte of input, blocking until it comes; false at the end of the input.
bool read_byte(unsigned char& byte, int timeout_ms = -1) {
    if (buffer_start == buffer_end) {
        pollfd wait{input, POLLIN, 0};
        for (;;) {
            int ready = ::poll(&wait, 1, timeout_ms);
            if (ready < 0 && errno == EINTR) continue;
            if (ready == 0) return false;  // only with a timeout: nothing came
            break;
        }
        // A terminal gives what was typed; a script is read ahead.
        std::size_t wanted = on_terminal ? 1 : sizeof buffer;
        ssize_t n;
        do {
            n = ::read(input, buffer, wanted);
        } while (n < 0 && errno == EINTR);
        if (n <= 0) end_of_input();
        buffer_start = 0;
        buffer_end = static_cast<std::size_t>(n);
    }
    byte = buffer[buffer_start++];
    return true;
}

unsigned char read_raw_byte() {
    unsigned char byte = 0;
    read_byte(byte);
    return byte;
}

// The rest of a cursor or function key's escape sequence, if one follows.
bool swallow_escape_sequence() {
    unsigned char byte = 0;
    if (!read_byte(byte, escape_sequence_ms)) return false;
    if (byte == 'O') return read_byte(byte, escape_sequence_ms), true;
    if (byte != '[') return true;  // Alt and a key: one key all the same
    while (read_byte(byte, escape_sequence_ms)) {
        if (byte >= 0x40 && byte <= 0x7e) break;
    }
    return true;
}

// One key: Enter folded to 13 whichever way it came.
unsigned char next_key() {
    for (;;) {
        unsigned char byte = read_raw_byte();
        bool after_cr = last_was_cr;
        last_was_cr = byte == '\r';
        if (byte == '\n' && after_cr) continue;
        if (byte == '\r' || byte == '\n') return key_enter;
        if (byte == key_escape && on_terminal && swallow_escape_sequence()) return 0;
        return byte;
    }
}

bool is_utf8_continuation(unsigned char byte) { return (byte & 0xc0) == 0x80; }

}  // namespace

std::string cp437_as_utf8(unsigned char byte) {
    char32_t c = cp437_to_unicode(byte);
    std::string bytes;
    if (c < 0x80) {
        bytes += static_cast<char>(c);
    } else if (c < 0x800) {
        bytes += static_cast<char>(0xc0 | (c >> 6));
        bytes += static_cast<char>(0x80 | (c & 0x3f));
    } else {
        bytes += static_cast<char>(0xe0 | (c >> 12));
        bytes += static_cast<char>(0x80 | ((c >> 6) & 0x3f));
        bytes += static_cast<char>(0x80 | (c & 0x3f));
    }
    return bytes;
}

void console_open(int input_fd, int output_fd) {
    input = input_fd;
    output = output_fd;
    pending.clear();
    buffer_start = buffer_end = 0;
    last_was_cr = false;
    on_terminal = ::isatty(input) == 1;
    plain_output = ::isatty(output) != 1;
    last_written = '\n';
    utf8_output = plain_output;
    if (!plain_output && std::setlocale(LC_CTYPE, "") != nullptr)
        utf8_output = std::strcmp(nl_langinfo(CODESET), "UTF-8") == 0;
    install_console_signal_handlers();
    if (on_terminal) set_raw_mode();
    if (!handler_pushed) {
        push_exit_handler(console_close);
        handler_pushed = true;
    }
}

bool console_on_terminal() { return on_terminal; }

void console_set_colour(int colour) {
    if (plain_output) return;
    colour &= 15;
    pending += "\x1b[0;";
    if (colour >= 8) pending += "1;";
    pending += '3';
    pending += static_cast<char>('0' + ansi_of_pc_colour[colour & 7]);
    pending += 'm';
}

// In plain output a new screen starts on a line of its own.
void console_clear_screen() {
    if (!plain_output)
        pending += "\x1b[2J\x1b[H";
    else if ((pending.empty() ? last_written : pending.back()) != '\n')
        pending += '\n';
}

void console_write(std::string_view cp437_text) {
    for (char c : cp437_text) {
        unsigned char byte = static_cast<unsigned char>(c);
        if (utf8_output && byte >= 0x80)
            pending += cp437_as_utf8(byte);
        else
            pending += c;
    }
}

void console_write_line(std::string_view cp437_text) {
    console_write(cp437_text);
    pending += plain_output ? "\n" : "\r\n";
}

// A control byte typed into a path (an escape among them) is shown as '?' in
// plain output, where it would otherwise act on whatever shows the log.
void console_write_typed(std::string_view text) {
    if (!plain_output) {
        pending += text;
        return;
    }
    for (char c : text) pending += (static_cast<unsigned char>(c) < 32 || c == 127) ? '?' : c;
}

void console_flush() {
    if (pending.empty()) return;
    write_all(output, pending.data(), pending.size());
    last_written = pending.back();
    pending.clear();
}

unsigned char console_read_key() {
    console_flush();
    return next_key();
}

std::string console_read_line(std::size_t max_length) {
    console_flush();
    std::string line;
    if (!on_terminal) {
        // A script's line is taken as it stands, cut to the length allowed.
        for (;;) {
            unsigned char byte = read_raw_byte();
            bool after_cr = last_was_cr;
            last_was_cr = byte == '\r';
            if (byte == '\n' && after_cr) continue;
            if (byte == '\r' || byte == '\n') break;
            if (line.size() < max_length) line += static_cast<char>(byte);
        }
        console_write_typed(line);
        console_write_line();
        return line;
    }
    for (;;) {
        unsigned char key = next_key();
        if (key == key_enter) break;
        if (key == 8 || key == 127) {
            if (line.empty()) continue;
            // One character back, all of its bytes on a UTF-8 terminal.
            while (utf8_output && line.size() > 1 && is_utf8_continuation(static_cast<unsigned char>(line.back())))
                line.pop_back();
            line.pop_back();
            pending += "\b \b";
        } else if (key >= 32 && line.size() < max_length) {
            line += static_cast<char>(key);
            pending += static_cast<char>(key);
        }
        console_flush();
    }
    console_write_line();
    return line;
}

void console_close() {
    if (raw_mode_set && !plain_output) pending += "\x1b[0m";
    console_flush();
    restore_terminal_mode();
}
