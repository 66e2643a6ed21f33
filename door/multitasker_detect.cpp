// Which multitasker the node runs under, and giving up a time slice to it.
#include "multitasker_detect.h"

#include "door_internal.h"
#include "platform/base/multitasker.h"

// Each probe runs only when the ones before it found nothing, so at most one flag is set and the
// order of the returns below does not affect the result.
Multitasker detect_multitasker() {
    std::uint8_t major = dos_version_major();
    bool os2 = major == 10 || major == 20;
    bool desqview = false;
    bool windows = false;
    bool windows_nt = false;
    bool dos5_network = false;
    if (!os2) desqview = desqview_installation_check() != 0xFF;
    if (!os2 && !desqview) {
        std::uint8_t al = windows_enhanced_check();
        // These four answers count as no Windows: 0x03 sets the flag, while 0x80 leaves it clear
        // and lets the version check below run.
        windows = al != 0x00 && al != 0x01 && al != 0x80 && al != 0xFF;
    }
    if (!os2 && !desqview && !windows && major >= 5 && major <= 9) {
        std::uint16_t bx = true_dos_version();
        // Tested before the low byte, because 0x3205 has the low byte 5 and would otherwise pass
        // the next test as dos5_network.
        if (bx == 0x3205)
            windows_nt = true;
        else if ((bx & 0xFF) > 4)
            dos5_network = true;
    }
    if (desqview) return Multitasker::desqview;
    if (windows) return Multitasker::windows;
    if (os2) return Multitasker::os2;
    if (windows_nt) return Multitasker::windows_nt;
    if (dos5_network) return Multitasker::dos5_network;
    return Multitasker::none;
}

const char* multitasker_message(Multitasker kind) {
    switch (kind) {
    case Multitasker::desqview: return "DESQview Detected";
    case Multitasker::windows: return "Windows 3.xx Detected";
    case Multitasker::os2: return "OS/2 Detected";
    case Multitasker::windows_nt: return "Win/NT Detected";
    case Multitasker::dos5_network: return "Dos 5.0 with Network Detected";
    case Multitasker::dos5_or_later: return "Dos 5.0+ Detected";
    case Multitasker::none: break;
    }
    // Reached by none and by a value outside the enumeration, so the caller gets a string in every
    // case.
    return "No Multiplexer Detected";
}

void give_up_time_slice() {
    // Goes by the stored setting and does not probe again, so a change to that setting takes
    // effect at the next call.
    switch (door_settings.multitasker) {
    case Multitasker::desqview:
        desqview_pause();
        break;
    case Multitasker::windows:
    case Multitasker::windows_nt:
    case Multitasker::dos5_network:
        release_time_slice();
        break;
    case Multitasker::os2:
        release_time_slice();
        dos_idle();
        break;
    case Multitasker::dos5_or_later:
    case Multitasker::none:
        dos_idle();
        break;
    }
}
