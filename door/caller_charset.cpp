// The caller's character set on a UTF8 AUTO line, found out at start-up.
#include "caller_charset.h"

#include <string_view>

#include "door_internal.h"
#include "door_settings.h"
#include "run_log.h"
#include "serial.h"

namespace {

// What terminals of each type show on today's systems.  A type matches its
// own name and the names that extend it ("xterm-256color", "screen.xterm").
struct TerminalFamily {
    const char* name;
    TerminalTypeCharset charset;
};
constexpr TerminalFamily terminal_families[] = {
    {"xterm", TerminalTypeCharset::utf8},     {"linux", TerminalTypeCharset::utf8},
    {"screen", TerminalTypeCharset::utf8},    {"tmux", TerminalTypeCharset::utf8},
    {"rxvt", TerminalTypeCharset::utf8},      {"putty", TerminalTypeCharset::utf8},
    {"alacritty", TerminalTypeCharset::utf8}, {"kitty", TerminalTypeCharset::utf8},
    {"foot", TerminalTypeCharset::utf8},      {"wezterm", TerminalTypeCharset::utf8},
    {"konsole", TerminalTypeCharset::utf8},   {"gnome", TerminalTypeCharset::utf8},
    {"vte", TerminalTypeCharset::utf8},       {"st", TerminalTypeCharset::utf8},
    {"ansi", TerminalTypeCharset::cp437},     {"pcansi", TerminalTypeCharset::cp437},
    {"syncterm", TerminalTypeCharset::cp437}, {"cterm", TerminalTypeCharset::cp437},
};

// Black on black, column 1, e acute (two bytes in UTF-8), where is the
// cursor, and the line cleared again.
constexpr std::string_view probe_text = "\x1b[0;30m\r\xC3\xA9\x1b[6n\r\x1b[K";
constexpr int one_character_column = 2;

CharsetClues clues;
bool probe_sent = false;

bool extends(std::string_view type, std::string_view family) {
    if (type.substr(0, family.size()) != family) return false;
    return type.size() == family.size() || type[family.size()] == '-' || type[family.size()] == '.';
}

}  // namespace

TerminalTypeCharset terminal_type_charset(const std::string& type) {
    std::string folded;
    for (char c : type) folded += (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
    for (const TerminalFamily& family : terminal_families)
        if (extends(folded, family.name)) return family.charset;
    return TerminalTypeCharset::unknown;
}

CharsetChoice charset_choice(const CharsetClues& found, bool probed) {
    if (!found.telnet_charset.empty()) {
        bool utf8 = classify_charset_name(found.telnet_charset) == CharsetName::utf8;
        return {utf8, "the telnet client agreed on " + found.telnet_charset};
    }
    if (found.reported_column != 0)
        return {found.reported_column == one_character_column,
                "the terminal reported column " + std::to_string(found.reported_column) +
                    " after a two-byte character"};
    TerminalTypeCharset by_type = terminal_type_charset(found.terminal_type);
    if (by_type != TerminalTypeCharset::unknown)
        return {by_type == TerminalTypeCharset::utf8, "the telnet client's terminal type is " + found.terminal_type};
    std::string reason = probed ? "no answer" : "a RIP caller's terminal is not asked";
    if (!found.terminal_type.empty()) reason += " (terminal type " + found.terminal_type + " tells nothing)";
    return {false, reason};
}

std::unique_ptr<LineBackend> with_caller_charset(std::unique_ptr<LineBackend> line) {
    if (door_settings.utf8) return make_utf8_backend(std::move(line));
    if (!door_settings.utf8_auto) return line;
    clues = CharsetClues{};
    probe_sent = false;
    return make_utf8_backend(std::move(line), clues);
}

CharsetClues* charset_clues_for_line() { return door_settings.utf8_auto ? &clues : nullptr; }

void send_charset_probe() {
    if (!door_settings.utf8_auto || door_settings.local_mode) return;
    clues.awaiting_cursor_report = true;
    probe_sent = true;
    send_text(probe_text);
}

void choose_caller_charset() {
    if (!door_settings.utf8_auto || door_settings.local_mode) return;
    clues.awaiting_cursor_report = false;
    CharsetChoice choice = charset_choice(clues, probe_sent);
    probe_sent = false;
    // What went out so far went out as it stood; what follows is translated.
    serial_drain();
    clues.utf8 = choice.utf8;
    // Bytes held as the start of a report may be keys: the line is looked at again.
    line_note_wait(door_settings.comm_port, true);
    run_log_event((choice.utf8 ? "UTF-8 chosen: " : "CP437 chosen: ") + choice.reason);
}
