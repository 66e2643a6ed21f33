// In-process runs of the door and the castle.
#include "tests/support/harness.h"

#include <unistd.h>
#include <vterm.h>

#include <cstdlib>
#include <fstream>

#include "castle/castle.h"
#include "castle/records/player_file.h"
#include "door/door.h"
#include "door/line_setup.h"
#include "platform/base/clock.h"
#include "platform/base/halt.h"
#include "platform/input_wait.h"
#include "platform/console/keyboard.h"
#include "platform/console/terminal.h"
#include "platform/console/text_screen.h"

namespace {

std::string trim_right(std::string text) {
    while (!text.empty() && text.back() == ' ') text.pop_back();
    return text;
}


}  // namespace

namespace {

// Describes an entry by what it holds, so two listings of a tree compare equal only when link
// targets and file bytes agree too.
std::string entry_description(const std::filesystem::directory_entry& entry) {
    // The link test comes first because is_regular_file follows links: a link to a file would
    // otherwise be described by that file's bytes.
    if (entry.is_symlink()) return "link to " + std::filesystem::read_symlink(entry.path()).string();
    if (entry.is_regular_file()) return "file " + file_text(entry.path());
    // Directories end up here as well, so an empty directory still leaves a trace in a listing.
    return "kind " + std::to_string(static_cast<int>(entry.status().type()));
}

}  // namespace

std::map<std::string, std::string> directory_listing(const std::filesystem::path& directory, bool recursive,
                                                     const std::string& except) {
    std::map<std::string, std::string> entries;
    auto take = [&](const std::filesystem::directory_entry& entry) {
        std::string name = entry.path().lexically_relative(directory).string();  // links not followed
        // The slash keeps neighbours with a longer name: except "castle" drops "castle" and
        // "castle/A" but keeps "castle2".
        if (except.empty() || (name != except && !name.starts_with(except + "/"))) entries[name] = entry_description(entry);
    };
    // The recursive iterator does not enter linked directories by default, so a link back to a
    // parent cannot make it loop.
    if (recursive)
        for (const auto& entry : std::filesystem::recursive_directory_iterator(directory)) take(entry);
    else
        for (const auto& entry : std::filesystem::directory_iterator(directory)) take(entry);
    return entries;
}

