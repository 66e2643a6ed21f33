// The whole-text driver of a socket or standard I/O line against the
// internal UART on the same line: the same transmits (each one's bytes, so
// one per flush point), the same local screen, the same keys one at a time.
#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "door/door.h"
#include "door/serial.h"
#include "tests/support/output_fixture.h"
#include "tests/support/harness.h"

namespace {

// A line that keeps each transmit apart, with keys to take.
struct RecordingLine : LineBackend {
    // One entry for each transmit call, not one joined string, so that comparing two runs also
    // compares where the text was cut.
    std::vector<std::string> transmits;
    std::string input;
    std::size_t position = 0;
    std::string answer;  // typed once the first transmit reaches the caller
    bool through_descriptor = false;
    // Hands out each byte of input once, and 0 when none is left; text that transmit adds later is
    // found by the next call.
    std::size_t receive(std::uint8_t* buffer, std::size_t capacity) override {
        std::size_t n = 0;
        while (n < capacity && position < input.size()) buffer[n++] = static_cast<std::uint8_t>(input[position++]);
        return n;
    }
    bool transmit(const std::uint8_t* bytes, std::size_t count) override {
        transmits.emplace_back(reinterpret_cast<const char*>(bytes), count);
        // The answer becomes input after the first transmit is recorded and is then cleared, so it
        // is typed once, however many transmits follow.
        input += answer;
        answer.clear();
        return true;
    }
    bool carrier() override { return true; }
    int wait_fd() override { return -1; }
    bool input_through_descriptor() override { return through_descriptor; }
};

// The screen part covers rows 1 to 24, with the attributes laid out row by row and screen_columns
// to a row, so two outcomes can be compared whole.
struct Outcome {
    std::vector<std::string> transmits;
    std::vector<std::string> rows;
    std::vector<std::uint8_t> attributes;
    std::string keys;
};

class SerialWholeText : public OutputFixture {
protected:
    // The script on a fresh door through the driver; what came of it.
    Outcome run_through(SerialDriver driver, const std::function<void()>& script, const std::string& input = "",
                        const std::string& answer = "") {
        // The line of the run before goes first, and the screen and door state start afresh, so
        // the two runs being compared differ in nothing but what the caller passes.
        line_detach_all();
        screen_reset();
        screen_set_window(1, 24);
        door_state = DoorState{};
        auto owned = std::make_unique<RecordingLine>();
        // Ownership moves to the port below. This pointer stays good because the line remains
        // attached until after the transmits have been copied out.
        RecordingLine* recording = owned.get();
        recording->input = input;
        recording->answer = answer;
        // A look that found nothing holds until the next flush, as on a
        // socket: the file display below leans on that.
        recording->through_descriptor = true;
        line_attach(1, std::move(owned));
        serial_reset();
        serial_select(driver);
        // serial_select may put the whole-text driver in place of the internal UART, depending on
        // the line kind. Without this check a comparison could run the whole-text driver against
        // itself and pass.
        EXPECT_EQ(serial_selected(), driver);
        EXPECT_TRUE(serial_open_port(1));
        // Comes before the script because setting the rate empties the UART driver's buffers and
        // would drop text already waiting there.
        serial_set_rate(38400);
        door_state.port_opened = true;
        script();
        Outcome outcome;
        while (serial_byte_waiting()) outcome.keys += static_cast<char>(serial_take());
        // Pushes out the tail that has not filled the buffer, so that it counts as the last
        // transmit of the outcome.
        line_flush_all();
        outcome.transmits = recording->transmits;
        for (int row = 1; row <= 24; ++row) {
            outcome.rows.push_back(row_text(row));
            for (int column = 1; column <= screen_columns; ++column)
                outcome.attributes.push_back(attribute_at(column, row));
        }
        return outcome;
    }
};

// The colours 10, 13, 10 and then 2 around three single characters: the sequence door_write_three
// does in one call.
void hotkey(char letter) {
    door_set_colour(10, 0);
    door_write("[");
    door_set_colour(13, 0);
    door_write(std::string(1, letter));
    door_set_colour(10, 0);
    door_write("]");
    door_set_colour(2, 0);
}

TEST_F(SerialWholeText, SendsWhatTheUartSendsAtEveryFlushPoint) {
    // Passes the buffer's size twice with five bytes over, so the text is cut inside a single
    // door_write.
    const std::string long_text(2 * line_buffer_size + 5, 'z');
    struct Case {
        const char* what;
        std::function<void()> script;
    };
    const Case cases[] = {
        {"a menu screen",
         [] {
             door_set_colour(15, 0);
             door_clear_screen();
             door_write_line("Inside the Castle");
             for (char letter : std::string("WGAJ")) {
                 hotkey(letter);
                 door_write("ntry                               ");
             }
             door_set_colour(14, 1);
             door_write_line("");
             door_set_colour(2, 0);
             door_write("Your choice, sire :");
         }},
        {"texts between flush points",
         [] {
             door_write("one");
             line_flush_all();
             door_write_line("two");
             door_set_foreground(12);
             line_flush_all();
             // A second flush with nothing new in between: both drivers have to treat it alike, or
             // the lists of transmits would differ in length.
             line_flush_all();
             door_write_char('3');
         }},
        {"a text three times the line's buffer", [&] { door_write(long_text); }},
        {"texts of every length to forty, alone and with their line ends",
         [] {
             const std::string all = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
             for (std::size_t n = 0; n <= 40; ++n) {
                 // The start moves with n, so texts of neighbouring lengths mostly begin with
                 // different characters and a shifted or repeated piece shows. At n = 40 the text
                 // starts at 5 and ends at 45, within the 62 characters.
                 door_write(all.substr(n % 7, n));
                 door_write_line(all.substr(n % 5, n));
             }
         }},
        {"line ends and bytes of every value through door_output",
         [] {
             std::string all;
             for (int b = 0; b < 256; ++b) all += static_cast<char>(b);
             // Mixes text, all 256 byte values, a formatted number and a single character in one
             // stream, and ends on an explicit flush.
             door_output << "a\nb" << all << 42 << '\n' << std::flush;
         }},
        {"a cursor move, a clear to the line's end, a text that wraps",
         [] {
             door_goto_xy(75, 3);
             door_write("wrapping past the row");
             // Back on the row where the wrapped text began: clearing it must leave the part that
             // went on to the next row.
             door_goto_xy(1, 3);
             door_clear_to_eol();
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Outcome uart = run_through(SerialDriver::internal_uart, c.script);
        Outcome whole = run_through(SerialDriver::whole_text, c.script);
        // Two empty lists would be equal as well, so this makes sure that the comparison below has
        // something to compare.
        EXPECT_FALSE(uart.transmits.empty());
        EXPECT_EQ(whole.transmits, uart.transmits);
        EXPECT_EQ(whole.rows, uart.rows);
        EXPECT_EQ(whole.attributes, uart.attributes);
    }
}

TEST_F(SerialWholeText, TakesTheKeysOneAtATimeAsTheUartDoes) {
    Outcome uart = run_through(SerialDriver::internal_uart, [] {}, "ab\r\x1b[A");
    Outcome whole = run_through(SerialDriver::whole_text, [] {}, "ab\r\x1b[A");
    // The UART's keys are held against the literal first, so the two drivers cannot agree on a
    // wrong result. The escape sequence comes through as three separate keys; nothing at this
    // level joins them.
    EXPECT_EQ(uart.keys, "ab\r\x1b[A");
    EXPECT_EQ(whole.keys, uart.keys);
}

TEST_F(SerialWholeText, StandsInForTheUartOnALineWithNoUartBehindIt) {
    struct Case {
        LineKind line;
        SerialDriver asked, chosen;
    };
    // Only a request for the internal UART is replaced, and only on a socket or standard I/O. On a
    // serial device it stands, and FOSSIL or DigiBoard is kept on the other kinds.
    constexpr Case cases[] = {
        {LineKind::socket, SerialDriver::internal_uart, SerialDriver::whole_text},
        {LineKind::stdio, SerialDriver::internal_uart, SerialDriver::whole_text},
        {LineKind::serial_device, SerialDriver::internal_uart, SerialDriver::internal_uart},
        {LineKind::socket, SerialDriver::fossil, SerialDriver::fossil},
        {LineKind::stdio, SerialDriver::digiboard, SerialDriver::digiboard},
    };
    for (const Case& c : cases) {
        // One number for the pair: the line kind in the tens, the driver asked for in the units.
        SCOPED_TRACE(static_cast<int>(c.line) * 10 + static_cast<int>(c.asked));
        // Set before serial_select, which takes the line kind into account when it chooses.
        door_settings.line_kind = c.line;
        serial_reset();
        serial_select(c.asked);
        EXPECT_EQ(serial_selected(), c.chosen);
    }
}

// Three coloured characters in one call against the calls one by one, on
// the whole-text line: the same transmits, screen, cursor and colours from
// every state the call can find.
TEST_F(SerialWholeText, WritesThreeColouredCharactersAsTheCallsDo) {
    struct Case {
        const char* what;
        std::function<void()> before;
        char text[3];
        int foregrounds[3];
        int after;
    };
    // Leaves room for six bytes, fewer than three characters and their colour codes take, so the
    // buffer fills up in the middle of the request.
    const std::string nearly_full(line_buffer_size - 6, 'f');
    const Case cases[] = {
        {"a hotkey from the default colour", [] {}, {'[', 'K', ']'}, {10, 13, 10}, 2},
        {"the first colour already shown", [] { door_set_colour(10, 0); }, {'[', 'K', ']'}, {10, 13, 10}, 2},
        {"from a blinking colour", [] { door_set_colour(26, 0); }, {'<', 'z', '>'}, {10, 31, 3}, 7},
        {"no change at all", [] { door_set_colour(2, 0); }, {'a', 'b', 'c'}, {2, 2, 2}, 2},
        {"on a blue background", [] { door_set_colour(14, 1); }, {'[', 'K', ']'}, {10, 13, 10}, 2},
        {"the screen's own background", [] { screen_set_attribute(0x4F); }, {'[', 'K', ']'}, {10, 13, 10}, 2},
        {"local colour off", [] { door_settings.local_colour = false; }, {'[', 'K', ']'}, {10, 13, 10}, 2},
        {"at the row's end", [] { door_goto_xy(78, 24); }, {'[', 'K', ']'}, {10, 13, 10}, 2},
        {"a line end among them", [] {}, {'[', '\r', ']'}, {10, 13, 10}, 2},
        {"a colour out of range", [] {}, {'[', 'K', ']'}, {10, 40, 10}, 2},
        {"the line's buffer nearly full", [&] { door_write(nearly_full); }, {'[', 'K', ']'}, {10, 13, 10}, 2},
        {"the local screen off", [] { door_settings.local_screen_off = true; }, {'[', 'K', ']'}, {10, 13, 10}, 2},
    };
    // The cursor and the current colours, which the rows and attributes of an Outcome do not show
    // but which decide how the next text comes out.
    struct After {
        int foreground, background, column, row;
        std::uint8_t attribute;
        bool operator==(const After&) const = default;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        After by_calls{}, at_once{};
        auto note = [](After& after) {
            after = {door_state.current_foreground, door_state.current_background, screen_where_column(),
                     screen_where_row(), screen_attribute()};
        };
        // The request as it stands, then after the local attribute alone
        // changed, after local colour alone went off, and after the
        // caller's colour alone changed, to a dim colour and a bright one.
        auto repeated = [&](const std::function<void()>& request) {
            // Runs inside the script, hence after run_through has reset the door and the screen;
            // done any earlier, its effect on them would be lost.
            c.before();
            request();
            // Changes the screen's attribute behind the door's back: door_state still holds the
            // colour the last request ended with. A shortcut that went by door_state alone would
            // draw in the wrong colour here.
            screen_set_attribute(0x1B);
            request();
            screen_set_attribute(0x1B);
            door_settings.local_colour = false;
            request();
            // Local colour is still off, so these last two changes reach the caller's colour while
            // the local screen keeps its attribute.
            door_set_colour(5, 0);
            request();
            door_set_colour(12, 0);
            request();
        };
        auto one_by_one = [&] {
            repeated([&] {
                for (int i = 0; i < 3; ++i) {
                    door_set_colour(c.foregrounds[i], 0);
                    // A view of exactly one character, since the three in c.text have no
                    // terminating zero.
                    door_write(std::string_view(&c.text[i], 1));
                }
                door_set_colour(c.after, 0);
            });
            note(by_calls);
        };
        auto three = [&] {
            repeated([&] { door_write_three(c.text, c.foregrounds, c.after); });
            note(at_once);
        };
        door_settings.local_colour = true;
        door_settings.local_screen_off = false;
        Outcome expected = run_through(SerialDriver::whole_text, one_by_one);
        // Set again between the runs because the script itself turns local colour off, and one
        // case turns the local screen off; otherwise the second run would start from other
        // settings than the first.
        door_settings.local_colour = true;
        door_settings.local_screen_off = false;
        Outcome outcome = run_through(SerialDriver::whole_text, three);
        EXPECT_EQ(outcome.transmits, expected.transmits);
        EXPECT_EQ(outcome.rows, expected.rows);
        EXPECT_EQ(outcome.attributes, expected.attributes);
        // Both records are filled in by the scripts, so they can be compared only after both runs.
        EXPECT_TRUE(at_once == by_calls);
    }
    door_settings.local_colour = true;
    door_settings.local_screen_off = false;
}

// A file display looks for a key before every byte; the whole-text driver
// sends the bytes between flush points as one text, and a key typed when the
// first part reached the caller stops or pauses the display at the same byte.
TEST_F(SerialWholeText, ShowsAFileAsTheUartDoesWithKeysAtTheFirstFlush) {
    std::filesystem::path dir = make_temp_directory("whole-text-files");
    std::string art;
    // Each piece is 7 + 70 + 4 + 3 = 84 bytes: a colour, a row of one letter, a reset, then a tab
    // and line end. Colour and letter change at different periods, so a piece lost or sent twice
    // shows in the comparison.
    for (int i = 0; art.size() < 2 * line_buffer_size + 100; ++i)
        art += "\x1b[1;3" + std::to_string(i % 8) + "m" + std::string(70, static_cast<char>('a' + i % 26)) +
               "\x1b[0m\t\r\n";
    // The stream is a temporary that closes at the end of this statement, so the file is complete
    // before it is shown. The text after the Ctrl-Z must not reach the caller.
    std::ofstream(dir / "ART.ANS", std::ios::binary) << art << '\x1a' << "after the end";
    std::string name = (dir / "ART.ANS").string();
    // Text ahead of the file puts the flush points inside its pieces.
    const std::string before = "The gallery:";
    // The twelve bytes of the heading share the first full buffer with the file, which leaves
    // line_buffer_size - 12 for the file's own bytes.
    const std::size_t first_part = line_buffer_size - before.size();
    struct Case {
        const char* what;
        std::string answer;
        std::size_t sent_at_most;  // of the file's bytes
    };
    const Case cases[] = {
        {"no key: the whole file up to its Ctrl-Z", "", art.size()},
        {"Ctrl-C: stopped at the first flush", "\x03", first_part},
        {"Ctrl-K: likewise", "\x0b", first_part},
        {"Ctrl-S and a key: a pause, then the rest", "\x13q", art.size()},
        {"a key typed ahead: kept for after the display", "y", art.size()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto show = [&] {
            door_write(before);
            door_show_file(name);
        };
        // The input starts empty, so the first look finds no key; the answer arrives only with the
        // first transmit, at the same byte for both drivers.
        Outcome uart = run_through(SerialDriver::internal_uart, show, "", c.answer);
        Outcome whole = run_through(SerialDriver::whole_text, show, "", c.answer);
        std::string sent;
        for (const std::string& t : whole.transmits) sent += t;
        sent.erase(0, before.size());
        // Up to sixteen bytes beyond the file's share are let pass. They are not compared with the
        // file, as shown below stops at sent_at_most.
        EXPECT_LE(sent.size(), c.sent_at_most + 16);
        std::size_t shown = std::min(sent.size(), c.sent_at_most);
        EXPECT_TRUE(sent.compare(0, shown, art, 0, shown) == 0)
            << "first difference at " << std::mismatch(sent.begin(), sent.begin() + shown, art.begin()).first - sent.begin();
        // The cut points have to match as well as the bytes, so a stop or pause that came one
        // flush later in one driver would show here.
        EXPECT_EQ(whole.transmits, uart.transmits);
        EXPECT_EQ(whole.rows, uart.rows);
        EXPECT_EQ(whole.attributes, uart.attributes);
        // Covers the key typed ahead: what the display leaves untaken is collected by run_through
        // after the script, and has to be the same for both.
        EXPECT_EQ(whole.keys, uart.keys);
    }
    std::filesystem::remove_all(dir);
}

}  // namespace
