// CASTLE.CFG as the installer reads and writes it, and the directory rules.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

constexpr std::string_view default_host_dir = "C:\\VASK\\";
constexpr std::string_view default_castle_dir = "C:\\CASTLE\\";
constexpr std::size_t directory_capacity = 255;

// Lines 1 and 2 of the file's bytes: a missing line reads as empty, a longer
// one is cut to 255.
void parse_config(std::string_view bytes, std::string& host, std::string& castle);

// The same from the file; false, with nothing changed, when it cannot be opened.
bool read_config_file(std::string_view dos_name, std::string& host, std::string& castle);

// The two lines of the file.
std::string config_file_bytes(std::string_view host, std::string_view castle);

// A directory as typed, with the trailing separator it lacks: '\' when it is
// written the DOS way (a backslash or a drive prefix in it), '/' otherwise.
std::string with_trailing_separator(std::string_view typed);
