// The caller's line as a connected telnet socket.
//
// The descriptor is shared with the program that handed it over, so its
// blocking mode is left alone: every call asks for non-blocking behaviour
// on its own (MSG_DONTWAIT), and waits go through poll.
//
// libtelnet produces its output in pieces (one per run between doubled
// 255s); they are collected into one buffer so that a transmit is one
// send(2).  Input is taken from the socket at most `capacity` bytes at a
// time: decoding only shrinks it, so nothing is ever held back in here and a
// readable descriptor means input waits.
//
// A small filter stands in front of libtelnet.  It drops IAC SB COMPRESS2
// ... IAC SE, which would make libtelnet inflate all later input though
// compression was never agreed, and it drops the repeats of a request that
// is refused, so that a client repeating one cannot make a stream of
// refusals (libtelnet answers every one).  It holds each subnegotiation
// until its IAC SE and hands it on whole; one longer than
// subnegotiation_limit is dropped up to its IAC SE instead: libtelnet would
// give up on it past its own buffer and read the rest as the caller's keys.  Requests that change an option's
// state are answered, as they must be, and a client who keeps sending them
// and reads nothing meets the send bound: past a small backlog the answers
// wait for room before more input is taken, and the line is gone when the
// bound runs out.
#include "platform/lines/line_socket.h"

#include <fcntl.h>
#include <libtelnet.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <bitset>
#include <cerrno>
#include <climits>
#include <cstring>
#include <initializer_list>
#include <string>
#include <string_view>

#include "platform/base/halt.h"

