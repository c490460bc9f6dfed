// The tube renderer: plans the phrase, evens out the vowels' loudness, runs
// the excitation and the consonant noise through the moving vocal tract at
// the tube's internal rate and brings the result back through the shared output stages.
#include <algorithm>
#include <cmath>
#include <limits>

#include "base/numeric.h"
#include "synth/dsp.h"
#include "synth/engine.h"
#include "synth/engine_formant.h"
#include "synth/engine_plan.h"
#include "synth/fastmath.h"
#include "synth/kernels/kernels.h"
#include "synth/tube.h"
#include "synth/waveguide.h"

namespace {

constexpr double EMPTY_PHRASE_SECONDS = 0.1;
constexpr double LEVEL_SHARE = 0.8;  // part of a vowel's level difference that is evened out
constexpr double LEVEL_LIMIT_DB = 14;
constexpr double EXCITATION_LOWPASS_HZ = 7000;
constexpr double NOISE_LEVEL = 1.6;  // consonant noise against the glottal source's rms
constexpr const char* REFERENCE_VOWELS[] = {"a", "i", "u", "e", "o"};

// Sample index of a time with halves rounded away from zero; negative or NaN
// gives 0; at most `limit`.
size_t rounded_index(double x, size_t limit) {
    const double r = std::round(x);
    if (!(r > 0)) return 0;
    return std::min(numeric::saturate_cast<size_t>(r), limit);
}

const char* diphthong_target(std::string_view vowel) {
    if (vowel == "AY" || vowel == "EY" || vowel == "OY") return "IY";
    if (vowel == "AW" || vowel == "OW") return "UW";
    return nullptr;
}

}  // namespace

std::vector<double> vowel_level_corrections(const RenderPlan& plan, double section_scale, double rate) {
    const size_t len = plan.len;
    VowelLevelCache cache;
    double sum = 0;
    for (const char* v : REFERENCE_VOWELS)
        sum += vowel_tube_level(cache, section_scale, v, plan.voice.center_midi, plan.voice.rd);
    const double reference = sum / 5;

    auto correction = [&](double level) {
        return std::clamp(LEVEL_SHARE * (reference - level), -LEVEL_LIMIT_DB, LEVEL_LIMIT_DB);
    };
    std::vector<double> levels(len, std::numeric_limits<double>::quiet_NaN());
    for (size_t i = 0; i < plan.notes.size(); ++i) {
        const EngineNote& note = plan.notes[i];
        const std::string_view vowel = note.vowel == "N" ? std::string_view("u") : std::string_view(note.vowel);
        const size_t m = rounded_index(rate * (note.start + 0.5 * note.dur), len == 0 ? 0 : len - 1);
        const double rd = m < plan.rd_track.size() ? plan.rd_track[m] : plan.voice.rd;
        const double level = vowel_tube_level(cache, section_scale, vowel, note.pitch, rd);
        const size_t s0 = rounded_index(rate * plan.note_onsets[i], len);
        const size_t s1 = i + 1 < plan.notes.size() ? rounded_index(rate * plan.note_onsets[i + 1], len) : len;
        const double c = correction(level);
        for (size_t k = s0; k < s1; ++k) levels[k] = c;
        if (const char* second = diphthong_target(note.vowel)) {
            const double c2 = correction(vowel_tube_level(cache, section_scale, second, note.pitch, rd));
            for (size_t k = rounded_index(rate * (note.start + 0.45 * note.dur), len); k < s1; ++k) levels[k] = c2;
        }
    }

    // Hold fill; a phrase without any set sample gets no correction.
    hold_fill(levels, 0.0);

    const double tau = plan.voice.vowel_ms / 1000 / 2.5;
    return smooth_variable_lag(std::move(levels), std::vector<double>(len, tau), rate, 2);
}

