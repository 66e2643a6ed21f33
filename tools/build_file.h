// The frame of a data builder: `NAME SOURCE OUTPUT` reads the source, turns
// it into the output's bytes and writes them through a scratch file renamed
// into place, so a failed build never leaves a short file behind.
#pragma once

#include <string>

using BuildStep = std::string (*)(const std::string& source);

// The program's exit code: 0 built, 1 failed (reported on standard error),
// 2 wrong arguments.
int build_file(int argc, char** argv, const char* name, const char* usage, BuildStep build);