namespace {

constexpr std::size_t receive_chunk = 4096;
// Answers to the client's requests beyond which no more input is taken
// until they have gone out.
constexpr std::size_t answer_backlog_limit = 8 * 1024;
// The longest subnegotiation handed to libtelnet (whose own buffer ends at
// 16 KB); every option the line speaks needs far less.
constexpr std::size_t subnegotiation_limit = 4096;

// The CHARSET option (RFC 2066): its option number, its subnegotiation
// commands and the request a line that asks sends.
constexpr unsigned char telopt_charset = 42;
constexpr unsigned char charset_request = 1;
constexpr unsigned char charset_accepted = 2;
constexpr unsigned char charset_rejected = 3;
constexpr char charset_request_text[] = "\x01;UTF-8;CP437";
// A name as the log may show it: printable ASCII, not too long.
constexpr std::size_t charset_name_limit = 40;

std::string printable_name(std::string_view name) {
    std::string shown;
    for (char c : name) {
        if (shown.size() == charset_name_limit) break;
        if (c > ' ' && c < 0x7F) shown += c;
    }
    return shown;
}

// The client's REQUEST: an optional "[TTABLE]" and its version byte, then
// the separator and the names.  UTF-8 is taken first, then CP437; "" when
// it offers neither.
std::string charset_from_offer(std::string_view offer) {
    for (std::string_view table : {std::string_view("[TTABLE ]"), std::string_view("[TTABLE]")}) {
        if (offer.substr(0, table.size()) == table) {
            offer.remove_prefix(std::min(offer.size(), table.size() + 1));
            break;
        }
    }
    if (offer.size() < 2) return "";
    char separator = offer[0];
    std::string utf8, cp437;
    std::size_t start = 1;
    while (start <= offer.size()) {
        std::size_t end = std::min(offer.find(separator, start), offer.size());
        std::string name(offer.substr(start, end - start));
        CharsetName kind = classify_charset_name(name);
        if (kind == CharsetName::utf8 && utf8.empty()) utf8 = name;
        if (kind == CharsetName::cp437 && cp437.empty()) cp437 = name;
        start = end + 1;
    }
    return utf8.empty() ? cp437 : utf8;
}

// The options offered at start and accepted from the client.
constexpr telnet_telopt_t telnet_options[] = {
    {TELNET_TELOPT_ECHO, TELNET_WILL, TELNET_DONT},
    {TELNET_TELOPT_SGA, TELNET_WILL, TELNET_DO},
    {TELNET_TELOPT_BINARY, TELNET_WILL, TELNET_DO},
    {-1, 0, 0},
};

// Whether the client's DO (or WILL) of an option is accepted, read from the
// table as libtelnet reads it.  The line never asks for any other option.
bool accepted(unsigned char verb, unsigned char option) {
    for (const telnet_telopt_t& row : telnet_options) {
        if (row.telopt == option) return verb == TELNET_DO ? row.us == TELNET_WILL : row.him == TELNET_DO;
    }
    return false;
}

// Takes out of the input what libtelnet must not see and passes every other
// byte on untouched.  It follows libtelnet's own reading of the stream, and
// its state carries over between reads, so a sequence may come in pieces.
class InputFilter {
public:
    // Appends what libtelnet is to see of the next input byte.
    void take(unsigned char byte, std::string& out) {
        switch (state_) {
        case State::data:
            if (byte == TELNET_IAC) state_ = State::iac;
            else out += static_cast<char>(byte);
            break;
        case State::iac:
            command(byte, out);
            break;
        case State::verb:
            if (refused_again(byte)) drop_command(out);
            else put_command(out, {verb_, byte});
            state_ = State::data;
            break;
        case State::sb_option:
            // Compression was never agreed: its subnegotiation goes as a whole.
            if (byte == TELNET_TELOPT_COMPRESS2) {
                drop_command(out);
                state_ = State::dropped;
            } else {
                held_.clear();
                held_after_iac_ = iac_passed_;
                if (!iac_passed_) held_ += static_cast<char>(TELNET_IAC);
                iac_passed_ = false;
                put(held_, {TELNET_SB, byte});
                state_ = State::sb;
            }
            break;
        case State::sb:
            if (byte == TELNET_IAC) state_ = State::sb_iac;
            else hold(out, {byte});
            break;
        case State::sb_iac:
            if (byte == TELNET_IAC) {
                state_ = State::sb;
                hold(out, {TELNET_IAC, TELNET_IAC});
            } else if (byte == TELNET_SE) {
                out += held_;
                held_.clear();
                put(out, {TELNET_IAC, TELNET_SE});
                state_ = State::data;
            } else {
                // Any other command ends the subnegotiation too, and
                // libtelnet then reads it as a command.
                out += held_;
                held_.clear();
                out += static_cast<char>(TELNET_IAC);
                iac_passed_ = true;
                command(byte, out);
            }
            break;
        case State::dropped:
            if (byte == TELNET_IAC) state_ = State::dropped_iac;
            break;
        case State::dropped_iac:
            if (byte == TELNET_IAC) state_ = State::dropped;  // a 255 inside
            else if (byte == TELNET_SE) state_ = State::data;
            else command(byte, out);  // ends it, as it ends any other
            break;
        }
    }

    // Between commands, where libtelnet is too: plain bytes pass both as they are.
    bool between_commands() const { return state_ == State::data; }

private:
    // data, IAC, IAC verb, IAC SB, inside a subnegotiation, IAC inside it,
    // inside a dropped subnegotiation, IAC inside that.  The bytes of an
    // IAC, IAC verb or IAC SB are held until the next byte tells what they
    // start.
    enum class State { data, iac, verb, sb_option, sb, sb_iac, dropped, dropped_iac };

    // The byte after an IAC.
    void command(unsigned char byte, std::string& out) {
        switch (byte) {
        case TELNET_SB:
            state_ = State::sb_option;
            break;
        case TELNET_WILL:
        case TELNET_WONT:
        case TELNET_DO:
        case TELNET_DONT:
            verb_ = byte;
            state_ = State::verb;
            break;
        default:  // IAC IAC, or a command of its own
            put_command(out, {byte});
            state_ = State::data;
            break;
        }
    }

