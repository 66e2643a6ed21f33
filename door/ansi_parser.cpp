// The local ANSI interpreter's parser: named states, a table of what each
// byte does in each state, and a table of what each final byte asks for.
#include "ansi_parser.h"

namespace {

// What a final byte of a control sequence asks for.
enum class Final : std::uint8_t {
    // Must stay the first value: the zero-filled final_of table relies on it to mean that a byte
    // ends nothing.
    none,  // not a final byte: collected
    cursor_up,
    cursor_down,
    cursor_right,
    cursor_left,
    cursor_position,
    rendition,
    clear_line,
    save_cursor,
    restore_cursor,
    show_text,
};

struct FinalRow {
    std::uint8_t byte;
    Final final;
};
constexpr FinalRow final_table[] = {
    {'A', Final::cursor_up},       {'B', Final::cursor_down},
    {'C', Final::cursor_right},    {'D', Final::cursor_left},
    {'H', Final::cursor_position}, {'f', Final::cursor_position},
    {'m', Final::rendition},       {'J', Final::rendition},
    {'K', Final::clear_line},      {'k', Final::clear_line},
    {'s', Final::save_cursor},     {'u', Final::restore_cursor},
    {14, Final::show_text},
};

// What a byte does in a state.
enum class Step : std::uint8_t {
    print,
    tab,
    clear_screen,
    open_escape,
    open_sequence,
    lone_escape,    // ESC shown, this byte lost, bright and blink off
    drop_sequence,  // the sequence is forgotten unacted
    collect,
    finish,         // a final byte of final_table: the sequence acts
};

struct Transition {
    Step step;
    AnsiState next;
};

// Read top to bottom, the first row that holds the byte counts; the final
// bytes of final_table end a control sequence ahead of the rows below.
struct StateRow {
    AnsiState state;
    // The range from first to last includes both ends.
    std::uint8_t first;
    std::uint8_t last;
    Transition transition;
};
// The rows for 0 to 255 catch whatever is left over, so they must stand last within their state.
// Placed above the row for 9, the ground row would turn a tab into an ordinary printed character.
constexpr StateRow state_table[] = {
    {AnsiState::ground, 9, 9, {Step::tab, AnsiState::ground}},
    {AnsiState::ground, 12, 12, {Step::clear_screen, AnsiState::ground}},
    {AnsiState::ground, 27, 27, {Step::open_escape, AnsiState::escape}},
    {AnsiState::ground, 0, 255, {Step::print, AnsiState::ground}},
    {AnsiState::escape, '[', '[', {Step::open_sequence, AnsiState::control_sequence}},
    {AnsiState::escape, 0, 255, {Step::lone_escape, AnsiState::ground}},
    {AnsiState::control_sequence, 13, 13, {Step::drop_sequence, AnsiState::ground}},
    {AnsiState::control_sequence, 0, 255, {Step::collect, AnsiState::control_sequence}},
};

// The values of AnsiState index the tables directly, so they must run from 0 to 2. A state beyond
// that would index outside the arrays while make_tables runs at compile time, and the build would
// fail.
constexpr std::size_t state_count = 3;

struct Tables {
    Final final_of[256]{};
    Transition transition[state_count][256]{};
};

// Spreads both row lists into one cell per state and byte, so that feed needs a single lookup. The
// final bytes go in first and are marked as filled, which keeps the later catch-all row from
// overwriting them: 'H' finishes a control sequence, while '5' is collected.
constexpr Tables make_tables() {
    Tables t;
    bool filled[state_count][256]{};
    for (const FinalRow& row : final_table) {
        t.final_of[row.byte] = row.final;
        auto sequence = static_cast<std::size_t>(AnsiState::control_sequence);
        t.transition[sequence][row.byte] = {Step::finish, AnsiState::ground};
        filled[sequence][row.byte] = true;
    }
    for (const StateRow& row : state_table) {
        auto state = static_cast<std::size_t>(row.state);
        // The counter is an int because a row may end at 255; an eight-bit counter would wrap to 0
        // and never pass the end.
        for (int byte = row.first; byte <= row.last; ++byte) {
            if (filled[state][byte]) continue;
            t.transition[state][byte] = row.transition;
            filled[state][byte] = true;
        }
    }
    return t;
}
constexpr Tables tables = make_tables();

// ANSI colour 0-7 (code 30 + i or 40 + i) to PC colour.
constexpr int pc_colour_of_ansi[8] = {0, 4, 2, 6, 1, 5, 3, 7};

// One per ';'-separated piece of the body, so never none.
struct Parameters {
    std::size_t count = 0;
    // A body made up entirely of ';' has one more piece than it has characters, hence the extra
    // place.
    std::uint8_t value[ansi_body_capacity + 1]{};
};

bool is_digit(std::uint8_t c) { return c >= '0' && c <= '9'; }

// Takes at most two leading digits from each piece and skips the rest up to the next ';'. A piece
// that does not start with a digit counts as 1. The body "12;345;;x7" gives 12, 34, 1 and 1.
Parameters parameters_of(const AnsiParser& p) {
    Parameters result;
    int value = 0;
    int digits = 0;
    bool number_ended = false;
    auto end_piece = [&] {
        // The digit count is tested, not the value, so a written 0 stays 0 and only a piece
        // without digits becomes 1. Two digits reach 99 at most, which fits the byte.
        result.value[result.count++] = static_cast<std::uint8_t>(digits == 0 ? 1 : value);
        value = digits = 0;
        number_ended = false;
    };
    for (std::size_t i = 0; i < p.body_length; ++i) {
        std::uint8_t c = p.body[i];
        if (c == ';') {
            end_piece();
        } else if (number_ended || !is_digit(c) || digits == 2) {
            number_ended = true;
        } else {
            value = value * 10 + (c - '0');
            ++digits;
        }
    }
    // The last piece has no ';' behind it and is closed here; an empty body thus yields a single
    // 1.
    end_piece();
    return result;
}

void emit(AnsiParser& p, AnsiActionKind kind, int first = 0, int second = 0) { p.sink->act({kind, first, second}); }

// Bright adds 8 and blink 16 to a colour from 0 to 7: red is 4, bright red 12, blinking bright red
// 28.
int with_attributes(const AnsiParser& p, int colour) { return colour + (p.bright ? 8 : 0) + (p.blink ? 16 : 0); }

// Works through the numbers from left to right, and a foreground is sent with the attributes in
// force at that point: in "1;31" the 1 turns bright on, then 31 picks colour 4 and sends 12.
// Bright, blink and the last foreground live in the parser and carry over to later sequences.
// Numbers not listed here change nothing themselves.
void select_graphic_rendition(AnsiParser& p, const Parameters& parameters) {
    bool had_reset = false, had_foreground = false, had_background = false;
    for (std::size_t i = 0; i < parameters.count; ++i) {
        int n = parameters.value[i];
        if (n == 0) {
            p.bright = p.blink = false;
            had_reset = true;
        } else if (n == 1) {
            p.bright = true;
        } else if (n == 5) {
            p.blink = true;
        } else if (n == 2) {
            emit(p, AnsiActionKind::clear_screen);
        } else if (n >= 30 && n <= 37) {
            p.last_foreground = pc_colour_of_ansi[n - 30];
            emit(p, AnsiActionKind::foreground, with_attributes(p, p.last_foreground));
            had_foreground = true;
        } else if (n >= 40 && n <= 47) {
            emit(p, AnsiActionKind::background, pc_colour_of_ansi[n - 40]);
            had_background = true;
        }
    }
    // Without a foreground of its own the sequence draws the last one again
    // with the bright and blink now on, white after a reset; a reset without
    // a background of its own puts black behind.
    if (!had_foreground) {
        if (had_reset) p.last_foreground = 7;
        emit(p, AnsiActionKind::foreground, with_attributes(p, p.last_foreground));
    }
    if (had_reset && !had_background) emit(p, AnsiActionKind::background, 0);
}

// Prints the sequence as text on a line of its own ending, without the ESC that opened it. The
// body comes from the buffer, so bytes that did not fit there are not shown.
void show_sequence(AnsiParser& p, std::uint8_t final_byte) {
    emit(p, AnsiActionKind::print, '[');
    for (std::size_t i = 0; i < p.body_length; ++i) emit(p, AnsiActionKind::print, p.body[i]);
    emit(p, AnsiActionKind::print, final_byte);
    emit(p, AnsiActionKind::print, '\r');
    emit(p, AnsiActionKind::print, '\n');
}

void finish_sequence(AnsiParser& p, std::uint8_t final_byte) {
    Parameters parameters = parameters_of(p);
    // There is at least one parameter, so this read needs no check; without a number a cursor move
    // goes one step, and a written 0 moves nowhere.
    int n = parameters.value[0];
    switch (tables.final_of[final_byte]) {
    case Final::none: break;
    case Final::cursor_up: emit(p, AnsiActionKind::cursor_move, 0, -n); break;
    case Final::cursor_down: emit(p, AnsiActionKind::cursor_move, 0, n); break;
    case Final::cursor_right: emit(p, AnsiActionKind::cursor_move, n, 0); break;
    case Final::cursor_left: emit(p, AnsiActionKind::cursor_move, -n, 0); break;
    case Final::cursor_position: {
        // The sequence names the row first and the sink takes the column first: "10;20" becomes
        // column 20, row 10. The count is checked because an absent second value would read as 0
        // instead of 1.
        int column = parameters.count >= 2 ? parameters.value[1] : 1;
        emit(p, AnsiActionKind::cursor_to, column, n);
        break;
    }
    case Final::rendition: select_graphic_rendition(p, parameters); break;
    case Final::clear_line: emit(p, AnsiActionKind::clear_to_end_of_line); break;
    case Final::save_cursor: emit(p, AnsiActionKind::save_cursor); break;
    case Final::restore_cursor: emit(p, AnsiActionKind::restore_cursor); break;
    case Final::show_text: show_sequence(p, final_byte); break;
    }
}

}  // namespace

