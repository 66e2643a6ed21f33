// The scripted caller's line.
#include "tests/support/scripted_line.h"

#include <algorithm>

#include "platform/base/halt.h"

namespace {

class ScriptedBackend : public LineBackend {
public:
    explicit ScriptedBackend(ScriptedLine& script) : script_(script) {}
    std::size_t receive(std::uint8_t* buffer, std::size_t capacity) override {
        std::size_t n = 0;
        if (script_.one_key_per_wait) {
            if (!script_.released) return 0;
            capacity = std::min<std::size_t>(capacity, 1);
        }
        while (n < capacity && script_.position < script_.input.size())
            buffer[n++] = static_cast<std::uint8_t>(script_.input[script_.position++]);
        if (n > 0) {
            script_.released = false;
            escape_pause_ = false;
        }
        return n;
    }
    bool transmit(const std::uint8_t* bytes, std::size_t count) override {
        ++script_.transmit_calls;
        if (!script_.carrier) return false;
        script_.output.append(reinterpret_cast<const char*>(bytes), count);
        return true;
    }
    bool carrier() override {
        if (hangup_signalled) return false;
        if (script_.dry && !script_.hold_carrier) script_.carrier = false;
        return script_.carrier;
    }
    // Every wait asks for the descriptor: that is when the caller types.
    // A caller whose last key was a lone ESC pauses there (the door waits a
    // moment for the rest of a key sequence) before hanging up.
    int wait_fd() override {
        if (script_.position < script_.input.size()) {
            script_.released = true;
        } else if (script_.position > 0 && script_.input[script_.position - 1] == '\x1b' && !escape_pause_) {
            escape_pause_ = true;
        } else {
            script_.dry = true;
        }
        return -1;
    }
    bool ready_now() override { return script_.released; }

private:
    ScriptedLine& script_;
    bool escape_pause_ = false;
};

}  // namespace

std::unique_ptr<LineBackend> make_scripted_backend(ScriptedLine& script) {
    return std::make_unique<ScriptedBackend>(script);
}
