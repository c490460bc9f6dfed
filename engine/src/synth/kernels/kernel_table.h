// The entries every instruction set's kernel table shares: each one the same
// body, compiled with the flags of the file that includes this header
// (kernels_baseline.cpp or kernels_avx2.cpp, and no other). Internal to that
// file, so each build's table points at that build's own code.
#pragma once

#include "synth/kernels/dsp_bodies.h"
#include "synth/kernels/kernels.h"
#include "synth/kernels/plan_bodies.h"
#include "synth/kernels/tube_bodies.h"
#include "synth/kernels/waveguide_bodies.h"

namespace {

// The bodies are always inlined; wrappers like this one give them an address that the table can
// hold.
void divide_kernel(double* v, size_t n, double d) { divide_body(v, n, d); }

// The body keeps its uniforms in stack arrays of PAIR_BLOCK values, so m must not exceed 256. It
// writes 2 * m values to out, which must not overlap the inputs.
void normal_pairs_kernel(const uint64_t* first, const uint64_t* second, double* out, size_t m) {
    normal_pairs_body(first, second, out, m);
}

// V counts vectors of four doubles, so one block is 4 * V outputs: with V = 8, two blocks fill
// y[first] to y[first + 63].
template <size_t V>
void decimate_kernel(const double* streams, const int64_t* offsets, const double* taps, size_t terms, double* y,
                     uint64_t first, uint64_t blocks) {
    decimate_body<V>(streams, offsets, taps, terms, y, first, blocks);
}

void decimate_sixteen_kernel(const double* streams, const int64_t* offsets, const double* taps, size_t terms, double* y,
                             uint64_t first) {
    // Four vectors in either build, one group of 16. After groups of 32, a run of 50 outputs has
    // 18 left: this covers 16 of them and leaves 2.
    decimate_body<DECIMATE_BLOCK / 4>(streams, offsets, taps, terms, y, first, 1);
}

void interpolate_kernel(const double* x, const double* taps, const int64_t* offsets, const int64_t* terms, uint64_t up,
                        size_t stride, double* y, uint64_t first, uint64_t blocks) {
    // With up = 2 the body ignores offsets and terms and assumes 21 taps for phase 0 and 20 for
    // phase 1, starting 10 and 9 inputs back; the filter must have that shape. Unlike decimation,
    // y here begins at output first * up, not at output 0.
    interpolate_phases_body(x, taps, offsets, terms, up, stride, y, first, blocks);
}

void lane_segment_kernel(const LaneSegment& s, size_t first, size_t n, double* out) {
    lane_segment_body(s, first, n, out);
}

void contour_kernel(const ContourSpan& c, size_t first, size_t n, double* out) { contour_body(c, first, n, out); }

void vibrato_envelope_kernel(const VibratoSpan& v, size_t first, size_t n, double* out) {
    vibrato_envelope_body(v, first, n, out);
}

void voice_block_kernel(const VoiceBlock& b) { voice_block_body(b); }

void gain_kernel(double* x, size_t n) { gain_body(x, n); }

void glottal_reads_kernel(const double* row, const int32_t* point, const double* weight, double q, double* out,
                          size_t n) {
    glottal_reads_body(row, point, weight, q, out, n);
}

template <size_t Variant>
void mix_kernel(const MixBlock& b) {
    // The bits become compile-time flags, so each variant is its own instantiation: 5 = 4 + 1 has
    // the high band and murmurs but no onset breath.
    mix_body<(Variant & MIX_HIGH_BAND) != 0, (Variant & MIX_ONSET) != 0, (Variant & MIX_MURMURS) != 0>(b);
}

void vowel_areas_kernel(const double* weights, const double* positions, const double* shape, size_t n, double* out) {
    vowel_areas_body(weights, positions, shape, n, out);
}

void frame_reflections_kernel(const double* vowel_area, double z, double d, size_t n, double* area, double* row) {
    frame_reflections_body(vowel_area, z, d, n, area, row);
}

void apply_levels_kernel(double* source, const double* db, size_t n) { apply_levels_body(source, db, n); }

void waveguide_kernel(const WaveguideRun& run) { waveguide_body(run); }

// The including build's table: its decimation sums DecimateVectors vectors
// side by side (as many as its registers hold), and its running sum of
// glottal positions is its own.
template <size_t DecimateVectors>
constexpr Kernels kernel_table(decltype(Kernels::glottal_positions) glottal_positions) {
    // Designated initialisers must follow the field order of Kernels. decimate_group has to match
    // the V given to decimate_kernel, since callers advance by it, and the mix entries must stay
    // in numeric order because their index is the flag combination.
    return Kernels{
        .divide = divide_kernel,
        .normal_pairs = normal_pairs_kernel,
        .decimate = decimate_kernel<DecimateVectors>,
        .decimate_group = 4 * DecimateVectors,
        .decimate_sixteen = decimate_sixteen_kernel,
        .interpolate = interpolate_kernel,
        .lane_segment = lane_segment_kernel,
        .contour = contour_kernel,
        .vibrato_envelope = vibrato_envelope_kernel,
        .voice_block = voice_block_kernel,
        .gain = gain_kernel,
        .glottal_positions = glottal_positions,
        .glottal_reads = glottal_reads_kernel,
        .mix = {mix_kernel<0>, mix_kernel<1>, mix_kernel<2>, mix_kernel<3>, mix_kernel<4>, mix_kernel<5>, mix_kernel<6>,
                mix_kernel<7>},
        .vowel_areas = vowel_areas_kernel,
        .frame_reflections = frame_reflections_kernel,
        .apply_levels = apply_levels_kernel,
        .waveguide = waveguide_kernel,
    };
}

}  // namespace
