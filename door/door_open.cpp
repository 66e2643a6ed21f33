// Starting a door run: the command line, the control file, the drop file,
// the caller's line, the RIP probe and the report on the local screen.
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "caller_charset.h"
#include "control_file.h"
#include "door/door.h"
#include "door_internal.h"
#include "exits.h"
#include "run_ends.h"
#include "door_settings.h"
#include "line_setup.h"
#include "multitasker_detect.h"
#include "run_log.h"
#include "serial.h"
#include "setup_exit_codes.h"
#include "platform/base/clock.h"
#include "platform/base/halt.h"
#include "platform/console/keyboard.h"
#include "platform/spy/spy_node.h"
#include "platform/console/terminal.h"
#include "platform/console/text_screen.h"

std::string program_title = "Another Tavrin 7.0 Door Game";

namespace {

constexpr const char* headless_local_text =
    "Local mode (comm port 0) needs the sysop's terminal on standard input and output, and there is none.";
constexpr int headless_local_exit_code = 1;

std::vector<std::string> arguments;  // program arguments, without the program name
Multitasker detected = Multitasker::none;
bool rip_switch = false;    // /R
std::string identification; // the driver's text, for the report

// The first argument, the node the host started this run for; 1 when it
// is no node number (a switch, or nothing).
std::uint8_t node_of_first_argument() {
    if (arguments.empty() || arguments[0].empty() || arguments[0][0] == '/') return 1;
    int node = door_parse_number(arguments[0]);
    return node >= 1 && node <= 255 ? static_cast<std::uint8_t>(node) : 1;
}

void read_switches() {
    DoorSettings& s = door_settings;
    for (const std::string& argument : arguments) {
        std::string a = fold_to_upper(argument);
        if (a.size() < 2 || a[0] != '/') continue;
        std::string value = a.substr(2);
        switch (a[1]) {
        case 'B': s.locked_rate = door_parse_number(value); break;
        case 'C': s.comm_port = static_cast<std::uint8_t>(door_parse_number(value)); break;
        case 'M': s.control_file_suffix = value.substr(0, 2); break;
        case 'N': s.node_number = static_cast<std::uint8_t>(door_parse_number(value)); break;
        case 'R': rip_switch = true; break;
        case 'V': s.local_screen_off = true; break;
        case 'W': s.keep_network_mode = true; break;
        default: setup_warning("command line: unknown switch " + argument + " ignored"); break;
        }
    }
}

void local_line(const std::string& text) {
    local_write(text);
    local_line_break();
}

// The RIP terminal's answer to the query: "RIP" and its version, 14 bytes.
constexpr std::size_t rip_answer_size = 14;

// The caller's terminal answers the RIP query with "RIP..." when it speaks
// it.  A caller may type while the probe waits: what came before the
// answer, and everything that is no RIP answer, goes back to the keys in
// order (a cursor key's sequence among them is dropped there as it would be
// later).
void rip_probe() {
    if (door_settings.local_mode) return;
    send_text("\x1b[0;30m\r\n");
    local_line("");
    local_write("Checking for RIP");
    std::string typed;
    send_text("\x1b[!");
    serial_drain();
    delay_ms(222);
    // The answer may come behind keys typed meanwhile.
    std::string answer;
    auto answer_start = [&answer] {
        std::size_t start = answer.find("RIP");
        return start == std::string::npos ? 0 : start;
    };
    int idle_polls = 0;
    for (int poll = 0; poll < 667 && answer.size() < answer_start() + rip_answer_size; ++poll) {
        if (!serial_carrier()) carrier_loss_exit();
        if (serial_byte_waiting()) {
            answer.push_back(static_cast<char>(serial_take()));
        } else if (++idle_polls % 50 == 0) {
            give_up_time_slice();
        }
        delay_ms(2);
    }
    std::size_t start = answer.find("RIP");
    if (start == std::string::npos) {
        typed += answer;
    } else {
        door_settings.graphics_mode = 5;
        local_line("");
        local_write("Rip Detected");
        typed += answer.substr(0, start);
        typed += answer.substr(std::min(answer.size(), start + rip_answer_size));
        // The line end some terminals put after the answer is part of it; a
        // key typed behind it is not.
        if (serial_byte_waiting()) {
            std::uint8_t after = serial_take();
            if (after != '\r' && after != '\n' && after != 0) typed.push_back(static_cast<char>(after));
        }
    }
    return_caller_bytes(typed);
    door_write_line("");
}

// The warnings of the command line and the control file, on the sysop's
// console and on standard error, where they outlive the screen.
void show_setup_warnings() {
    for (const std::string& warning : take_setup_warnings()) {
        local_line(warning);
        note_for_sysop(warning);
    }
}

// The line the caller could not be given, said on the sysop's console (and
// on standard error, where it outlives the screen) and in the log; the run
// ends with the fault's own code.
[[noreturn]] void report_line_fault(const LineFault& fault) {
    attach_sysop_terminal(false);
    screen_write("\r\n");
    screen_write(fault.text);
    screen_write("\r\n");
    note_for_sysop(fault.text);
    run_log_end(fault.text);
    halt(fault.exit_code);
}

[[noreturn]] void report_port_failure() {
    const char* fault = "the comm port could not be opened; the run ends";
    run_log_end(fault);
    run_log_open();
    note_for_sysop(fault);
    local_line("");
    if (door_settings.use_fossil) {
        local_line("Fossil was not initialized properly! You should change to INTERNAL");
        local_line("communications routines.");
    } else if (door_settings.use_digiboard) {
        local_line("DigiDriver was not initialized properly!");
    }
    terminal_present();
    delay_ms(3000);
    halt(exit_port_not_initialised);
}

// The listing's line of this node in castle-spy.
void spy_info(SpyInfo& info) {
    info.caller = door_settings.status_line_name;
    strip_colour_codes(info.caller);
    info.seconds_left =
        (static_cast<long>(door_settings.minutes_allowed) + door_state.time_adjustment) * 60 - door_elapsed_seconds();
}

void report_spy_fault(const std::string& fault) { run_log_event("no spy socket: " + fault); }

// The node's screen and local keyboard for castle-spy, in the spy directory
// of the host directory (the current one), from the first wait on: the
// caller's first screen does not wait for it.  A node without it runs on.
void start_spy() {
    spy_node_set_place(door_settings.spy_directory);
    int node = arguments.empty() ? 0 : door_parse_number(arguments[0]);
    if (node <= 0) node = door_settings.node_number;
    if (node <= 0) return;
    spy_node_start_at_first_wait(".", node, spy_info, report_spy_fault);
}

// Every report that ends the program goes into the run log, the reason
// with it.
void log_report(std::string_view report, std::string_view reason, int exit_code) {
    std::string event(report);
    if (!reason.empty()) event += ": " + std::string(reason);
    event += " (exit code " + std::to_string(exit_code) + ")";
    run_log_end(event);
    run_log_open();
    if (exit_code == dos_write_error) tell_caller_of_write_error();
}

}  // namespace

