// The line editors and the key reader fed arbitrary keys from the caller's
// line (and, for inputs that ask for it, the sysop's keyboard), on a door
// opened as at a node: the first byte chooses the order of the editors and
// the field's length (and whether the keys are first shown as a file), the
// rest are the keys.  The run ends when the keys
// run out and the line drops its carrier.
#include <cstddef>
#include <cstdint>
#include <fstream>

#include "door/door.h"
#include "door/door_internal.h"
#include "door/line_setup.h"
#include "fuzz/fuzz_support.h"
#include "platform/console/keyboard.h"
#include "platform/lines/line.h"

namespace {

// The caller's keys, one per receive; the carrier drops at the first wait
// that finds none left.  Every wait is told input is ready, so no wait of
// the run sleeps.
struct FuzzLine {
    std::string keys;
    std::size_t position = 0;
    bool one_key_per_receive = false;
    bool carrier = true;
    bool open_done = false;
    // The RIP probe at door_open gets a full answer at once (not RIP), so
    // that it does not poll to its end every run.
    std::string probe_answer = "no graphics!!!";
};
FuzzLine script;

class FuzzBackend : public LineBackend {
public:
    std::size_t receive(std::uint8_t* buffer, std::size_t capacity) override {
        std::size_t n = 0;
        if (!script.open_done) {
            while (n < capacity && !script.probe_answer.empty()) {
                buffer[n++] = static_cast<std::uint8_t>(script.probe_answer[0]);
                script.probe_answer.erase(0, 1);
            }
            return n;
        }
        std::size_t most = script.one_key_per_receive ? 1 : capacity;
        while (n < most && script.position < script.keys.size())
            buffer[n++] = static_cast<std::uint8_t>(script.keys[script.position++]);
        return n;
    }
    bool transmit(const std::uint8_t*, std::size_t) override { return script.carrier; }
    bool carrier() override { return script.carrier; }
    int wait_fd() override {
        if (script.open_done && script.position >= script.keys.size()) script.carrier = false;
        return -1;
    }
    bool ready_now() override { return true; }
};

void write_text(const std::string& name, const std::string& text) {
    std::ofstream(name, std::ios::binary | std::ios::trunc) << text;
}

void read_editors(std::uint8_t choice) {
    int field_length = 1 + (choice >> 3) % 80;
    for (unsigned turn = choice;; ++turn) {
        std::size_t stacked_before = door_state.input_stack.size();
        switch (turn % 4) {
        case 0: {
            std::string text = door_read_line();
            FUZZ_CHECK(text.size() <= 255 + stacked_before);
            break;
        }
        case 1: door_read_number(); break;
        case 2: {
            std::string text = door_read_field(field_length, (choice & 4) != 0);
            FUZZ_CHECK(text.size() <= static_cast<std::size_t>(field_length));
            break;
        }
        case 3: door_read_key(); break;
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    fuzz_begin_run();
    fuzz_clear_directory();
    std::uint8_t choice = data[0];
    write_text("NODE1.DAT", "STDIO\r\n");
    // Graphics mode 3 (ANSI) or 0 by the choice; comm port 1.
    write_text("INFO.0", std::string("0\r\n") + ((choice & 2) ? "3" : "0") +
                             "\r\n0\r\n0\r\n60\r\nFuzz Caller\r\nFUZZ\r\nCALLER\r\n1\r\n38400\r\n0\r\n");
    script = FuzzLine{};
    test_line_backend = std::make_unique<FuzzBackend>();
    char program[] = "castle";
    char node[] = "0";  // node 0: no spy socket, whose poll would hold every wait
    char* argv[] = {program, node, nullptr};
    int opened = -1;
    {
        KeepSanitizerSignals keep;
        opened = fuzz_run_to_halt([&] {
            door_init(2, argv);
            door_open("NODE1.DAT");
        });
    }
    FUZZ_CHECK(opened == -1);
    script.open_done = true;

    // With the choice's top bit the keys after a NUL go to the sysop's
    // keyboard, taken before the caller's.
    std::string_view keys = as_text(data + 1, size - 1);
    if (choice & 0x80) {
        std::size_t split = keys.find('\0');
        if (split != std::string_view::npos) {
            for (char c : keys.substr(split + 1)) keyboard_push(static_cast<std::uint8_t>(c));
            keys = keys.substr(0, split);
        }
    }
    script.keys = std::string(keys);
    script.one_key_per_receive = (choice & 1) != 0;
    // With bit 6 the keys are also a file shown first (an ANSI screen that
    // the same keys may pause or stop), through the local interpreter.
    if (choice & 0x40) write_text("SHOW.ANS", script.keys);
    int code = fuzz_run_to_halt([&] {
        if (choice & 0x40) door_show_file("SHOW.ANS");
        read_editors(choice);
    });
    FUZZ_CHECK(code != -1);
    line_detach_all();
    test_line_backend.reset();
    reset_exit_handlers();
    keyboard_clear();
    return 0;
}
