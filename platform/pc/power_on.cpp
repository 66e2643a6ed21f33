// Power-on: the bus, then the devices on it, then the resident services.
#include "platform/pc/power_on.h"

#include "platform/pc/hardware.h"
#include "platform/pc/int14_digiboard.h"
#include "platform/pc/int14_fossil.h"
#include "platform/pc/pic8259.h"
#include "platform/pc/resident_memory.h"
#include "platform/pc/uart8250.h"

void pc_power_on() {
    bus_power_on();
    pic_power_on();
    uart8250_power_on();
    resident_memory_power_on();
    fossil_service_power_on();
    digiboard_service_power_on();
}
