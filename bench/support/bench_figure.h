// The one line each benchmark prints per figure it measures, read by the
// benchmark report:
//
//   figure: <name> | <value> <unit> | goal <goal> | plain <value> <unit>
//
// The goal is the bound the figure must meet ("-" for none); the plain
// limit is the same figure for the plain door (bench/plain) measured in
// the same run ("-" when there is none to measure).
#pragma once

#include <cstdio>
#include <string>

inline void print_figure(const std::string& name, double value, const std::string& unit, const std::string& goal,
                         const std::string& plain) {
    std::printf("figure: %s | %.3f %s | goal %s | plain %s\n", name.c_str(), value, unit.c_str(), goal.c_str(),
                plain.c_str());
    std::fflush(stdout);
}

inline std::string plain_value(double value, const std::string& unit) {
    char text[64];
    std::snprintf(text, sizeof text, "%.3f %s", value, unit.c_str());
    return text;
}
