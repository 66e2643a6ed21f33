// The local ANSI interpreter fed arbitrary file bytes: the parser on its
// own (its actions within their documented ranges) and the interpreter on
// the screen model (the cursor always on the screen, in the window the door
// keeps for the game).
#include <cstddef>
#include <cstdint>

#include "door/ansi_parser.h"
#include "door/door_internal.h"
#include "fuzz/fuzz_support.h"
#include "platform/console/text_screen.h"

namespace {

struct CheckedActions final : AnsiSink {
    void act(const AnsiAction& action) override {
        switch (action.kind) {
        case AnsiActionKind::print: FUZZ_CHECK(action.first >= 0 && action.first <= 255); break;
        case AnsiActionKind::foreground: FUZZ_CHECK(action.first >= 0 && action.first <= 31); break;
        case AnsiActionKind::background: FUZZ_CHECK(action.first >= 0 && action.first <= 7); break;
        default: break;
        }
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    CheckedActions checked;
    AnsiParser parser(checked);
    for (std::size_t i = 0; i < size; ++i) {
        parser.feed(data[i]);
        FUZZ_CHECK(parser.body_length <= ansi_body_capacity);
    }

    screen_reset();
    screen_set_window(1, 24);
    local_ansi_reset();
    for (std::size_t i = 0; i < size; ++i) {
        local_ansi_feed(data[i]);
        FUZZ_CHECK(text_screen.cursor_column >= 1 && text_screen.cursor_column <= screen_columns);
        FUZZ_CHECK(text_screen.cursor_row >= text_screen.window_top && text_screen.cursor_row <= text_screen.window_bottom);
    }
    return 0;
}
