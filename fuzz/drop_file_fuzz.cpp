// The host's drop file INFO.<node> read from arbitrary bytes.
#include <cstddef>
#include <cstdint>

#include "door/control_file.h"
#include "door/door_settings.h"
#include "fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz_begin_run();
    std::string name = fuzz_write_file("INFO.1", as_text(data, size));
    door_settings = DoorSettings{};
    int code = fuzz_run_to_halt([&] { read_drop_file(name); });
    if (code == -1) {
        // What the door keeps of the caller's name and the two name lines is bounded.
        FUZZ_CHECK(door_settings.status_line_name.size() <= 255);
        FUZZ_CHECK(door_settings.drop_line_7.size() <= 30 && door_settings.drop_line_8.size() <= 30);
        FUZZ_CHECK(door_settings.local_mode == (door_settings.comm_port == 0));
    }
    return 0;
}
