// The control-file keywords that choose what backs the comm port.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "door/control_file.h"
#include "door/door_settings.h"

namespace {

// Feeds the lines one by one, in order, through the parser and into the global door_settings,
// which starts from its defaults, so a later line can overwrite what an earlier one set.
DoorSettings settings_after(const std::vector<std::string>& lines) {
    door_settings = DoorSettings{};
    for (const std::string& text : lines) {
        ControlLine line;
        // A line the parser turns down is skipped without failing the test; the case then shows it
        // by its settings staying at the defaults.
        if (parse_control_line(text, line)) apply_control_line(line);
    }
    // The copy must be taken before the global is put back to its defaults, which keeps one case's
    // settings out of the next.
    DoorSettings result = door_settings;
    door_settings = DoorSettings{};
    return result;
}

TEST(LinesKeywords, ChooseTheLineBehindTheCommPort) {
    struct Case {
        const char* what;
        std::vector<std::string> lines;
        LineKind kind;
        int socket_fd;
        std::string device_path;
        bool no_modem_signals;
        bool utf8;
    };
    // Each row lists all five fields, so a keyword that touches a neighbour's setting shows up
    // too. After "SOCKET 4" and "STDIO" the kind is stdio but socket_fd is still 4: the later
    // keyword replaces the kind and leaves the number alone.
    const Case cases[] = {
        {"nothing: the serial device", {}, LineKind::serial_device, 0, "", false, false},
        {"SOCKET alone is standard input", {"SOCKET"}, LineKind::socket, 0, "", false, false},
        {"SOCKET n", {"socket 3"}, LineKind::socket, 3, "", false, false},
        {"SOCKET with a word that is no number", {"SOCKET three"}, LineKind::socket, 0, "", false, false},
        {"device path keeps its case", {"COMDEVICE /dev/ttyUSB0"}, LineKind::serial_device, 0, "/dev/ttyUSB0", false, false},
        {"device path with blanks around", {"  comdevice   /dev/pts/Seven  "}, LineKind::serial_device, 0, "/dev/pts/Seven", false, false},
        {"three-wire cable", {"COMDEVICE /dev/ttyS1", "NOMODEMSIGNALS"}, LineKind::serial_device, 0, "/dev/ttyS1", true, false},
        {"UTF8 over a socket", {"SOCKET 4", "utf8"}, LineKind::socket, 4, "", false, true},
        {"the last line kind wins", {"SOCKET 4", "STDIO"}, LineKind::stdio, 4, "", false, false},
        {"a commented keyword is skipped", {";SOCKET 4", " ;UTF8"}, LineKind::serial_device, 0, "", false, false},
        {"keywords are whole words", {"SOCKETS 4", "UTF8X", "NOMODEM"}, LineKind::serial_device, 0, "", false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        DoorSettings s = settings_after(c.lines);
        EXPECT_EQ(s.line_kind, c.kind);
        EXPECT_EQ(s.socket_fd, c.socket_fd);
        EXPECT_EQ(s.device_path, c.device_path);
        EXPECT_EQ(s.no_modem_signals, c.no_modem_signals);
        EXPECT_EQ(s.utf8, c.utf8);
    }
}

TEST(LinesKeywords, LeaveTheDriverChoiceAsItIs) {
    // Driver and line keywords are mixed on purpose: both driver flags must survive the line
    // keywords between and after them, while STDIO still replaces SOCKET.
    DoorSettings s = settings_after({"FOSSIL", "SOCKET 3", "DIGI", "STDIO"});
    EXPECT_TRUE(s.use_fossil);
    EXPECT_TRUE(s.use_digiboard);
    EXPECT_EQ(s.line_kind, LineKind::stdio);
}

}  // namespace