    // libtelnet refuses a DO or WILL of an option the line does not take
    // each time it comes.  The refusal cannot change (nothing turns that
    // option on), so the client has its answer after the first; answering
    // every repeat would let a loop of requests make a loop of answers.
    bool refused_again(unsigned char option) {
        if (verb_ != TELNET_DO && verb_ != TELNET_WILL) return false;
        if (accepted(verb_, option)) return false;
        std::bitset<256>& refused = verb_ == TELNET_DO ? refused_do_ : refused_will_;
        if (refused[option]) return true;
        refused[option] = true;
        return false;
    }

    // A command that began with an IAC: the IAC goes first, unless it has
    // gone already, ending a subnegotiation.
    void put_command(std::string& out, std::initializer_list<unsigned char> rest) {
        if (!iac_passed_) out += static_cast<char>(TELNET_IAC);
        iac_passed_ = false;
        put(out, rest);
    }
    // A command left out; an IAC that has gone already gets the SE that
    // ends its subnegotiation the plain way.
    void drop_command(std::string& out) {
        if (iac_passed_) out += static_cast<char>(TELNET_SE);
        iac_passed_ = false;
    }

    // Bytes of a subnegotiation, held until its end; past the limit it is
    // dropped, the rest of it with it.
    void hold(std::string& out, std::initializer_list<unsigned char> bytes) {
        put(held_, bytes);
        if (held_.size() <= subnegotiation_limit) return;
        held_.clear();
        iac_passed_ = held_after_iac_;
        drop_command(out);
        state_ = State::dropped;
    }

    static void put(std::string& out, std::initializer_list<unsigned char> bytes) {
        for (unsigned char b : bytes) out += static_cast<char>(b);
    }

    State state_ = State::data;
    unsigned char verb_ = 0;
    bool iac_passed_ = false;
    std::string held_;             // the subnegotiation being read
    bool held_after_iac_ = false;  // its IAC has gone ahead (ending the one before)
    std::bitset<256> refused_do_, refused_will_;  // refusals already sent
};

class SocketBackend : public LineBackend {
public:
    SocketBackend(int fd, int send_bound_ms, CharsetClues* clues)
        : fd_(fd), send_bound_ms_(send_bound_ms), clues_(clues) {
        signals_follow_link = true;
        telnet_ = telnet_init(telnet_options, &SocketBackend::on_event, 0, this);
        if (telnet_ == nullptr) {
            link_up = false;
            return;
        }
        telnet_negotiate(telnet_, TELNET_WILL, TELNET_TELOPT_ECHO);
        telnet_negotiate(telnet_, TELNET_WILL, TELNET_TELOPT_SGA);
        telnet_negotiate(telnet_, TELNET_WILL, TELNET_TELOPT_BINARY);
        telnet_negotiate(telnet_, TELNET_DO, TELNET_TELOPT_BINARY);
        if (clues_ != nullptr) ask_for_charset();
        send_collected();
    }
    ~SocketBackend() override {
        if (telnet_ != nullptr) telnet_free(telnet_);
    }

    std::size_t receive(std::uint8_t* buffer, std::size_t capacity) override {
        if (!link_up || capacity == 0) return 0;
        unsigned char raw[receive_chunk];
        std::size_t want = std::min(capacity, receive_chunk);
        ssize_t n;
        if (!not_socket_) {
            n = ::recv(fd_, raw, want, MSG_DONTWAIT);
            if (n < 0 && errno == ENOTSOCK) not_socket_ = true;
        }
        if (not_socket_) {
            pollfd input{fd_, POLLIN, 0};
            if (::poll(&input, 1, 0) <= 0) return 0;
            n = ::read(fd_, raw, want);
        }
        if (n == 0 || (n < 0 && !would_block(errno))) {
            link_up = false;  // end of file, reset, hang-up
            return 0;
        }
        if (n < 0) return 0;
        drained = static_cast<std::size_t>(n) < want;

        input_ = buffer;
        input_capacity_ = capacity;
        input_count_ = 0;
        std::size_t size = static_cast<std::size_t>(n);
        if (filter_.between_commands() && std::memchr(raw, TELNET_IAC, size) == nullptr) {
            // Keys alone, the usual read: what libtelnet would hand back whole.
            take_data(raw, size);
        } else {
            filtered_.clear();
            for (std::size_t i = 0; i < size; ++i) filter_.take(raw[i], filtered_);
            if (!filtered_.empty()) telnet_recv(telnet_, filtered_.data(), filtered_.size());
        }
        input_ = nullptr;
        send_answers();
        return input_count_;
    }

