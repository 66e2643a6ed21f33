// 3RDPARTY.DAT entries, and whole-entry appends.
//
// An entry is appended whole: a crash cannot leave half of one and shift the
// pairing of every entry after it.
#include "addon_list.h"

#include "platform/dos_file.h"

std::string castle_command_line(std::string_view castle_directory) {
    return std::string(castle_directory) + "CASTLE.EXE *";
}

std::string command_line_flaw(std::string_view castle_directory) {
    for (char c : castle_directory) {
        switch (c) {
        case ' ': return "a blank: the host game splits its command line at blanks";
        case '*': return "an asterisk (*): the host game puts the node number in its place";
        case '\r':
        case '\n': return "a line end: it would break the host's list of add-ons, two lines an entry";
        case '\0': return "a NUL byte: the program's name would end there";
        default: break;
        }
    }
    return "";
}

std::string without_entries(std::string_view list, std::string_view key_line) {
    std::string kept;
    bool skip_next = false;
    for (const TextLine& line : split_text_lines(list)) {
        if (skip_next) {
            skip_next = false;  // the dropped entry's menu text
            continue;
        }
        if (line.text == key_line) {
            skip_next = true;
            continue;
        }
        kept += line.text;
        kept += line.ending;
    }
    return kept;
}

void append_lines(std::string_view dos_name, std::initializer_list<std::string_view> lines, bool whole) {
    std::string bytes;
    std::string last;
    int error = 0;
    // Only the last byte tells whether the file ends its last line.  A file
    // that cannot be read is left to the append to report.
    if (try_read_tail(dos_name, 1, last, error) && !last.empty() && last.back() != '\n') bytes = "\r\n";
    for (std::string_view line : lines) bytes += dos_line(line);
    if (whole)
        append_whole(dos_name, bytes);
    else
        append_to_file(dos_name, bytes);
}
