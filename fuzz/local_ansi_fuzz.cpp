// The local ANSI interpreter fed arbitrary file bytes: the parser on its
// own (its actions within their documented ranges) and the interpreter on
// the screen model (the cursor always on the screen, in the window the door
// keeps for the game).
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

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
    long beeps_before = text_screen.beeps;
    for (std::size_t i = 0; i < size; ++i) {
        local_ansi_feed(data[i]);
        FUZZ_CHECK(text_screen.cursor_column >= 1 && text_screen.cursor_column <= screen_columns);
        FUZZ_CHECK(text_screen.cursor_row >= text_screen.window_top && text_screen.cursor_row <= text_screen.window_bottom);
    }

    // The same bytes a run at a time (runs cut where the bytes' low bits
    // say) draw the same screen.
    TextScreen by_bytes = text_screen;
    by_bytes.beeps -= beeps_before;
    screen_reset();
    screen_set_window(1, 24);
    local_ansi_reset();
    beeps_before = text_screen.beeps;
    std::string_view text(reinterpret_cast<const char*>(data), size);
    for (std::size_t at = 0; at < size;) {
        std::size_t length = std::min<std::size_t>(size - at, 1 + data[at] % 64);
        local_ansi_feed_text(text.substr(at, length));
        at += length;
    }
    FUZZ_CHECK(std::memcmp(text_screen.cells, by_bytes.cells, sizeof by_bytes.cells) == 0);
    FUZZ_CHECK(text_screen.cursor_column == by_bytes.cursor_column && text_screen.cursor_row == by_bytes.cursor_row);
    FUZZ_CHECK(text_screen.attribute == by_bytes.attribute && text_screen.beeps - beeps_before == by_bytes.beeps);
    return 0;
}
