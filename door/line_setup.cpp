// Puts the caller's line behind the comm port, as the control file says.
#include "door/line_setup.h"

#include "door/door_settings.h"

std::unique_ptr<LineBackend> test_line_backend;

void attach_caller_line() {
    int port = door_settings.comm_port;
    if (test_line_backend) {
        line_attach(port, std::move(test_line_backend));
        return;
    }
    switch (door_settings.line_kind) {
    case LineKind::stdio:
        line_attach(port, make_stdio_backend());
        break;
    case LineKind::socket:
    case LineKind::serial_device:
        break;  // no backend: the port fails to open
    }
}
