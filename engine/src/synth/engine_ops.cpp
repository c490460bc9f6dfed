/*
 * Sends a phrase to the formant or tube renderer at one fixed rate and tail gap, and measures a
 * gain from a test phrase. Singing and calibration share that dispatch, so the gain reflects the
 * renderer that later sings. No state is kept between calls.
 */
#include "synth/engine_ops.h"

#include <cmath>

#include "base/numeric.h"
#include "synth/engine_formant.h"
#include "synth/tube.h"

namespace {

constexpr float SOUNDING = 0.0001f;

std::vector<float> render_phrase(Renderer renderer, const std::vector<EngineNote>& notes, const VoiceProfile& voice,
                                 uint64_t seed, bool normalize, const AutoCurves* automation) {
    switch (renderer) {
        case Renderer::Formant:
            return render_formant(notes, voice, ENGINE_RATE, seed, normalize, ENGINE_GAP, automation);
        case Renderer::Tube:
            return render_tube(notes, voice, ENGINE_RATE, seed, normalize, ENGINE_GAP, automation);
    }
    // Reached only by a value outside the enumerators; the result is then empty.
    return {};
}

}  // namespace

std::vector<EngineNote> calibration_phrase(double center) {
    static constexpr const char* VOWELS[5] = {"a", "i", "u", "e", "o"};
    static constexpr double STEPS[5] = {0, 2, 4, 2, 0};
    std::vector<EngineNote> notes(5);
    for (size_t k = 0; k < 5; ++k) {
        EngineNote& n = notes[k];
        n.vowel = VOWELS[k];
        n.pitch = center + STEPS[k];
        // Starts run 0.5, 1.0, up to 2.5, so the last note ends at 3.0 s.
        n.start = 0.5 + 0.5 * static_cast<double>(k);
        n.dur = 0.5;
        n.velocity = 1.0;
        n.vibrato = true;
        n.devoiced = false;
        n.lyric = n.vowel;
    }
    return notes;
}

std::vector<float> sing_phrase(const std::vector<EngineNote>& notes, const VoiceProfile& voice, Renderer renderer,
                               uint64_t seed, bool normalize, const AutoCurves* automation) {
    return render_phrase(renderer, notes, voice, seed, normalize, automation);
}

double measure_calibration_gain(Renderer renderer, const VoiceProfile& voice, double center) {
    // Normalising would already pull the level towards 0.12 and hide the one being measured.
    const std::vector<float> samples = render_phrase(renderer, calibration_phrase(center), voice, 0, false, nullptr);
    double sum = 0.0;
    size_t count = 0;
    for (float s : samples) {
        // Skipping silence keeps the lead-in and tail from lowering the RMS; the negated test also
        // drops NaN.
        if (!(std::fabs(s) > SOUNDING)) continue;
        const double v = static_cast<double>(s);
        sum += v * v;
        ++count;
    }
    double level = 1.0;
    if (count > 0) level = numeric::max_num(std::sqrt(sum / static_cast<double>(count)), 1e-9);
    // An RMS of 0.06 gives 2.0.
    return 0.12 / level;
}
