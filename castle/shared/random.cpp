// Random numbers: a 64-bit mixing generator (splitmix64) seeded from the
// clock; draws below a bound by rejection, so every value is equally likely.
#include "shared/random.h"

#include "platform/base/clock.h"

namespace {

std::uint64_t state = 0x9E3779B97F4A7C15ull;

std::uint64_t next_random() {
    std::uint64_t z = (state += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}

}  // namespace

void reseed_random() { state = clock_seed(); }

std::uint32_t random_below(std::uint32_t n) {
    if (n == 0) return 0;
    // The values below `threshold` would make the low results more likely.
    std::uint32_t threshold = static_cast<std::uint32_t>(-n) % n;
    for (;;) {
        std::uint32_t r = static_cast<std::uint32_t>(next_random() >> 32);
        if (r >= threshold) return r % n;
    }
}