std::string line_description() {
    const DoorSettings& s = door_settings;
    if (s.local_mode) return "local";
    std::string line;
    switch (s.line_kind) {
    case LineKind::stdio: line = "STDIO"; break;
    case LineKind::socket: line = "SOCKET " + std::to_string(s.socket_fd); break;
    case LineKind::serial_device:
        line = caller_tty_device();
        line += " at " + std::to_string(s.locked_rate != 0 ? s.locked_rate : s.line_rate) + " bps";
        break;
    }
    return "COM" + std::to_string(s.comm_port) + " " + line;
}

void attach_sysop_terminal(bool drop_file_read) {
    const DoorSettings& s = door_settings;
    bool line_named_there =
        s.line_kind == LineKind::stdio ||
        (s.line_kind == LineKind::socket && (s.socket_fd == STDIN_FILENO || s.socket_fd == STDOUT_FILENO));
    bool line_uses_it = line_named_there && !(drop_file_read && s.local_mode);
    if (!line_uses_it && !terminal_attached()) terminal_attach(STDIN_FILENO, STDOUT_FILENO);
}

void door_init(int argc, char** argv) {
    arguments.clear();
    for (int i = 1; i < argc; ++i) arguments.emplace_back(argv[i]);
    install_signal_handlers();
    run_log_reset();
    run_log_set_node(arguments.empty() ? "" : arguments[0]);
    set_report_observer(log_report);
    detected = detect_multitasker();
    serial_reset();
}

