// The DigiBoard driver over interrupt 14h.
#include "drivers/digiboard_driver.h"

#include "serial_wait.h"
#include "platform/pc/int14_digiboard.h"
#include "platform/pc/resident_memory.h"

namespace {

// Drives the caller's port through interrupt 14h calls. Sending, polling and the carrier check
// each ask function 03h afresh: the high byte of its answer holds the line state, the low byte the
// modem state. Only the identification text is kept between calls, and digiboard_select rebuilds
// it.
constexpr std::size_t text_limit = 80;
constexpr std::uint8_t byte_errors = 0x8E;  // timeout, framing, parity, overrun
constexpr std::uint8_t status_byte_waiting = 0x01;
constexpr std::uint8_t status_room = 0x20;
constexpr std::uint8_t modem_carrier = 0x80;

std::string identification;

Int14Registers call(std::uint8_t function, int port, std::uint8_t al = 0) {
    return int14_call(digiboard_int14, function, port, al);
}

std::string information_text(int port, std::uint8_t which) {
    Int14Registers r = call(0x06, port, which);
    std::string text;
    // FFh in the high byte means no answer, so ES:BX is not followed and the text stays empty.
    if (high_byte(r.ax) == 0xFF) return text;
    for (std::size_t n = 0; n < text_limit; ++n) {
        std::uint8_t c = peek_byte(r.es, static_cast<std::uint16_t>(r.bx + n));
        if (c == 0) break;
        text.push_back(static_cast<char>(c));
    }
    return text;
}

}  // namespace

void digiboard_driver_reset() { identification.clear(); }

void digiboard_select(int port) {
    std::string name = information_text(port, 0xFF);
    std::string version = information_text(port, 0x01);
    std::string board = information_text(port, 0x02);
    identification = name;
    // Empty parts take their separator with them: name "X", no version and board "Y" give "X, Y".
    if (!version.empty()) identification += (identification.empty() ? "" : " ") + version;
    if (!board.empty()) identification += (identification.empty() ? "" : ", ") + board;
}

std::string digiboard_identification() { return identification; }

bool digiboard_open(int port) { return high_byte(call(0x0C, port).ax) != 0xFF; }

void digiboard_set_rate(int port, std::int32_t rate) {
    Int14Registers r;
    r.ax = make_word(0x09, 0);
    r.dx = static_cast<std::uint16_t>(port - 1);
    // The rate travels as 32 bits over two registers: 115200 is 1C200h, so BX gets C200h and CX
    // gets 1.
    std::uint32_t bits = static_cast<std::uint32_t>(rate);
    r.bx = static_cast<std::uint16_t>(bits & 0xFFFF);
    r.cx = static_cast<std::uint16_t>(bits >> 16);
    digiboard_int14(r);
}

SendResult digiboard_send(int port, std::uint8_t byte) {
    // A fresh wait for each byte, so the time limit counts per byte. The carrier is looked at only
    // while there is no room.
    SendWait wait;
    for (;;) {
        Int14Registers status = call(0x03, port);
        if (high_byte(status.ax) & status_room) break;
        if (!(low_byte(status.ax) & modem_carrier)) return SendResult::carrier_gone;
        if (!send_wait_step(wait, port)) return SendResult::timed_out;
    }
    call(0x01, port, byte);
    return SendResult::sent;
}

bool digiboard_byte_waiting(int port) { return (high_byte(call(0x03, port).ax) & status_byte_waiting) != 0; }

std::uint8_t digiboard_take(int port) {
    Int14Registers r = call(0x02, port);
    // A byte received with an error reads as 0, just as a real zero byte does.
    if (high_byte(r.ax) & byte_errors) return 0;
    return low_byte(r.ax);
}

bool digiboard_carrier(int port) { return (low_byte(call(0x03, port).ax) & modem_carrier) != 0; }
void digiboard_drain(int port) { call(0x11, port, 0x00); }
void digiboard_discard(int port) { call(0x11, port, 0x01); }
