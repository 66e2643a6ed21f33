// The key-sequence parser (see key_sequences.h).
#include "key_sequences.h"

namespace {

constexpr std::uint8_t escape = 27;
constexpr int parameter_limit = 9999;  // larger numbers name no key

KeyEvent plain(std::uint8_t code) {
    KeyEvent event;
    event.code = code;
    return event;
}

KeyEvent named(KeyName name) {
    KeyEvent event;
    event.named = true;
    event.name = name;
    return event;
}

bool parameter_byte(std::uint8_t byte) { return byte >= 0x30 && byte <= 0x3F; }
bool intermediate_byte(std::uint8_t byte) { return byte >= 0x20 && byte <= 0x2F; }
bool final_byte(std::uint8_t byte) { return (byte >= 0x40 && byte <= 0x7E) || byte == '$'; }

// The letter finals shared by CSI and SS3.
KeyEvent letter_key(std::uint8_t final) {
    switch (final) {
    case 'A': return named(KeyName::up);
    case 'B': return named(KeyName::down);
    case 'C': return named(KeyName::right);
    case 'D': return named(KeyName::left);
    case 'E': return named(KeyName::begin);
    case 'F': return named(KeyName::end);
    case 'H': return named(KeyName::home);
    case 'P': return named(KeyName::f1);
    case 'Q': return named(KeyName::f2);
    case 'R': return named(KeyName::f3);
    case 'S': return named(KeyName::f4);
    case 'Z': return named(KeyName::back_tab);
    default: return named(KeyName::other);
    }
}

// ESC [ n ~ (and rxvt's ESC [ n $, ^ and @, the same keys with modifiers).
KeyEvent numbered_key(int number) {
    switch (number) {
    case 1: case 7: return named(KeyName::home);
    case 2: return named(KeyName::insert);
    case 3: return named(KeyName::delete_key);
    case 4: case 8: return named(KeyName::end);
    case 5: return named(KeyName::page_up);
    case 6: return named(KeyName::page_down);
    case 11: return named(KeyName::f1);
    case 12: return named(KeyName::f2);
    case 13: return named(KeyName::f3);
    case 14: return named(KeyName::f4);
    case 15: return named(KeyName::f5);
    case 17: return named(KeyName::f6);
    case 18: return named(KeyName::f7);
    case 19: return named(KeyName::f8);
    case 20: return named(KeyName::f9);
    case 21: return named(KeyName::f10);
    case 23: return named(KeyName::f11);
    case 24: return named(KeyName::f12);
    default: return named(KeyName::other);
    }
}

KeyEvent csi_key(const KeySequenceParser& parser, std::uint8_t final) {
    if (final == '~' || final == '$' || final == '^' || final == '@') return numbered_key(parser.first_parameter);
    // A number before a letter is a modifier (ESC [ 1 ; 5 A) or, from old
    // xterms, the modifier alone (ESC [ 5 A): the key is the letter's.
    return letter_key(final);
}

// The keypad in application mode: the characters of its keys.
KeyEvent ss3_key(std::uint8_t final) {
    if (final >= 'p' && final <= 'y') return plain(static_cast<std::uint8_t>('0' + (final - 'p')));
    switch (final) {
    case 'M': return plain(13);
    case 'X': return plain('=');
    case 'j': return plain('*');
    case 'k': return plain('+');
    case 'l': return plain(',');
    case 'm': return plain('-');
    case 'n': return plain('.');
    case 'o': return plain('/');
    default: return letter_key(final);
    }
}

KeyEvent linux_function_key(std::uint8_t final) {
    switch (final) {
    case 'A': return named(KeyName::f1);
    case 'B': return named(KeyName::f2);
    case 'C': return named(KeyName::f3);
    case 'D': return named(KeyName::f4);
    case 'E': return named(KeyName::f5);
    default: return named(KeyName::other);
    }
}

void collect_parameter(KeySequenceParser& parser, std::uint8_t byte) {
    if (byte == ';' || byte == ':') parser.past_first = true;
    if (parser.past_first || byte < '0' || byte > '9') return;
    int value = parser.first_parameter * 10 + (byte - '0');
    parser.first_parameter = value > parameter_limit ? parameter_limit + 1 : value;
}

// A byte in the plain state.
int ground(KeySequenceParser& parser, std::uint8_t byte, KeyEvent* out) {
    if (byte == escape) {
        parser.state = KeySequenceState::escape;
        return 0;
    }
    out[0] = plain(byte);
    return 1;
}

int finish(KeySequenceParser& parser, KeyEvent event, KeyEvent* out) {
    parser = KeySequenceParser{};
    out[0] = event;
    return 1;
}

}  // namespace

int key_sequence_feed(KeySequenceParser& parser, std::uint8_t byte, KeyEvent out[2]) {
    switch (parser.state) {
    case KeySequenceState::ground:
        return ground(parser, byte, out);

    case KeySequenceState::escape:
        if (byte == '[' || byte == 'O') {
            parser = KeySequenceParser{};
            parser.state = byte == '[' ? KeySequenceState::csi : KeySequenceState::ss3;
            return 0;
        }
        // An ESC key, and the byte after it is a key (or an ESC) of its own.
        parser.state = KeySequenceState::ground;
        out[0] = plain(escape);
        return 1 + ground(parser, byte, out + 1);

    case KeySequenceState::csi:
        if (byte == '[' && parser.first_parameter == 0 && !parser.past_first) {
            parser.state = KeySequenceState::linux_function;
            return 0;
        }
        if (parameter_byte(byte) || (intermediate_byte(byte) && byte != '$')) {
            collect_parameter(parser, byte);
            return 0;
        }
        if (final_byte(byte)) return finish(parser, csi_key(parser, byte), out);
        break;

    case KeySequenceState::ss3:
        if (parameter_byte(byte) || intermediate_byte(byte)) return 0;
        if (final_byte(byte)) return finish(parser, ss3_key(byte), out);
        break;

    case KeySequenceState::linux_function:
        if (final_byte(byte)) return finish(parser, linux_function_key(byte), out);
        break;
    }
    // A control byte (or one above 126) cuts the sequence off: it is dropped
    // unfinished, and the byte is read as if it came alone.
    parser = KeySequenceParser{};
    return ground(parser, byte, out);
}

bool key_sequence_escape_pending(const KeySequenceParser& parser) {
    return parser.state == KeySequenceState::escape;
}

KeyEvent key_sequence_escape_alone(KeySequenceParser& parser) {
    parser = KeySequenceParser{};
    return plain(escape);
}
