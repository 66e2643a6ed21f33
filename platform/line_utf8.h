// A caller whose terminal speaks UTF-8 rather than CP437.
//
// Wraps another line: every byte from 127 to 255 sent goes out as the UTF-8
// form of its CP437 character, and UTF-8 typed by the caller arrives as the
// CP437 byte it stands for, or a full stop when CP437 has no such character
// (or the bytes are not UTF-8).  Bytes below 127 pass both ways unchanged.
#pragma once

#include <memory>

#include "platform/line.h"

std::unique_ptr<LineBackend> make_utf8_backend(std::unique_ptr<LineBackend> inner);
