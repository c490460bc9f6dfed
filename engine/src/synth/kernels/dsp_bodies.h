// The signal library's kernel bodies (the inner loops of dsp.cpp), built
// once per instruction set by kernels_baseline.cpp and kernels_avx2.cpp.
// Everything here is internal to the file that includes it (an anonymous
// namespace, always inlined), so no build's copy can stand in for another's.
#pragma once

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <numbers>

#include "synth/fastmath.h"
#include "synth/kernels/kernels.h"
#include "synth/lanes.h"

namespace {

constexpr double DSP_TWO_PI = 2.0 * std::numbers::pi;

// v[i] / d for every value.
[[gnu::always_inline]] inline void divide_body(double* v, size_t n, double d) {
    for (size_t i = 0; i < n; ++i) v[i] = v[i] / d;
}

// The uniform that uniform() makes from the state word s[1] it reads:
// (rotl(s * 5, 7) * 9) >> 11, times 2^-53. The products are written as
// shifts and sums, and the 53-bit integer is converted as two exact halves
// (the high 21 bits times 2^32 and the low 32 bits, each through a double of
// fixed exponent, their sum exact), so a loop of it vectorises without 64-bit
// multiplies or conversions; the value is the same.
[[gnu::always_inline]] inline double uniform_of_word(uint64_t s) {
    const uint64_t five = s + (s << 2);
    const uint64_t rotated = (five << 7) | (five >> 57);
    const uint64_t w = (rotated + (rotated << 3)) >> 11;
    const double hi = std::bit_cast<double>(0x4530000000000000ull | (w >> 32)) - 0x1p84;
    const double lo = std::bit_cast<double>(0x4330000000000000ull | (w & 0xffffffffull)) - 0x1p52;
    return (hi + lo) * 0x1.0p-53;
}

// fastmath::log for x in [2^-53, 1], the arguments Box-Muller takes the
// logarithm of (1 - u for a uniform u): the same operations on the same
// values, without the cases of subnormal, zero, negative, infinite and NaN
// arguments (none occurs), so the same bits for less work.
[[gnu::always_inline]] inline double log_of_unit(double x) { return fastmath::detail::log_core<false>(x, false); }

// fastmath::sincos for finite x (Box-Muller's angles lie in [0, 2 pi)):
// the same operations without the final test for infinities and NaNs.
[[gnu::always_inline]] inline void sincos_of_finite(double x, double& s, double& c) {
    fastmath::detail::sincos_finite(x, s, c);
}

// Box-Muller pairs from the state words of their two uniforms: the
// uniforms first, in a loop of their own, then the pairs (a loop whose body
// the processor overlaps best without the conversions in it).
[[gnu::always_inline]] inline void normal_pairs_body(const uint64_t* __restrict first,
                                                     const uint64_t* __restrict second, double* __restrict out,
                                                     size_t m) {
    double u1[PAIR_BLOCK], u2[PAIR_BLOCK];
    for (size_t j = 0; j < m; ++j) {
        u1[j] = uniform_of_word(first[j]);
        u2[j] = uniform_of_word(second[j]);
    }
    for (size_t j = 0; j < m; ++j) {
        const double r = std::sqrt(-2.0 * log_of_unit(1.0 - u1[j]));
        const double theta = DSP_TWO_PI * u2[j];
        double sv, cv;
        sincos_of_finite(theta, sv, cv);
        out[2 * j] = r * cv;
        out[2 * j + 1] = r * sv;
    }
}

typedef double quad __attribute__((vector_size(32)));

[[gnu::always_inline]] inline void load4(quad& v, const double* p) { std::memcpy(&v, p, sizeof v); }

// Decimation: `blocks` groups of 4 V interior outputs from output `first`
// on, each lane summing its own terms in their order (as one at a time). V
// vectors of sums side by side keep V addition chains in flight, so the loop
// is not held by the latency of one: four in the plain build (its sixteen
// registers hold four pairs of accumulators), eight with AVX2.

template <size_t V>
[[gnu::always_inline]] inline void decimate_body(const double* streams, const int64_t* offsets, const double* taps,
                                                 size_t terms, double* y, uint64_t first, uint64_t blocks) {
    for (uint64_t b = 0; b < blocks; ++b) {
        const uint64_t i = first + 4 * V * b;
        quad acc[V];
        for (size_t v = 0; v < V; ++v) acc[v] = quad{0.0, 0.0, 0.0, 0.0};
        const double* base = streams + i;
        for (size_t t = 0; t < terms; ++t) {
            const double tap = taps[t];
            const quad hv = {tap, tap, tap, tap};
            const double* src = base + offsets[t];
#pragma GCC unroll 8
            for (size_t v = 0; v < V; ++v) {
                quad x;
                load4(x, src + 4 * v);
                acc[v] += x * hv;
            }
        }
        for (size_t v = 0; v < V; ++v) std::memcpy(y + i + 4 * v, &acc[v], sizeof acc[v]);
    }
}

// Interpolation (down 1): an interior output q up + ph sums
// x[q - 10 + off + t] g[t] over the terms of its phase ph (g the kernel taps
// h[k0 - t up] of that phase, in increasing t, which is increasing input
// index). Sixteen consecutive q of one phase are summed as four vectors side
// by side, each lane in its own order of terms (as one at a time), and
// written `up` apart; y receives the outputs from output first * up on.

[[gnu::always_inline]] inline void interpolate_body(const double* x, const double* taps, const int64_t* offsets,
                                                    const int64_t* terms, uint64_t up, size_t stride, double* y,
                                                    uint64_t first, uint64_t blocks) {
    for (uint64_t b = 0; b < blocks; ++b) {
        const uint64_t q0 = first + INTERPOLATE_BLOCK * b;
        for (uint64_t ph = 0; ph < up; ++ph) {
            quad acc0 = {0.0, 0.0, 0.0, 0.0}, acc1 = {0.0, 0.0, 0.0, 0.0}, acc2 = {0.0, 0.0, 0.0, 0.0},
                 acc3 = {0.0, 0.0, 0.0, 0.0};
            const double* src = x + static_cast<int64_t>(q0) + offsets[ph];
            const double* g = taps + ph * stride;
            const int64_t n = terms[ph];
            for (int64_t t = 0; t < n; ++t) {
                const double tap = g[t];
                const quad hv = {tap, tap, tap, tap};
                quad v0, v1, v2, v3;
                load4(v0, src + t);
                load4(v1, src + t + 4);
                load4(v2, src + t + 8);
                load4(v3, src + t + 12);
                acc0 += v0 * hv;
                acc1 += v1 * hv;
                acc2 += v2 * hv;
                acc3 += v3 * hv;
            }
            double sums[INTERPOLATE_BLOCK];
            std::memcpy(sums, &acc0, sizeof acc0);
            std::memcpy(sums + 4, &acc1, sizeof acc1);
            std::memcpy(sums + 8, &acc2, sizeof acc2);
            std::memcpy(sums + 12, &acc3, sizeof acc3);
            double* out = y + (q0 - first) * up + ph;
            for (uint64_t l = 0; l < INTERPOLATE_BLOCK; ++l) out[l * up] = sums[l];
        }
    }
}

// Interpolation by two: both phases of sixteen consecutive q in one pass
// over their inputs. Phase 0 sums x[q - 10 + j] g0[j] for j = 0 .. 20, phase
// 1 sums x[q - 9 + t] g1[t] for t = 0 .. 19, that is j = t + 1: each value
// loaded once serves both, each lane still adds its own terms in their
// order, and the eight sums in flight hide the additions' latency. The two
// phases' sums are interleaved into place.
[[gnu::always_inline]] inline void interpolate_two_body(const double* x, const double* taps, size_t stride, double* y,
                                                        uint64_t first, uint64_t blocks) {
    const double* g0 = taps;
    const double* g1 = taps + stride;
    for (uint64_t b = 0; b < blocks; ++b) {
        const uint64_t q0 = first + INTERPOLATE_BLOCK * b;
        const double* src = x + q0 - 10;
        quad even[4], odd[4];
        const quad h0 = {g0[0], g0[0], g0[0], g0[0]};
        for (size_t v = 0; v < 4; ++v) {
            quad value;
            load4(value, src + 4 * v);
            even[v] = quad{0.0, 0.0, 0.0, 0.0} + value * h0;
            odd[v] = quad{0.0, 0.0, 0.0, 0.0};
        }
        for (size_t j = 1; j <= 20; ++j) {
            const quad he = {g0[j], g0[j], g0[j], g0[j]};
            const quad ho = {g1[j - 1], g1[j - 1], g1[j - 1], g1[j - 1]};
#pragma GCC unroll 4
            for (size_t v = 0; v < 4; ++v) {
                quad value;
                load4(value, src + j + 4 * v);
                even[v] += value * he;
                odd[v] += value * ho;
            }
        }
        double* out = y + (q0 - first) * 2;
        for (size_t v = 0; v < 4; ++v) {
            const quad low = SHUFFLE_LANES(even[v], odd[v], 0, 4, 1, 5);
            const quad high = SHUFFLE_LANES(even[v], odd[v], 2, 6, 3, 7);
            std::memcpy(out + 8 * v, &low, sizeof low);
            std::memcpy(out + 8 * v + 4, &high, sizeof high);
        }
    }
}

[[gnu::always_inline]] inline void interpolate_phases_body(const double* x, const double* taps, const int64_t* offsets,
                                                           const int64_t* terms, uint64_t up, size_t stride, double* y,
                                                           uint64_t first, uint64_t blocks) {
    if (up == 2)
        interpolate_two_body(x, taps, stride, y, first, blocks);
    else
        interpolate_body(x, taps, offsets, terms, up, stride, y, first, blocks);
}

}  // namespace
