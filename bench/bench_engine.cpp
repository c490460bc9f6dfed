// Speed of the built-in engine: one phrase sung with the formant renderer,
// the render planner alone (which both renderers share) with each
// renderer's flags, op "pitch" of the same phrase (repeated to show that its
// cost stays linear), and the engine's maths kernels beside the system
// library's.
#include <benchmark/benchmark.h>

#include <cmath>
#include <random>
#include <string>
#include <variant>
#include <vector>

#include "bench_phrase.h"
#include "synth/engine_ops.h"
#include "synth/engine_plan.h"
#include "synth/fastmath.h"

namespace {

using bench_phrase::english_phrase;
using bench_phrase::two_lanes;

void BM_SingFormant(benchmark::State& state) {
    const std::vector<EngineNote> notes = english_phrase();
    const VoiceProfile voice;
    const AutoCurves lanes = two_lanes();
    size_t samples = 0;
    for (auto _ : state) {
        std::vector<float> out = sing_phrase(notes, voice, Renderer::Formant, 12345, false, &lanes);
        samples += out.size();
        benchmark::DoNotOptimize(out.data());
    }
    // Seconds of output per CPU second.
    state.counters["realtime_x"] =
        benchmark::Counter(static_cast<double>(samples) / 48000.0, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_SingFormant)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();

// The planner alone on the benchmark phrase: arg 0 with the formant
// renderer's flags (none), 1 with the tube renderer's (the default word).
void BM_Plan(benchmark::State& state) {
    const std::vector<EngineNote> notes = english_phrase();
    const VoiceProfile voice;
    const AutoCurves lanes = two_lanes();
    const uint16_t flags = state.range(0) == 0 ? 0 : DEFAULT_RENDER_FLAGS;
    size_t samples = 0;
    for (auto _ : state) {
        const ScopedRenderFlags scope(flags);
        const RenderPlan plan = plan_render(notes, voice, 48000.0, 12345, 0.35, &lanes);
        samples += plan.source.size();
        benchmark::DoNotOptimize(plan.source.data());
    }
    state.SetLabel(state.range(0) == 0 ? "formant flags" : "tube flags");
    state.counters["realtime_x"] =
        benchmark::Counter(static_cast<double>(samples) / 48000.0, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_Plan)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();

// Op "pitch" at the piano roll's 2000 points per second; arg: the phrase
// repeated that many times, one after another.
void BM_Pitch(benchmark::State& state) {
    const std::vector<EngineNote> one = english_phrase();
    std::vector<EngineNote> notes;
    const double span = 8 * 0.45;
    for (int64_t r = 0; r < state.range(0); ++r)
        for (EngineNote n : one) {
            n.start += span * static_cast<double>(r);
            notes.push_back(n);
        }
    const VoiceProfile voice;
    const double seconds = notes.back().start + notes.back().dur + 0.41;
    const auto points = static_cast<uint64_t>(seconds * 2000.0);
    for (auto _ : state) benchmark::DoNotOptimize(compute_pitch_track(notes, voice, 2000.0, points));
    state.counters["points_per_second"] =
        benchmark::Counter(static_cast<double>(points), benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_Pitch)->Arg(1)->Arg(10)->Arg(100)->Unit(benchmark::kMicrosecond);

// ns per call of each kernel (arg 0: ours, 1: the system library's) over
// arguments of the ranges the engine uses; the calls depend on nothing but
// their arguments, so the figure is throughput.
template <class Ours, class Library>
void kernel(benchmark::State& state, double lo, double hi, Ours ours, Library library) {
    std::vector<double> x(4096);
    std::mt19937_64 gen(1);
    std::uniform_real_distribution<double> dist(lo, hi);
    for (double& v : x) v = dist(gen);
    std::vector<double> out(x.size());
    const bool own = state.range(0) == 0;
    for (auto _ : state) {
        if (own)
            for (size_t i = 0; i < x.size(); ++i) out[i] = ours(x[i]);
        else
            for (size_t i = 0; i < x.size(); ++i) out[i] = library(x[i]);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetLabel(own ? "fastmath" : "libm");
    state.counters["ns_per_call"] = benchmark::Counter(
        static_cast<double>(x.size()), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void BM_MathKernels_exp(benchmark::State& s) {
    kernel(
        s, -40, 10, [](double x) { return fastmath::exp(x); }, [](double x) { return std::exp(x); });
}
void BM_MathKernels_log(benchmark::State& s) {
    kernel(
        s, 0x1p-53, 1, [](double x) { return fastmath::log(x); }, [](double x) { return std::log(x); });
}
void BM_MathKernels_sin(benchmark::State& s) {
    kernel(
        s, 0, 2000, [](double x) { return fastmath::sin(x); }, [](double x) { return std::sin(x); });
}
void BM_MathKernels_cos(benchmark::State& s) {
    kernel(
        s, 0, 6.3, [](double x) { return fastmath::cos(x); }, [](double x) { return std::cos(x); });
}
void BM_MathKernels_sincos(benchmark::State& s) {
    kernel(
        s, 0, 6.3,
        [](double x) {
            double a, b;
            fastmath::sincos(x, a, b);
            return a + b;
        },
        [](double x) { return std::sin(x) + std::cos(x); });
}
void BM_MathKernels_exp2(benchmark::State& s) {
    kernel(
        s, -5, 5, [](double x) { return fastmath::exp2(x); }, [](double x) { return std::pow(2.0, x); });
}
void BM_MathKernels_pow10(benchmark::State& s) {
    kernel(
        s, -2, 2, [](double x) { return fastmath::pow10(x); }, [](double x) { return std::pow(10.0, x); });
}
void BM_MathKernels_fmod1(benchmark::State& s) {
    kernel(
        s, -1e4, 0, [](double x) { return fastmath::fmod1(x); }, [](double x) { return std::fmod(x, 1.0); });
}
BENCHMARK(BM_MathKernels_exp)->Arg(0)->Arg(1);
BENCHMARK(BM_MathKernels_log)->Arg(0)->Arg(1);
BENCHMARK(BM_MathKernels_sin)->Arg(0)->Arg(1);
BENCHMARK(BM_MathKernels_cos)->Arg(0)->Arg(1);
BENCHMARK(BM_MathKernels_sincos)->Arg(0)->Arg(1);
BENCHMARK(BM_MathKernels_exp2)->Arg(0)->Arg(1);
BENCHMARK(BM_MathKernels_pow10)->Arg(0)->Arg(1);
BENCHMARK(BM_MathKernels_fmod1)->Arg(0)->Arg(1);

}  // namespace