void door_open(const std::string& control_file_name) {
    // 1. A clean runtime and a cleared local screen, the status row kept free.
    door_state = DoorState{};
    reset_key_input();
    door_state.text_mode_at_open = text_screen.text_mode;
    local_ansi_reset();
    screen_set_attribute(0x07);
    screen_set_window(1, 25);
    screen_clear_window();
    screen_set_window(1, 24);

    // 2. Defaults, and the exit handler ahead of the program's own.
    door_settings = DoorSettings{};
    door_settings.multitasker = detected;
    rip_switch = false;
    take_setup_warnings();  // none left from an earlier run
    push_exit_handler(door_exit_handler);
    install_door_exits();

    // 3, 4. Switches, then the control file.  The node shown is the one
    // the run was started for; /N names another.
    door_settings.node_number = node_of_first_argument();
    read_switches();
    std::string name = control_file_with_suffix(control_file_name, door_settings.control_file_suffix);
    read_control_file(name);

    // 5. The local screen again, in the default colours.
    screen_set_window(1, 25);
    screen_set_attribute(0x07);
    screen_clear_window();
    screen_set_window(1, 24);
    door_state.current_foreground = door_state.default_foreground = 7;
    door_state.current_background = door_state.default_background = 0;

    // 6, 7. The caller's time starts; the drop file.
    door_state.start_time = get_time();
    read_drop_file("INFO." + (arguments.empty() ? std::string() : arguments[0]));
    // Comm port 0 is the sysop's local visit at the console, also on a node
    // whose control file names the line its telnet callers come on.  A host
    // that writes port 0 for every caller runs the node without a terminal:
    // there the line (SOCKET, STDIO) is meant, or the caller would sit on a
    // line nobody watches and the node would stay after the caller has gone.
    // The line then goes on comm port 1.
    if ((door_settings.line_kind == LineKind::socket || door_settings.line_kind == LineKind::stdio) &&
        door_settings.comm_port == 0 && !sysop_terminal_on_standard_io()) {
        door_settings.comm_port = 1;
        door_settings.local_mode = false;
    }
    run_log_set_caller(door_settings.status_line_name);
    door_settings.field_highlight = door_settings.graphics_mode >= 3;
    if (door_settings.minutes_allowed > static_cast<int>(door_settings.maximum_minutes))
        door_settings.minutes_allowed = static_cast<std::int16_t>(door_settings.maximum_minutes);
    run_log_event("start: line " + line_description() + ", graphics mode " +
                  std::to_string(door_settings.graphics_mode) + ", " + minutes_text(door_settings.minutes_allowed) +
                  " allowed");
    start_spy();
    run_log_open();
    attach_sysop_terminal(true);
    show_setup_warnings();
    // Local mode is the sysop at the console; with no console nobody could
    // ever type a key, and the node would wait for good.
    if (door_settings.local_mode && !keyboard_has_source())
        halt_with_report(headless_local_text, headless_local_exit_code);

    // 8-10. The caller's line through the chosen driver.
    if (!door_settings.local_mode) {
        LineFault fault;
        if (!attach_caller_line(fault)) report_line_fault(fault);
        serial_select(door_settings.use_fossil      ? SerialDriver::fossil
                      : door_settings.use_digiboard ? SerialDriver::digiboard
                                                    : SerialDriver::internal_uart);
        identification = door_settings.use_fossil || door_settings.use_digiboard ? serial_identification() : "";
        if (!serial_open_port(caller_line_port())) report_port_failure();
        door_state.port_opened = true;
        serial_set_rate(door_settings.locked_rate != 0 ? door_settings.locked_rate : door_settings.line_rate);
    }

    // 11. RIP; on a UTF8 AUTO line the character set is asked in the same wait.
    if (door_settings.local_mode && rip_switch) door_settings.graphics_mode = 5;
    if (door_settings.graphics_mode != 5) send_charset_probe();
    if (door_settings.graphics_mode != 5) rip_probe();
    choose_caller_charset();

    // 12. The colours; an ANSI caller gets the status colours.
    door_state.current_foreground = 7;
    door_state.current_background = 0;
    if (door_settings.graphics_mode == 3) {
        door_set_foreground(door_settings.status_foreground);
        door_set_background(door_settings.status_background);
    }

    // 13, 14.
    door_state.time_adjustment = 0;
    door_state.time_check = true;
    door_state.stacking_enabled = true;
    door_state.opened = true;
    delay_watch = watch_carrier;  // the program's own delays, such as the lock's, hear the hang-up too
    if (door_settings.multitasker == Multitasker::dos5_network && !door_settings.keep_network_mode)
        door_settings.multitasker = Multitasker::dos5_or_later;

    // 15. What was found, on the local screen.
    door_set_colour(2, 0);
    local_line(multitasker_message(door_settings.multitasker));
    if (door_settings.use_fossil || door_settings.use_digiboard) {
        door_set_colour(10, 0);
        local_line(identification);
    }
    door_set_colour(7, 0);
    give_up_time_slice();
}
