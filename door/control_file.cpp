// The node's control file: one keyword per line.
#include "control_file.h"

#include <algorithm>

#include "door/door.h"
#include "door_internal.h"
#include "door_settings.h"
#include "run_log.h"
#include "setup_exit_codes.h"
#include "platform/base/clock.h"
#include "platform/files/dos_file.h"
#include "platform/base/halt.h"
#include "platform/console/terminal.h"
#include "platform/console/text_screen.h"

namespace {

std::string control_file_read;  // the name the control file was opened by, for the log
std::vector<std::string> warnings;  // for the sysop's console and standard error

std::string trim_blanks(const std::string& text) {
    std::size_t start = text.find_first_not_of(' ');
    if (start == std::string::npos) return "";
    std::size_t end = text.find_last_not_of(' ');
    return text.substr(start, end - start + 1);
}

std::string word(const ControlLine& line, std::size_t i) { return i < line.words.size() ? line.words[i] : ""; }

// Whether the number reader takes the text for a number (it reads anything
// else, and a number past its width, as 0).
bool is_number(const std::string& text) {
    if (door_parse_number(text) != 0) return true;
    std::size_t i = text.find_first_not_of(' ');
    if (i != std::string::npos && (text[i] == '+' || text[i] == '-')) ++i;
    if (i != std::string::npos && i < text.size() && text[i] == '$') ++i;
    if (i == std::string::npos || i >= text.size()) return false;
    return text.find_first_not_of('0', i) == std::string::npos;
}

void beep_twice() {
    screen_beep();
    screen_beep();
}

// The console's error report: beeps around the line, a pause.
void local_error(const std::string& text) {
    // The report is seen on the sysop's terminal, taken before its time.
    attach_sysop_terminal(false);
    beep_twice();
    screen_write(text);
    screen_write("\r\n");
    beep_twice();
    terminal_present();
    delay_ms(2000);
}

}  // namespace

std::string fold_to_upper(std::string text) {
    for (char& c : text)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
    return text;
}

bool parse_control_line(const std::string& line, ControlLine& parsed) {
    if (line.find_first_not_of(' ') == std::string::npos) return false;
    if (line[0] == ';' || (line.size() > 1 && line[1] == ';')) return false;
    parsed = {};
    std::size_t position = line.find_first_not_of(' ');
    std::size_t first_end = line.find(' ', position);
    parsed.rest = first_end == std::string::npos ? "" : trim_blanks(line.substr(first_end));
    while (position != std::string::npos && parsed.words.size() < 3) {
        std::size_t end = line.find(' ', position);
        parsed.words.push_back(fold_to_upper(line.substr(position, end == std::string::npos ? std::string::npos : end - position)));
        position = end == std::string::npos ? end : line.find_first_not_of(' ', end);
    }
    return true;
}

