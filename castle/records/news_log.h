// The host game's daily news, LOGNOW.TXT: entries are only ever appended.
#pragma once

#include <string>
#include <string_view>
#include <vector>

// The news file, in the host directory (the current one).
constexpr const char* news_log_name = "LOGNOW.TXT";

// The line that closes every entry.
extern const char* const news_separator_line;

// Appends the lines (each with a line end) in one write; the caller passes
// the separator as the last line.
void append_news_entry(const std::vector<std::string>& lines);
