// The interrupt 14h FOSSIL service.
#include "platform/pc/int14_fossil.h"

#include <algorithm>

#include "platform/base/clock.h"
#include "platform/lines/line.h"
#include "int14_line.h"
#include "platform/pc/resident_memory.h"

// Each call picks a port's state by DX, works on that port's line and leaves its answer in the
// caller's registers. The state keeps the last rate code, DTR and at most one received byte, which
// status, receive and driver information all consult. Power-on clears this state and maps the
// identification text, whose segment driver information reports; changing the text maps it again.
// Calls for a port outside the table get AX = 0 and never reach the state.
bool fossil_service_installed = true;
Int14Service fossil_int14 = fossil_service;

namespace {

constexpr std::uint16_t identification_segment = 0xD000;
constexpr std::uint8_t highest_function = 0x1B;
constexpr std::uint8_t revision = 5;
constexpr std::uint16_t bnu_magic = 27100;
constexpr std::uint16_t buffer_size = 2048;
constexpr int receive_bound_ms = 30000;
constexpr int receive_step_ms = 10;

struct Port {
    bool initialised = false;
    bool dtr = false;
    HeldByte received;
    std::uint8_t rate_code = 0;
};
Port ports[line_ports];

// The eight rates of the rate code's top three bits.
constexpr long rate_of_code[8] = {19200, 38400, 300, 600, 1200, 2400, 4800, 9600};

// The BNU pair is tested first because 63h and 83h also appear in the switch, where 63h means
// 76800. Codes matched by neither fall back to their top three bits: E3h >> 5 is 7, giving 9600,
// and A3h >> 5 is 5, giving 2400.
long decode_rate(std::uint8_t code, bool bnu_form) {
    if (bnu_form && code == 0x63) return 57600;
    if (bnu_form && code == 0x83) return 115200;
    switch (code) {
    case 0x43: return 57600;
    case 0x63: return 76800;
    case 0x83: return 115200;
    default: return rate_of_code[code >> 5];
    }
}

// The low byte is 88h with carrier and 08h without.
std::uint16_t status(int port) {
    std::uint8_t modem_status = 0x08;  // always set
    if (line_carrier(port)) modem_status |= 0x80;
    return make_word(int14_line_status(port, ports[port - 1].received), modem_status);
}

void put_word(std::uint8_t* bytes, int offset, std::uint16_t value) {
    bytes[offset] = low_byte(value);
    bytes[offset + 1] = high_byte(value);
}

void driver_information(Int14Registers& r, int port) {
    std::uint8_t info[19] = {};
    put_word(info, 0, sizeof info);
    info[2] = revision;
    info[3] = 1;  // our own version of the driver
    put_word(info, 4, 0);
    put_word(info, 6, identification_segment);
    put_word(info, 8, buffer_size);
    // Only the held byte counts as used input space, so this word is 2048 or 2047; bytes still in
    // the line are not included.
    put_word(info, 10, static_cast<std::uint16_t>(buffer_size - (ports[port - 1].received.holding ? 1 : 0)));
    put_word(info, 12, buffer_size);
    put_word(info, 14, buffer_size);
    info[16] = 80;
    info[17] = 25;
    info[18] = ports[port - 1].rate_code;
    // A short buffer gets only the start of the block: CX = 10 copies ten bytes and returns AX =
    // 10. A null buffer brings the count to 0, so nothing is written.
    std::uint16_t count = std::min<std::uint16_t>(r.cx, sizeof info);
    if (r.buffer == nullptr) count = 0;
    std::copy(info, info + count, r.buffer);
    r.ax = count;
}

constexpr std::string_view default_identification = "Castle Line FOSSIL, revision 5, over the caller's line";

// The identification text as the machine is made up, with its zero byte.
struct Identification {
    std::uint8_t bytes[resident_block_size] = {};
    std::size_t size = 0;
};

// Text beyond the block size is cut off, and the zero is added only if a byte is left for it.
// Being constexpr, it lets the default text be built before any run-time initialisation.
constexpr Identification make_identification(std::string_view text, bool terminated) {
    Identification id;
    for (char c : text)
        if (id.size < resident_block_size) id.bytes[id.size++] = static_cast<std::uint8_t>(c);
    if (terminated && id.size < resident_block_size) id.bytes[id.size++] = 0;
    return id;
}

constinit Identification identification = make_identification(default_identification, true);

void place_identification() { map_resident_block(identification_segment, identification.bytes, identification.size); }

}  // namespace

std::string fossil_service_default_identification() { return std::string(default_identification); }

void fossil_service_set_identification(std::string_view text, bool no_terminator) {
    identification = make_identification(text, !no_terminator);
    place_identification();
}

void fossil_service_power_on() {
    for (Port& p : ports) p = Port{};
    place_identification();
    fossil_int14 = fossil_service;
}

// The range is checked before the index is formed, so a port outside the table reads as DTR off.
bool fossil_service_dtr(int comm_port) { return comm_port >= 1 && comm_port <= line_ports && ports[comm_port - 1].dtr; }

void fossil_service(Int14Registers& r) {
    std::uint8_t function = high_byte(r.ax);
    int port = int14_comm_port(r);
    if (!fossil_service_installed) return;  // interrupt 14h is the BIOS's: no answer we know
    if (port == 0) {
        r.ax = 0;
        return;
    }
    Port& p = ports[port - 1];
    switch (function) {
    case 0x00: {
        // Kept as received, even with no line behind the port, because driver information reports
        // the raw code and not the decoded rate.
        p.rate_code = low_byte(r.ax);
        long rate = decode_rate(p.rate_code, r.bx == bnu_magic && r.cx == bnu_magic);
        if (LineBackend* backend = line_backend(port)) backend->set_rate(rate);
        r.ax = status(port);
        break;
    }
    case 0x01:
        if (!line_failed(port)) line_put(port, low_byte(r.ax));
        r.ax = status(port);
        break;
    case 0x02: {
        int waited = 0;
        // The fetch comes first, so a byte already waiting is delivered even after carrier has
        // dropped. Time is counted in 10 ms steps, and after the last of 3000 steps the fetch is
        // tried once more before giving up.
        while (!int14_fetch(port, p.received) && line_carrier(port) && waited < receive_bound_ms) {
            delay_ms(receive_step_ms);
            waited += receive_step_ms;
        }
        r.ax = int14_hand_over(p.received);
        break;
    }
    case 0x03: r.ax = status(port); break;
    case 0x04:
        if (line_backend(port) == nullptr) {
            r.ax = 0;
            break;
        }
        p.initialised = true;
        p.dtr = true;
        r.ax = fossil_signature;
        r.bx = make_word(revision, highest_function);
        break;
    // DTR and any held byte stay as they are; lowering DTR takes function 06h with AL = 0.
    case 0x05: p.initialised = false; break;
    case 0x06: p.dtr = low_byte(r.ax) != 0; break;
    case 0x07:
        r.ax = make_word(18, 0x1C);  // 18 ticks a second on interrupt 1Ch
        r.dx = 55;                   // milliseconds a tick
        break;
    case 0x08: line_flush(port); break;
    case 0x09: line_discard(port); break;
    case 0x0A: p.received.holding = false; break;
    case 0x1B: driver_information(r, port); break;
    // Unknown functions leave every register as the caller set it.
    default: break;
    }
}
