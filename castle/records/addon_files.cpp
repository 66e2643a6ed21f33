// CASTLE.CFG and the visitor list's date stamp.
#include "castle/records/addon_files.h"

#include <vector>

#include "platform/files/dos_file.h"

namespace {

// Converts between the two directories and the bytes of the configuration file, and makes the date
// stamp. Both ways of reading end in take_directories, so bytes in memory and a file on disk
// follow the same rules for missing and overlong lines.
void take_directories(const std::vector<TextLine>& lines, std::string& host, std::string& castle) {
    auto line = [&](std::size_t i) {
        return i < lines.size() ? lines[i].text.substr(0, directory_capacity) : std::string();
    };
    host = line(0);
    castle = line(1);
}

}  // namespace

void parse_config(std::string_view bytes, std::string& host, std::string& castle) {
    take_directories(split_text_lines(bytes), host, castle);
}

bool try_read_config_file(std::string_view dos_name, std::string& host, std::string& castle, int& error) {
    std::vector<TextLine> lines;
    // Returning before take_directories is what leaves host and castle unchanged on failure.
    if (!try_read_text_lines(dos_name, 2, lines, error)) return false;
    take_directories(lines, host, castle);
    return true;
}

bool read_config_file(std::string_view dos_name, std::string& host, std::string& castle) {
    int error = 0;
    return try_read_config_file(dos_name, host, castle, error);
}

std::string config_file_bytes(std::string_view host, std::string_view castle) {
    return dos_line(host) + dos_line(castle);
}

// The numbers are not padded, so the stamp can only be compared whole, not split back into its
// fields.
std::string date_stamp(const DosDate& date) {
    return std::to_string(date.year) + std::to_string(date.month) + std::to_string(date.day) +
           std::to_string(date.day_of_week);
}

std::string todays_date_stamp() { return date_stamp(get_date()); }
