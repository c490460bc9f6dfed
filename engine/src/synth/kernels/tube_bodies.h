// The tube's kernel bodies (the per-frame loops over the sections of
// tube_geometry.cpp and the level correction of tube_render.cpp), built once
// per instruction set by kernels_baseline.cpp and kernels_avx2.cpp.
// Everything here is internal to the file that includes it (an anonymous
// namespace, always inlined), so no build's copy can stand in for another's.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>

#include "synth/fastmath.h"

namespace {

constexpr double LARYNX_END = 6.5;  // sections below this are the fixed larynx tube
constexpr double LARYNX_AREA = 0.36;
constexpr double CONSTRICTION_WIDTH = 1.6;  // sections, whatever the tube's length
constexpr double MIN_AREA = 0.0001;
// exp(-0.5 x 9^2) = 2.6e-18 < 2^-54: beyond nine widths 1 - d x g rounds to 1.
constexpr double GAUSSIAN_REACH = 9.0;

// Areas of a vowel shape: the larynx tube's fixed area below its end, above
// it the exponential of the knots' weighted log areas; `weights` holds the
// seven knot weights of all sections one knot after the other.
[[gnu::always_inline]] inline void vowel_areas_body(const double* __restrict weights,
                                                    const double* __restrict positions, const double* __restrict shape,
                                                    size_t n, double* __restrict out) {
    for (size_t m = 0; m < n; ++m) {
        double log_area = 0;
        for (size_t c = 0; c < 7; ++c) log_area += weights[c * n + m] * shape[c];
        const double a = fastmath::exp(log_area);
        out[m] = !(positions[m] < LARYNX_END) ? a : LARYNX_AREA;
    }
}

// Areas with the closure's Gaussian dip, and the reflections between them.
// Where d x g is below half an ulp of 1 (more than nine widths away) the
// factor 1 - d x g is exactly 1; every lane takes the dip and keeps it inside.
[[gnu::always_inline]] inline void frame_reflections_body(const double* __restrict vowel_area, double z, double d,
                                                          size_t n, double* __restrict area, double* __restrict row) {
    // Only sections within reach of z (two sections more on each side, the
    // test staying per lane) run the dip; the others keep their area.
    size_t lo = 0, hi = 0;
    if (d != 0 && std::isfinite(z)) {
        constexpr double SPAN = GAUSSIAN_REACH * CONSTRICTION_WIDTH + 2;
        const double first = std::floor(z - SPAN), last = std::ceil(z + SPAN) + 1;
        const double count = static_cast<double>(n);
        lo = first <= 0 ? 0 : first >= count ? n : static_cast<size_t>(first);
        hi = last <= 0 ? 0 : last >= count ? n : static_cast<size_t>(last);
    }
    for (size_t m = 0; m < lo; ++m) area[m] = std::max(vowel_area[m], MIN_AREA);
    for (size_t m = lo; m < hi; ++m) {
        const double a = vowel_area[m];
        const double q = (static_cast<double>(static_cast<int32_t>(m)) - z) / CONSTRICTION_WIDTH;
        const double g = fastmath::exp(-0.5 * (q * q));
        const double dipped = std::fabs(q) <= GAUSSIAN_REACH ? a * (1 - d * g) : a;
        area[m] = std::max(dipped, MIN_AREA);
    }
    for (size_t m = std::max(lo, hi); m < n; ++m) area[m] = std::max(vowel_area[m], MIN_AREA);
    for (size_t k = 1; k < n; ++k) row[k] = (area[k - 1] - area[k]) / (area[k - 1] + area[k]);
}

// Every source sample times 10^(dB / 20) of its correction. The power has no
// branches, so the loop runs four samples at a time.
[[gnu::always_inline]] inline void apply_levels_body(double* __restrict source, const double* __restrict db, size_t n) {
    for (size_t i = 0; i < n; ++i) source[i] *= fastmath::pow10(db[i] / 20);
}

}  // namespace
