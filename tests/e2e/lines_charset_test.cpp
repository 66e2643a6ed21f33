// UTF8 AUTO: each caller's terminal gets the title in the character set it
// shows, found out from the telnet negotiation or from the terminal's own
// answer to a cursor-position request; no answer means CP437.  The caller
// is played by the built castle's counterpart here: a scripted telnet
// client, or a terminal emulator that answers by itself.
#include <gtest/gtest.h>
#include <vterm.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "door/caller_charset.h"
#include "door/control_file.h"
#include "door/door_settings.h"
#include "platform/lines/line_utf8.h"
#include "tests/support/e2e_support.h"
#include "tests/support/harness.h"
#include "tests/support/launcher.h"
#include "tests/support/scripted_line.h"
#include "tools/host_standin.h"

namespace fs = std::filesystem;

namespace {

// A title with a double box: CP437 C9 CD BB, in UTF-8 U+2554 U+2550 U+2557.
const std::string title_art = "\x1b[1;33mThe Castle \xC9\xCD\xBB\r\n";
// Both search strings begin with the same plain text and part at the next byte, C9 against E2, so
// one drawing of the title can match just one of them.
const std::string box_cp437 = "The Castle \xC9\xCD\xBB";
const std::string box_utf8 = "The Castle \xE2\x95\x94\xE2\x95\x90\xE2\x95\x97";
const std::string grounds_prompt = "Your choice, sire :";
// The standard request for a cursor position report, which a terminal answers with ESC [ row ;
// column R.
const std::string cursor_request = "\x1b[6n";

// Telnet, as the client sees and answers it.
const std::string iac = "\xFF";
// Telnet DO (255 253) followed by the option number: 24 is the terminal type, and 42 in the next
// constant is the character set.
const std::string do_ttype = "\xFF\xFD\x18";
const std::string do_charset = "\xFF\xFD\x2A";
const std::string ttype_send("\xFF\xFA\x18\x01\xFF\xF0", 6);
// The byte after command 1 is the separator for the names that follow, here a semicolon. A hex
// escape runs on as long as hex digits follow it, so a separator such as a letter from A to F
// would need the literal split.
const std::string charset_request = "\xFF\xFA\x2A\x01;UTF-8;CP437\xFF\xF0";
// Frames text as 255 250 option command text 255 240. The option and command are added as counted
// one-character strings, so command 0, used for the terminal type's answer, is kept and does not
// end the string. The text goes in as it is, so it must not hold a 255 byte.
std::string subnegotiation(char option, char command, const std::string& text) {
    return "\xFF\xFA" + std::string(1, option) + std::string(1, command) + text + "\xFF\xF0";
}

// The caller's side of the line.
enum class Answer {
    none,          // the terminal says nothing to the cursor request
    // The column tells how many cells one two-byte character took. Starting from column 1, a UTF-8
    // terminal draws one character and stands at column 2; a terminal that draws each byte draws
    // two and stands at column 3.
    column_2,      // scripted: ESC [ 1 ; 2 R
    column_3,      // scripted: ESC [ 1 ; 3 R, in two pieces
    // For both emulator values the scripted replies are skipped; the bytes sent back are the ones
    // the emulator itself produces when it is fed the request.
    emulator_utf8, // a terminal emulator in UTF-8 answers by itself
    emulator_8bit, // the same emulator taking every byte as a character
};

// One row of the test: how the caller behaves, and what the door must conclude from it. The
// strings are dereferenced without a null check, so an unused one must be "" and not null.
struct Caller {
    const char* what;
    bool telnet;                 // SOCKET 3 with telnet, else STDIO (raw bytes)
    Answer answer;
    const char* terminal_type;   // answered to DO TTYPE; "" says WONT
    const char* accepts;         // answered to our CHARSET REQUEST; "" says WONT to DO CHARSET
    // The first character is the separator, as in ";ISO-8859-1;utf-8". A caller with offers but no
    // accepts says WILL and sends its own request, but leaves the door's request unanswered.
    const char* offers;          // the client's own CHARSET REQUEST, after its WILL
    bool utf8;                   // what the title must come in
    // Searched for as a substring of the log, so it may be just the part of the line that matters.
    const char* logged;          // the run log's line of the choice
};

// The rows cover each clue alone, then clues that disagree. The expected log text names the
// deciding clue, so a right character set chosen for a wrong reason still fails.
const Caller callers[] = {
    {"a UTF-8 terminal answering column 2", false, Answer::column_2, "", "", "", true,
     "UTF-8 chosen: the terminal reported column 2 after a two-byte character"},
    {"a CP437 terminal answering column 3", false, Answer::column_3, "", "", "", false,
     "CP437 chosen: the terminal reported column 3 after a two-byte character"},
    {"an emulator in UTF-8", false, Answer::emulator_utf8, "", "", "", true,
     "UTF-8 chosen: the terminal reported column 2 after a two-byte character"},
    {"an emulator of an 8-bit character set", false, Answer::emulator_8bit, "", "", "", false,
     "CP437 chosen: the terminal reported column 3 after a two-byte character"},
    {"a terminal that answers nothing", false, Answer::none, "", "", "", false, "CP437 chosen: no answer"},
    {"a telnet client that answers nothing", true, Answer::none, "", "", "", false, "CP437 chosen: no answer"},
    {"a telnet client accepting UTF-8", true, Answer::none, "", "UTF-8", "", true,
     "UTF-8 chosen: the telnet client agreed on UTF-8"},
    {"a telnet client offering UTF-8 itself", true, Answer::none, "", "", ";ISO-8859-1;utf-8", true,
     "UTF-8 chosen: the telnet client agreed on utf-8"},
    {"a telnet client of type xterm", true, Answer::none, "xterm-256color", "", "", true,
     "UTF-8 chosen: the telnet client's terminal type is xterm-256color"},
    {"a telnet client of type ansi-bbs", true, Answer::none, "ANSI-BBS", "", "", false,
     "CP437 chosen: the telnet client's terminal type is ANSI-BBS"},
    {"a telnet client of an unknown type", true, Answer::none, "vt100", "", "", false,
     "CP437 chosen: no answer (terminal type vt100 tells nothing)"},
    // What the terminal did outweighs what its type suggests.
    {"type xterm in a terminal that shows two characters", true, Answer::column_3, "xterm", "", "", false,
     "CP437 chosen: the terminal reported column 3 after a two-byte character"},
    {"a telnet UTF-8 terminal answering over telnet", true, Answer::emulator_utf8, "", "", "", true,
     "UTF-8 chosen: the terminal reported column 2 after a two-byte character"},
};

// Lets GoogleTest name the caller when it prints the parameter; without it the struct would be
// shown as a dump of its bytes, pointers included.
void PrintTo(const Caller& c, std::ostream* os) { *os << c.what; }

// A terminal emulator of 25 x 80 that answers what it is asked.
struct Emulator {
    // The UTF-8 mode is set before any input, since it decides how each later byte is decoded. The
    // output callback keeps this object's address, so the object must stay where it was built;
    // with copying deleted there is no move either, and the terminal is freed just once.
    explicit Emulator(bool utf8) : vt(vterm_new(25, 80)) {
        vterm_set_utf8(vt, utf8 ? 1 : 0);
        screen = vterm_obtain_screen(vt);
        vterm_screen_reset(screen, 1);
        vterm_output_set_callback(vt, &Emulator::answer, this);
    }
    ~Emulator() { vterm_free(vt); }
    Emulator(const Emulator&) = delete;
    Emulator& operator=(const Emulator&) = delete;

