// The serial layer's test doubles.
#include "tests/support/serial_doubles.h"

#include "platform/pc/int14_fossil.h"

FossilServiceLog fossil_service_log;

namespace {

Int14Service hooked_entry = nullptr;  // what the log found on the entry

void logging_service(Int14Registers& r) {
    std::uint8_t function = high_byte(r.ax);
    // The calls made for every byte are not kept: a visit makes millions.
    if (function > 0x03) fossil_service_log.functions.push_back(function);
    if (function == 0x00) {
        fossil_service_log.rate_code = low_byte(r.ax);
        fossil_service_log.rate_bx = r.bx;
        fossil_service_log.rate_cx = r.cx;
    }
    hooked_entry(r);
}

}  // namespace

void hook_fossil_service_log() {
    fossil_service_log = FossilServiceLog{};
    if (fossil_int14 == logging_service) return;
    hooked_entry = fossil_int14;
    fossil_int14 = logging_service;
}

RateRecordingLine* attach_rate_recording(int port, std::unique_ptr<LineBackend> line) {
    auto recording = std::make_unique<RateRecordingLine>(std::move(line));
    RateRecordingLine* record = recording.get();
    line_attach(port, std::move(recording));
    return record;
}
