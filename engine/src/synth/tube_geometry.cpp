// Tube geometry: the section counts of a tract size and the per-frame
// reflection coefficients of the oral tube, the nasal junction and the nose.
#include <algorithm>
#include <cmath>

#include "base/numeric.h"
#include "synth/dsp.h"
#include "synth/fastmath.h"
#include "synth/tube.h"

namespace {

constexpr double REFERENCE_ORAL_SECTIONS = 44;
constexpr double REFERENCE_NASAL_SECTIONS = 28;
constexpr double LARYNX_END = 6.5;  // sections below this are the fixed larynx tube
constexpr double LARYNX_AREA = 0.36;
constexpr double CONSTRICTION_WIDTH = 1.6;  // sections, whatever the tube's length
constexpr double MIN_AREA = 0.0001;
// exp(-0.5 x 9^2) = 2.6e-18 < 2^-54: beyond nine widths 1 - d x g rounds to 1.
constexpr double GAUSSIAN_REACH = 9.0;

// round(quotient) with halves to even, a non-finite quotient as 0, then limited.
size_t section_count(double quotient, size_t lo, size_t hi) {
    const double rounded = std::isfinite(quotient) ? numeric::round_even(quotient) : 0.0;
    const int64_t count = numeric::saturate_cast<int64_t>(rounded);
    return static_cast<size_t>(std::clamp<int64_t>(count, static_cast<int64_t>(lo), static_cast<int64_t>(hi)));
}

double reflection(double left, double right) { return (left - right) / (left + right); }

// The per-frame loops over the sections, built for plain x86-64 and for AVX2
// (the same operations, so the same bits).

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

void vowel_areas_baseline(const double* weights, const double* positions, const double* shape, size_t n, double* out) {
    vowel_areas_body(weights, positions, shape, n, out);
}
void frame_reflections_baseline(const double* vowel_area, double z, double d, size_t n, double* area, double* row) {
    frame_reflections_body(vowel_area, z, d, n, area, row);
}
#if defined(__x86_64__)
#define TESSARYN_AVX2 __attribute__((target("avx2")))
#else
#define TESSARYN_AVX2
#endif
TESSARYN_AVX2 void vowel_areas_avx2(const double* weights, const double* positions, const double* shape, size_t n,
                                    double* out) {
    vowel_areas_body(weights, positions, shape, n, out);
}
TESSARYN_AVX2 void frame_reflections_avx2(const double* vowel_area, double z, double d, size_t n, double* area,
                                          double* row) {
    frame_reflections_body(vowel_area, z, d, n, area, row);
}

}  // namespace

TubeSize tube_size(double tract_scale) {
    TubeSize size;
    size.oral_sections = section_count(REFERENCE_ORAL_SECTIONS / tract_scale, 16, 80);
    size.nasal_sections = section_count(REFERENCE_NASAL_SECTIONS / tract_scale, 10, 50);
    size.junction = size.oral_sections > size.nasal_sections + 1 ? size.oral_sections - size.nasal_sections : 1;
    return size;
}

std::vector<std::array<double, 7>> shape_knot_weights(const std::vector<double>& positions) {
    std::vector<std::array<double, 7>> weights(positions.size());
    for (size_t p = 0; p < positions.size(); ++p) {
        const double x = positions[p];
        int below = 0;
        for (double knot : SHAPE_KNOTS) below += knot < x ? 1 : 0;
        const size_t i = static_cast<size_t>(std::clamp(below - 1, 0, 5));
        const double u = std::clamp((x - SHAPE_KNOTS[i]) / (SHAPE_KNOTS[i + 1] - SHAPE_KNOTS[i]), 0.0, 1.0);
        weights[p].fill(0.0);
        weights[p][i] = 1 - u;
        weights[p][i + 1] = u;
    }
    return weights;
}

std::vector<double> nasal_tube_areas(size_t nasal_sections) {
    std::vector<double> areas(nasal_sections);
    for (size_t i = 0; i < nasal_sections; ++i) {
        const double u = 2.0 * static_cast<double>(i) / static_cast<double>(nasal_sections);
        double radius = u < 1 ? 0.4 + 1.6 * u : 0.5 + 1.5 * (2 - u);
        radius = std::min(radius, 1.9);
        areas[i] = radius * radius;
    }
    return areas;
}