    // A plain C callback, so the object comes back through the user pointer. It appends because
    // one feed can bring several calls; play_until_title sends the collected bytes and empties the
    // string.
    static void answer(const char* bytes, std::size_t size, void* self) {
        static_cast<Emulator*>(self)->answers.append(bytes, size);
    }
    void feed(const std::string& bytes) { vterm_input_write(vt, bytes.data(), bytes.size()); }
    // Reads the row cell by cell and rebuilds it as UTF-8. An empty cell holds 0 and becomes a
    // space, so text keeps its column. Only a cell's first code point is taken, so combining marks
    // are dropped.
    std::string row(int r) {
        std::string line;
        for (int column = 0; column < 80; ++column) {
            VTermScreenCell cell{};
            vterm_screen_get_cell(screen, {r, column}, &cell);
            append_utf8(line, cell.chars[0] == 0 ? U' ' : static_cast<char32_t>(cell.chars[0]));
        }
        return line;
    }
    std::string screen_text() {
        std::string text;
        for (int r = 0; r < 25; ++r) text += row(r) + "\n";
        return text;
    }

    VTerm* vt;
    VTermScreen* screen = nullptr;
    std::string answers;
};

// The caller's view of telnet output: commands and subnegotiations out,
// doubled 255s single.
std::string without_telnet(const std::string& bytes) {
    // Works on the whole output from its start, not on a new piece, so a command cut off at the
    // end is simply dropped now and skipped whole on the next call. The text returned for a
    // shorter output is thus a prefix of that for a longer one, which play_until_title relies on
    // when it counts what it has fed.
    std::string text;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (bytes[i] != '\xFF') {
            text += bytes[i];
        } else if (i + 1 < bytes.size() && bytes[i + 1] == '\xFF') {
            text += bytes[++i];
        } else if (i + 1 < bytes.size() && bytes[i + 1] == '\xFA') {
            // The index is left on the closing 240 and the loop steps past it. If the end has not
            // come yet, everything from here on is held out of the text.
            std::size_t end = bytes.find("\xFF\xF0", i);
            i = end == std::string::npos ? bytes.size() : end + 1;
        } else if (i + 1 < bytes.size() && static_cast<unsigned char>(bytes[i + 1]) >= 0xFB) {
            // WILL, WONT, DO and DONT (251 to 254) carry an option byte. For FF FD 18 41 the index
            // goes from 0 to 2, the loop moves it to 3, and the 41 is kept as text.
            i += 2;
        } else {
            // A command of two bytes, or a lone 255 at the very end whose second byte is still to
            // come.
            ++i;
        }
    }
    return text;
}

