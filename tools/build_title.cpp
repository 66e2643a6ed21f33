// build_title: turns the readable title screen (data/title.txt) into
// CASTLE.ANS: CP437 text with ANSI colour sequences, Ctrl-Z, then a 128-byte
// SAUCE record describing it.
//
//   build_title title.txt CASTLE.ANS
//
// Each row ends in CR LF after its last cell that is not a blank on black,
// so no row reaches the 80th column and wraps on a DOS terminal.
#include <array>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <map>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "tools/build_file.h"

namespace {

// Unicode for CP437 bytes 128 to 255.
constexpr char32_t cp437_upper[128] = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7,
    0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5,
    0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9,
    0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192,
    0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA,
    0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556,
    0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510,
    0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567,
    0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B,
    0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,
    0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4,
    0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229,
    0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248,
    0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,
};

constexpr std::size_t screen_width = 80;
constexpr std::size_t most_rows = 22;  // rows 23 and 24 stay for the key wait

// Numbers follow the PC palette, not ANSI; colour_sequence translates them. The defaults are the
// grey on black that render treats as plain.
struct Colour {
    int foreground = 7;  // 0..15
    int background = 0;  // 0..7
    bool operator==(const Colour&) const = default;
};

// art and colours run side by side, one entry per screen row. A colour row may be shorter than its
// art row; the key '.' covers the rest.
struct Title {
    std::string title, author, group, date;
    std::map<char, Colour> keys;
    std::vector<std::string> art;      // CP437 bytes
    std::vector<std::string> colours;  // key letters
};

[[noreturn]] void fault(int line_number, const std::string& what) {
    throw std::runtime_error("title line " + std::to_string(line_number) + ": " + what);
}

// Printable ASCII keeps its value; anything else is searched for in the upper table, where é sits
// at index 2 and becomes byte 130. Tabs and other control characters are in neither range and end
// in a fault.
unsigned char to_cp437(char32_t c, int line_number) {
    if (c >= 0x20 && c < 0x7F) return static_cast<unsigned char>(c);
    for (int i = 0; i < 128; ++i)
        if (cp437_upper[i] == c) return static_cast<unsigned char>(128 + i);
    char code[16];
    std::snprintf(code, sizeof code, "U+%04X", static_cast<unsigned>(c));
    fault(line_number, std::string("character ") + code + " has no place in the PC character set");
}

// Decodes one character per turn and emits exactly one byte for it, so the size of the result is
// also the number of screen columns.
std::string utf8_to_cp437(std::string_view text, int line_number) {
    std::string out;
    for (std::size_t i = 0; i < text.size();) {
        auto lead = static_cast<unsigned char>(text[i]);
        // The number of continuation bytes the lead byte promises. A continuation byte in lead
        // position, or a lead of 0xF8 and above, gives -1.
        int extra = lead < 0x80 ? 0 : (lead & 0xE0) == 0xC0 ? 1 : (lead & 0xF0) == 0xE0 ? 2 : (lead & 0xF8) == 0xF0 ? 3 : -1;
        // The second test catches a sequence cut short by the end of the line, before the loop
        // below would read past it.
        if (extra < 0 || (extra > 0 && i + static_cast<std::size_t>(extra) >= text.size()))
            fault(line_number, "not UTF-8");
        // The mask keeps the lead byte's payload: 0x1F, 0x0F or 0x07 for one, two or three further
        // bytes. E2 96 88 starts as 2, becomes 0x96, then 0x2588, which is stored as byte 219.
        char32_t c = extra == 0 ? lead : lead & (0x3F >> extra);
        for (int k = 1; k <= extra; ++k) {
            auto next = static_cast<unsigned char>(text[i + static_cast<std::size_t>(k)]);
            if ((next & 0xC0) != 0x80) fault(line_number, "not UTF-8");
            c = (c << 6) | (next & 0x3F);
        }
        out.push_back(static_cast<char>(to_cp437(c, line_number)));
        i += static_cast<std::size_t>(extra) + 1;
    }
    return out;
}