    bool transmit(const std::uint8_t* bytes, std::size_t count) override {
        if (!link_up) return false;
        // Text without an IAC byte goes out as it stands (libtelnet would
        // only copy it): straight from the buffer when no answer waits.
        if (std::memchr(bytes, TELNET_IAC, count) != nullptr) {
            telnet_send(telnet_, reinterpret_cast<const char*>(bytes), count);
        } else if (collected_.empty()) {
            return send_waiting(bytes, count);
        } else {
            collected_.append(reinterpret_cast<const char*>(bytes), count);
        }
        return send_collected();
    }

    bool carrier() override { return link_up && !hangup_signalled; }
    int wait_fd() override { return link_up ? fd_ : -1; }
    bool input_through_descriptor() override { return true; }
    void close() override {
        if (link_up && !collected_.empty()) send_collected_now();
    }

private:
    static void on_event(telnet_t*, telnet_event_t* event, void* user_data) {
        auto* self = static_cast<SocketBackend*>(user_data);
        switch (event->type) {
        case TELNET_EV_DATA:
            self->take_data(reinterpret_cast<const unsigned char*>(event->data.buffer), event->data.size);
            break;
        case TELNET_EV_SEND:
            self->collected_.append(event->data.buffer, event->data.size);
            break;
        case TELNET_EV_WILL:
        case TELNET_EV_WONT:
        case TELNET_EV_TTYPE:
        case TELNET_EV_SUBNEGOTIATION:
            if (self->clues_ != nullptr) self->charset_event(*event);
            break;
        default:
            break;  // commands and option exchanges are not the caller's keys
        }
    }

    // Enter arrives as CR NUL or CR LF from most clients, CR alone from some:
    // each reads as one CR.  The line starts as if after a CR, since a
    // program that handed the connection over may have read the name line
    // up to its CR and left the NUL or LF behind.  No more data comes out of
    // libtelnet than was read, so it always fits the reader's buffer.
    void take_data(const unsigned char* bytes, std::size_t size) {
        for (std::size_t i = 0; i < size; ++i) {
            unsigned char c = bytes[i];
            bool after_cr = after_cr_;
            after_cr_ = (c == '\r');
            if (after_cr && (c == 0 || c == '\n')) continue;
            if (input_ != nullptr && input_count_ < input_capacity_) input_[input_count_++] = c;
        }
    }

    // Sends what libtelnet has produced, waiting within the send bound.
    bool send_collected() {
        if (collected_.empty()) return true;
        bool sent = send_waiting(reinterpret_cast<const unsigned char*>(collected_.data()), collected_.size());
        collected_.clear();
        return sent;
    }

    // Sends the bytes, waiting within the send bound; a line that does not
    // take them is gone.
    bool send_waiting(const std::uint8_t* bytes, std::size_t count) {
        bool sent = send_bounded(fd_, bytes, count, send_bound_ms_, not_socket_);
        if (!sent) link_up = false;
        return sent;
    }

    // Answers to the client's option requests go out now as far as there is
    // room: what does not fit leads the next transmit.  A client who keeps
    // asking and reads nothing gets no further: past a small backlog the
    // answers wait for room like any output, here rather than at the next
    // read (which would leave the input unread and the wait for a key
    // spinning), and the line is gone when the send bound runs out.
    void send_answers() {
        if (collected_.empty()) return;
        send_collected_now();
        if (collected_.size() > answer_backlog_limit) send_collected();
    }