void apply_control_line(const ControlLine& line) {
    DoorSettings& s = door_settings;
    const std::string keyword = word(line, 0);
    // A value that is no number sets 0, as it always has; the sysop is told.
    auto checked = [&](const std::string& text, const char* prefix = "") {
        if (!is_number(prefix + text))
            setup_warning("control file " + control_file_read + ": " + keyword + " " +
                          (text.empty() ? std::string("without a value") : text + " is no number") + "; 0 taken");
        return prefix + text;
    };
    auto number = [&](std::size_t i) { return door_parse_number(checked(word(line, i))); };

    if (keyword == "STATUS") {
        if (word(line, 1) == "ON")
            s.status_line_on = true;
        else if (word(line, 1) == "OFF")
            s.status_line_on = false;
        else {
            std::string fault = "control file " + control_file_read + ": STATUS " + word(line, 1) +
                                " is neither ON nor OFF; the run ends";
            run_log_end(fault);
            run_log_open();
            local_error("ERROR: Invalid parameter");
            note_for_sysop(fault);
            halt(exit_bad_control_value);
        }
    } else if (keyword == "DIGI") {
        s.use_digiboard = true;
    } else if (keyword == "FOSSIL") {
        s.use_fossil = true;
    } else if (keyword == "XFOSSIL") {
        s.use_fossil = true;
        s.fossil_set_up_outside = true;
    } else if (keyword == "LOCKBAUD") {
        s.locked_rate = number(1);
    } else if (keyword.size() == 5 && keyword.compare(0, 4, "PORT") == 0 && keyword[4] >= '1' && keyword[4] <= '4') {
        PortAddress& entry = s.port_table[keyword[4] - '1'];
        entry.base = static_cast<std::uint16_t>(door_parse_number(checked(word(line, 1), "$")));
        entry.irq = static_cast<std::uint8_t>(number(2));
    } else if (keyword == "STATFORE") {
        s.status_foreground = static_cast<std::uint8_t>(number(1));
    } else if (keyword == "STATBACK") {
        s.status_background = static_cast<std::uint8_t>(number(1));
    } else if (keyword == "MAXTIME") {
        s.maximum_minutes = static_cast<std::uint16_t>(number(1));
    } else if (keyword == "COLOR") {
        s.local_colour = true;
    } else if (keyword == "MONO") {
        s.local_colour = false;
    } else if (keyword == "COLOR1") {
        // Accepted; it changes nothing.
    } else if (keyword == "COMPORT") {
        s.comm_port = static_cast<std::uint8_t>(number(1));
    } else if (keyword == "PAUSECODE") {
        s.pause_code = line.rest;
    } else if (keyword == "STDIO") {
        s.line_kind = LineKind::stdio;
    } else if (keyword == "SOCKET") {
        // The connected socket: standard input (inetd), or descriptor n.
        s.line_kind = LineKind::socket;
        s.socket_fd = word(line, 1).empty() ? 0 : static_cast<int>(number(1));
    } else if (keyword == "COMDEVICE") {
        // The tty device of the comm port, in place of /dev/ttyS(n-1).
        s.line_kind = LineKind::serial_device;
        s.device_path = line.rest;
    } else if (keyword == "NOMODEMSIGNALS") {
        s.no_modem_signals = true;
    } else if (keyword == "UTF8") {
        // UTF8 AUTO finds out per caller; the later of the two lines counts.
        std::string mode = word(line, 1);
        s.utf8_auto = mode == "AUTO";
        s.utf8 = !s.utf8_auto;
        if (!mode.empty() && !s.utf8_auto)
            setup_warning("control file " + control_file_read + ": UTF8 " + mode +
                          " is not AUTO; taken as UTF8");
    } else if (keyword == "LOGFILE") {
        // The run log elsewhere; the path keeps its case, as COMDEVICE's does.
        if (!line.rest.empty()) run_log_set_path(line.rest);
    } else if (keyword == "SPYDIR") {
        // The castle-spy sockets' place; the path keeps its case.
        s.spy_directory = line.rest;
    } else if (keyword == "NOLOG") {
        run_log_turn_off();
    } else {
        setup_warning("control file " + control_file_read + ": unknown keyword " + keyword + " ignored");
    }
}

void setup_warning(const std::string& text) {
    // A file of junk is told in full in the log; the console gets the first few.
    constexpr std::size_t warnings_shown = 20;
    run_log_event(text);
    if (warnings.size() < warnings_shown) warnings.push_back(text);
    else if (warnings.size() == warnings_shown) warnings.push_back("more warnings in the run log");
}

std::vector<std::string> take_setup_warnings() {
    std::vector<std::string> taken;
    taken.swap(warnings);
    return taken;
}

std::string control_file_with_suffix(const std::string& name, const std::string& suffix) {
    std::size_t separator = name.find_last_of("\\/:");
    std::size_t dot = name.find_last_of('.');
    if (dot == std::string::npos || (separator != std::string::npos && dot < separator)) return name + suffix;
    return name.substr(0, dot) + suffix + name.substr(dot);
}

void read_control_file(const std::string& name) {
    FileReader file;
    int error = 0;
    control_file_read = name;
    bool opened = file.try_open(name, error);
    if (!opened) {
        control_file_read = "tavrin.ctl";
        opened = file.try_open(control_file_read, error);
    }
    if (!opened) {
        std::string fault = "control file " + name + " cannot be opened, nor tavrin.ctl: " + describe_dos_error(error, 0);
        run_log_event(fault);
        local_error("ERROR: Configuration file, " + name + ", is missing!");
        // The console's line is gone with the screen: standard error says it too.
        note_for_sysop(fault);
        run_time_error(dos_file_not_open, name);
    }
    TextLine text;
    while (file.read_line(text)) {
        ControlLine line;
        if (parse_control_line(text.text, line)) apply_control_line(line);
    }
}
