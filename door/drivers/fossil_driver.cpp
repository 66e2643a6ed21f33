// The FOSSIL driver over interrupt 14h.
#include "drivers/fossil_driver.h"

#include "platform/pc/int14_fossil.h"
#include "platform/pc/resident_memory.h"

namespace {

// Drives the caller's port through a FOSSIL's interrupt 14h calls. fossil_select reads the
// driver's identification and notes whether it is BNU, which later picks the rate code.
// fossil_open records whether the port was set up outside, and fossil_set_rate and fossil_close
// obey that, so both must come before the rate is set.
constexpr std::size_t information_size = 19;
constexpr std::size_t identification_limit = 61;

std::string identification;
bool bnu = false;
bool outside = false;

// The rate code's top bits by rate; the low bits 03h are 8 data bits, no
// parity, 1 stop bit.
struct RateRow {
    std::int32_t lowest;
    std::int32_t highest;
    std::uint8_t other_drivers;
    std::uint8_t bnu_driver;
    bool bnu_extension;
};
// The first row whose range holds the rate wins. Up to 9600 only the exact rates match; above that
// the ranges join without gaps, so 14400 takes the 19200 row's code 03h.
constexpr RateRow rate_table[] = {
    {300, 300, 0x43, 0x43, false},
    {600, 600, 0x63, 0x63, false},
    {1200, 1200, 0x83, 0x83, false},
    {2400, 2400, 0xA3, 0xA3, false},
    {4800, 4800, 0xC3, 0xC3, false},
    {9600, 9600, 0xE3, 0xE3, false},
    {9601, 19200, 0x03, 0x03, false},
    {19201, 38400, 0x23, 0x23, false},
    {38401, 57600, 0x43, 0x63, true},
    {57601, 76800, 0x63, 0x83, true},
    {76801, INT32_MAX, 0x83, 0x83, true},
};
constexpr std::uint8_t any_other_rate = 0x03;

Int14Registers call(std::uint8_t function, int port, std::uint8_t al = 0) {
    return int14_call(fossil_int14, function, port, al);
}

}  // namespace

FossilRateCode fossil_rate_code(std::int32_t rate, bool bnu_driver) {
    for (const RateRow& row : rate_table)
        if (rate >= row.lowest && rate <= row.highest)
            return bnu_driver ? FossilRateCode{row.bnu_driver, row.bnu_extension} : FossilRateCode{row.other_drivers, false};
    // Rates between the low rows, such as 1800, and zero or negative ones end here.
    return {any_other_rate, false};
}

void fossil_driver_reset() {
    identification.clear();
    bnu = false;
    outside = false;
}

void fossil_select(int port) {
    std::uint8_t information[information_size] = {};
    Int14Registers r;
    r.ax = make_word(0x1B, 0);
    r.cx = information_size;
    r.dx = static_cast<std::uint16_t>(port - 1);
    r.buffer = information;
    fossil_int14(r);
    // Bytes 4 to 7 hold a far pointer, offset first and low byte first: 34h, 12h in bytes 4 and 5
    // give offset 1234h.
    std::uint16_t offset = make_word(information[5], information[4]);
    std::uint16_t segment = make_word(information[7], information[6]);
    identification.clear();
    for (std::size_t n = 0; n < identification_limit; ++n) {
        std::uint8_t c = peek_byte(segment, static_cast<std::uint16_t>(offset + n));
        if (c == 0) break;
        identification.push_back(static_cast<char>(c));
    }
    bnu = identification.find("BNU") != std::string::npos;
}

std::string fossil_identification() { return identification; }
bool fossil_is_bnu() { return bnu; }

bool fossil_open(int port, bool set_up_outside) {
    // Kept before any call, since later rate and close calls depend on it even when opening fails.
    outside = set_up_outside;
    if (outside) {
        call(0x09, port);
        call(0x0A, port);
        // The answers to the two purges are not looked at, so this path cannot fail.
        return true;
    }
    call(0x05, port);
    return call(0x04, port).ax == fossil_signature;
}

void fossil_set_rate(int port, std::int32_t rate) {
    if (outside) return;
    FossilRateCode code = fossil_rate_code(rate, bnu);
    Int14Registers r;
    r.ax = make_word(0x00, code.al);
    r.dx = static_cast<std::uint16_t>(port - 1);
    // For BNU, 57600 and 600 share code 63h; the value in BX and CX tells them apart.
    if (code.bnu_extension) r.bx = r.cx = fossil_bnu_extension;
    fossil_int14(r);
}

// Transmit with wait: the FOSSIL itself waits for room, and the runtime takes
// whatever it answers.
SendResult fossil_send(int port, std::uint8_t byte) {
    call(0x01, port, byte);
    return SendResult::sent;
}
bool fossil_byte_waiting(int port) { return (high_byte(call(0x03, port).ax) & 0x01) != 0; }
std::uint8_t fossil_take(int port) { return low_byte(call(0x02, port).ax); }
bool fossil_carrier(int port) { return (low_byte(call(0x03, port).ax) & 0x80) != 0; }
void fossil_drain(int port) { call(0x08, port); }
void fossil_discard(int port) { call(0x09, port); }

void fossil_close(int port) {
    // A port set up outside stays open for whoever set it up.
    if (!outside) call(0x05, port);
}