// Two digits at most keep the value below 100, so it cannot overflow. Signs and blanks are
// refused, while "07" is read as 7.
int small_number(std::string_view text, int line_number, int highest) {
    if (text.empty() || text.size() > 2) fault(line_number, "colour \"" + std::string(text) + "\" is not a number");
    int value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') fault(line_number, "colour \"" + std::string(text) + "\" is not a number");
        value = value * 10 + (c - '0');
    }
    if (value > highest) fault(line_number, "colour " + std::to_string(value) + " is above " + std::to_string(highest));
    return value;
}

// Walks the lines through the sections header, art, colours and done, each left by its own closing
// word. Lines after "end" are ignored. The checks that need the whole file, such as equal row
// counts, come after the loop.
Title parse_title(std::string_view text) {
    Title t;
    enum class Section { header, art, colours, done } section = Section::header;
    int line_number = 0;
    while (!text.empty()) {
        std::size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        // A last line without a newline takes all that is left, which also ends the loop.
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
        ++line_number;
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);

        if (section == Section::art) {
            // Only a line that is exactly this word closes the art. Blank lines and lines starting
            // with '#' are art rows here, not comments.
            if (line == "colours") {
                section = Section::colours;
                continue;
            }
            std::string row = utf8_to_cp437(line, line_number);
            // Measured after conversion, since a character of several UTF-8 bytes fills one
            // column. The longest row allowed is 79.
            if (row.size() >= screen_width) fault(line_number, "art row reaches column 80");
            t.art.push_back(row);
            if (t.art.size() > most_rows) fault(line_number, "more than 22 art rows");
        } else if (section == Section::colours) {
            if (line == "end") {
                section = Section::done;
                continue;
            }
            // Each letter must have been defined in the header, so the lookup in render cannot
            // fail. A blank is a key like any other.
            for (char key : line)
                if (!t.keys.count(key)) fault(line_number, std::string("colour key '") + key + "' is not defined");
            t.colours.emplace_back(line);
        } else if (section == Section::header) {
            if (line.empty() || line.front() == '#') continue;
            std::size_t blank = line.find(' ');
            std::string_view word = line.substr(0, blank);
            std::string_view rest = blank == std::string_view::npos ? std::string_view{} : line.substr(blank + 1);
            if (word == "art") {
                section = Section::art;
            } else if (word == "title" || word == "author" || word == "group" || word == "date") {
                // These limits equal the widths sauce_record gives the fields, so put_text never
                // has to cut one short.
                std::size_t room = word == "title" ? 35 : word == "date" ? 8 : 20;
                if (rest.size() > room) fault(line_number, std::string(word) + " longer than " + std::to_string(room));
                (word == "title" ? t.title : word == "author" ? t.author : word == "group" ? t.group : t.date) = rest;
            } else if (word == "key") {
                // key LETTER FOREGROUND BACKGROUND
                if (rest.size() < 5 || rest[1] != ' ') fault(line_number, "key needs a letter and two colours");
                // For "key R 12 0" this leaves "12 0", with the gap at 2: foreground 12,
                // background 0. A second blank between the numbers would make the last one
                // unreadable and is refused.
                std::string_view numbers = rest.substr(2);
                std::size_t gap = numbers.find(' ');
                if (gap == std::string_view::npos) fault(line_number, "key needs two colours");
                Colour colour{small_number(numbers.substr(0, gap), line_number, 15),
                              small_number(numbers.substr(gap + 1), line_number, 7)};
                // A letter defined twice keeps its last colour.
                t.keys[rest[0]] = colour;
            } else {
                fault(line_number, "unknown word \"" + std::string(word) + "\"");
            }
        }
    }
    if (section != Section::done) throw std::runtime_error("title: the art, colours and end sections are not all there");
    if (t.colours.size() != t.art.size()) throw std::runtime_error("title: colour rows and art rows differ in number");
    if (t.date.size() != 8) throw std::runtime_error("title: the date must be 8 digits, CCYYMMDD");
    // render falls back on this key wherever a colour row ends before its art row.
    if (!t.keys.count('.')) throw std::runtime_error("title: the key '.' (the default colour) is not defined");
    return t;
}

