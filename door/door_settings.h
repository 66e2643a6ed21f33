// The door settings: one set per process, filled by door_open from the
// command line, the node's control file and the drop file.
#pragma once

#include <cstdint>
#include <string>

#include "platform/pc/com_ports.h"

enum class Multitasker : std::uint8_t {
    none,
    desqview,
    windows,
    os2,
    windows_nt,
    dos5_network,
    dos5_or_later,
};

// What stands behind the comm port on this system (the driver choice is
// separate: the drivers run over whichever line is attached).
enum class LineKind : std::uint8_t { serial_device, socket, stdio };

struct DoorSettings {
    std::uint8_t node_number = 1;
    std::uint8_t comm_port = 0;
    bool local_mode = true;
    bool use_fossil = false;
    bool use_digiboard = false;
    bool fossil_set_up_outside = false;
    std::int32_t line_rate = 0;
    std::int32_t locked_rate = 0;
    PortTable port_table = standard_port_table;
    bool status_line_on = true;
    std::uint8_t status_foreground = 7;
    std::uint8_t status_background = 1;
    std::uint16_t maximum_minutes = 999;
    bool local_colour = true;
    std::uint8_t graphics_mode = 0;
    std::int16_t minutes_allowed = 0;
    std::string status_line_name;
    // The drop file as read by door_open: its name and its first line,
    // which the game takes from here instead of reading the file again.
    std::string drop_file_name;  // empty: none read this run
    std::string drop_line_1;
    std::string drop_line_7;
    std::string drop_line_8;
    bool field_highlight = false;
    bool local_screen_off = false;
    bool keep_network_mode = false;
    std::string control_file_suffix;
    std::string pause_code;
    Multitasker multitasker = Multitasker::none;

    // The caller's line on this system.
    LineKind line_kind = LineKind::serial_device;
    int socket_fd = 0;           // SOCKET n (standard input when not given)
    std::string device_path;     // serial device for the port, when mapped
    std::string spy_directory;   // SPYDIR: the place of the spy sockets; empty, the default
    bool no_modem_signals = false;
    bool utf8 = false;       // UTF8: the caller's terminal shows UTF-8
    bool utf8_auto = false;  // UTF8 AUTO: each caller's terminal is asked at start-up
};
extern DoorSettings door_settings;
