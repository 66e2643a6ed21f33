// What both programs say of themselves when asked: `--version` and `--help`
// as the first argument are answered on standard output before anything is
// opened.
#pragma once

// The version line, "The Castle of V.A.S.K. v2.1".
extern const char* const version_text;

// True when argv[1] was --version or --help and the answer has been written
// (the version line, and for --help the usage after it); the program then
// ends with exit code 0.
bool answer_version_or_help(int argc, char** argv, const char* usage);
