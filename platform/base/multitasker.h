// Multitasker services: the DOS and multitasker queries the door runtime's
// detection asks, and the calls that give up a time slice.
//
// Linux offers none of them, so by default every query answers as a plain
// machine with no multitasker.  Tests set the answers to reach each kind.
// Giving up a time slice only counts it: the program already gives the
// processor up where it waits (blocked in poll, or asleep).
#pragma once

#include <cstdint>

struct MultiplexAnswers {
    std::uint8_t dos_major = 0;          // int 21h AH=30h, AL
    std::uint8_t desqview_al = 0xFF;     // int 21h AX=2B01h CX=4445h DX=5351h, AL
    std::uint8_t windows_al = 0x00;      // int 2Fh AX=1600h, AL
    std::uint16_t true_version_bx = 0;   // int 21h AX=3306h, BX (BL major, BH minor)
};
extern MultiplexAnswers multiplex_answers;

std::uint8_t dos_version_major();
std::uint8_t desqview_installation_check();
std::uint8_t windows_enhanced_check();
std::uint16_t true_dos_version();

// Time-slice calls; each counts itself for tests.
void desqview_pause();     // int 15h AX=101Ah, 1000h, 1025h
void release_time_slice(); // int 2Fh AX=1680h
void dos_idle();           // int 28h

struct SliceCounts {
    long desqview_pauses = 0;
    long releases = 0;
    long idles = 0;
};
extern SliceCounts slice_counts;
