// The UTF-8 translation around another line.
//
// Input is decoded strictly: a stray continuation byte, a lead byte not
// followed by enough continuation bytes, an overlong form, a surrogate or a
// value past U+10FFFF each give one full stop, and a byte that broke a
// sequence is then read afresh.  A sequence cut between two reads waits for
// the rest.
//
// The cursor-position report is looked for before decoding, byte by byte,
// so that it may come in pieces too.  Bytes that start like one but turn
// out to be something else (an Escape key, an arrow key) go on as input;
// so do the bytes of a report cut short when the start-up stops waiting.
#include "platform/lines/line_utf8.h"

#include <algorithm>
#include <array>
#include <string>

#include "platform/console/terminal.h"

namespace {

constexpr std::uint8_t no_character = '.';
constexpr std::uint8_t first_translated = 127;

void append_utf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

// The UTF-8 forms of CP437 127-255, and the way back, built once.
struct Cp437Tables {
    std::array<std::string, 256> encoded;
    std::array<std::pair<char32_t, std::uint8_t>, 256 - first_translated> decoded;

    Cp437Tables() {
        for (int b = first_translated; b < 256; ++b) {
            char32_t c = cp437_to_unicode(static_cast<unsigned char>(b));
            append_utf8(encoded[static_cast<std::size_t>(b)], c);
            decoded[static_cast<std::size_t>(b - first_translated)] = {c, static_cast<std::uint8_t>(b)};
        }
        std::sort(decoded.begin(), decoded.end());
    }

    std::uint8_t to_cp437(char32_t c) const {
        auto it = std::lower_bound(decoded.begin(), decoded.end(), std::make_pair(c, std::uint8_t{0}));
        return it != decoded.end() && it->first == c ? it->second : no_character;
    }
};

const Cp437Tables& tables() {
    static const Cp437Tables built;
    return built;
}

// ESC [ row ; column R, each number of at most this many digits.
constexpr std::size_t report_digits = 4;

class Utf8Backend : public LineBackend {
public:
    Utf8Backend(std::unique_ptr<LineBackend> inner, CharsetClues* clues) : inner_(std::move(inner)), clues_(clues) {}

    std::size_t receive(std::uint8_t* buffer, std::size_t capacity) override {
        if (!awaiting_report()) release_report();
        // Reads on while what arrived is only the start of a character.
        while (decoded_.empty()) {
            std::uint8_t raw[1024];
            std::size_t n = inner_->receive(raw, std::min(capacity, sizeof raw));
            if (n == 0) break;
            for (std::size_t i = 0; i < n; ++i) {
                if (awaiting_report()) look_for_report(raw[i]);
                else decode(raw[i]);
            }
        }
        std::size_t n = std::min(capacity, decoded_.size());
        std::copy_n(decoded_.begin(), n, buffer);
        decoded_.erase(0, n);
        drained = decoded_.empty() && inner_->drained;
        return n;
    }

    bool transmit(const std::uint8_t* bytes, std::size_t count) override {
        if (!translating()) return inner_->transmit(bytes, count);
        const Cp437Tables& t = tables();
        encoded_.clear();
        for (std::size_t i = 0; i < count; ++i) {
            if (bytes[i] < first_translated) encoded_ += static_cast<char>(bytes[i]);
            else encoded_ += t.encoded[bytes[i]];
        }
        return inner_->transmit(reinterpret_cast<const std::uint8_t*>(encoded_.data()), encoded_.size());
    }

    // Every other duty is the wrapped line's own.
    bool carrier() override { return inner_->carrier(); }
    bool clear_to_send() override { return inner_->clear_to_send(); }
    int wait_fd() override { return inner_->wait_fd(); }
    void note_wait(bool readable) override { inner_->note_wait(readable); }
    bool ready_now() override {
        return !decoded_.empty() || (!report_.empty() && !awaiting_report()) || inner_->ready_now();
    }
    bool input_through_descriptor() override { return inner_->input_through_descriptor(); }
    void set_rate(long bits_per_second) override { inner_->set_rate(bits_per_second); }
    void close() override { inner_->close(); }

private:
    bool translating() const { return clues_ == nullptr || clues_->utf8; }
    bool awaiting_report() const { return clues_ != nullptr && clues_->awaiting_cursor_report; }