// Plays the caller until the title's box has come (in either character set)
// or the bounded wait is over: answers each telnet question and the cursor
// request once, as the case says, and feeds the emulator, when there is one.
void play_until_title(ChildSession& castle, const Caller& c, Emulator* emulator) {
    // The output is searched from its beginning on every pass, so a question once seen is found
    // again each time; these flags keep each answer to a single sending.
    bool answered_ttype = false, answered_charset = false, sent_ttype = false, answered_request = false,
         answered_cursor = false;
    // Counts bytes of the text given to the emulator, after telnet is removed, and not bytes of
    // the raw output.
    std::size_t fed = 0;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(scaled_ms(10000));
    while (std::chrono::steady_clock::now() < deadline) {
        // The result is ignored on purpose: a UTF-8 title never matches here and costs the full
        // wait, and the check at the end of the loop looks for both forms.
        castle.expect(box_cp437, 50);  // a bounded wait for more output
        const std::string& out = castle.output();
        if (c.telnet && !answered_ttype && out.find(do_ttype) != std::string::npos) {
            castle.send(*c.terminal_type != '\0' ? "\xFF\xFB\x18" : "\xFF\xFC\x18");
            answered_ttype = true;
        }
        if (c.telnet && !answered_charset && out.find(do_charset) != std::string::npos) {
            // Willing to accept a set or to offer one both mean WILL; a caller with neither says
            // WONT.
            bool takes = *c.accepts != '\0' || *c.offers != '\0';
            castle.send(takes ? "\xFF\xFB\x2A" : "\xFF\xFC\x2A");
            if (*c.offers != '\0') castle.send(subnegotiation('\x2A', '\x01', c.offers));
            answered_charset = true;
        }
        if (!sent_ttype && out.find(ttype_send) != std::string::npos) {
            // Command 0 is IS, the answer that carries the terminal's name.
            castle.send(subnegotiation('\x18', '\x00', c.terminal_type));
            sent_ttype = true;
        }
        // Command 2 is ACCEPTED and names the chosen set. Without a name in accepts the request
        // stays unanswered, and the door has to decide from its other clues.
        if (!answered_request && *c.accepts != '\0' && out.find(charset_request) != std::string::npos) {
            castle.send(subnegotiation('\x2A', '\x02', c.accepts));
            answered_request = true;
        }
        if (!answered_cursor && out.find(cursor_request) != std::string::npos) {
            if (c.answer == Answer::column_2) castle.send("\x1b[1;2R");
            if (c.answer == Answer::column_3) {
                // Two sends, so that the report can reach the door split in the middle.
                castle.send("\x1b[1;");
                castle.send("3R");
            }
            answered_cursor = true;
        }
        if (emulator != nullptr) {
            // The emulator stands behind a telnet client, so it must be shown the text without the
            // commands; on a raw line the output is already just that.
            std::string seen = c.telnet ? without_telnet(out) : out;
            // Only the new tail is fed. Feeding the start again would draw it twice and make the
            // emulator answer the cursor request again.
            emulator->feed(seen.substr(fed));
            fed = seen.size();
            if (!emulator->answers.empty()) castle.send(emulator->answers);
            emulator->answers.clear();
        }
        // Checked last, so the bytes that brought the title have already been fed and the test can
        // read them from the emulator's screen. When time runs out instead, the function returns
        // without a word and the test's own expectations fail.
        if (out.find(box_cp437) != std::string::npos || out.find(box_utf8) != std::string::npos) return;
    }
}

