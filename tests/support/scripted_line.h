// The caller's line in in-process tests: scripted input, captured output.
//
// The carrier drops when the program waits for input and the script has
// nothing left (unless hold_carrier).  With one_key_per_wait the caller types
// each key only once the program waits for one, as a person answering
// prompts does; otherwise the whole script is typed ahead.
#pragma once

#include <memory>
#include <string>

#include "platform/lines/line.h"

struct ScriptedLine {
    std::string input;
    std::string output;
    std::size_t position = 0;
    bool hold_carrier = false;
    bool one_key_per_wait = false;
    bool carrier = true;
    bool dry = false;       // a wait found nothing left
    bool released = false;  // one_key_per_wait: a key may come
    long transmit_calls = 0;
};
std::unique_ptr<LineBackend> make_scripted_backend(ScriptedLine& script);
