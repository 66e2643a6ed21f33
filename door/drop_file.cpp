// The host's drop file INFO.<node>: who calls, on which port, for how long.
#include <string>
#include <vector>

#include "control_file.h"
#include "door_settings.h"
#include "platform/dos_file.h"
#include "platform/halt.h"

namespace {

// A number from the start of the line; the rest of the line is skipped.
long long leading_number(const std::vector<TextLine>& lines, std::size_t line_number, const std::string& place) {
    if (line_number > lines.size()) run_time_error(dos_read_past_end, place);
    const std::string& text = lines[line_number - 1].text;
    std::size_t i = text.find_first_not_of(" \t");
    if (i == std::string::npos) run_time_error(dos_invalid_numeric, place);
    bool negative = false;
    if (text[i] == '+' || text[i] == '-') negative = text[i++] == '-';
    if (i >= text.size() || text[i] < '0' || text[i] > '9') run_time_error(dos_invalid_numeric, place);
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
    if (port < 0 || port > 255) run_time_error(dos_invalid_numeric, name);
    s.comm_port = static_cast<std::uint8_t>(port);
    s.line_rate = static_cast<std::int32_t>(leading_number(lines, 10, name));
    s.locked_rate = static_cast<std::int32_t>(leading_number(lines, 11, name));
    s.local_mode = s.comm_port == 0;
}
