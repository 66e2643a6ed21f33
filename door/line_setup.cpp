// Puts the caller's line behind the comm port, as the control file says.
#include "line_setup.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>

#include "door_settings.h"
#include "platform/line_socket.h"
#include "platform/line_tty.h"
#include "platform/line_utf8.h"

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

}  // namespace

std::string caller_tty_device() {
    const DoorSettings& s = door_settings;
    return s.device_path.empty() ? default_tty_device(s.comm_port) : s.device_path;
}

bool attach_caller_line(std::string& fault) {
    int port = door_settings.comm_port;
    if (test_line_backend) {
        line_attach(port, std::move(test_line_backend));
        return true;
    }
    std::unique_ptr<LineBackend> line;
    switch (door_settings.line_kind) {
    case LineKind::stdio:
        line = make_stdio_backend();
        break;
    case LineKind::socket: {
        std::string why = socket_fault(door_settings.socket_fd);
        if (!why.empty()) {
            fault = "SOCKET " + std::to_string(door_settings.socket_fd) + ": descriptor " +
                    std::to_string(door_settings.socket_fd) + " " + why;
            return false;
        }
        line = make_socket_backend(door_settings.socket_fd);
        break;
    }
    case LineKind::serial_device: {
        std::string device = caller_tty_device();
        std::string why;
        line = open_tty_backend(device, door_settings.no_modem_signals, why);
        if (!line) {
            fault = "serial port " + device + " cannot be opened: " + why;
            return false;
        }
        // A pty or a three-wire cable has no carrier wire: without the
        // keyword that says so the run would end at its first look at once.
        if (!door_settings.no_modem_signals && !line->carrier()) {
            fault = "serial port " + device +
                    " shows no carrier (DCD): a line without modem signals needs NOMODEMSIGNALS";
            return false;
        }
        break;
    }
    }
    if (door_settings.utf8) line = make_utf8_backend(std::move(line));
    line_attach(port, std::move(line));
    return true;
}
