// Small scalar helpers and constants that the kernel bodies and the planner
// share. Internal to each file that includes them (an anonymous namespace,
// always inlined), so a kernel build's copy never stands in for another's.
#pragma once

#include <cstddef>
#include <cstdint>
#include <numbers>

#include "base/numeric.h"

namespace {

constexpr double PI = std::numbers::pi;
constexpr double TWO_PI = 2.0 * std::numbers::pi;

// An index as a double; indices stay far below 2^63, where the signed
// conversion (one instruction on x86-64) gives the same value.
[[gnu::always_inline]] inline double index_value(size_t k) { return static_cast<double>(static_cast<int64_t>(k)); }

// Smoothstep of x limited to [0, 1].
[[gnu::always_inline]] inline double smoothstep(double x) {
    const double u = numeric::clamp01(x);
    return u * u * (3.0 - 2.0 * u);
}

}  // namespace
