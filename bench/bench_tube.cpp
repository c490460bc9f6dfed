// Speed of the tube renderer: a sung phrase at two tract sizes, the
// calibration measure of both renderers, and the waveguide alone.
#include <benchmark/benchmark.h>

#include <cmath>
#include <limits>
#include <string>
#include <variant>
#include <vector>

#include "bench_phrase.h"
#include "synth/engine_ops.h"
#include "synth/tube.h"
#include "synth/waveguide.h"

namespace {

using bench_phrase::english_phrase;
using bench_phrase::two_lanes;

void sing_tube(benchmark::State& state, const VoiceProfile& voice) {
    const std::vector<EngineNote> notes = english_phrase();
    const AutoCurves lanes = two_lanes();
    size_t samples = 0;
    for (auto _ : state) {
        std::vector<float> out = sing_phrase(notes, voice, Renderer::Tube, 12345, false, &lanes);
        samples += out.size();
        benchmark::DoNotOptimize(out.data());
    }
    // Seconds of output per CPU second.
    state.counters["realtime_x"] =
        benchmark::Counter(static_cast<double>(samples) / 48000.0, benchmark::Counter::kIsRate);
}

void BM_SingTube(benchmark::State& state) { sing_tube(state, VoiceProfile{}); }
BENCHMARK(BM_SingTube)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();

// A long tract: 80 oral and 50 nasal sections.
void BM_SingTubeSmall(benchmark::State& state) {
    VoiceProfile voice;
    voice.mode = "custom";  // the comfortable range would raise the scale to 0.85
    voice.tract_scale = 0.55;
    sing_tube(state, voice);
}
BENCHMARK(BM_SingTubeSmall)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();

// The calibration measure: arg 0 the formant renderer, 1 the tube renderer.
void BM_Calibration(benchmark::State& state) {
    const Renderer renderer = state.range(0) == 0 ? Renderer::Formant : Renderer::Tube;
    const VoiceProfile voice;
    for (auto _ : state) benchmark::DoNotOptimize(measure_calibration_gain(renderer, voice, voice.center_midi));
    state.SetLabel(state.range(0) == 0 ? "formant" : "tube");
}
BENCHMARK(BM_Calibration)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();

// One second of a moving tract at the internal rate: the waveguide alone.
void BM_Waveguide(benchmark::State& state) {
    const double scale = static_cast<double>(state.range(0)) / 100.0;
    const TubeSize size = tube_size(scale);
    const size_t n = static_cast<size_t>(TUBE_RATE);
    const size_t frames = (n + TUBE_FRAME - 1) / TUBE_FRAME;
    ArticulationTracks tracks;
    const char* vowels[] = {"a", "i", "u", "e", "o"};
    for (size_t f = 0; f < frames; ++f) tracks.vowel_shapes.push_back(open_vowel_shape(vowels[(f / 300) % 5]));
    tracks.closure.assign(frames, 0.0);
    tracks.closure_place.assign(frames, 36.5 / 43);
    tracks.velum.assign(frames, 0.0);
    tracks.noise_place.assign(frames, std::numeric_limits<double>::quiet_NaN());
    tracks.noise_gain.assign(frames, 1.0);
    TubeCoefficients c = tube_coefficients(size, tracks);
    WaveguideInput in;
    in.source.assign(n, 0.0);
    for (size_t i = 0; i < n; i += 480) in.source[i] = 1.0;
    in.noise_signal.assign(n, 0.0);
    in.noise_sections = c.noise_sections;
    in.oral_coefficients = c.oral_coefficients;
    in.junction_coefficients = c.junction_coefficients;
    in.nasal_coefficients = c.nasal_coefficients;
    in.glottal_reflection = c.glottal_reflection;
    in.oral_sections = size.oral_sections;
    in.frame_len = TUBE_FRAME;
    in.section_loss = TUBE_SECTION_LOSS;
    in.end_reflection = TUBE_END_REFLECTION;
    in.junction = size.junction + 1;
    for (auto _ : state) benchmark::DoNotOptimize(run_waveguide(in));
    state.counters["realtime_x"] = benchmark::Counter(1.0, benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_Waveguide)->Arg(100)->Arg(55)->Unit(benchmark::kMillisecond);

}  // namespace