std::vector<float> render_tube(const std::vector<EngineNote>& notes, const VoiceProfile& voice, double rate,
                               uint64_t seed, bool normalize, double gap, const AutoCurves* automation) {
    // 1. Empty phrase (also when the planner finds no usable note).
    const auto silence = [rate] {
        return std::vector<float>(numeric::saturate_cast<size_t>(std::floor(rate * EMPTY_PHRASE_SECONDS)), 0.0f);
    };
    if (notes.empty()) return silence();

    // 2. Plan.
    RenderPlan plan = plan_render(notes, voice, rate, seed, gap, automation);
    const size_t len = static_cast<size_t>(plan.len);
    if (len == 0) return silence();

    // 3. The working voice: the tract sized by the mean formant scale of the voiced samples.
    VoiceProfile working = plan.voice;
    {
        double sum = 0;
        size_t count = 0;
        for (size_t i = 0; i < len; ++i)
            if (plan.voiced[i]) {
                sum += plan.formant_scale[i];
                ++count;
            }
        if (count > 0) working.tract_scale = working.tract_scale * (sum / static_cast<double>(count));
    }
    const double s = working.tract_scale;

    // 4. Rates, frames and the tube's size.
    const int64_t whole_rate = numeric::saturate_cast<int64_t>(rate);
    const size_t factor = whole_rate > 0 ? static_cast<size_t>(std::max<int64_t>(TUBE_RATE_HZ / whole_rate, 1)) : 1;
    const size_t internal_len = len * factor;
    const size_t frames = (internal_len + TUBE_FRAME - 1) / TUBE_FRAME;
    const auto frame_times = tube_frame_times(frames);
    const TubeSize size = tube_size(s);

    // 5-6. Articulation and coefficients.
    const ArticulationTracks tracks =
        articulation_tracks(plan.notes, plan.note_onsets, plan.consonant_events, working.vowel_ms, frame_times);
    TubeCoefficients coefficients = tube_coefficients(size, tracks);

    // 7. Even out the vowels' loudness.
    if (render_flags() & RENDER_LOUDNESS_COMP) {
        const auto levels = vowel_level_corrections(plan, static_cast<double>(size.oral_sections) / 44.0, rate);
        const size_t count = std::min(len, plan.source.size());
        kernels().apply_levels(plan.source.data(), levels.data(), count);
    }

    // 8-9. Excitation at the internal rate, low-passed.
    std::vector<double> excitation = resample_rational(plan.source, factor, 1);
    excitation.resize(internal_len, 0.0);
    const FilterCoefficients lowpass =
        design_butterworth(2, BandSpec::lowpass(EXCITATION_LOWPASS_HZ * std::sqrt(s)), TUBE_RATE);

    // 10. Consonant noise, entering inside the tract.
    std::vector<double> noise = render_consonant_noise(plan.consonant_events, plan.notes, working, len, rate, plan.rng);
    for (size_t i = 0; i < len; ++i) noise[i] *= NOISE_LEVEL * plan.source_rms * plan.loudness_gain[i];
    std::vector<double> noise_up = resample_rational(noise, factor, 1);
    noise_up.resize(internal_len, 0.0);
    for (size_t i = 0; i < internal_len; ++i) noise_up[i] *= tracks.noise_gain[i / TUBE_FRAME];

    // 11. The tract.
    const WaveguideInput in = tube_waveguide_input(size, std::move(coefficients),
                                                   iir_filter(lowpass.b, lowpass.a, excitation), std::move(noise_up));
    const std::vector<double> tract = run_waveguide(in);

    // 12. Back to the render rate.
    std::vector<double> signal = resample_rational(tract, 1, factor);
    signal.resize(len, 0.0);

    // 13-15. Tone, level over the strongly voiced samples, output.
    std::vector<double> toned = apply_tone(signal, working, rate);
    // The level of the strongly voiced samples only; no fallback to every voiced one.
    const double rms = voiced_rms(toned, plan, false);
    return finish_output(std::move(toned), rms, working, normalize);
}
