// The engine's numeric building blocks, shared by the planner and both
// renderers (and by the application's audio import, for the resampler):
//
// - `NoiseRng`: xoshiro256** with SplitMix64 seeding; uniform draws in [0, 1)
//   and Box-Muller normal draws with a cached second value.
// - `curve_value_at`: linear lookup in a (times, values) curve, held outside.
// - `iir_filter` and `design_butterworth` (bilinear transform, pre-warped).
// - One-pole smoothers: `smooth_zero_phase` (forward and backward) and
//   `smooth_variable_lag` (a time constant per point).
// - `smoothed_noise_track`: low-passed Gaussian noise of unit spread.
// - `resample_rational`: Kaiser-windowed sinc, polyphase, zero delay.
// - `thread_scratch`: per-thread buffers reused across calls.
//
// Its vectorised inner loops are kernels (synth/kernels/kernels.h), built
// once per instruction set.
//
// Every function is pure apart from the generator it is handed; all work in
// 64-bit floats in the order of operations their formulas give, so results are
// repeatable bit for bit.
#pragma once

#include <array>
#include <complex>
#include <cstdint>
#include <optional>
#include <span>
#include <utility>
#include <vector>

struct NoiseRng {
    std::optional<double> spare;  // second value of the last normal pair, not yet given out
    std::array<uint64_t, 4> state{};

    // State words are SplitMix64 outputs 2 to 5 of a sequence started at `seed`.
    static NoiseRng seeded(uint64_t seed);

    uint64_t next64();
    double uniform();  // (next64 >> 11) * 2^-53
    double normal();   // standard normal; pairs by Box-Muller
    // out.size() normal draws in order, the same values as that many normal() calls.
    void fill_normal(std::span<double> out);
    // Appends `count` normal draws to `out`, the same values as fill_normal.
    void append_normal(std::vector<double>& out, size_t count);

    bool operator==(const NoiseRng&) const = default;

private:
    void fill_pairs(double* out, size_t pairs);

public:
};

// Curve lookup: `before` for x below the first time (or an empty curve),
// `after` above the last, linear in between. When `c` is shorter than `t` the
// curve is read over the shorter length.
double curve_value_at(double x, std::span<const double> t, std::span<const double> c, double before, double after);

// Transposed direct form II; b and a are padded to equal length and divided
// by a[0]; zero initial state. An empty `a` gives a silent output.
std::vector<double> iir_filter(std::span<const double> b, std::span<const double> a, std::span<const double> x);

// A second-order section in the transposed direct form, a[0] = 1.
struct Biquad {
    double b0 = 0, b1 = 0, b2 = 0, a1 = 0, a2 = 0;

    // One output for input v; z0, z1 the state, which it updates.
    [[gnu::always_inline]] double step(double v, double& z0, double& z1) const {
        const double out = b0 * v + z0;
        z0 = z1 + b1 * v - a1 * out;
        z1 = 0.0 + b2 * v - a2 * out;
        return out;
    }
};

// count outputs of the section from `state` (z0, z1) on, which it updates;
// y may be x.
void biquad_block(const Biquad& f, const double* x, double* y, size_t count, double* state);

// iir_filter of two signals with the same coefficients: the same values,
// the two second-order recursions side by side.
std::array<std::vector<double>, 2> iir_filter_two(std::span<const double> b, std::span<const double> a,
                                                  std::span<const double> x1, std::span<const double> x2);

struct BandSpec {
    enum class Kind { Lowpass, Highpass, Bandpass };
    Kind kind = Kind::Lowpass;
    double f1 = 0.0;  // edge (Lowpass, Highpass) or lower edge (Bandpass), Hz
    double f2 = 0.0;  // upper edge (Bandpass), Hz

    static BandSpec lowpass(double f) { return {Kind::Lowpass, f, 0.0}; }
    static BandSpec highpass(double f) { return {Kind::Highpass, f, 0.0}; }
    static BandSpec bandpass(double f1, double f2) { return {Kind::Bandpass, f1, f2}; }
};

struct FilterCoefficients {
    std::vector<double> b;  // numerator, highest power of z^-1 last
    std::vector<double> a;  // denominator, a[0] = 1
};

// Butterworth design of order `order`: N + 1 coefficients per list for low and
// high pass, 2N + 1 for band pass.
FilterCoefficients design_butterworth(uint64_t order, const BandSpec& band, double rate);

// Real parts of the coefficients of prod (z - r), highest power first.
std::vector<double> poly_from_roots(std::span<const std::complex<double>> roots);

// Forward then backward one-pole pass with exp(-1 / (tau * rate)); a copy
// unchanged when tau * rate < 1.5.
std::vector<double> smooth_zero_phase(std::span<const double> track, double tau, double rate);

// smooth_zero_phase of each track with its own tau, in place: the same
// values, with the tracks of one length filtered side by side in one sweep
// (a one-pole pass waits on its last output; several hide each other's wait).
void smooth_zero_phase_tracks(std::span<const std::span<double>> tracks, std::span<const double> taus, double rate);

// `passes` forward one-pole passes with a time constant per point; points
// beyond the end of `taus` keep their values.
std::vector<double> smooth_variable_lag(std::vector<double> track, std::span<const double> taus, double rate,
                                        uint64_t passes);

// n normal draws from `rng`, one forward low-pass at fc, divided by their
// spread (the mean is not removed).
std::vector<double> smoothed_noise_track(NoiseRng& rng, uint64_t n, double fc, double rate);

// smoothed_noise_track for each of `fcs` in turn: the draws in that order,
// the same values, the filters and spreads of the tracks taken side by side.
std::vector<std::vector<double>> smoothed_noise_tracks(NoiseRng& rng, uint64_t n, std::span<const double> fcs,
                                                       double rate);

// Changes the rate of `x` by up / down; ceil(len * up / down) output values.
// up and down must be at least 1 (a zero gives an empty result).
std::vector<double> resample_rational(std::span<const double> x, uint64_t up, uint64_t down);

// Forward one-pole pass in place, y starting at the first value:
// every value v (the first included) becomes y = alpha * y + (1 - alpha) * v.
void one_pole_forward(std::span<double> track, double alpha);

// Two such passes, the second starting from the first pass's first output;
// the same values as calling one_pole_forward twice, in one sweep.
void one_pole_forward_twice(std::span<double> track, double alpha);

// one_pole_forward_twice of each track with its own alpha, side by side.
void one_pole_forward_twice_tracks(std::span<const std::span<double>> tracks, std::span<const double> alphas);

// Hold fill of a per-sample track whose unset entries are NaN: leading unset
// entries take the first set value, later ones the value before them; a track
// with no set entry becomes `fallback` throughout.
void hold_fill(std::vector<double>& track, double fallback);

// A buffer of n values owned by the calling thread and reused by later calls
// with the same slot (0 .. 3), so its pages stay mapped instead of being
// faulted in again on every call. Its contents are unspecified; it stays
// valid until the thread's next call with that slot. Sizes above a few
// megabytes are not kept: thread_scratch_done releases them.
std::span<double> thread_scratch(size_t slot, size_t n);
// Ends a use of the slot: a buffer above the kept size is released at once.
void thread_scratch_done(size_t slot);
