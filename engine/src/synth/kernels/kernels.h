// The engine's vector kernels and the one table that picks their build.
//
// The inner loops of the signal library, the planner, the tube geometry and
// the waveguide are built twice, once per instruction set, each in a source
// file of its own compiled with that set's flags: kernels_baseline.cpp (plain
// x86-64, or whatever the target processor is) and kernels_avx2.cpp
// (`-mavx2`). Both compile the same bodies (the *_bodies.h headers beside
// this one), which only add, subtract, multiply, divide and take square
// roots, never fused, so both give the same bits; tests force each in turn to
// check that.
//
// `kernels()` gives the table of the path in force: a record of function
// pointers, filled once per build, that every caller reads (a call per block
// of samples, never per sample). Nothing else in the engine chooses a path.
#pragma once

#include <cstddef>
#include <cstdint>

// --- the path in force -------------------------------------------------------

// The builds of the engine's vectorised loops: plain x86-64 (two lanes) and
// AVX2 (four lanes), chosen from the processor at the first call.
enum class SimdPath { Baseline, Avx2 };
SimdPath simd_path();
bool simd_avx2_available();
// Forces a path for the whole process (Avx2 only where available); tests only.
void force_simd_path(SimdPath path);

// --- what the kernels read ---------------------------------------------------

constexpr size_t PAIR_BLOCK = 256;          // Box-Muller pairs per normal_pairs call, at most
constexpr uint64_t DECIMATE_BLOCK = 16;     // outputs per group of the plain build's decimation
constexpr uint64_t INTERPOLATE_BLOCK = 16;  // consecutive inputs of one phase summed side by side
constexpr size_t VOICE_BLOCK = 256;         // samples per voice_block and mix call, at most
constexpr size_t GLOTTAL_BLOCK = 256;       // samples per glottal_positions call, at most; four sub-samples each

// value + (x - t0) * rise / run at x = (first + j) / rate, for j < n.
struct LaneSegment {
    double rate, value, t0, rise, run;
};

// The phrase contour over the samples of one note: the group's head and
// tail and the note's arch (for notes above 0.4 s), in decibels.
struct ContourSpan {
    double rate, s0, length, lift, start, dur, cap;
    bool arch;
};

// The vibrato envelope over the samples first .. first + n - 1 of one owner.
struct VibratoSpan {
    double rate, note_start, vib_start, fade_in, fade_out, note_end, flag;
};

// One block of the voice source's per-sample values between its two running
// sums (vibrato phase before, glottal phase after): the vibrato sines, the
// sung pitch, the fundamental, the level modulation and the glottal shape.
struct VoiceBlock {
    size_t m = 0;
    const double* phase = nullptr;  // vibrato phase, radians
    const double* depth = nullptr;  // the sounding note's vibrato depth
    double swell = 0, drift = 0, jitter = 0, shimmer = 0, rd = 0, center = 0, slope = 0, depth_wobble = 0;
    const double *vibrato_lane = nullptr, *depth_noise = nullptr, *depth_rand = nullptr, *env = nullptr,
                 *base_pitch = nullptr, *drift_noise = nullptr, *jitter_noise = nullptr, *shimmer_noise = nullptr,
                 *voicing = nullptr, *amp = nullptr, *tension_lane = nullptr, *breathiness_lane = nullptr,
                 *gender_lane = nullptr, *offset = nullptr;
    double *f0 = nullptr, *level = nullptr, *rd_out = nullptr, *sung_pitch = nullptr;
};

// One block of the excitation mix: the cosine of the glottal phase, the
// breath noise (the scaled first difference of the white noise), the high
// band exchange, the mix of pulses and breath, the onset breath, the murmur
// and the loudness gain (ones while the growl has yet to run).
struct MixBlock {
    size_t m = 0;
    bool first = false;             // the block starts the plan: its first breath value is 0
    const double* white = nullptr;  // the block's m white noise values
    double white_before = 0;        // the white noise value just before the block (unless `first`)
    const double *phase = nullptr, *pulse = nullptr, *hp_pulses = nullptr, *hp_noise = nullptr, *voicing = nullptr,
                 *breathiness_lane = nullptr, *aspiration = nullptr, *amp = nullptr, *level = nullptr,
                 *onset_breath = nullptr, *murmur_noise = nullptr, *murmur = nullptr, *gain = nullptr;
    double k = 0, ratio = 0, breathiness = 0, organic = 0, rms = 0, murmur_sd = 1;
    double* out = nullptr;
};

// The variants of the mix, by what a plan has: mix[MIX_HIGH_BAND | MIX_ONSET | MIX_MURMURS].
constexpr size_t MIX_HIGH_BAND = 4, MIX_ONSET = 2, MIX_MURMURS = 1, MIX_VARIANTS = 8;

// Rows of a waveguide tube of `sections` sections (four lanes of sections).
[[gnu::always_inline]] constexpr size_t waveguide_rows(size_t sections) { return (sections + 3) / 4; }