TubeCoefficients tube_coefficients(const TubeSize& size, const ArticulationTracks& tracks) {
    const size_t N = size.oral_sections;
    const size_t frames = tracks.vowel_shapes.size();
    const size_t j = size.junction;
    TubeCoefficients out;

    // Once per render: section positions, their shape weights, the nose.
    std::vector<double> positions(N);
    for (size_t m = 0; m < N; ++m) positions[m] = 43.0 * static_cast<double>(m) / static_cast<double>(N - 1);
    const auto knot_weights = shape_knot_weights(positions);
    std::vector<double> weights(7 * N);
    for (size_t m = 0; m < N; ++m)
        for (size_t c = 0; c < 7; ++c) weights[c * N + m] = knot_weights[m][c];
    const bool avx2 = simd_path() == SimdPath::Avx2;
    const auto nasal = nasal_tube_areas(size.nasal_sections);
    out.nasal_coefficients.assign(size.nasal_sections, 0.0);
    for (size_t k = 1; k < size.nasal_sections; ++k) out.nasal_coefficients[k] = reflection(nasal[k - 1], nasal[k]);

    out.oral_coefficients.assign(frames * N, 0.0);
    out.junction_coefficients.resize(frames * 3);
    out.noise_sections.resize(frames);
    out.glottal_reflection.assign(frames, TUBE_GLOTTAL_REFLECTION);

    std::vector<double> vowel_area(N), area(N);
    for (size_t f = 0; f < frames; ++f) {
        const TubeShape& shape = tracks.vowel_shapes[f];
        // Held vowels repeat their shape exactly from frame to frame; their
        // areas are then those of the frame before.
        if (f == 0 || shape != tracks.vowel_shapes[f - 1]) {
            if (avx2)
                vowel_areas_avx2(weights.data(), positions.data(), shape.data(), N, vowel_area.data());
            else
                vowel_areas_baseline(weights.data(), positions.data(), shape.data(), N, vowel_area.data());
        }
        // A constriction is a Gaussian dip of depth d around section z.
        const double z = tracks.closure_place[f] * static_cast<double>(N - 1);
        const double d = numeric::clamp_ignoring_nan(tracks.closure[f], 0.0, 1.0);
        double* row = out.oral_coefficients.data() + f * N;
        if (avx2)
            frame_reflections_avx2(vowel_area.data(), z, d, N, area.data(), row);
        else
            frame_reflections_baseline(vowel_area.data(), z, d, N, area.data(), row);

        const double port_radius = 0.01 + 0.41 * tracks.velum[f];
        const double p = port_radius * port_radius;
        const double a = area[j], b = area[j + 1];
        const double S = a + b + p;
        out.junction_coefficients[3 * f] = (2 * a - S) / S;
        out.junction_coefficients[3 * f + 1] = (2 * b - S) / S;
        out.junction_coefficients[3 * f + 2] = (2 * p - S) / S;

        const double place = tracks.noise_place[f];
        out.noise_sections[f] =
            std::isnan(place)
                ? 0
                : numeric::saturate_cast<uint64_t>(numeric::round_even(place * static_cast<double>(N - 1))) + 1;
    }
    return out;
}

WaveguideInput tube_waveguide_input(const TubeSize& size, TubeCoefficients coefficients, std::vector<double> source,
                                    std::vector<double> noise) {
    WaveguideInput in;
    in.source = std::move(source);
    in.noise_signal = std::move(noise);
    in.noise_sections = std::move(coefficients.noise_sections);
    in.oral_coefficients = std::move(coefficients.oral_coefficients);
    in.junction_coefficients = std::move(coefficients.junction_coefficients);
    in.nasal_coefficients = std::move(coefficients.nasal_coefficients);
    in.glottal_reflection = std::move(coefficients.glottal_reflection);
    in.oral_sections = size.oral_sections;
    in.frame_len = TUBE_FRAME;
    in.section_loss = TUBE_SECTION_LOSS;
    in.end_reflection = TUBE_END_REFLECTION;
    in.junction = size.junction + 1;
    return in;
}
