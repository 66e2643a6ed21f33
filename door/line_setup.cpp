// Puts the caller's line behind the comm port, as the control file says.
#include "line_setup.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "caller_charset.h"
#include "door_settings.h"
#include "setup_exit_codes.h"
#include "platform/lines/line_socket.h"
#include "platform/lines/line_tty.h"

std::unique_ptr<LineBackend> test_line_backend;

namespace {

// A SOCKET descriptor must be open and a socket: anything else inherited
// there (a closed slot, a file, the sysop's terminal) is no caller's line.
std::string socket_fault(int fd) {
    struct stat status {};
    if (::fstat(fd, &status) != 0)
        return errno == EBADF ? "is not open" : std::string(std::strerror(errno));
    if (!S_ISSOCK(status.st_mode)) return "is no socket";
    return "";
}

// The kind of a device that would not open, from the system's error.
int device_fault_code(int system_error) {
    switch (system_error) {
    case ENOENT:
    case ENOTDIR:
    case ENXIO:
    case ENODEV: return exit_device_missing;
    case EACCES:
    case EPERM:
    case EROFS: return exit_device_not_permitted;
    case ENOTTY: return exit_device_not_a_terminal;
    default: return exit_device_unusable;
    }
}

}  // namespace

std::string caller_tty_device() {
    const DoorSettings& s = door_settings;
    return s.device_path.empty() ? default_tty_device(s.comm_port) : s.device_path;
}

int caller_line_port() {
    const DoorSettings& s = door_settings;
    bool serial_port = s.line_kind == LineKind::serial_device;
    if (serial_port || (s.comm_port >= 1 && s.comm_port <= line_ports)) return s.comm_port;
    return 1;
}

namespace {

// Standard input's answer, when door_open has just asked it: the STDIO line
// made right after need not ask again.  -1: not asked.
int standard_input_terminal = -1;

}  // namespace

bool sysop_terminal_on_standard_io() {
    standard_input_terminal = ::isatty(STDIN_FILENO) == 1 ? 1 : 0;
    return standard_input_terminal == 1 && ::isatty(STDOUT_FILENO) == 1;
}

bool attach_caller_line(LineFault& fault) {
    int port = caller_line_port();
    bool input_may_be_terminal = standard_input_terminal != 0;
    standard_input_terminal = -1;
    if (test_line_backend) {
        line_attach(port, std::move(test_line_backend));
        return true;
    }
    std::unique_ptr<LineBackend> line;
    switch (door_settings.line_kind) {
    case LineKind::stdio:
        line = make_stdio_backend(input_may_be_terminal);
        break;
    case LineKind::socket: {
        std::string why = socket_fault(door_settings.socket_fd);
        if (!why.empty()) {
            fault.text = "SOCKET " + std::to_string(door_settings.socket_fd) + ": descriptor " +
                         std::to_string(door_settings.socket_fd) + " " + why;
            fault.exit_code = exit_socket_fault;
            return false;
        }
        line = make_socket_backend(door_settings.socket_fd, line_send_bound_ms, charset_clues_for_line());
        break;
    }
    case LineKind::serial_device: {
        std::string device = caller_tty_device();
        std::string why;
        errno = 0;
        line = open_tty_backend(device, door_settings.no_modem_signals, why);
        if (!line) {
            fault.text = "serial port " + device + " cannot be opened: " + why;
            fault.exit_code = device_fault_code(errno);
            return false;
        }
        // A pty or a three-wire cable has no carrier wire: without the
        // keyword that says so the run would end at its first look at once.
        if (!door_settings.no_modem_signals && !line->carrier()) {
            fault.text = "serial port " + device +
                         " shows no carrier (DCD): a line without modem signals needs NOMODEMSIGNALS";
            fault.exit_code = exit_no_carrier;
            return false;
        }
        break;
    }
    }
    line = with_caller_charset(std::move(line));
    line_attach(port, std::move(line));
    return true;
}
