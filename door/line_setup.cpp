// Puts the caller's line behind the comm port, as the control file says.
#include "line_setup.h"

#include "door_settings.h"
#include "platform/line_socket.h"
#include "platform/line_tty.h"
#include "platform/line_utf8.h"

std::unique_ptr<LineBackend> test_line_backend;

void attach_caller_line() {
    int port = door_settings.comm_port;
    if (test_line_backend) {
        line_attach(port, std::move(test_line_backend));
        return;
    }
    std::unique_ptr<LineBackend> line;
    switch (door_settings.line_kind) {
    case LineKind::stdio:
        line = make_stdio_backend();
        break;
    case LineKind::socket:
        line = make_socket_backend(door_settings.socket_fd);
        break;
    case LineKind::serial_device:
        line = make_tty_backend(door_settings.device_path.empty() ? default_tty_device(port) : door_settings.device_path,
                                door_settings.no_modem_signals);
        break;
    }
    if (!line) return;  // no backend: the port fails to open
    if (door_settings.utf8) line = make_utf8_backend(std::move(line));
    line_attach(port, std::move(line));
}
