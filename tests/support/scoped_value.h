// A global set for the rest of a scope: the old value comes back at its end,
// also when an assertion leaves the test early, so no test leaks its state
// into the next.
#pragma once

#include <type_traits>

template <typename T>
class ScopedValue {
public:
    ScopedValue(T& variable, std::remove_cv_t<T> value) : variable_(variable), saved_(variable) { variable_ = value; }
    ~ScopedValue() { variable_ = saved_; }
    ScopedValue(const ScopedValue&) = delete;
    ScopedValue& operator=(const ScopedValue&) = delete;

private:
    T& variable_;
    std::remove_cv_t<T> saved_;
};