    // Sends what fits without waiting; the rest stays collected.
    void send_collected_now() {
        ssize_t n = send_some(fd_, reinterpret_cast<const unsigned char*>(collected_.data()),
                             collected_.size(), not_socket_);
        if (n > 0) collected_.erase(0, static_cast<std::size_t>(n));
        else if (n < 0 && !would_block(errno)) link_up = false;
    }

    // The character set, for a line that asks (the clues are the door's).
    void ask_for_charset() {
        telnet_negotiate(telnet_, TELNET_DO, TELNET_TELOPT_TTYPE);
        telnet_negotiate(telnet_, TELNET_DO, telopt_charset);
    }

    void charset_event(const telnet_event_t& event) {
        switch (event.type) {
        case TELNET_EV_WILL:
            if (event.neg.telopt == TELNET_TELOPT_TTYPE) telnet_ttype_send(telnet_);
            if (event.neg.telopt == telopt_charset) send_charset_request();
            break;
        case TELNET_EV_WONT:
            if (event.neg.telopt == telopt_charset) clues_->telnet_charset_refused = true;
            break;
        case TELNET_EV_TTYPE:
            if (event.ttype.cmd == TELNET_TTYPE_IS && clues_->terminal_type.empty() && event.ttype.name != nullptr)
                clues_->terminal_type = printable_name(event.ttype.name);
            break;
        case TELNET_EV_SUBNEGOTIATION:
            if (event.sub.telopt == telopt_charset && event.sub.size > 0)
                charset_answer(reinterpret_cast<const unsigned char*>(event.sub.buffer), event.sub.size);
            break;
        default:
            break;
        }
    }

    void send_charset_request() {
        telnet_begin_sb(telnet_, telopt_charset);
        telnet_send(telnet_, charset_request_text, sizeof charset_request_text - 1);
        telnet_finish_sb(telnet_);
    }

    // ACCEPTED or REJECTED of our request, or the client's own REQUEST,
    // which gets UTF-8 or CP437 when it offers either.
    void charset_answer(const unsigned char* bytes, std::size_t size) {
        std::string_view rest(reinterpret_cast<const char*>(bytes) + 1, size - 1);
        switch (bytes[0]) {
        case charset_accepted:
            if (clues_->telnet_charset.empty()) clues_->telnet_charset = printable_name(rest);
            break;
        case charset_rejected:
            clues_->telnet_charset_refused = true;
            break;
        case charset_request: {
            std::string chosen = charset_from_offer(rest);
            telnet_begin_sb(telnet_, telopt_charset);
            if (chosen.empty()) {
                const char rejected = charset_rejected;
                telnet_send(telnet_, &rejected, 1);
                clues_->telnet_charset_refused = true;
            } else {
                std::string accepted = static_cast<char>(charset_accepted) + chosen;
                telnet_send(telnet_, accepted.data(), accepted.size());
                if (clues_->telnet_charset.empty()) clues_->telnet_charset = printable_name(chosen);
            }
            telnet_finish_sb(telnet_);
            break;
        }
        default:
            break;  // the translation tables are not used
        }
    }

    int fd_;
    int send_bound_ms_;
    CharsetClues* clues_;
    telnet_t* telnet_ = nullptr;
    bool not_socket_ = false;
    bool after_cr_ = true;
    std::string collected_;
    InputFilter filter_;
    std::string filtered_;
    std::uint8_t* input_ = nullptr;
    std::size_t input_capacity_ = 0;
    std::size_t input_count_ = 0;
};

}  // namespace

std::unique_ptr<LineBackend> make_socket_backend(int fd, int send_bound_ms) {
    return std::make_unique<SocketBackend>(fd, send_bound_ms, nullptr);
}

std::unique_ptr<LineBackend> make_socket_backend(int fd, int send_bound_ms, CharsetClues* clues) {
    return std::make_unique<SocketBackend>(fd, send_bound_ms, clues);
}