    // One byte while the report is awaited: it continues the report, ends
    // it, or shows that what was held is no report.
    void look_for_report(std::uint8_t b) {
        std::size_t separator = report_.find(';');
        std::size_t digits = report_.size() - (separator == std::string::npos ? 2 : separator + 1);
        bool fits = false;
        if (report_.empty()) fits = b == 0x1B;
        else if (report_.size() == 1) fits = b == '[';
        else if (b >= '0' && b <= '9') fits = digits < report_digits;
        else if (b == ';') fits = separator == std::string::npos && digits > 0;
        else if (b == 'R' && separator != std::string::npos && digits > 0) {
            clues_->reported_column = std::stoi(report_.substr(separator + 1));
            clues_->awaiting_cursor_report = false;
            report_.clear();
            return;
        }
        if (fits) {
            report_ += static_cast<char>(b);
            return;
        }
        release_report();
        if (b == 0x1B) report_ += static_cast<char>(b);
        else decode(b);
    }

    // What was held as the start of a report is input after all.
    void release_report() {
        std::string held;
        held.swap(report_);
        for (char c : held) decode(static_cast<std::uint8_t>(c));
    }

    void decode(std::uint8_t b) {
        if (!translating()) {
            decoded_ += static_cast<char>(b);
            return;
        }
        if (needed_ > 0) {
            if ((b & 0xC0) == 0x80) {
                code_ = (code_ << 6) | (b & 0x3F);
                if (--needed_ == 0) finish();
                return;
            }
            needed_ = 0;
            decoded_ += static_cast<char>(no_character);  // cut short; b starts afresh
        }
        if (b < 0x80) {
            decoded_ += static_cast<char>(b);
        } else if (b >= 0xC2 && b <= 0xDF) {
            start(b & 0x1F, 1, 0x80);
        } else if (b >= 0xE0 && b <= 0xEF) {
            start(b & 0x0F, 2, 0x800);
        } else if (b >= 0xF0 && b <= 0xF4) {
            start(b & 0x07, 3, 0x10000);
        } else {
            decoded_ += static_cast<char>(no_character);
        }
    }

    void start(char32_t bits, int continuation, char32_t smallest) {
        code_ = bits;
        needed_ = continuation;
        smallest_ = smallest;
    }

    void finish() {
        bool valid = code_ >= smallest_ && code_ <= 0x10FFFF && !(code_ >= 0xD800 && code_ <= 0xDFFF);
        decoded_ += static_cast<char>(valid ? tables().to_cp437(code_) : no_character);
    }

    std::unique_ptr<LineBackend> inner_;
    CharsetClues* clues_;  // none: translates always
    std::string report_;   // the start of a cursor-position report, held
    std::string decoded_;
    std::string encoded_;
    char32_t code_ = 0;
    char32_t smallest_ = 0;
    int needed_ = 0;
};

}  // namespace

CharsetName classify_charset_name(std::string_view name) {
    std::string folded;
    for (char c : name) folded += (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
    if (folded == "UTF-8" || folded == "UTF8") return CharsetName::utf8;
    if (folded == "CP437" || folded == "IBM437" || folded == "437") return CharsetName::cp437;
    return CharsetName::other;
}

std::unique_ptr<LineBackend> make_utf8_backend(std::unique_ptr<LineBackend> inner) {
    return std::make_unique<Utf8Backend>(std::move(inner), nullptr);
}

std::unique_ptr<LineBackend> make_utf8_backend(std::unique_ptr<LineBackend> inner, CharsetClues& clues) {
    return std::make_unique<Utf8Backend>(std::move(inner), &clues);
}