// One run of the waveguide lattice (waveguide.h's WaveguideInput as plain
// pointers, with the buffers the caller allocates). With O = 4 x
// waveguide_rows(oral_sections) and S = 4 x waveguide_rows(nasal_sections):
// `store` holds 6 O + 5 S zeroed doubles on a 32-byte boundary, `oral_slot`
// room for oral_sections values, `way` the way through a frame by position
// (`reach` entries, then `reach` entries of 1 - way) and `output` n zeroed
// samples.
struct WaveguideRun {
    size_t n = 0, oral_sections = 0, nasal_sections = 0, junction = 0, frame_len = 0, frames = 0;
    const double *source = nullptr, *noise_signal = nullptr, *oral_coefficients = nullptr,
                 *junction_coefficients = nullptr, *nasal_coefficients = nullptr, *glottal_reflection = nullptr;
    const uint64_t* noise_sections = nullptr;
    double section_loss = 1.0, end_reflection = 0.0;
    double* store = nullptr;
    size_t* oral_slot = nullptr;
    const double* way = nullptr;
    size_t reach = 0;
    double* output = nullptr;
};

// --- the table ---------------------------------------------------------------

struct Kernels {
    // Signal library (dsp.cpp).
    // v[i] / d for i < n.
    void (*divide)(double* v, size_t n, double d);
    // Box-Muller pairs from the state words of their two uniforms, m <= PAIR_BLOCK:
    // out[2 j] the cosine value, out[2 j + 1] the sine value.
    void (*normal_pairs)(const uint64_t* first, const uint64_t* second, double* out, size_t m);
    // `blocks` groups of decimate_group interior decimation outputs from
    // output `first` on: output i sums streams[i + offsets[t]] taps[t] over
    // the terms t in their order.
    void (*decimate)(const double* streams, const int64_t* offsets, const double* taps, size_t terms, double* y,
                     uint64_t first, uint64_t blocks);
    uint64_t decimate_group;
    // The same for one group of DECIMATE_BLOCK outputs, where a group of
    // decimate_group no longer fits.
    void (*decimate_sixteen)(const double* streams, const int64_t* offsets, const double* taps, size_t terms, double* y,
                             uint64_t first);
    // `blocks` groups of INTERPOLATE_BLOCK interior interpolation inputs from
    // input `first` on, each phase ph summing its terms[ph] taps
    // taps[ph stride ..] against the inputs from offsets[ph] on; y receives
    // the outputs from output first * up on.
    void (*interpolate)(const double* x, const double* taps, const int64_t* offsets, const int64_t* terms, uint64_t up,
                        size_t stride, double* y, uint64_t first, uint64_t blocks);

    // Planner (engine_plan.cpp).
    void (*lane_segment)(const LaneSegment& s, size_t first, size_t n, double* out);
    void (*contour)(const ContourSpan& c, size_t first, size_t n, double* out);
    void (*vibrato_envelope)(const VibratoSpan& v, size_t first, size_t n, double* out);
    void (*voice_block)(const VoiceBlock& b);
    // x[i] = 10^(x[i] / 20).
    void (*gain)(double* x, size_t n);
    // The running sum over m <= GLOTTAL_BLOCK samples (four sub-samples each,
    // acc += f0 four times) into `position`, and every sub-sample's period
    // position from it: the floor of sum / denominator, the table point below
    // its fraction and the weight of the point above. Sums in [0, 2^52
    // denominator) take a rounded floor; returns the number of sub-samples
    // outside that range, which the caller redoes in the plain forms.
    int32_t (*glottal_positions)(const double* f0, size_t m, double& acc, double denominator, double* position,
                                 double* floor_of, int32_t* point, double* weight);
    // Linear reads of two neighbouring glottal table rows (`row` and the one
    // after it) at each sub-sample's point and weight, mixed by the row weight q.
    void (*glottal_reads)(const double* row, const int32_t* point, const double* weight, double q, double* out,
                          size_t n);
    void (*mix[MIX_VARIANTS])(const MixBlock& b);

    // Tube geometry (tube_geometry.cpp) and renderer (tube_render.cpp).
    // Areas of a vowel shape over n sections; `weights` holds the seven knot
    // weights of all sections one knot after the other.
    void (*vowel_areas)(const double* weights, const double* positions, const double* shape, size_t n, double* out);
    // Areas with a closure's Gaussian dip of depth d around section z, and
    // the reflections between them into row[1 .. n).
    void (*frame_reflections)(const double* vowel_area, double z, double d, size_t n, double* area, double* row);
    // source[i] *= 10^(db[i] / 20).
    void (*apply_levels)(double* source, const double* db, size_t n);

    // Waveguide (waveguide.cpp): the lattice over run.n samples into run.output.
    void (*waveguide)(const WaveguideRun& run);
};

// The table of the path in force (simd_path()).
const Kernels& kernels();
// The table of one path (the baseline's where AVX2 is not available).
const Kernels& kernels_for(SimdPath path);

// The builds' own tables (kernels_baseline.cpp and, on x86-64,
// kernels_avx2.cpp); callers go through kernels().
extern const Kernels BASELINE_KERNELS;
extern const Kernels AVX2_KERNELS;
