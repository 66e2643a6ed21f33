// The host's drop file INFO.<node>: who calls, on which port, for how long.
#include <string>
#include <vector>

#include "control_file.h"
#include "door/door.h"
#include "door_settings.h"
#include "platform/files/dos_file.h"
#include "platform/base/halt.h"

namespace {

// What each numeric line holds, for the sysop told that one is wrong.
const char* numeric_line_meaning(std::size_t line_number) {
    switch (line_number) {
    case 2: return "the graphics mode";
    case 5: return "the minutes left";
    case 9: return "the comm port";
    case 10: return "the line rate";
    case 11: return "the locked rate";
    default: return "a number";
    }
}

// A drop file written for another host is the usual cause.
constexpr const char* drop_file_hint =
    "INFO.<node> is the host game's own drop file of 14 lines, not a DOOR.SYS or DORINFO file";

[[noreturn]] void no_number(const std::string& place, std::size_t line_number, const std::string& text) {
    run_time_error_explained(dos_invalid_numeric, place,
                             place + " line " + std::to_string(line_number) + " (" + numeric_line_meaning(line_number) +
                                 ") holds no number: \"" + text.substr(0, 40) + "\"; " + drop_file_hint);
}

// A number from the start of the line; the rest of the line is skipped.
long long leading_number(const std::vector<TextLine>& lines, std::size_t line_number, const std::string& place) {
    if (line_number > lines.size())
        run_time_error_explained(dos_read_past_end, place,
                                 place + " has " + std::to_string(lines.size()) + (lines.size() == 1 ? " line" : " lines") + ", line " +
                                     std::to_string(line_number) + " (" + numeric_line_meaning(line_number) +
                                     ") is missing; " + drop_file_hint);
    const std::string& text = lines[line_number - 1].text;
    std::size_t i = text.find_first_not_of(" \t");
    if (i == std::string::npos) no_number(place, line_number, text);
    bool negative = false;
    if (text[i] == '+' || text[i] == '-') negative = text[i++] == '-';
    if (i >= text.size() || text[i] < '0' || text[i] > '9') no_number(place, line_number, text);
    unsigned long long value = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i)
        value = std::min<unsigned long long>(value * 10 + static_cast<unsigned>(text[i] - '0'), 1ull << 40);
    return negative ? -static_cast<long long>(value) : static_cast<long long>(value);
}

std::string text_line(const std::vector<TextLine>& lines, std::size_t line_number) {
    return line_number <= lines.size() ? lines[line_number - 1].text : "";
}

std::string upper_cut(std::string text, std::size_t length) {
    if (text.size() > length) text.resize(length);
    return fold_to_upper(text);
}

}  // namespace

void read_drop_file(const std::string& name) {
    // Nothing after line 11 is taken.
    std::vector<TextLine> lines = read_text_lines(name, 11);
    DoorSettings& s = door_settings;
    // Numbers are cut to their setting's width, as the host's reader does.
    s.graphics_mode = static_cast<std::uint8_t>(leading_number(lines, 2, name));
    s.minutes_allowed = static_cast<std::int16_t>(leading_number(lines, 5, name));
    s.status_line_name = text_line(lines, 6);
    if (s.status_line_name.size() > 255) s.status_line_name.resize(255);
    s.drop_line_7 = upper_cut(text_line(lines, 7), 30);
    s.drop_line_8 = upper_cut(text_line(lines, 8), 30);
    // The port setting is one byte: a number it cannot hold would wrap, to 0
    // (local mode) for 256.
    long long port = leading_number(lines, 9, name);
    if (port < 0 || port > 255)
        run_time_error_explained(dos_invalid_numeric, name,
                                 name + " line 9 (the comm port) is " + std::to_string(port) + ", not 0 to 255");
    s.comm_port = static_cast<std::uint8_t>(port);
    s.line_rate = static_cast<std::int32_t>(leading_number(lines, 10, name));
    s.locked_rate = static_cast<std::int32_t>(leading_number(lines, 11, name));
    s.local_mode = s.comm_port == 0;
    s.drop_line_1 = text_line(lines, 1);
    s.drop_file_name = name;
}

bool door_drop_file_first_line(const std::string& name, std::string& text) {
    if (door_settings.drop_file_name.empty() || door_settings.drop_file_name != name) return false;
    text = door_settings.drop_line_1;
    return true;
}
