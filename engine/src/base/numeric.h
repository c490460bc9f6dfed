// Number helpers shared by every module. One set, used everywhere:
// - float -> integer conversions saturate and take NaN to 0 (never a bare cast,
//   which is undefined behaviour out of range);
// - ties-to-even rounding (`round_even`) is kept apart from halves-away (`std::round`);
// - sorts on float keys use IEEE total order (`total_order_less`) and are stable.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <type_traits>

namespace numeric {

// Converts a float to the integer type I: NaN gives 0, values beyond I's range
// give its minimum or maximum, others truncate toward zero.
template <class I, class F>
constexpr I saturate_cast(F value) {
    static_assert(std::is_integral_v<I> && std::is_floating_point_v<F>);
    if (std::isnan(value)) return 0;
    constexpr F lo = static_cast<F>(std::numeric_limits<I>::min());
    // max()+1 is a power of two and exact in F; anything at or above it saturates.
    constexpr F hi = static_cast<F>(std::numeric_limits<I>::max() / 2 + 1) * F(2);
    if (value <= lo) return std::numeric_limits<I>::min();
    if (value >= hi) return std::numeric_limits<I>::max();
    return static_cast<I>(value);
}

// Rounds to the nearest integer, ties to even (rint in the default rounding mode).
inline double round_even(double value) { return std::nearbyint(value); }

// Sample index of a time: rint(t * rate), ties to even; NaN or negative gives 0;
// the result never exceeds `limit`.
inline size_t sample_index(double seconds, double rate, size_t limit) {
    double x = std::nearbyint(seconds * rate);
    if (!(x > 0)) return 0;
    size_t i = saturate_cast<size_t>(x);
    return i < limit ? i : limit;
}

// IEEE 754 totalOrder as a strict weak ordering: -NaN < -inf < ... < -0 < +0 < ... < +inf < +NaN.
inline bool total_order_less(double a, double b) {
    int64_t ia, ib;
    std::memcpy(&ia, &a, sizeof a);
    std::memcpy(&ib, &b, sizeof b);
    ia ^= static_cast<int64_t>(static_cast<uint64_t>(ia >> 63) >> 1);
    ib ^= static_cast<int64_t>(static_cast<uint64_t>(ib >> 63) >> 1);
    return ia < ib;
}

// max and min that ignore a NaN side (fmax/fmin semantics), inline: with
// neither side NaN, x when x > y (x < y), else y.
inline double max_num(double x, double y) {
    if (std::isnan(x)) return y;
    if (std::isnan(y)) return x;
    return x > y ? x : y;
}
inline double min_num(double x, double y) {
    if (std::isnan(x)) return y;
    if (std::isnan(y)) return x;
    return x < y ? x : y;
}

// Clamps like the system's min/max: a NaN bound is ignored (fmax/fmin semantics).
inline double clamp_ignoring_nan(double value, double lo, double hi) { return min_num(max_num(value, lo), hi); }

// x limited to [0, 1]; NaN gives 0.
inline double clamp01(double x) { return min_num(max_num(x, 0.0), 1.0); }

}  // namespace numeric
