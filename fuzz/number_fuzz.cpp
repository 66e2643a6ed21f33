// The number conversion of door_read_number, switches and keywords, checked
// against its rule: leading blanks, an optional sign, then decimal digits or
// '$' and hexadecimal digits, and nothing else; otherwise 0.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "door/door.h"
#include "fuzz/fuzz_support.h"

namespace {

bool is_decimal(char c) { return c >= '0' && c <= '9'; }
bool is_hex(char c) { return is_decimal(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// Whether the text has the form the rule accepts.
bool well_formed(std::string_view text) {
    std::size_t i = text.find_first_not_of(' ');
    if (i == std::string_view::npos) return false;
    if (text[i] == '+' || text[i] == '-') ++i;
    bool hex = i < text.size() && text[i] == '$';
    if (hex) ++i;
    if (i >= text.size()) return false;
    for (; i < text.size(); ++i)
        if (!(hex ? is_hex(text[i]) : is_decimal(text[i]))) return false;
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view text = as_text(data, size);
    std::int32_t value = door_parse_number(text);
    if (!well_formed(text)) FUZZ_CHECK(value == 0);
    // A short decimal number is its plain value.
    std::size_t digits = text.find_first_not_of(" +-");
    if (well_formed(text) && digits != std::string_view::npos && text[digits] != '$' && text.size() - digits <= 9) {
        long expected = std::strtol(std::string(text.substr(digits)).c_str(), nullptr, 10);
        if (text[digits - (digits > 0 ? 1 : 0)] == '-' && digits > 0) expected = -expected;
        FUZZ_CHECK(value == expected);
    }
    // The same text with more blanks in front is the same number.
    std::string padded = "  " + std::string(text);
    FUZZ_CHECK(door_parse_number(padded) == value);
    return 0;
}