// Holds the directories and the setup for one castle run. A test fills in setup.control_lines
// before it calls start, because start writes the host directory from the setup and launches the
// program at once.
class LinesCharset : public ::testing::TestWithParam<Caller> {
protected:
    void SetUp() override {
        dir = make_temp_directory("lines_charset");
        setup.host_dir = dir / "host";
        setup.castle_dir = dir / "castle";
        setup.drop.comm_port = 1;
    }
    void TearDown() override {
        // With an error code the removal reports failure instead of throwing, so a leftover file
        // does not fail the test.
        std::error_code ignored;
        fs::remove_all(dir, ignored);
    }
    std::unique_ptr<ChildSession> start(Wiring wiring) {
        make_castle_directory(setup.castle_dir);
        make_host_directory(setup);
        // The standard title is replaced after the directory is made and before the castle starts.
        // Removing it first makes the stream create a new file instead of writing into the
        // existing one.
        fs::remove(setup.castle_dir / "CASTLE.ANS");
        // Binary mode keeps the CP437 bytes and the line end exactly as given. The temporary
        // stream closes at the end of this statement, so the file is complete before the program
        // can read it.
        std::ofstream(setup.castle_dir / "CASTLE.ANS", std::ios::binary) << title_art;
        return std::make_unique<ChildSession>(built_program("castle"), std::vector<std::string>{"1"},
                                              setup.host_dir, wiring);
    }
    std::string run_log() { return file_text(setup.castle_dir / "CASTLE.LOG"); }

    fs::path dir;
    HostSetup setup;
};

TEST_P(LinesCharset, EachCallerGetsTheTitleInTheCharacterSetItsTerminalShows) {
    const Caller& c = GetParam();
    setup.control_lines = {c.telnet ? "SOCKET 3" : "STDIO", "UTF8 AUTO"};
    // Only these two answers need an emulator; for the others play_until_title gets a null pointer
    // and skips that step.
    bool emulated = c.answer == Answer::emulator_utf8 || c.answer == Answer::emulator_8bit;
    std::unique_ptr<Emulator> emulator;
    if (emulated) emulator = std::make_unique<Emulator>(c.answer == Answer::emulator_utf8);
    auto castle = start(c.telnet ? Wiring::fd3_socket : Wiring::stdio_socket);
    play_until_title(*castle, c, emulator.get());

    const std::string& out = castle->output();
    // Each branch also checks that the other form is absent, so a title sent in both sets, or sent
    // again after a late choice, would fail.
    if (c.utf8) {
        EXPECT_NE(out.find(box_utf8), std::string::npos) << out;
        EXPECT_EQ(out.find(box_cp437), std::string::npos);
    } else {
        EXPECT_NE(out.find(box_cp437), std::string::npos) << out;
        EXPECT_EQ(out.find(box_utf8), std::string::npos);
    }
    if (c.answer == Answer::emulator_utf8) {
        // Right bytes are not enough: this checks that the three characters really appear as a box
        // on the screen, and that the probe left no mark there.
        std::string screen = emulator->screen_text();
        EXPECT_NE(screen.find("The Castle \u2554\u2550\u2557"), std::string::npos) << screen;
        EXPECT_EQ(screen.find("\u00E9"), std::string::npos) << "the probe's character is cleared\n" << screen;
    }
    // The terminal's answer is no key: the title still waits for one.
    EXPECT_FALSE(castle->expect(grounds_prompt, 300)) << "the title went on by itself";
    // This key passes the title, and L then leaves the grounds, so the whole visit is shown to
    // work after the probing.
    castle->send("\r");
    ASSERT_TRUE(castle->expect(grounds_prompt)) << out;
    castle->send("L");
    ASSERT_TRUE(castle->expect(" Key to advance "));
    castle->send(" ");
    EXPECT_EQ(castle->finish(), 0);
    // Read after finish, when the program has ended and its log has been written.
    std::string log = run_log();
    EXPECT_NE(log.find(c.logged), std::string::npos) << log;
}

