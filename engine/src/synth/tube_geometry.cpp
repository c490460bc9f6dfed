// Tube geometry: the section counts of a tract size and the per-frame
// reflection coefficients of the oral tube, the nasal junction and the nose.
#include <algorithm>
#include <cmath>

#include "base/numeric.h"
#include "synth/kernels/kernels.h"
#include "synth/tube.h"

namespace {

// Turns a tract scale and per-frame articulation tracks into the input of a waveguide run.
// tube_size fixes the section counts, and tube_coefficients spreads seven-point vowel shapes over
// that many oral sections, applies each frame's constriction and derives the reflection
// coefficients. tube_waveguide_input then moves those buffers, with source and noise, into one
// input. Both later steps need the same TubeSize, because its counts set the array layout.
constexpr double REFERENCE_ORAL_SECTIONS = 44;
constexpr double REFERENCE_NASAL_SECTIONS = 28;

// round(quotient) with halves to even, a non-finite quotient as 0, then limited.
size_t section_count(double quotient, size_t lo, size_t hi) {
    // A tract scale of 0 gives an infinite quotient, which counts as 0 and so ends at lo, not hi.
    const double rounded = std::isfinite(quotient) ? numeric::round_even(quotient) : 0.0;
    const int64_t count = numeric::saturate_cast<int64_t>(rounded);
    return static_cast<size_t>(std::clamp<int64_t>(count, static_cast<int64_t>(lo), static_cast<int64_t>(hi)));
}

// Equal areas give 0; areas 4 then 1 give 0.6, and the reverse order gives -0.6.
double reflection(double left, double right) { return (left - right) / (left + right); }

}  // namespace

TubeSize tube_size(double tract_scale) {
    TubeSize size;
    size.oral_sections = section_count(REFERENCE_ORAL_SECTIONS / tract_scale, 16, 80);
    size.nasal_sections = section_count(REFERENCE_NASAL_SECTIONS / tract_scale, 10, 50);
    // At scale 1 this is 44 - 28 = 16. With at least 10 nasal and 16 oral sections, junction + 1
    // stays a valid oral index, which tube_coefficients relies on.
    size.junction = size.oral_sections > size.nasal_sections + 1 ? size.oral_sections - size.nasal_sections : 1;
    return size;
}

std::vector<std::array<double, 7>> shape_knot_weights(const std::vector<double>& positions) {
    std::vector<std::array<double, 7>> weights(positions.size());
    for (size_t p = 0; p < positions.size(); ++p) {
        const double x = positions[p];
        int below = 0;
        for (double knot : SHAPE_KNOTS) below += knot < x ? 1 : 0;
        // The strict comparison puts a position lying on a knot at the end of the segment before
        // it, with u = 1. Positions outside the knots keep the nearest end's weight.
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
        // The radius rises from 0.4 and falls back towards 0.5. With 28 sections, section 14 has u
        // = 1 and radius 2.0, capped to 1.9, so its area is 3.61.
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
    // Positions run from 0 to 43 whatever N is, so the same knots fit every tract size.
    for (size_t m = 0; m < N; ++m) positions[m] = 43.0 * static_cast<double>(m) / static_cast<double>(N - 1);
    const auto knot_weights = shape_knot_weights(positions);
    std::vector<double> weights(7 * N);
    for (size_t m = 0; m < N; ++m)
        for (size_t c = 0; c < 7; ++c) weights[c * N + m] = knot_weights[m][c];
    const Kernels& table = kernels();
    const auto nasal = nasal_tube_areas(size.nasal_sections);
    out.nasal_coefficients.assign(size.nasal_sections, 0.0);
    // Entry 0 stays 0, as no nasal section comes before it.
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
            table.vowel_areas(weights.data(), positions.data(), shape.data(), N, vowel_area.data());
        }
        // A constriction is a Gaussian dip of depth d around section z.
        const double z = tracks.closure_place[f] * static_cast<double>(N - 1);
        const double d = numeric::clamp_ignoring_nan(tracks.closure[f], 0.0, 1.0);
        double* row = out.oral_coefficients.data() + f * N;
        // Must run before the junction step, which reads this frame's areas from the same buffer.
        table.frame_reflections(vowel_area.data(), z, d, N, area.data(), row);

        // The port never closes fully: velum 0 leaves an area of 0.0001, velum 1 gives 0.1764.
        const double port_radius = 0.01 + 0.41 * tracks.velum[f];
        const double p = port_radius * port_radius;
        const double a = area[j], b = area[j + 1];
        const double S = a + b + p;
        // Each branch gets twice its share of the total area, minus 1, so the three sum to -1.
        out.junction_coefficients[3 * f] = (2 * a - S) / S;
        out.junction_coefficients[3 * f + 1] = (2 * b - S) / S;
        out.junction_coefficients[3 * f + 2] = (2 * p - S) / S;

        const double place = tracks.noise_place[f];
        // 0 means no noise in this frame, so real sections count from 1: place 0.5 with N = 44
        // gives 21.5, rounded to 22, stored as 23.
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
    // One higher than the index used for the areas above: 16 becomes 17.
    in.junction = size.junction + 1;
    return in;
}
