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

// A figure judged as a ratio: the castle's value over the plain door's,
// both measured in the same run on the same processors (the label says
// which, e.g. "one processor").  The goal is the bound on the ratio.
inline void print_ratio_figure(const std::string& name, const std::string& processors, double castle, double plain,
                               const std::string& unit, double goal_ratio) {
    double ratio = plain > 0 ? castle / plain : 0;
    std::printf("figure: %s, %s | %.3f x | goal <= %.3f x | plain %.3f %s, castle %.3f %s\n", name.c_str(),
                processors.c_str(), ratio, goal_ratio, plain, unit.c_str(), castle, unit.c_str());
    std::fflush(stdout);
}
