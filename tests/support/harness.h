// In-process runs of the door and the castle: a temporary host directory, a
// scripted caller line, the caller's bytes and the local screen to check.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "platform/lines/line.h"
#include "tests/support/scripted_line.h"
#include "tools/host_standin.h"

constexpr int body_returned = -1;

class CastleFixture : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // The host directory is made in SetUp from `setup` as it stands; a test
    // may change the files afterwards.
    void rewrite_drop_file(const DropFile& drop);

    // door_open on the scripted caller line (comm port 1), then the caller's
    // record (record 0) and the players' names are loaded.
    void open_door(int graphics_mode = 3);

    // Runs body while the caller types `keys`, each once the program waits
    // for a key; when the keys run out and the program waits for another,
    // the line drops carrier and the run ends.
    int run(std::string_view keys, const std::function<void()>& body);

    // The whole castle program in-process, with the given arguments.
    int run_castle(std::string_view keys, std::vector<std::string> arguments = {"castle", "1"});

    std::string caller_output();  // raw bytes since the last clear_output()
    std::string caller_text();    // the same without escape sequences
    void clear_output();
    std::string screen_text();    // local rows 1-24 joined by '\n', trailing blanks cut
    std::string screen_row(int row);  // one local row, trailing blanks cut
    std::string render_caller();  // the caller's bytes through a terminal emulator

    std::filesystem::path dir;
    HostSetup setup;
    ScriptedLine line;

private:
    std::filesystem::path previous_directory_;
};

// Escape sequences removed from the bytes.
std::string strip_escape_sequences(std::string_view bytes);

// The bytes rendered by a VT emulator of rows x columns; rows joined by '\n',
// trailing blanks cut; CP437 is shown as UTF-8.
// Bytes from a pseudo-terminal are UTF-8 already: pass cp437 = false.
std::string render_terminal(std::string_view bytes, int rows = 25, int columns = 80, bool cp437 = true);

// Appends the UTF-8 form of c (the Basic Multilingual Plane, as CP437 needs).
void append_utf8(std::string& text, char32_t c);

// The whole content of a file ("" when it cannot be read).
std::string file_text(const std::filesystem::path& path);

// Every entry below a directory (its path relative to it), with its kind and
// what it holds: a link's target, a file's bytes, another kind's number.
// The entry `except` is left out, with all below it; `recursive` descends.
std::map<std::string, std::string> directory_listing(const std::filesystem::path& directory, bool recursive,
                                                     const std::string& except = "");

// A fresh temporary directory.
std::filesystem::path make_temp_directory(const std::string& prefix);
