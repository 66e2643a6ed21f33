// The interrupt 14h service of an intelligent serial board.
#include "platform/pc/int14_digiboard.h"

#include "platform/lines/line.h"
#include "int14_line.h"
#include "platform/pc/resident_memory.h"

// The service splits AX into function and argument, acts on the port's line and answers in the
// same registers. Received bytes pass through a one-byte slot per port, which status and read
// calls share, so a byte noticed by a status call is still there for the read that follows.
// Power-on empties the slots and maps the texts, and must come before a program follows the
// pointers from function 06h.
bool digiboard_service_installed = true;
Int14Service digiboard_int14 = digiboard_service;

namespace {

constexpr std::uint16_t text_segment = 0xD800;
constexpr std::uint16_t name_offset = 0x0000;
constexpr std::uint16_t version_offset = 0x0040;
constexpr std::uint16_t board_offset = 0x0080;
constexpr const char* name_text = "Castle Board Driver";
constexpr const char* version_text = "Version 1.0";
constexpr const char* board_text = "Four-port board over the caller's line";

HeldByte received[line_ports];

// The copy stops after 3Fh characters and writes no zero itself. The caller's zeroed block and the
// 40h spacing of the offsets leave at least one zero after each text.
void place(std::uint8_t* memory, std::uint16_t offset, const char* text) {
    for (std::uint16_t n = 0; text[n] != '\0' && n < 0x3F; ++n) memory[offset + n] = static_cast<std::uint8_t>(text[n]);
}

std::uint8_t line_status(int port) { return int14_line_status(port, received[port - 1]); }

// Carrier sets DCD and DSR together, since the line has no separate DSR to ask; with clear to send
// as well the result is B0h.
std::uint8_t modem_status(int port) {
    std::uint8_t status = 0;
    if (line_clear_to_send(port)) status |= 0x10;
    if (line_carrier(port)) status |= 0xA0;
    return status;
}

void set_ah(Int14Registers& r, std::uint8_t ah) { r.ax = make_word(ah, low_byte(r.ax)); }

}  // namespace

std::string digiboard_service_name() { return name_text; }
std::string digiboard_service_version() { return version_text; }
std::string digiboard_service_board_type() { return board_text; }

void digiboard_service_power_on() {
    for (HeldByte& held : received) held = HeldByte{};
    digiboard_int14 = digiboard_service;
    std::uint8_t memory[0xC0] = {};
    place(memory, name_offset, name_text);
    place(memory, version_offset, version_text);
    place(memory, board_offset, board_text);
    map_resident_block(text_segment, memory, sizeof memory);
}

void digiboard_service(Int14Registers& r) {
    std::uint8_t function = high_byte(r.ax);
    int port = int14_comm_port(r);
    if (!digiboard_service_installed || port == 0) {
        set_ah(r, 0xFF);
        return;
    }
    switch (function) {
    case 0x01: {
        // Decided before the byte is queued, so the status read afterwards already counts it in
        // the transmit buffer.
        bool sent = !line_failed(port);
        if (sent) line_put(port, low_byte(r.ax));
        set_ah(r, static_cast<std::uint8_t>(line_status(port) | (sent ? 0 : 0x80)));
        break;
    }
    case 0x02:
        int14_fetch(port, received[port - 1]);
        r.ax = int14_hand_over(received[port - 1]);
        break;
    case 0x03: r.ax = make_word(line_status(port), modem_status(port)); break;
    case 0x06:
        switch (low_byte(r.ax)) {
        case 0xFF: r.bx = name_offset; break;
        case 0x01: r.bx = version_offset; break;
        case 0x02: r.bx = board_offset; break;
        // Returns at once, so ES and BX keep the caller's values when AL names no text.
        default: set_ah(r, 0xFF); return;
        }
        r.es = text_segment;
        set_ah(r, 0);
        break;
    case 0x09: {
        // For 115200 (1C200h) the caller passes CX = 1 and BX = C200h.
        long rate = (static_cast<long>(r.cx) << 16) | r.bx;
        if (rate == 0) {
            set_ah(r, 0xFF);
            break;
        }
        if (LineBackend* backend = line_backend(port)) backend->set_rate(rate);
        set_ah(r, 0);
        break;
    }
    case 0x0C: set_ah(r, line_backend(port) == nullptr ? 0xFF : 0); break;
    case 0x11:
        if (low_byte(r.ax) == 0x01)
            line_discard(port);
        else
            line_flush(port);
        set_ah(r, 0);
        break;
    default: set_ah(r, 0xFF); break;
    }
}