INSTANTIATE_TEST_SUITE_P(Callers, LinesCharset, ::testing::ValuesIn(callers),
                         [](const ::testing::TestParamInfo<Caller>& info) {
                             std::string name;
                             // GoogleTest allows only letters, digits and underscores in these
                             // names, so the rest is dropped: "a UTF-8 terminal answering column
                             // 2" becomes aUTF8terminalansweringcolumn2. Two rows must differ in
                             // more than spaces and punctuation, as duplicate names are refused.
                             // The cast matters because isalnum is undefined for negative values.
                             for (const char* p = info.param.what; *p != '\0'; ++p)
                                 if (std::isalnum(static_cast<unsigned char>(*p))) name += *p;
                             return name;
                         });

// UTF8 alone and no UTF8 at all ask nothing: the caller's bytes are as
// they always were.
TEST_F(LinesCharset, WithoutAutoNothingIsAskedAndTheSetIsTheNodes) {
    // This test shares the fixture but is not run per caller, so it has no parameter and must not
    // call GetParam.
    struct Case {
        const char* what;
        std::vector<std::string> control_lines;
        const std::string* title;
    };
    const Case cases[] = {
        {"no UTF8", {"SOCKET 3"}, &box_cp437},
        {"UTF8", {"SOCKET 3", "UTF8"}, &box_utf8},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // GoogleTest has already run SetUp once for the test, so that directory is removed first;
        // each case then gets a new one, and a log that holds nothing from the case before.
        TearDown();
        SetUp();
        setup.control_lines = c.control_lines;
        auto castle = start(Wiring::fd3_socket);
        ASSERT_TRUE(castle->expect(*c.title, 10000)) << castle->output();
        castle->hang_up();
        EXPECT_EQ(castle->finish(), 0);
        const std::string& out = castle->output();
        EXPECT_EQ(out.find(cursor_request), std::string::npos);
        EXPECT_EQ(out.find(do_ttype), std::string::npos);
        EXPECT_EQ(out.find(do_charset), std::string::npos);
        // Each expected log line in the callers table contains these words, so their absence shows
        // that no choice was made.
        EXPECT_EQ(run_log().find(" chosen: "), std::string::npos);
    }
}

