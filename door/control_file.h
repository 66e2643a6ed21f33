// The node's control file and the host's drop file.
#pragma once

#include <string>
#include <vector>

// The text with its letters a-z folded to upper case, as the start-up reads
// switches, keywords and the drop file's names.
std::string fold_to_upper(std::string text);

// One control-file line cut into its words, as the keyword table sees it.
struct ControlLine {
    std::vector<std::string> words;  // the first three words, folded to upper case
    std::string rest;                // after the first word, trimmed, case kept
};

// False for a line that is skipped (empty, blanks only, ';' first or second).
bool parse_control_line(const std::string& line, ControlLine& parsed);

// Acts on one parsed line (the keyword table).
void apply_control_line(const ControlLine& line);

// Reads the control file (or "tavrin.ctl"); stops the program when neither
// can be opened.
void read_control_file(const std::string& name);

// The control-file name with the /M suffix put in front of its extension.
std::string control_file_with_suffix(const std::string& name, const std::string& suffix);

void read_drop_file(const std::string& name);

// A fault of the node's setup that does not stop the run (an unknown
// keyword or switch, a value that is no number): logged at once, and kept
// for door_open to show the sysop and put on standard error.
void setup_warning(const std::string& text);
// The warnings kept since the last call.
std::vector<std::string> take_setup_warnings();
