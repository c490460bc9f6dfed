// Speed of the engine's signal building blocks at the sizes one sung phrase
// of about four seconds at 48 kHz asks of them: the Gaussian draws, the noise
// tracks, the smoothers, the second-order filters and the resampler.
#include <benchmark/benchmark.h>

#include <cmath>
#include <span>
#include <vector>

#include "synth/dsp.h"

namespace {

constexpr size_t LEN = 205000;  // samples of the benchmark phrase at 48 kHz

std::vector<double> test_signal(size_t n, uint64_t seed) {
    std::vector<double> x(n);
    uint64_t state = seed;
    for (double& v : x) {
        state = state * 6364136223846793005ull + 1442695040888963407ull;
        v = static_cast<double>(state >> 11) * 0x1.0p-53 - 0.5;
    }
    return x;
}

void per_sample(benchmark::State& state, size_t n) {
    state.counters["ns_per_value"] = benchmark::Counter(
        static_cast<double>(n), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void BM_FillNormal(benchmark::State& state) {
    std::vector<double> out(LEN);
    NoiseRng rng = NoiseRng::seeded(1);
    for (auto _ : state) {
        rng.fill_normal(out);
        benchmark::DoNotOptimize(out.data());
    }
    per_sample(state, LEN);
}
BENCHMARK(BM_FillNormal)->Unit(benchmark::kMicrosecond);

// The planner's five source noise tracks.
void BM_SmoothedNoiseTracks(benchmark::State& state) {
    static constexpr double FCS[5] = {0.7, 0.5, 80.0, 0.8, 60.0};
    NoiseRng rng = NoiseRng::seeded(2);
    for (auto _ : state) benchmark::DoNotOptimize(smoothed_noise_tracks(rng, LEN, FCS, 48000.0));
    per_sample(state, 5 * LEN);
}
BENCHMARK(BM_SmoothedNoiseTracks)->Unit(benchmark::kMicrosecond);

// Four tracks of one length, zero phase (the consonant loci).
void BM_ZeroPhaseTracks(benchmark::State& state) {
    std::vector<std::vector<double>> t;
    for (uint64_t k = 0; k < 4; ++k) t.push_back(test_signal(LEN, 10 + k));
    static constexpr double TAUS[4] = {0.004, 0.004, 0.004, 0.01};
    for (auto _ : state) {
        const std::span<double> tracks[4] = {t[0], t[1], t[2], t[3]};
        smooth_zero_phase_tracks(tracks, TAUS, 48000.0);
        benchmark::DoNotOptimize(t[0].data());
    }
    per_sample(state, 4 * LEN);
}
BENCHMARK(BM_ZeroPhaseTracks)->Unit(benchmark::kMicrosecond);

// Three tracks, two forward passes each (the vowel formants).
void BM_ForwardTwiceTracks(benchmark::State& state) {
    std::vector<std::vector<double>> t;
    for (uint64_t k = 0; k < 3; ++k) t.push_back(test_signal(LEN, 20 + k));
    const double alphas[3] = {0.99, 0.99, 0.99};
    for (auto _ : state) {
        const std::span<double> tracks[3] = {t[0], t[1], t[2]};
        one_pole_forward_twice_tracks(tracks, alphas);
        benchmark::DoNotOptimize(t[0].data());
    }
    per_sample(state, 3 * LEN);
}
BENCHMARK(BM_ForwardTwiceTracks)->Unit(benchmark::kMicrosecond);

void BM_IirFilterTwo(benchmark::State& state) {
    const std::vector<double> x1 = test_signal(LEN, 3), x2 = test_signal(LEN, 4);
    const FilterCoefficients hp = design_butterworth(2, BandSpec::highpass(4500.0), 48000.0);
    for (auto _ : state) benchmark::DoNotOptimize(iir_filter_two(hp.b, hp.a, x1, x2));
    per_sample(state, 2 * LEN);
}
BENCHMARK(BM_IirFilterTwo)->Unit(benchmark::kMicrosecond);

void BM_IirFilter(benchmark::State& state) {
    const std::vector<double> x = test_signal(4 * LEN, 5);
    const FilterCoefficients lp = design_butterworth(2, BandSpec::lowpass(5000.0), 192000.0);
    for (auto _ : state) benchmark::DoNotOptimize(iir_filter(lp.b, lp.a, x));
    per_sample(state, 4 * LEN);
}
BENCHMARK(BM_IirFilter)->Unit(benchmark::kMicrosecond);

// The glottal pulses' decimation by four, and the tube's interpolation.
void BM_Decimate4(benchmark::State& state) {
    const std::vector<double> x = test_signal(4 * LEN, 6);
    for (auto _ : state) benchmark::DoNotOptimize(resample_rational(x, 1, 4));
    per_sample(state, LEN);
}
BENCHMARK(BM_Decimate4)->Unit(benchmark::kMicrosecond);

// Arg: the factor (two for the tube at 48 kHz, four at 24 kHz).
void BM_Interpolate(benchmark::State& state) {
    const std::vector<double> x = test_signal(LEN, 7);
    const auto up = static_cast<uint64_t>(state.range(0));
    for (auto _ : state) benchmark::DoNotOptimize(resample_rational(x, up, 1));
    per_sample(state, up * LEN);
}
BENCHMARK(BM_Interpolate)->Arg(2)->Arg(4)->Unit(benchmark::kMicrosecond);

// Two passes with a time constant per point, held over runs of 2400 points
// (the glides of the pitch track).
void BM_SmoothVariableLag(benchmark::State& state) {
    const std::vector<double> x = test_signal(LEN, 9);
    std::vector<double> taus(LEN);
    for (size_t i = 0; i < LEN; ++i) taus[i] = 0.01 + 0.002 * static_cast<double>((i / 2400) % 7);
    for (auto _ : state) benchmark::DoNotOptimize(smooth_variable_lag(x, taus, 48000.0, 2));
    per_sample(state, LEN);
}
BENCHMARK(BM_SmoothVariableLag)->Unit(benchmark::kMicrosecond);

// Arg 0: single unset entries every 97; 1: gaps of 1000 between runs of 1000.
void BM_HoldFill(benchmark::State& state) {
    std::vector<double> base = test_signal(LEN, 8);
    for (size_t i = 0; i < LEN; ++i)
        if (state.range(0) == 0 ? i % 97 == 0 : (i / 1000) % 2 == 1) base[i] = std::nan("");
    std::vector<double> t;
    for (auto _ : state) {
        t = base;
        hold_fill(t, 0.0);
        benchmark::DoNotOptimize(t.data());
    }
    per_sample(state, LEN);
}
BENCHMARK(BM_HoldFill)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

}  // namespace
