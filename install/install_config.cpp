// A typed directory with its trailing separator.
#include "install_config.h"

// Ends a typed directory in a separator of its own style: C:VASK gets a backslash, /srv/vask and
// an empty string get a slash, and one already ended is returned unchanged.
std::string with_trailing_separator(std::string_view typed) {
    std::string directory(typed);
    if (!directory.empty() && (directory.back() == '\\' || directory.back() == '/')) return directory;
    bool drive_prefix = directory.size() >= 2 && directory[1] == ':' &&
                        ((directory[0] >= 'A' && directory[0] <= 'Z') || (directory[0] >= 'a' && directory[0] <= 'z'));
    bool dos_way = drive_prefix || directory.find('\\') != std::string::npos;
    directory += dos_way ? '\\' : '/';
    return directory;
}
