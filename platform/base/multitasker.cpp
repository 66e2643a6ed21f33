// Multitasker services on Linux: none answer, and a time slice given up is
// only counted.  The program gives the processor up where it waits, blocked
// in poll or asleep; a yield of its own there would give nothing more.
#include "platform/base/multitasker.h"

MultiplexAnswers multiplex_answers;
SliceCounts slice_counts;

std::uint8_t dos_version_major() { return multiplex_answers.dos_major; }
std::uint8_t desqview_installation_check() { return multiplex_answers.desqview_al; }
std::uint8_t windows_enhanced_check() { return multiplex_answers.windows_al; }
std::uint16_t true_dos_version() { return multiplex_answers.true_version_bx; }

void desqview_pause() { ++slice_counts.desqview_pauses; }
void release_time_slice() { ++slice_counts.releases; }
void dos_idle() { ++slice_counts.idles; }