// State and body stay in the parser between calls, so a sequence may arrive split over several of
// them.
void AnsiParser::feed(std::uint8_t byte) {
    const Transition& t = tables.transition[static_cast<std::size_t>(state)][byte];
    state = t.next;
    switch (t.step) {
    case Step::print: emit(*this, AnsiActionKind::print, byte); break;
    case Step::tab: emit(*this, AnsiActionKind::tab); break;
    case Step::clear_screen: emit(*this, AnsiActionKind::clear_screen); break;
    // Nothing is sent yet; the next byte decides whether the ESC opens a sequence or is shown.
    case Step::open_escape: break;
    // The body is emptied here and not at the end, so whatever a dropped or finished sequence left
    // behind does no harm.
    case Step::open_sequence: body_length = 0; break;
    case Step::lone_escape:
        bright = blink = false;
        emit(*this, AnsiActionKind::print, 27);
        break;
    case Step::drop_sequence: break;
    case Step::collect:
        // Bytes beyond the capacity are discarded, but the sequence stays open until a final byte
        // or a carriage return.
        if (body_length < body.size()) body[body_length++] = byte;
        break;
    case Step::finish: finish_sequence(*this, byte); break;
    }
}

// Gives the sink whole runs of plain text in one call and sends the other bytes through feed:
// "ab", a tab and "cd" become print_text, a tab action and print_text.
void AnsiParser::feed_text(std::string_view text) {
    auto ground = static_cast<std::size_t>(AnsiState::ground);
    std::size_t i = 0;
    while (i < text.size()) {
        if (state != AnsiState::ground) {
            feed(static_cast<std::uint8_t>(text[i++]));
            continue;
        }
        std::size_t end = i;
        // Printing in the ground state leads back to it, so a run can skip feed without the state
        // going stale. The cast keeps characters above 127 from becoming negative indexes.
        while (end < text.size() && tables.transition[ground][static_cast<std::uint8_t>(text[end])].step == Step::print)
            ++end;
        // An empty run means this byte is a tab, a form feed or an ESC; feeding it also moves the
        // loop forward.
        if (end == i) {
            feed(static_cast<std::uint8_t>(text[i++]));
            continue;
        }
        sink->print_text(text.substr(i, end - i));
        i = end;
    }
}
