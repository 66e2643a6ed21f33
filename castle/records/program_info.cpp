// The programs' version line and their answers to --version and --help.
#include "castle/records/program_info.h"

#include <cstdio>
#include <cstring>

const char* const version_text = "The Castle of V.A.S.K. v" CASTLE_VERSION "\n";

bool answer_version_or_help(int argc, char** argv, const char* usage) {
    if (argc < 2) return false;
    bool version = std::strcmp(argv[1], "--version") == 0;
    bool help = std::strcmp(argv[1], "--help") == 0;
    if (!version && !help) return false;
    std::fputs(version_text, stdout);
    if (help) std::fputs(usage, stdout);
    return true;
}
