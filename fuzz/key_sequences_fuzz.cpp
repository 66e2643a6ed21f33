// The key-sequence parser fed arbitrary bytes from the caller's line, whole
// and again in two pieces with a lone-ESC timeout between them where one
// falls due.  Bytes that hold no ESC come out as they went in; no byte ever
// makes more than two keys.
#include <cstddef>
#include <cstdint>
#include <string>

#include "door/key_sequences.h"
#include "fuzz/fuzz_support.h"

namespace {

// The plain keys, named ones as their number above 255.
std::u16string run(const std::uint8_t* data, std::size_t size, std::size_t split) {
    KeySequenceParser parser;
    std::u16string keys;
    auto add = [&keys](const KeyEvent& event) {
        keys += event.named ? static_cast<char16_t>(256 + static_cast<int>(event.name)) : static_cast<char16_t>(event.code);
    };
    for (std::size_t i = 0; i < size; ++i) {
        if (i == split && key_sequence_escape_pending(parser)) add(key_sequence_escape_alone(parser));
        KeyEvent out[2];
        int count = key_sequence_feed(parser, data[i], out);
        FUZZ_CHECK(count >= 0 && count <= 2);
        for (int k = 0; k < count; ++k) add(out[k]);
    }
    if (key_sequence_escape_pending(parser)) add(key_sequence_escape_alone(parser));
    return keys;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::u16string whole = run(data, size, size);
    FUZZ_CHECK(whole.size() <= size);
    bool escape_free = true;
    for (std::size_t i = 0; i < size; ++i) escape_free = escape_free && data[i] != 27;
    if (escape_free) {
        FUZZ_CHECK(whole.size() == size);
        for (std::size_t i = 0; i < size; ++i) FUZZ_CHECK(whole[i] == data[i]);
    }
    // A lone-ESC timeout in the middle adds at most that ESC.
    if (size > 0) {
        std::size_t split = data[0] % size;
        std::u16string pieces = run(data, size, split);
        FUZZ_CHECK(pieces.size() <= size + 1);
    }
    return 0;
}
