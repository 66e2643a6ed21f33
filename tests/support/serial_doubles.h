// Test doubles of the serial layer: a logging service hooked on the
// FOSSIL's interrupt 14h entry, as a DOS program hooks interrupt 14h, and a
// line that remembers the rate the emulated hardware set on it.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "platform/lines/line.h"

// What the FOSSIL was asked since the log was hooked.
struct FossilServiceLog {
    std::vector<std::uint8_t> functions;  // function numbers from 04h up, in order
    std::uint8_t rate_code = 0;           // AL, BX and CX of the last 00h
    std::uint16_t rate_bx = 0;
    std::uint16_t rate_cx = 0;
};
extern FossilServiceLog fossil_service_log;

// Empties the log and hooks it on the FOSSIL's entry, passing every call on
// to the entry it finds there.  Power-on unhooks it.
void hook_fossil_service_log();

// Passes every duty on to the line it wraps; remembers the last rate.
class RateRecordingLine : public LineBackend {
public:
    explicit RateRecordingLine(std::unique_ptr<LineBackend> line) : line_(std::move(line)) {}
    long rate = 0;  // 0 until a rate is set

    std::size_t receive(std::uint8_t* buffer, std::size_t capacity) override {
        return line_->receive(buffer, capacity);
    }
    bool transmit(const std::uint8_t* bytes, std::size_t count) override { return line_->transmit(bytes, count); }
    bool carrier() override { return line_->carrier(); }
    bool clear_to_send() override { return line_->clear_to_send(); }
    int wait_fd() override { return line_->wait_fd(); }
    void note_wait(bool readable) override { line_->note_wait(readable); }
    bool ready_now() override { return line_->ready_now(); }
    void set_rate(long bits_per_second) override {
        rate = bits_per_second;
        line_->set_rate(bits_per_second);
    }
    void close() override { line_->close(); }

private:
    std::unique_ptr<LineBackend> line_;
};

// Puts a RateRecordingLine around the line behind the port; the returned
// record stays valid while the line is attached.
RateRecordingLine* attach_rate_recording(int port, std::unique_ptr<LineBackend> line);