// The terminal's report is taken out of the input wherever the reads cut
// it; what only looks like its start is the caller's keys after all.
TEST(LinesCharsetReport, TheCursorReportIsTakenOutOfTheKeys) {
    // Each entry of reads arrives separately. The column stays 0 when no report was recognised,
    // and the last field is what was held back as a possible start of one.
    struct Case {
        const char* what;
        std::vector<std::string> reads;
        std::string keys;  // while awaited
        int column;
        std::string after;  // once no longer awaited
    };
    const Case cases[] = {
        {"whole", {"\x1b[24;2R"}, "", 2, ""},
        {"in pieces", {"\x1b", "[2", "4;", "13R"}, "", 13, ""},
        {"keys around it", {"ab\x1b[1;3Rcd"}, "abcd", 3, ""},
        {"an arrow key first", {"\x1b[A\x1b[1;2R"}, "\x1b[A", 2, ""},
        {"an Escape key, then the report", {"\x1b\x1b[1;2R"}, "\x1b", 2, ""},
        {"an Escape key alone", {"\x1b"}, "", 0, "\x1b"},
        {"too many digits", {"\x1b[12345;2R"}, "\x1b[12345;2R", 0, ""},
        {"only the first report", {"\x1b[1;2R\x1b[1;3R"}, "\x1b[1;3R", 2, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ScriptedLine script;
        script.hold_carrier = true;
        CharsetClues clues;
        clues.awaiting_cursor_report = true;
        // The line follows later changes to both the script and the clues, as the steps below
        // depend on it. Both are declared before the line and so outlive it.
        auto line = make_utf8_backend(make_scripted_backend(script), clues);
        std::string keys;
        std::uint8_t buffer[64];
        for (const std::string& read : c.reads) {
            script.input += read;
            // Drains the line to 0 before the next piece is added, so the report is cut exactly
            // where the case says. For "in pieces" nothing comes out of any of the four reads, and
            // the column ends as 13.
            for (std::size_t n; (n = line->receive(buffer, sizeof buffer)) > 0;)
                keys.append(reinterpret_cast<char*>(buffer), n);
        }
        EXPECT_EQ(keys, c.keys);
        EXPECT_EQ(clues.reported_column, c.column);
        // Once no report is awaited, a held Escape can only be a key. The line must say it is
        // ready before anything is read, or a caller that waits for readiness would never fetch
        // that key.
        clues.awaiting_cursor_report = false;
        EXPECT_EQ(line->ready_now(), !c.after.empty());
        std::string after;
        for (std::size_t n; (n = line->receive(buffer, sizeof buffer)) > 0;)
            after.append(reinterpret_cast<char*>(buffer), n);
        EXPECT_EQ(after, c.after);
    }
}

// Untranslated until UTF-8 is chosen, both ways.
TEST(LinesCharsetReport, TheLineTranslatesOnlyOnceUtf8IsChosen) {
    ScriptedLine script;
    script.hold_carrier = true;
    CharsetClues clues;
    auto line = make_utf8_backend(make_scripted_backend(script), clues);
    // A full block in CP437. Sent before the choice it goes out as the single byte DB; sent after
    // it, as E2 96 88.
    const std::uint8_t block = 0xDB;
    std::uint8_t buffer[8];
    ASSERT_TRUE(line->transmit(&block, 1));
    script.input = "\xC3\xA9";
    EXPECT_EQ(line->receive(buffer, sizeof buffer), 2u);
    // Changed on the same line in mid-run: the two bytes C3 A9 were read as two before this, and
    // now come in as one CP437 byte, 82.
    clues.utf8 = true;
    ASSERT_TRUE(line->transmit(&block, 1));
    script.input += "\xC3\xA9";
    ASSERT_EQ(line->receive(buffer, sizeof buffer), 1u);
    EXPECT_EQ(buffer[0], 0x82);
    // Holds both transmissions in order: the first block stays as it was sent, and only the second
    // is translated.
    EXPECT_EQ(script.output, "\xDB\xE2\x96\x88");
}

TEST(LinesCharsetReport, TheUtf8KeywordAndItsAuto) {
    // The two flags are never both expected: UTF8 sets one and clears the other, and so does UTF8
    // AUTO. An unknown second word counts as plain UTF8 but leaves a warning.
    struct Case {
        const char* what;
        std::vector<std::string> lines;
        bool utf8, utf8_auto, warned;
    };
    const Case cases[] = {
        {"none", {}, false, false, false},
        {"UTF8", {"UTF8"}, true, false, false},
        {"UTF8 AUTO", {"UTF8 AUTO"}, false, true, false},
        {"in lower case", {"utf8 auto"}, false, true, false},
        {"the later line counts", {"UTF8 AUTO", "UTF8"}, true, false, false},
        {"the later line counts, AUTO", {"UTF8", "UTF8 AUTO"}, false, true, false},
        {"another word is UTF8, and said", {"UTF8 AUOT"}, true, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The settings and the warnings are global, so both are cleared before each case;
        // otherwise an earlier test could supply the warning that is looked for below.
        door_settings = DoorSettings{};
        take_setup_warnings();
        for (const std::string& text : c.lines) {
            ControlLine line;
            if (parse_control_line(text, line)) apply_control_line(line);
        }
        EXPECT_EQ(door_settings.utf8, c.utf8);
        EXPECT_EQ(door_settings.utf8_auto, c.utf8_auto);
        EXPECT_EQ(!take_setup_warnings().empty(), c.warned);
        // Puts the defaults back for tests that run later. The checks above are EXPECT and not
        // ASSERT, so a failed one still reaches this line.
        door_settings = DoorSettings{};
    }
}

TEST(LinesCharsetReport, TerminalTypesByFamily) {
    // The rows fix the matching rule as well as the families: letter case does not count, and a
    // suffix after a dash is accepted, but sharing the first letters is not enough. So st-256color
    // is UTF-8 while stupid is unknown, and xtermish is not taken for xterm.
    struct Case {
        const char* type;
        TerminalTypeCharset charset;
    };
    const Case cases[] = {
        {"xterm", TerminalTypeCharset::utf8},          {"XTERM-256COLOR", TerminalTypeCharset::utf8},
        {"screen.xterm-256color", TerminalTypeCharset::utf8}, {"tmux-256color", TerminalTypeCharset::utf8},
        {"linux", TerminalTypeCharset::utf8},          {"st-256color", TerminalTypeCharset::utf8},
        {"ansi", TerminalTypeCharset::cp437},          {"ansi-bbs", TerminalTypeCharset::cp437},
        {"PCANSI", TerminalTypeCharset::cp437},        {"syncterm", TerminalTypeCharset::cp437},
        {"cterm", TerminalTypeCharset::cp437},         {"vt100", TerminalTypeCharset::unknown},
        {"stupid", TerminalTypeCharset::unknown},      {"xtermish", TerminalTypeCharset::unknown},
        {"", TerminalTypeCharset::unknown},
    };
    for (const Case& c : cases) EXPECT_EQ(terminal_type_charset(c.type), c.charset) << c.type;
}

}  // namespace
