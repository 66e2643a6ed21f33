// CASTLE.CFG: two directory lines, each ending in its separator.
#include "install/install_config.h"

#include <vector>

#include "platform/dos_file.h"

namespace {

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

bool read_config_file(std::string_view dos_name, std::string& host, std::string& castle) {
    // Only the two lines it holds are read.
    std::vector<TextLine> lines;
    int error = 0;
    if (!try_read_text_lines(dos_name, 2, lines, error)) return false;
    take_directories(lines, host, castle);
    return true;
}

std::string config_file_bytes(std::string_view host, std::string_view castle) {
    return dos_line(host) + dos_line(castle);
}

std::string with_trailing_separator(std::string_view typed) {
    std::string directory(typed);
    if (!directory.empty() && (directory.back() == '\\' || directory.back() == '/')) return directory;
    bool drive_prefix = directory.size() >= 2 && directory[1] == ':' &&
                        ((directory[0] >= 'A' && directory[0] <= 'Z') || (directory[0] >= 'a' && directory[0] <= 'z'));
    bool dos_way = drive_prefix || directory.find('\\') != std::string::npos;
    directory += dos_way ? '\\' : '/';
    return directory;
}
