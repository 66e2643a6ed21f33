// The castle and the plain door side by side at the grounds menu, for the
// benchmarks that time the menu's redraw on both.
#pragma once

#include <cstddef>
#include <filesystem>
#include <functional>
#include <string>

#include "bench/support/bench_support.h"

extern const std::string grounds_prompt;
extern const std::string priest_prompt;

struct GroundsDoors {
    CastleChild castle, plain;
    std::size_t grounds_bytes = 0;  // of the castle's redrawn menu
};

// The castle (castle 1 on the host's telnet socket line, descriptor 3)
// taken to the grounds menu, into the priest's and back out, and the plain
// door started in the host with the three screens the castle sent (the
// first menu, the priest's, the redrawn menu).  False when either did not
// answer; stop_grounds_doors ends them either way.
bool start_grounds_doors(const std::filesystem::path& host, GroundsDoors& doors);
// The castle's caller leaves and the plain door is told Q; each killed
// first when the measuring went wrong.
void stop_grounds_doors(GroundsDoors& doors, bool ok);

// Runs `measure` (host, setup) in each processor setup, on a host of eight
// players whose castle line is the telnet socket; it answers 0 when the
// setup's figures meet their goals, 2 when not, 1 when a door did not
// answer (the run ends there).  The benchmark's exit code: 0, 2 or 1.
int measure_in_each_setup(const char* benchmark,
                          const std::function<int(const std::filesystem::path&, const ProcessorSetup&)>& measure);
