// The node's control file NODE<n>.DAT read from arbitrary bytes: every
// keyword acted on, a bad STATUS ending the run as it does at a node.
#include <cstddef>
#include <cstdint>

#include "door/control_file.h"
#include "door/door_settings.h"
#include "door/run_log.h"
#include "fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz_begin_run();
    std::string name = fuzz_write_file("NODE1.DAT", as_text(data, size));
    door_settings = DoorSettings{};
    // The log counts as opened and off: a LOGFILE line of the input names a
    // path, and nothing is ever written there.
    run_log_reset();
    run_log_turn_off();
    run_log_open();
    fuzz_run_to_halt([&] { read_control_file(name); });
    run_log_reset();
    return 0;
}
