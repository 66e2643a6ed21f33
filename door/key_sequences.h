// The key sequences that callers' terminals send, read out of the bytes from
// the caller's line: cursor keys, the editing keys and the function keys in
// their VT, xterm, rxvt and linux console forms.  The game takes plain
// character codes only, so the reader of keys drops a sequence whole instead
// of handing its letters on (ESC [ A must never be a menu's A).
//
// The forms read:
// - CSI: ESC [, parameter bytes (digits, ';', ':', '<' to '?'), intermediate
//   bytes, then a final byte ('@' to '~', or rxvt's '$'):
//   ESC [ A, ESC [ 1 ; 5 A, ESC [ 3 ~, ESC [ 24 ~, ESC [ 2 $ ...;
// - SS3: ESC O, parameter bytes, a final byte: ESC O A, ESC O P, ESC O 5 P;
//   the keypad's ESC O p .. ESC O y, ESC O M and friends give their
//   characters, as the keypad would in its plain mode;
// - the linux console's F1 to F5: ESC [ [ A .. ESC [ [ E.
// An ESC that is followed by anything else is an ESC key of its own, and the
// byte after it is read afresh; so is a control byte inside a sequence, which
// drops the sequence unfinished (a CR typed after a cut-off sequence still
// counts).  An ESC with nothing behind it is told from the start of a
// sequence by time: the reader of keys gives up on the rest after
// lone_escape_wait_ms, and the ESC is a key.
//
// The parser holds no bytes: its states and one parameter are all there is,
// so no input can make it grow.
#pragma once

#include <cstdint>

// How long after an ESC with nothing behind it the ESC counts as the key
// itself: a terminal sends the rest of a sequence in the same write.
constexpr int lone_escape_wait_ms = 75;

enum class KeySequenceState : std::uint8_t {
    ground,          // plain keys
    escape,          // after ESC
    csi,             // after ESC [
    ss3,             // after ESC O
    linux_function,  // after ESC [ [
};

enum class KeyName : std::uint8_t {
    up, down, right, left, home, end, insert, delete_key, page_up, page_down, begin, back_tab,
    f1, f2, f3, f4, f5, f6, f7, f8, f9, f10, f11, f12,
    other,  // a well-formed sequence of no key the door knows
};

struct KeyEvent {
    bool named = false;   // a key sequence: name says which
    std::uint8_t code = 0;  // a plain key
    KeyName name = KeyName::other;
};

struct KeySequenceParser {
    KeySequenceState state = KeySequenceState::ground;
    int first_parameter = 0;  // the CSI's first number, 0 when none
    bool past_first = false;  // a ';' has been seen
};

// Feeds one byte; the keys it completes go to out (at most two: an ESC that
// started nothing and the byte after it).  Returns how many.
int key_sequence_feed(KeySequenceParser& parser, std::uint8_t byte, KeyEvent out[2]);

// True while an ESC waits for what follows it.
bool key_sequence_escape_pending(const KeySequenceParser& parser);

// Nothing came after the ESC in time: the ESC is the key.
KeyEvent key_sequence_escape_alone(KeySequenceParser& parser);
