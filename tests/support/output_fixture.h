// A door with no door_open behind it: settings and state set directly, a
// scripted caller on comm port 1 whose carrier holds, and the bytes the
// caller received.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

#include "door/door.h"
#include "door/door_internal.h"
#include "door/door_settings.h"
#include "door/exits.h"
#include "door/serial.h"
#include "platform/base/halt.h"
#include "platform/input_wait.h"
#include "platform/console/keyboard.h"
#include "platform/lines/line.h"
#include "tests/support/harness.h"
#include "tests/support/scripted_line.h"
#include "platform/console/text_screen.h"

class OutputFixture : public ::testing::Test {
protected:
    void SetUp() override {
        halt_throws = true;
        clear_hangup_signal();
        reset_exit_handlers();
        line_detach_all();
        keyboard_clear();
        idle_hook = nullptr;
        screen_reset();
        screen_set_window(1, 24);

        door_state = DoorState{};
        door_settings = DoorSettings{};
        install_door_exits();
        door_settings.local_mode = false;
        door_settings.comm_port = 1;
        door_settings.status_line_on = false;
        local_ansi_reset();

        line = ScriptedLine{};
        line.hold_carrier = true;
        line_attach(1, make_scripted_backend(line));
        serial_reset();
        serial_open_port(1);
        door_state.port_opened = true;
    }

    void TearDown() override {
        line_detach_all();
        serial_reset();
        reset_exit_handlers();
        keyboard_clear();
        idle_hook = nullptr;
        halt_throws = false;
        program_title = "Another Tavrin 7.0 Door Game";
    }

    // What the caller has received since the last call.
    std::string sent() {
        line_flush_all();
        std::string bytes = line.output;
        line.output.clear();
        return bytes;
    }

    // The caller hangs up; the runtime notices the next time it looks at the
    // line, as every wait does.
    void drop_carrier() {
        line.carrier = false;
        key_waiting();
    }

    static std::string row_text(int row) {
        std::string text = screen_row_text(row);
        while (!text.empty() && text.back() == ' ') text.pop_back();
        return text;
    }

    static std::uint8_t attribute_at(int column, int row) { return screen_cell(column, row).attribute; }

    ScriptedLine line;
};

// The same, with a directory of its own for the files a test shows.
class OutputFileFixture : public OutputFixture {
protected:
    void SetUp() override {
        OutputFixture::SetUp();
        dir_ = make_temp_directory("output-files");
    }
    void TearDown() override {
        std::error_code ignored;
        std::filesystem::remove_all(dir_, ignored);
        OutputFixture::TearDown();
    }
    std::string write_file(const std::string& name, std::string_view bytes) {
        std::filesystem::path path = dir_ / name;
        std::ofstream(path, std::ios::binary) << bytes;
        return path.string();
    }
    std::filesystem::path dir_;
};
