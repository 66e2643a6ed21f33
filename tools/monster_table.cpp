// The arena's monster table: its readable source parsed into rows.
#include "tools/monster_table.h"

#include <charconv>
#include <cstdint>
#include <stdexcept>
#include <string>

namespace {

// The result is a view into the caller's text, not a copy, so it lasts only as long as that text
// does. A carriage return is dropped at the end only, which lets files with CRLF line ends parse
// like the others.
std::string_view trimmed(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r'))
        text.remove_suffix(1);
    return text;
}

[[noreturn]] void fault(int line_number, const std::string& what) {
    throw std::runtime_error("monster table line " + std::to_string(line_number) + ": " + what);
}

// Parses into 64 bits and checks the range before narrowing, so 2147483648 is refused instead of
// wrapping. The cast is lossless as long as the bounds passed in fit 32 bits.
std::int32_t number(std::string_view text, int line_number, const char* what, std::int64_t lowest,
                    std::int64_t highest) {
    std::int64_t value = 0;
    auto [stop, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // Comparing stop with the end of the text refuses trailing characters, such as "12x", which
    // from_chars would accept as 12.
    if (text.empty() || error != std::errc{} || stop != text.data() + text.size() || value < lowest ||
        value > highest)
        fault(line_number, std::string(what) + " \"" + std::string(text) + "\" is not a number from " +
                               std::to_string(lowest) + " to " + std::to_string(highest));
    return static_cast<std::int32_t>(value);
}

std::string text_field(std::string_view text, int line_number, const char* what) {
    if (text.empty()) fault(line_number, std::string(what) + " is empty");
    // The message spells the limit out as 60, so it has to change along with
    // monster_text_capacity.
    if (text.size() > monster_text_capacity)
        fault(line_number, std::string(what) + " is longer than 60 characters");
    return std::string(text);
}

}  // namespace

std::vector<MonsterRow> parse_monster_table(std::string_view text) {
    std::vector<MonsterRow> rows;
    int line_number = 0;
    while (!text.empty()) {
        std::size_t end = text.find('\n');
        std::string_view line = trimmed(text.substr(0, end));
        // Without a final newline the rest is dropped whole; npos + 1 would wrap to 0, remove
        // nothing and loop forever.
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
        // Counted before the skip below, so reported numbers match the source file with its blank
        // and comment lines.
        ++line_number;
        if (line.empty() || line.front() == '#') continue;

        std::vector<std::string_view> cells;
        // Empty cells are kept: "a||b" gives three, and a bar at the end of a full row makes an
        // eighth cell, which is refused.
        while (true) {
            std::size_t bar = line.find('|');
            cells.push_back(trimmed(line.substr(0, bar)));
            if (bar == std::string_view::npos) break;
            line.remove_prefix(bar + 1);
        }
        if (cells.size() != 7) fault(line_number, "needs 7 cells split by '|', has " + std::to_string(cells.size()));

        MonsterRow row;
        MonsterRecord& monster = row.monster;
        row.level = number(cells[0], line_number, "level", 1, monster_levels);
        monster.monster_name = text_field(cells[1], line_number, "name");
        monster.monster_strength = static_cast<std::uint16_t>(number(cells[2], line_number, "strength", 0, 32767));
        monster.monster_gold = number(cells[3], line_number, "gold", 0, INT32_MAX);
        monster.monster_weapon = text_field(cells[4], line_number, "weapon");
        monster.monster_experience = number(cells[5], line_number, "experience", 0, INT32_MAX);
        monster.monster_hit_points = number(cells[6], line_number, "hit points", 1, INT32_MAX);

        // Worked out before the row is added: with 11 per level, sizes 0 to 10 give level 1 and
        // size 11 gives level 2. After 132 rows it gives 13, which no accepted level matches, so
        // an extra row fails here.
        int expected_level = static_cast<int>(rows.size()) / monsters_per_level + 1;
        if (row.level != expected_level)
            fault(line_number, "level " + std::to_string(row.level) + " where level " +
                                   std::to_string(expected_level) + " is due (11 monsters per level, in order)");
        rows.push_back(row);
    }
    // Only a table that is too short gets this far and fails, so there is no line to name.
    if (rows.size() != static_cast<std::size_t>(monster_levels * monsters_per_level))
        throw std::runtime_error("monster table holds " + std::to_string(rows.size()) +
                                 " monsters, 132 (11 for each of 12 levels) are needed");
    return rows;
}
