// The serial drivers as door_open chooses them from the control file:
// identification texts, the RIP probe, the open failures and their
// messages, and a whole visit through each driver.
#include <gtest/gtest.h>

#include <fstream>

#include "door/setup_exit_codes.h"
#include "door/door_settings.h"
#include "door/serial.h"
#include "door/drivers/uart_driver.h"
#include "platform/base/halt.h"
#include "platform/pc/int14_digiboard.h"
#include "platform/pc/int14_fossil.h"
#include "tests/support/harness.h"
#include "tests/support/scripted_line.h"

namespace {

// Opens the door with different control files and checks which serial driver answers, what the
// local screen shows and how a failed open ends. with_control writes the chosen lines to the host
// directory, then open_door_code or run_castle runs against the scripted line. The installed flags
// of the two emulated services are global, so tests that clear them set them again, as does
// TearDown. Loops clear the exit handlers between rounds, so one round's handlers do not reach the
// next.
class SerialDoor : public CastleFixture {
protected:
    void TearDown() override {
        fossil_service_installed = true;
        digiboard_service_installed = true;
        serial_reset();
        CastleFixture::TearDown();
    }
    void with_control(std::vector<std::string> lines) {
        setup.control_lines = std::move(lines);
        make_host_directory(setup);
    }
    // Folds both outcomes into one number: a halt gives its exit code, and a normal return gives
    // body_returned, so callers can compare either with one check.
    int open_door_code(int graphics_mode) {
        try {
            open_door(graphics_mode);
        } catch (const ProgramHalt& halted) {
            return halted.exit_code;
        }
        return body_returned;
    }
    // Binary mode keeps CR LF as two characters for the comparison; a file that cannot be opened
    // yields an empty string.
    std::string file_text(const std::filesystem::path& path) {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
};

struct DriverCase {
    const char* keyword;  // nullptr: the internal UART
    std::string identification;
};

// FOSSIL and XFOSSIL expect the same text because both keywords talk to the same emulated service.
// The DIGI text is joined from three parts as the driver joins them: name, space, version, comma
// and space, board type.
std::vector<DriverCase> driver_cases() {
    return {
        {nullptr, ""},
        {"FOSSIL", fossil_service_default_identification()},
        {"XFOSSIL", fossil_service_default_identification()},
        {"DIGI", digiboard_service_name() + " " + digiboard_service_version() + ", " + digiboard_service_board_type()},
    };
}

TEST_F(SerialDoor, EachDriverIsIdentifiedOnTheLocalScreen) {
    for (const DriverCase& c : driver_cases()) {
        SCOPED_TRACE(c.keyword ? c.keyword : "internal");
        std::vector<std::string> lines = {"STDIO"};
        if (c.keyword) lines.push_back(c.keyword);
        with_control(lines);
        ASSERT_EQ(open_door_code(5), body_returned);
        std::string screen = screen_text();
        EXPECT_NE(screen.find("No Multiplexer Detected"), std::string::npos);
        if (!c.identification.empty()) {
            // The leading line end requires the identification to start on the row right below the
            // multiplexer message.
            EXPECT_NE(screen.find("No Multiplexer Detected\n" + c.identification), std::string::npos) << screen;
        } else {
            // A STDIO line has no UART behind it: the whole-text driver
            // stands in for the internal one, and no UART is opened.
            EXPECT_EQ(serial_selected(), SerialDriver::whole_text);
            EXPECT_FALSE(uart_is_open(1));
        }
        EXPECT_EQ(serial_identification(), c.identification);
        reset_exit_handlers();
        serial_close();
    }
}

TEST_F(SerialDoor, TheRipProbeIsAnsweredThroughEachDriver) {
    for (const DriverCase& c : driver_cases()) {
        SCOPED_TRACE(c.keyword ? c.keyword : "internal");
        std::vector<std::string> lines = {"STDIO"};
        if (c.keyword) lines.push_back(c.keyword);
        with_control(lines);
        // A fresh line drops input and output left by the previous driver, so the probe can be
        // answered only by the text set next.
        line = ScriptedLine{};
        line.input = "RIPSCRIP015400";
        ASSERT_EQ(open_door_code(3), body_returned);
        // The door was opened in mode 3; the answer to the probe must have raised it to 5.
        EXPECT_EQ(door_settings.graphics_mode, 5);
        EXPECT_NE(screen_text().find("Rip Detected"), std::string::npos);
        reset_exit_handlers();
        serial_close();
    }
}

TEST_F(SerialDoor, PortsThatCannotBeOpenedEndTheRunWithTheirMessage) {
    struct Case {
        const char* what;
        std::vector<std::string> control;
        int comm_port;
        bool fossil_installed;
        bool digiboard_installed;
        std::vector<std::string> message;  // nothing for the internal UART
    };
    // The second case lists DIGI before FOSSIL with both services absent. Getting the FOSSIL
    // message shows that the keyword, not its place in the file, decides.
    const Case cases[] = {
        {"no FOSSIL answers 1954h", {"STDIO", "FOSSIL"}, 1, false, true,
         {"Fossil was not initialized properly! You should change to INTERNAL", "communications routines."}},
        {"FOSSIL wins over DIGI", {"STDIO", "DIGI", "FOSSIL"}, 1, false, false,
         {"Fossil was not initialized properly! You should change to INTERNAL", "communications routines."}},
        {"the DigiBoard driver answers FFh", {"STDIO", "DIGI"}, 1, true, false,
         {"DigiDriver was not initialized properly!"}},
        // A serial device's port must be in the table; a line that is no
        // serial port takes any port (the socket tests).
        {"internal UART on COM5 of a serial device", {"STATUS ON"}, 5, true, true, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        with_control(c.control);
        // Changes a copy, so setup.drop keeps its own port for later cases.
        DropFile drop = setup.drop;
        drop.comm_port = c.comm_port;
        rewrite_drop_file(drop);
        fossil_service_installed = c.fossil_installed;
        digiboard_service_installed = c.digiboard_installed;
        // The exit code is the same for all these failures; the screen text is what tells the
        // drivers apart.
        EXPECT_EQ(open_door_code(5), exit_port_not_initialised);
        std::string screen = screen_text();
        if (c.message.empty()) {
            // Both driver messages contain this word, so its absence shows that the internal UART
            // fails without either of them.
            EXPECT_EQ(screen.find("initialized"), std::string::npos);
        } else {
            std::string expected;
            // Putting a line end before each part makes the check demand whole consecutive rows,
            // each starting at the left edge.
            for (const std::string& row : c.message) expected += "\n" + row;
            EXPECT_NE(screen.find(expected), std::string::npos) << screen;
        }
        EXPECT_EQ(line.output, "");  // nothing was sent to the caller
        fossil_service_installed = true;
        digiboard_service_installed = true;
        reset_exit_handlers();
    }
}

TEST_F(SerialDoor, AWholeVisitThroughEachDriver) {
    for (const DriverCase& c : driver_cases()) {
        SCOPED_TRACE(c.keyword ? c.keyword : "internal");
        std::vector<std::string> lines = {"STDIO"};
        if (c.keyword) lines.push_back(c.keyword);
        with_control(lines);
        // Removes the file of an earlier round, so the contents checked at the end must come from
        // this visit.
        std::filesystem::remove(dir / "INCASTLE.DAT");
        line = ScriptedLine{};
        EXPECT_EQ(run_castle("x\rqLk"), 0);
        std::string seen = caller_text();
        std::size_t menu = seen.find("Inside the Castle");
        std::size_t leaving = seen.find("Heading back to the town");
        // Both searches must be checked for npos before the order: npos is the largest size_t, so
        // a missing farewell would still satisfy the less-than test.
        EXPECT_NE(menu, std::string::npos);
        EXPECT_NE(leaving, std::string::npos);
        EXPECT_LT(menu, leaving);
        EXPECT_NE(seen.find("\xFA Recover any Key to advance \xFA"), std::string::npos);
        // The file must hold two lines, the date number and the first player's real name, each
        // ended by CR LF.
        EXPECT_EQ(file_text(dir / "INCASTLE.DAT"), "2024352\r\n" + setup.players[0].real_name + "\r\n");
        reset_exit_handlers();
    }
}

}  // namespace
