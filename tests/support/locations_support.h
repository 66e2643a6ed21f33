// Small helpers for the location tests: rendered rows, counting texts,
// colours on the local screen.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/console/text_screen.h"
#include "tests/support/harness.h"

inline std::vector<std::string> split_rows(const std::string& rendered) {
    std::vector<std::string> rows;
    std::size_t start = 0;
    for (;;) {
        std::size_t end = rendered.find('\n', start);
        rows.push_back(rendered.substr(start, end == std::string::npos ? std::string::npos : end - start));
        if (end == std::string::npos) break;
        start = end + 1;
    }
    while (rows.size() < 25) rows.emplace_back();
    return rows;
}

inline int count_of(std::string_view text, std::string_view needle) {
    int count = 0;
    for (std::size_t at = text.find(needle); at != std::string_view::npos; at = text.find(needle, at + 1)) ++count;
    return count;
}

// The last screen the caller was shown: the bytes from the last clear on,
// rendered with the cursor homed first, as the caller's terminal homes it
// on a clear.
inline std::vector<std::string> last_screen_rows(const std::string& bytes) {
    std::size_t clear = bytes.rfind("\x1b[2J");
    std::string screen = clear == std::string::npos ? bytes : "\x1b[H" + bytes.substr(clear);
    return split_rows(render_terminal(screen));
}

// The foreground of a local screen cell (columns and rows from 1).
inline int foreground_at(int column, int row) { return screen_cell(column, row).attribute & 0x0F; }

// The text behind the last occurrence of `marker`, or the whole text.
inline std::string after_last(const std::string& text, std::string_view marker) {
    std::size_t at = text.rfind(marker);
    return at == std::string::npos ? text : text.substr(at + marker.size());
}
