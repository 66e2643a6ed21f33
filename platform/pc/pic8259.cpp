// The two 8259 interrupt controllers: masks, in-service bits, end of
// interrupt and the choice of the next line to deliver.
#include "platform/pc/pic8259.h"

#include <bit>

#include "platform/pc/hardware.h"

namespace {

struct Controller {
    std::uint8_t mask = 0xFF;
    std::uint8_t in_service = 0;
    std::uint8_t last_requests = 0;  // what a read of the command port reports
    bool read_in_service = false;    // OCW3 chose the in-service register
};

Controller first;
Controller second;

// The lines the masks let through, for the bus's look at what it may
// deliver: the second controller's only while the cascade line is open.
void update_unmasked_lines() {
    std::uint16_t open = static_cast<std::uint16_t>(~first.mask & 0xFF);
    if (open & (1u << pic_cascade_line)) open = static_cast<std::uint16_t>(open | ((~second.mask & 0xFF) << 8));
    bus_unmasked_lines = open;
}

// Lowest set bit, or -1.
int lowest_bit(std::uint8_t bits) { return bits == 0 ? -1 : std::countr_zero(bits); }

// A request on line n may interrupt when no line of equal or higher priority
// (n or lower) is in service.
int eligible_line(const Controller& c, std::uint8_t requests) {
    int line = lowest_bit(static_cast<std::uint8_t>(requests & ~c.mask));
    if (line < 0) return -1;
    int busy = lowest_bit(c.in_service);
    if (busy >= 0 && busy <= line) return -1;
    return line;
}

void command(Controller& c, std::uint8_t value) {
    if (value & 0x10) {  // initialisation: start over with everything masked
        c = Controller{};
        return;
    }
    if ((value & 0x18) == 0x08) {  // OCW3: which register a read returns
        if (value & 0x02) c.read_in_service = (value & 0x01) != 0;
        return;
    }
    switch (value & 0xE0) {  // OCW2
    case 0x20: {             // non-specific end of interrupt
        int line = lowest_bit(c.in_service);
        if (line >= 0) c.in_service = static_cast<std::uint8_t>(c.in_service & ~(1u << line));
        break;
    }
    case 0x60:  // specific end of interrupt
        c.in_service = static_cast<std::uint8_t>(c.in_service & ~(1u << (value & 7)));
        break;
    default:
        break;
    }
}

}  // namespace

void pic_power_on() {
    first = Controller{};
    second = Controller{};
    first.mask = 0xB8;  // timer, keyboard, cascade and line 6 open
    second.mask = 0xFF;
    update_unmasked_lines();
}

std::uint8_t pic_read(std::uint16_t port) {
    switch (port) {
    case pic1_mask_port: return first.mask;
    case pic2_mask_port: return second.mask;
    case pic1_command_port: return first.read_in_service ? first.in_service : first.last_requests;
    case pic2_command_port: return second.read_in_service ? second.in_service : second.last_requests;
    default: return 0xFF;
    }
}

void pic_write(std::uint16_t port, std::uint8_t value) {
    switch (port) {
    case pic1_mask_port: first.mask = value; break;
    case pic2_mask_port: second.mask = value; break;
    case pic1_command_port: command(first, value); break;
    case pic2_command_port: command(second, value); break;
    default: break;
    }
    update_unmasked_lines();
}

int pic_acknowledge(std::uint16_t line_levels) {
    std::uint8_t second_requests = static_cast<std::uint8_t>(line_levels >> 8);
    second.last_requests = second_requests;
    int second_line = eligible_line(second, second_requests);
    std::uint8_t first_requests = static_cast<std::uint8_t>(line_levels & 0xFF);
    if (second_line >= 0) first_requests = static_cast<std::uint8_t>(first_requests | (1u << pic_cascade_line));
    first.last_requests = first_requests;

    int line = eligible_line(first, first_requests);
    if (line < 0) return -1;
    first.in_service = static_cast<std::uint8_t>(first.in_service | (1u << line));
    if (line == pic_cascade_line && second_line >= 0) {
        second.in_service = static_cast<std::uint8_t>(second.in_service | (1u << second_line));
        return pic_vector_of_line(8 + second_line);
    }
    return pic_vector_of_line(line);
}

int pic_line_in_service() {
    int line = lowest_bit(first.in_service);
    if (line == pic_cascade_line) {
        int second_line = lowest_bit(second.in_service);
        if (second_line >= 0) return 8 + second_line;
    }
    return line;
}

std::uint8_t pic_vector_of_line(int line) {
    return static_cast<std::uint8_t>(line < 8 ? 0x08 + line : 0x70 + (line - 8));
}

int pic_line_of_vector(std::uint8_t vector) {
    if (vector >= 0x08 && vector <= 0x0F) return vector - 0x08;
    if (vector >= 0x70 && vector <= 0x77) return 8 + (vector - 0x70);
    return -1;
}
