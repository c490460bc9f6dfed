// Speed of the tube renderer: a sung phrase at two tract sizes, the
// calibration measure of both renderers, and the waveguide alone.
#include <benchmark/benchmark.h>

#include <cmath>
#include <limits>
#include <string>
#include <variant>
#include <vector>

#include "engine_ops.h"
#include "phonemes.h"
#include "tube.h"
#include "waveguide.h"

namespace {

std::string join(const std::vector<std::string>& names) {
    std::string out;
    for (const std::string& n : names) {
        if (!out.empty()) out += ' ';
        out += n;
    }
    return out;
}

// The engine benchmark's phrase: eight English words, 0.45 s apart, about 4 s
// with release and the tail.
std::vector<EngineNote> english_phrase() {
    const char* words[] = {"shine", "bright", "little", "star", "how", "I", "wonder", "what"};
    const double pitches[] = {60, 62, 64, 65, 67, 65, 64, 62};
    std::vector<EngineNote> notes;
    double t = 0.3;
    for (int k = 0; k < 8; ++k) {
        EngineNote n;
        n.pitch = pitches[k];
        n.start = t;
        n.dur = 0.42;
        n.velocity = 1.0;
        n.vibrato = true;
        n.lyric = words[k];
        n.vowel = "AH";
        for (const SylItem& item : english_word_syllables(words[k])) {
            if (const Syllable* s = std::get_if<Syllable>(&item)) {
                n.vowel = s->vowel;
                if (!s->onset.empty()) n.consonant = join(s->onset);
                if (!s->coda.empty()) n.coda = join(s->coda);
                break;
            }
        }
        notes.push_back(n);
        t += 0.45;
    }
    return notes;
}

AutoCurves two_lanes() {
    AutoCurves a;
    a.loudness = Curve{{0.0, 1.5, 3.0, 4.0}, {0.0, -3.0, 2.0, 0.0}};
    a.breathiness = Curve{{0.0, 2.0, 4.0}, {0.0, 0.2, 0.05}};
    return a;
}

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
    state.counters["realtime_x"] = benchmark::Counter(static_cast<double>(samples) / 48000.0, benchmark::Counter::kIsRate);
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
