// The keys that callers' terminals send: cursor, editing and function keys
// are never menu letters, a lone ESC is still ESC, the line editors take
// Backspace as BS or DEL and Delete too, and keys typed while the terminal
// probe runs count.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "castle/castle.h"
#include "castle/locations.h"
#include "castle/records/player_file.h"
#include "door/door.h"
#include "door/door_internal.h"
#include "door/door_settings.h"
#include "door/key_sequences.h"
#include "door/line_setup.h"
#include "platform/base/halt.h"
#include "platform/console/keyboard.h"
#include "tests/support/harness.h"

namespace {

// Every form of key sequence the door reads; none of them is a key the
// game takes.
const std::vector<std::string> sequence_forms = {
    "\x1b[A", "\x1b[B", "\x1b[C", "\x1b[D",              // cursor keys, normal mode
    "\x1bOA", "\x1bOB", "\x1bOC", "\x1bOD",              // cursor keys, application mode
    "\x1b[1;5A", "\x1b[1;2D", "\x1b[5C",                 // with modifiers, new and old xterm
    "\x1b[H", "\x1b[F", "\x1bOH", "\x1bOF", "\x1b[E",    // Home, End, keypad 5
    "\x1b[1~", "\x1b[2~", "\x1b[3~", "\x1b[4~", "\x1b[5~", "\x1b[6~", "\x1b[7~", "\x1b[8~",
    "\x1bOP", "\x1bOQ", "\x1bOR", "\x1bOS", "\x1bO5P",  // F1-F4 (SS3), Ctrl-F1
    "\x1b[1;5P", "\x1b[11~", "\x1b[15~", "\x1b[17~", "\x1b[21~", "\x1b[23~", "\x1b[24~",
    "\x1b[24;5~", "\x1b[2$", "\x1b[3^", "\x1b[Z",       // rxvt's shifted keys, back tab
    "\x1b[[A", "\x1b[[B", "\x1b[[C", "\x1b[[D", "\x1b[[E",  // the linux console's F1-F5
    "\x1b[200~", "\x1b[<0;12;5M",                       // a paste marker, a mouse report
};

std::string all_forms() {
    std::string keys;
    for (const std::string& form : sequence_forms) keys += form;
    return keys;
}

std::vector<KeyEvent> parse(const std::string& bytes) {
    KeySequenceParser parser;
    std::vector<KeyEvent> events;
    for (char c : bytes) {
        KeyEvent out[2];
        int count = key_sequence_feed(parser, static_cast<std::uint8_t>(c), out);
        events.insert(events.end(), out, out + count);
    }
    if (key_sequence_escape_pending(parser)) events.push_back(key_sequence_escape_alone(parser));
    return events;
}

// The plain keys as text, each named key as '#'.
std::string keys_of(const std::vector<KeyEvent>& events) {
    std::string keys;
    for (const KeyEvent& event : events) keys += event.named ? '#' : static_cast<char>(event.code);
    return keys;
}

TEST(KeySequences, EachFormIsOneNamedKey) {
    for (const std::string& form : sequence_forms) {
        SCOPED_TRACE(testing::PrintToString(form));
        std::vector<KeyEvent> events = parse(form + "x");
        ASSERT_EQ(keys_of(events), "#x");
    }
    struct Case {
        const char* bytes;
        KeyName name;
    };
    const Case names[] = {
        {"\x1b[A", KeyName::up},        {"\x1bOB", KeyName::down},       {"\x1b[1;5C", KeyName::right},
        {"\x1b[D", KeyName::left},      {"\x1b[3~", KeyName::delete_key}, {"\x1b[2~", KeyName::insert},
        {"\x1b[5~", KeyName::page_up},  {"\x1b[6~", KeyName::page_down}, {"\x1bOP", KeyName::f1},
        {"\x1b[[E", KeyName::f5},       {"\x1b[24~", KeyName::f12},      {"\x1b[1~", KeyName::home},
        {"\x1b[F", KeyName::end},
    };
    for (const Case& c : names) {
        SCOPED_TRACE(testing::PrintToString(std::string(c.bytes)));
        std::vector<KeyEvent> events = parse(c.bytes);
        ASSERT_EQ(events.size(), 1u);
        EXPECT_EQ(events[0].name, c.name);
    }
}

TEST(KeySequences, WhatIsNoSequenceStaysKeys) {
    struct Case {
        const char* what;
        std::string bytes;
        const char* keys;
    };
    const Case cases[] = {
        {"a lone ESC at the end", "ab\x1b", "ab\x1b"},
        {"ESC before a letter is ESC and the letter", "\x1bW", "\x1bW"},
        {"ESC ESC: the first is a key", "\x1b\x1b[A", "\x1b#"},
        {"a CR cuts a sequence off and counts", "\x1b[12\r", "\r"},
        {"an ESC cuts a sequence off and starts the next", "\x1b[1\x1b[B", "#"},
        {"the keypad in application mode gives its characters", "\x1bOq\x1bOM\x1bOk", "1\r+"},
        {"byte 255 and CP437 pass", "\xff\xe9", "\xff\xe9"},
        {"a long parameter is still one sequence", "\x1b[" + std::string(5000, '9') + "~W", "#W"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(keys_of(parse(c.bytes)), c.keys);
    }
}

class DoorKeys : public CastleFixture {};

// The caller's bytes without the lines that name the arena's monster and its
// hit points: the monster is drawn from the clock, which the waits move on.
std::string without_monster(std::string bytes) {
    for (std::size_t at; (at = bytes.find("'s Hit points: ")) != std::string::npos;) {
        std::size_t start = bytes.rfind('\n', at);
        std::size_t end = bytes.find('\n', at);
        bytes.erase(start, end - start);
    }
    return bytes;
}

// At the grounds menu, in a shop and in an arena fight, every form (each
// arriving one byte a read, as run() types) leaves the output as the bare
// exit keys leave it: nothing opened, nothing bought, no blow struck.
TEST_F(DoorKeys, CursorAndFunctionKeysOpenNothing) {
    struct Place {
        const char* what;
        void (*visit)();
        const char* before;  // keys that get to the place's prompt
        const char* after;   // keys that leave it
    };
    const Place places[] = {
        {"grounds menu", castle_grounds_menu, "", "L"},
        {"weapons shop", weapons_shop, "", "E"},
        {"armour shop", armour_shop, "", "E"},
        {"arena fight", visit_arena, "F", "RxL"},
        {"training grounds", training_grounds, "", "L"},
    };
    for (const Place& place : places) {
        SCOPED_TRACE(place.what);
        auto prepare = [&] {
            open_door();
            player.skill_uses_death_knight = 3;
            player.forest_fights = 5;
            player.hit_points = player.hit_max = 20;
            player.gold = 1000000;
        };
        prepare();
        EXPECT_EQ(run(std::string(place.before) + place.after, place.visit), body_returned);
        std::string plain = without_monster(caller_output());
        for (const std::string& form : sequence_forms) {
            SCOPED_TRACE(testing::PrintToString(form));
            prepare();
            EXPECT_EQ(run(place.before + form + place.after, place.visit), body_returned);
            ASSERT_EQ(without_monster(caller_output()), plain);
        }
        // All of them at once, typed ahead in one read.
        prepare();
        line.one_key_per_wait = false;
        EXPECT_EQ(run(place.before + all_forms() + place.after, place.visit), body_returned);
        EXPECT_EQ(without_monster(caller_output()), plain);
    }
}

TEST_F(DoorKeys, ALoneEscStillEndsAChatAndACursorKeyDoesNot) {
    open_door();
    std::uint8_t key = 0;
    keyboard_push_extended(scan_f2);
    EXPECT_EQ(run("\x1b[Ahi\x1b[3~\x1b", [&] { key = door_read_key(); }), body_returned);
    EXPECT_EQ(key, 3);
    EXPECT_FALSE(door_state.in_chat);
    EXPECT_NE(caller_output().find("\xAF\x1b[1;36m\x1b[33mhi\x1b"), std::string::npos) << caller_output();
}

TEST_F(DoorKeys, TheLineEditorsTakeBackspaceAndDelete) {
    struct Case {
        const char* what;
        const char* keys;
        const char* text;
    };
    const Case cases[] = {
        {"BS", "abc\b\r", "ab"},
        {"DEL, as most terminals send Backspace", "abc\x7f\r", "ab"},
        {"Delete", "abc\x1b[3~\r", "ab"},
        {"both, past the start", "a\x7f\x1b[3~\x7f" "b\r", "b"},
        {"cursor keys are no text", "a\x1b[D\x1b[C\x1bOA" "b\r", "ab"},
        {"a lone ESC is still a key (a full stop)", "a\x1b" "b\r", "a.b"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string line_text, field_text;
        open_door();
        EXPECT_EQ(run(c.keys, [&] { line_text = door_read_line(); }), body_returned);
        EXPECT_EQ(line_text, c.text);
        EXPECT_EQ(render_caller().substr(0, render_caller().find('\n')), c.text);
        open_door();
        EXPECT_EQ(run(c.keys, [&] { field_text = door_read_field(10, true); }), body_returned);
        EXPECT_EQ(field_text, c.text);
    }
    // A backspace on an empty line sends nothing.
    open_door();
    std::string text;
    EXPECT_EQ(run("\x7f\x1b[3~\r", [&] { text = door_read_line(); }), body_returned);
    EXPECT_EQ(caller_output(), "\r\n");
}

// What the caller's line brings while the terminal probe waits for its
// answer: the answer itself is taken, everything else counts as keys, in
// order.
TEST_F(DoorKeys, KeysTypedDuringTheTerminalProbeCount) {
    struct Case {
        const char* what;
        std::string line_bytes;
        int graphics_mode;
        const char* keys;
    };
    const Case cases[] = {
        {"no answer, keys typed", "W\x1b[AL", 3, "WL"},
        {"RIP's answer, keys around it", "WRIPSCRIP015400\rL", 5, "WL"},
        {"RIP's answer alone", "RIPSCRIP015400\r", 5, ""},
        {"a lone ESC", "\x1b", 3, "\x1b"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        line_detach_all();
        line = ScriptedLine{};
        line.input = c.line_bytes;
        line.hold_carrier = true;
        test_line_backend = make_scripted_backend(line);
        DropFile drop = setup.drop;
        drop.graphics_mode = 3;
        rewrite_drop_file(drop);
        std::vector<std::string> a = {"castle", "1"};
        char* argv[] = {a[0].data(), a[1].data()};
        door_init(2, argv);
        door_open("NODE1.DAT");
        EXPECT_EQ(door_settings.graphics_mode, c.graphics_mode);
        line.hold_carrier = false;
        std::string keys;
        EXPECT_EQ(run("", [&] {
                      for (;;) keys += static_cast<char>(door_read_key());
                  }),
                  0);  // the line drops when they are all read
        EXPECT_EQ(keys, c.keys);
        reset_exit_handlers();
    }
}

}  // namespace
