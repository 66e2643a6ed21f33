// The door's output channel as a stream: a line end written to door_output
// ('\n') reaches the caller as CR LF, as a line end does everywhere else on
// the line.
//
// A file of its own, linked only into programs that write to the stream:
// building a stream at start-up sets up the library's locale, work (and a
// system call) a program that never uses the stream does not pay for.
#include <ostream>
#include <streambuf>

#include "door/door.h"

namespace {

class DoorOutputBuffer : public std::streambuf {
protected:
    int_type overflow(int_type c) override {
        if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
        put(traits_type::to_char_type(c));
        return c;
    }
    std::streamsize xsputn(const char* text, std::streamsize count) override {
        for (std::streamsize i = 0; i < count; ++i) put(text[i]);
        return count;
    }

private:
    static void put(char c) {
        if (c == '\n') door_write_char('\r');
        door_write_char(c);
    }
};

DoorOutputBuffer door_output_buffer;

}  // namespace

std::ostream door_output(&door_output_buffer);