void append_utf8(std::string& text, char32_t c) {
    if (c < 0x80) {
        text.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
        // Two bytes hold 5 + 6 bits: U+00E9 gives 0xC0 | 3 = 0xC3, then 0x80 | 0x29 = 0xA9.
        text.push_back(static_cast<char>(0xC0 | (c >> 6)));
        text.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
        // Three bytes hold 4 + 6 + 6 bits: U+2588 gives E2 96 88. This is the longest form made,
        // so c must not exceed U+FFFF.
        text.push_back(static_cast<char>(0xE0 | (c >> 12)));
        text.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        text.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
}

std::string file_text(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

std::filesystem::path make_temp_directory(const std::string& prefix) {
    std::string pattern = (std::filesystem::temp_directory_path() / (prefix + "-XXXXXX")).string();
    // mkdtemp replaces the six X's inside the string itself, so pattern holds the final name
    // afterwards.
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    return pattern;
}

void CastleFixture::SetUp() {
    dir = make_temp_directory("castle-test");
    // Saved before the change, for TearDown to go back to. The working directory belongs to the
    // whole process, so tests of this fixture cannot share a process in parallel threads.
    previous_directory_ = std::filesystem::current_path();
    std::filesystem::current_path(dir);
    setup.host_dir = dir;
    setup.castle_dir = dir / "castle";
    setup.node = 1;
    setup.drop.comm_port = 1;
    setup.control_lines = {"; test node", "STDIO"};
    // Both calls work from the fields filled in above, so these must be set first.
    make_host_directory(setup);
    make_castle_directory(setup.castle_dir);

    // A halt then arrives as a ProgramHalt exception, which run and run_castle turn into an exit
    // code, instead of ending the test process.
    halt_throws = true;
    reset_exit_handlers();
    line_detach_all();
    keyboard_clear();
    keyboard_scripted = true;
    idle_hook = nullptr;
    screen_reset();
    freeze_clock(2024, 3, 5, 12, 0, 0);
    line = ScriptedLine{};
}

void CastleFixture::TearDown() {
    // The lines are detached while their backend still exists; only then is it destroyed.
    line_detach_all();
    test_line_backend.reset();
    reset_exit_handlers();
    unfreeze_clock();
    halt_throws = false;
    keyboard_scripted = false;
    clear_hangup_signal();
    // The process must leave the temporary directory before it is removed.
    std::filesystem::current_path(previous_directory_);
    // With an error code, a failed removal does not throw out of TearDown.
    std::error_code ignored;
    std::filesystem::remove_all(dir, ignored);
}

// Keeps the drop in setup as well, so a later open_door starts from it. Node 1 writes INFO.1.
void CastleFixture::rewrite_drop_file(const DropFile& drop) {
    setup.drop = drop;
    write_drop_file(dir / ("INFO." + std::to_string(setup.node)), drop);
}

void CastleFixture::open_door(int graphics_mode) {
    DropFile drop = setup.drop;
    drop.graphics_mode = graphics_mode;
    rewrite_drop_file(drop);
    // Start-up runs before a test has scripted its keys, so carrier is held through it and
    // released at the end; later runs can then end when their keys run out.
    line.hold_carrier = true;
    test_line_backend = make_scripted_backend(line);
    std::vector<std::string> arguments = {"castle", std::to_string(setup.node)};
    // The pointers lead into the strings of arguments, which must stay alive and unchanged in
    // number during the call.
    std::vector<char*> argv;
    for (std::string& a : arguments) argv.push_back(a.data());
    castle_start_up(static_cast<int>(argv.size()), argv.data());
    line_flush_all();
    clear_output();
    line.hold_carrier = false;
    line.dry = false;
}

// Rewinds the scripted line first, so one test can call it several times; output piles up until
// clear_output. Returns body_returned (-1) when body comes back by itself, or the halt's exit
// code, so a halt with code 0 remains distinguishable.
int CastleFixture::run(std::string_view keys, const std::function<void()>& body) {
    line.input = std::string(keys);
    line.position = 0;
    line.carrier = true;
    line.dry = false;
    line.one_key_per_wait = true;
    try {
        body();
        // Flushed inside the try, so a halt raised while flushing is also reported as an exit
        // code.
        line_flush_all();
        return body_returned;
    } catch (const ProgramHalt& halted) {
        return halted.exit_code;
    }
}

int CastleFixture::run_castle(std::string_view keys, std::vector<std::string> arguments) {
    line.input = std::string(keys);
    line.position = 0;
    line.carrier = true;
    line.dry = false;
    line.one_key_per_wait = true;
    // The program gets a fresh backend on the same line, so open_door need not have been called.
    test_line_backend = make_scripted_backend(line);
    std::vector<char*> argv;
    for (std::string& a : arguments) argv.push_back(a.data());
    try {
        castle_main(static_cast<int>(argv.size()), argv.data());
        return body_returned;
    } catch (const ProgramHalt& halted) {
        return halted.exit_code;
    }
}

std::string CastleFixture::caller_output() {
    line_flush_all();
    return line.output;
}

std::string CastleFixture::caller_text() { return strip_escape_sequences(caller_output()); }

void CastleFixture::clear_output() {
    // Flushing first keeps bytes still waiting in a buffer from turning up after the clear.
    line_flush_all();
    line.output.clear();
}

std::string CastleFixture::screen_row(int row) { return trim_right(screen_row_text(row)); }

// Rows count from 1. Blank rows between text stay as empty lines; those at the bottom are cut, so
// a blank screen gives "".
std::string CastleFixture::screen_text() {
    std::string text;
    for (int row = 1; row <= 24; ++row) text += screen_row(row) + (row < 24 ? "\n" : "");
    while (!text.empty() && text.back() == '\n') text.pop_back();
    return text;
}

std::string CastleFixture::render_caller() { return render_terminal(caller_output()); }

std::string strip_escape_sequences(std::string_view bytes) {
    std::string text;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (bytes[i] != '\x1b') {
            text.push_back(bytes[i]);
            continue;
        }
        if (i + 1 < bytes.size() && bytes[i + 1] == '[') {
            // Skips to the final byte, 0x40 to 0x7E, which the loop's own step then passes:
            // ESC[1;31mHi leaves "Hi".
            i += 2;
            while (i < bytes.size() && !(bytes[i] >= 0x40 && bytes[i] <= 0x7E)) ++i;
        } else {
            // Any other escape is taken as two bytes long; an ESC at the very end is dropped
            // alone.
            ++i;
        }
    }
    return text;
}

std::string render_terminal(std::string_view bytes, int rows, int columns, bool cp437) {
    // The caller's terminal shows CP437; the emulator speaks UTF-8.
    std::string utf8;
    for (char byte : bytes) {
        auto b = static_cast<unsigned char>(byte);
        // Bytes below 0x80 pass unchanged, so escape sequences and line ends still reach the
        // emulator.
        if (b < 0x80 || !cp437) {
            utf8.push_back(byte);
            continue;
        }
        append_utf8(utf8, cp437_to_unicode(b));
    }
    VTerm* vt = vterm_new(rows, columns);
    vterm_set_utf8(vt, 1);
    VTermScreen* screen = vterm_obtain_screen(vt);
    // libvterm needs this reset before the screen takes input.
    vterm_screen_reset(screen, 1);
    vterm_input_write(vt, utf8.data(), utf8.size());
    std::string text;
    for (int row = 0; row < rows; ++row) {
        std::string line;
        for (int column = 0; column < columns; ++column) {
            VTermScreenCell cell{};
            vterm_screen_get_cell(screen, {row, column}, &cell);
            // A cell never written holds 0; as a space it keeps later text in its column, and
            // trim_right can cut it at the row's end.
            append_utf8(line, cell.chars[0] == 0 ? U' ' : static_cast<char32_t>(cell.chars[0]));
        }
        text += trim_right(line) + "\n";
    }
    // The screen belongs to vt and goes with it.
    vterm_free(vt);
    while (!text.empty() && text.back() == '\n') text.pop_back();
    return text;
}
