// Speed of the built-in engine: one phrase sung with the formant renderer.
#include <benchmark/benchmark.h>

#include <string>
#include <variant>
#include <vector>

#include "bench_phrase.h"
#include "synth/engine_ops.h"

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

}  // namespace
