// The castle's one random generator: Random(n) of the fights and the king's
// gift.
//
// Re-seeding takes the time of day at the finest resolution the clock gives
// (nanoseconds), not only its hundredths, so blows typed ahead in one
// hundredth of a second do not all fall alike.  Under the tests' frozen
// clock a re-seed is the same every time, so a fight can be replayed.
#pragma once

#include <cstdint>

// Sets the generator from the clock.
void reseed_random();

// A uniform integer from 0 to n - 1, without the bias of a plain remainder;
// 0 when n is 0.
std::uint32_t random_below(std::uint32_t n);