// The PC palette numbers blue 1 and red 4 where ANSI numbers red 1 and blue 4.
constexpr int ansi_of_pc[8] = {0, 4, 2, 6, 1, 5, 3, 7};

// The leading 0 resets everything, since brightness from the colour before would otherwise stay
// on. Foreground 12 on background 1 gives ESC[0;1;31;44m: 12 is bright 4, which ANSI calls 1, and
// PC blue 1 is ANSI 4.
std::string colour_sequence(const Colour& c) {
    std::string s = "\x1b[0;";
    if (c.foreground >= 8) s += "1;";
    s += "3" + std::to_string(ansi_of_pc[c.foreground & 7]) + ";4" + std::to_string(ansi_of_pc[c.background]) + "m";
    return s;
}

// Keeps the colour the terminal is in and sends a sequence only when the next cell needs another.
// That colour carries over from row to row unless its background is not black.
std::string render(const Title& t) {
    const Colour plain{7, 0};
    std::string out = "\x1b[0m";
    Colour current = plain;
    for (std::size_t r = 0; r < t.art.size(); ++r) {
        const std::string& row = t.art[r];
        const std::string& keys = t.colours[r];
        auto colour_at = [&](std::size_t col) { return t.keys.at(col < keys.size() ? keys[col] : '.'); };
        std::size_t length = row.size();
        while (length > 0 && row[length - 1] == ' ' && colour_at(length - 1).background == 0) --length;
        for (std::size_t col = 0; col < length; ++col) {
            Colour wanted = colour_at(col);
            // A blank shows only its background, so a change of foreground alone can wait for the
            // next visible character.
            if (row[col] == ' ' && wanted.background == current.background) wanted = current;
            if (!(wanted == current)) {
                out += colour_sequence(wanted);
                current = wanted;
            }
            out.push_back(row[col]);
        }
        if (current.background != 0) {  // a coloured background must not run on past the row
            out += colour_sequence(plain);
            current = plain;
        }
        out += "\r\n";
    }
    out += "\x1b[0m";
    return out;
}

// Pads short text with blanks and cuts long text at the width. The record must already reach to at
// + width.
void put_text(std::string& record, std::size_t at, std::size_t width, std::string_view text) {
    for (std::size_t i = 0; i < width; ++i) record[at + i] = i < text.size() ? text[i] : ' ';
}

// Lowest byte first, as SAUCE stores numbers: a width of 80 in two bytes becomes 0x50, 0x00.
void put_number(std::string& record, std::size_t at, std::size_t width, std::uint32_t value) {
    for (std::size_t i = 0; i < width; ++i) record[at + i] = static_cast<char>((value >> (8 * i)) & 0xFF);
}

// SAUCE00: title, author, group, date, file size (the art without Ctrl-Z),
// data type 1 (character), file type 1 (ANSi), width and height.
std::string sauce_record(const Title& t, std::size_t art_size) {
    std::string record(128, '\0');
    put_text(record, 0, 7, "SAUCE00");
    put_text(record, 7, 35, t.title);
    put_text(record, 42, 20, t.author);
    put_text(record, 62, 20, t.group);
    put_text(record, 82, 8, t.date);
    put_number(record, 90, 4, static_cast<std::uint32_t>(art_size));
    record[94] = 1;
    record[95] = 1;
    put_number(record, 96, 2, screen_width);
    put_number(record, 98, 2, static_cast<std::uint32_t>(t.art.size()));
    return record;  // TInfo3/4, comments, flags and font name stay 0
}

// The size is that of the art alone; joining makes a new string, so the Ctrl-Z is not counted.
std::string title_file(const std::string& source) {
    Title title = parse_title(source);
    std::string art = render(title);
    return art + '\x1a' + sauce_record(title, art.size());
}

}  // namespace

int main(int argc, char** argv) {
    return build_file(argc, argv, "build_title", "title.txt CASTLE.ANS", title_file);
}
