// The installer's defaults for CASTLE.CFG and its rule for a typed directory;
// the file itself is read and written as the castle does (castle/addon_files.h).
#pragma once

#include <string>
#include <string_view>

#include "castle/addon_files.h"

constexpr std::string_view default_host_dir = "C:\\VASK\\";
constexpr std::string_view default_castle_dir = "C:\\CASTLE\\";

// A directory as typed, with the trailing separator it lacks: '\' when it is
// written the DOS way (a backslash or a drive prefix in it), '/' otherwise.
std::string with_trailing_separator(std::string_view typed);
