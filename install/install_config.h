// The installer's defaults for CASTLE.CFG and its rule for a typed directory;
// the file itself is read and written as the castle does (castle/records/addon_files.h).
#pragma once

#include <string>
#include <string_view>

#include "castle/records/addon_files.h"

// The directories before any CASTLE.CFG is saved: the host game's is the
// current one (the installer is run there) and the add-on's the one the
// installer itself lies in, each with its trailing '/'.  "./" stands in for
// a directory the system cannot name.
std::string default_host_directory();
std::string default_castle_directory();

// A directory as typed, with the trailing separator it lacks: '\' when it is
// written the DOS way (a backslash or a drive prefix in it), '/' otherwise.
std::string with_trailing_separator(std::string_view typed);
