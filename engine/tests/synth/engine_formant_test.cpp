// The formant renderer, its output stages, the consonant noise and the engine operations.
#include "synth/engine_formant.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <numbers>
#include <thread>

#include "synth/engine_ops.h"
#include "synth/synth_test_support.h"

namespace {

using synth_test::fnv1a;
using synth_test::sung;

// Magnitude of the signal's component at `freq` over [a, b), Hann-windowed.
double component(const std::vector<float>& x, size_t a, size_t b, double freq, double rate) {
    std::complex<double> acc = 0;
    const double n = static_cast<double>(b - a);
    for (size_t i = a; i < b; ++i) {
        // The window is 0 at a and 1 half-way, so the cut edges leak little and a strong harmonic
        // does not raise the reading between harmonics.
        const double w = 0.5 - 0.5 * std::cos(2 * std::numbers::pi * static_cast<double>(i - a) / n);
        acc += w * static_cast<double>(x[i]) *
               std::polar(1.0, -2 * std::numbers::pi * freq * static_cast<double>(i) / rate);
    }
    // A sine of amplitude 1 at freq reads about 0.25: half of it lies at the negative frequency
    // and the window averages 0.5.
    return std::abs(acc) / n;
}

// Equal temperament with note 69 at 440 Hz: 57 is one octave down at 220 Hz, 45 two octaves down
// at 110 Hz.
double midi_hz(double m) { return 440.0 * std::pow(2.0, (m - 69.0) / 12.0); }

// A plain voice that holds its pitch: no jitter, drift or vibrato.
VoiceProfile steady_voice() {
    VoiceProfile v;
    v.jitter = 0;
    v.drift = 0;
    v.shimmer = 0;
    return v;
}

// The note sounds from 0.2 to 1.4 s, so the samples 24000 to 52800 measured by the tests (0.5 to
// 1.1 s) lie clear of its attack and release.
std::vector<float> sing_vowel(const char* vowel, double pitch) {
    return sing_phrase({sung(0.2, 1.2, pitch, vowel)}, steady_voice(), Renderer::Formant, 1, false, nullptr);
}

// The frequency of the strongest harmonic of f0 inside [lo, hi].
double strongest_harmonic(const std::vector<float>& x, double f0, double lo, double hi) {
    // Only multiples of f0 are tried, so the answer is a formant position to the nearest harmonic.
    // It stays 0 when no harmonic falls in the range or all of them read 0.
    double best = 0, best_f = 0;
    for (int h = 1; h * f0 <= hi; ++h) {
        const double f = h * f0;
        if (f < lo) continue;
        const double m = component(x, 24000, 52800, f, 48000);
        if (m > best) {
            best = m;
            best_f = f;
        }
    }
    return best_f;
}

// At 220 Hz the half-way points lie 110 Hz from the nearest harmonic. The 0.6 s window resolves
// about 1.7 Hz, so energy found there is noise or wrong pitch and not leakage.
TEST(FormantListening, EnergySitsAtTheHarmonics) {
    const double f0 = midi_hz(57);
    const auto x = sing_vowel("a", 57);
    double on = 0, off = 0;
    for (int h = 1; h <= 8; ++h) {
        on += component(x, 24000, 52800, h * f0, 48000);
        off += component(x, 24000, 52800, (h + 0.5) * f0, 48000);
    }
    EXPECT_GT(on, 30 * off);
}

TEST(FormantListening, VowelFormantsOrdered) {
    const double f0 = midi_hz(45);  // 110 Hz: harmonics every 110 Hz
    const auto a = sing_vowel("a", 45), i = sing_vowel("i", 45), u = sing_vowel("u", 45);
    // Harmonics from 220 to 1100 Hz compete here. The bound of 550 below is the fifth harmonic
    // itself, so "a" has to peak at 660 Hz or higher.
    const double f1a = strongest_harmonic(a, f0, 150, 1100);
    const double f1i = strongest_harmonic(i, f0, 150, 1100);
    const double f1u = strongest_harmonic(u, f0, 150, 1100);
    EXPECT_GT(f1a, f1i);
    EXPECT_GT(f1a, f1u);
    EXPECT_GT(f1a, 550);
    // The range starts at 900 Hz to leave the first formant out. On the 110 Hz grid the bounds
    // below mean at least 1870 Hz for "i" and at most 1540 Hz for "u".
    const double f2i = strongest_harmonic(i, f0, 900, 3200);
    const double f2u = strongest_harmonic(u, f0, 900, 3200);
    EXPECT_GT(f2i, f2u);
    EXPECT_GT(f2i, 1800);
    EXPECT_LT(f2u, 1600);
}

TEST(FinishOutput, WorkedValues) {
    VoiceProfile v;
    v.gain = 1;
    // Normalised: 0.12 / 0.5 = 0.24; a peak of 1.96 then scales by 0.5 to 0.98.
    const auto y = finish_output({1.0, 8.1666666666666667, -2.0}, 0.5, v, true);
    EXPECT_FLOAT_EQ(y[0], 0.12f);
    EXPECT_FLOAT_EQ(y[1], 0.98f);
    EXPECT_FLOAT_EQ(y[2], -0.24f);
    // The peak is only 0.48 here, below the limit, so no second scaling happens and the products
    // must match exactly.
    const auto z = finish_output({1.0, 2.0}, 0.5, v, true);
    EXPECT_EQ(z[0], static_cast<float>(1.0 * 0.24));
    EXPECT_EQ(z[1], static_cast<float>(2.0 * 0.24));
    v.gain = 0.5;
    // Without normalising, the RMS of 7 is ignored and only the gain applies. Non-finite samples
    // become 0, -1.5 passes without a peak limit, and 1e300 stops at the largest float instead of
    // turning infinite.
    const auto plain = finish_output({1.0, std::nan(""), INFINITY, -3.0, 1e300}, 7.0, v, false);
    EXPECT_EQ(plain, (std::vector<float>{0.5f, 0.0f, 0.0f, -1.5f, std::numeric_limits<float>::max()}));
    EXPECT_EQ(finish_output({1.0}, 0.0, v, true)[0], 0.5f);  // rms 0: factor 1 x gain
}

TEST(ApplyTone, CornerAndPeak) {
    VoiceProfile v;
    v.singer_formant = 0;
    // Reads v by reference, so each call measures the voice as the lines before it have set it.
    auto gain_at = [&](double freq) {
        std::vector<double> x(48000);
        for (size_t i = 0; i < x.size(); ++i)
            x[i] = std::sin(2 * std::numbers::pi * freq * static_cast<double>(i) / 48000);
        const auto y = apply_tone(x, v, 48000);
        double ex = 0, ey = 0;
        // The first half second is left out so that the filters' start-up has died away. The rest
        // holds whole cycles of each tested frequency, for example 600 at 1200 Hz, so the ratio of
        // sums is a clean power gain.
        for (size_t i = 24000; i < 48000; ++i) {
            ex += x[i] * x[i];
            ey += y[i] * y[i];
        }
        return 10 * std::log10(ey / ex);
    };
    // One pole at 1200 Hz: its discrete-time response is about -3 dB there.
    v.brightness = 0;
    EXPECT_NEAR(gain_at(1200), -3.0, 0.3);
    EXPECT_NEAR(gain_at(50), 0.0, 0.05);
    // The peaking filter adds 9 dB at 2900 Hz (brightness 1 puts the pole near 19.9 kHz).
    v.brightness = 1;
    // Taken with the peak switched off, so the differences below show the peaking filter alone.
    const double base = gain_at(2900);
    v.singer_formant = 1;
    EXPECT_NEAR(gain_at(2900) - base, 9.0, 0.05);
    // The peak moves with the square root of the tract scale: sqrt(1.44) = 1.2 and 2900 x 1.2 =
    // 3480 Hz. The base is still the one at 2900 Hz, hence the wider tolerance.
    v.tract_scale = 1.44;
    EXPECT_NEAR(gain_at(3480) - base, 9.0, 0.3);
}

TEST(VoicedRms, SelectionAndFallbacks) {
    RenderPlan plan;
    plan.len = 4;
    // Sample 1 is voiced but too weakly, sample 2 is strong but not marked voiced. Both hold 100,
    // so letting either in would show at once; 3 and 4 remain, with a mean square of 12.5.
    plan.voiced = {1, 1, 0, 1};
    plan.voicing = {1.0, 0.5, 1.0, 0.95};
    const std::vector<double> x{3, 100, 100, 4};
    EXPECT_EQ(voiced_selection(x, plan), (std::vector<double>{3, 4}));
    EXPECT_DOUBLE_EQ(voiced_rms(x, plan, true), std::sqrt(12.5));
    plan.voicing = {0.5, 0.5, 1.0, 0.5};  // none strongly voiced: every voiced sample
    EXPECT_DOUBLE_EQ(voiced_rms(x, plan, true), std::sqrt((9.0 + 10000 + 16) / 3));
    // With the last argument false the level is 1 whatever the samples hold, the same value as
    // when nothing is voiced.
    EXPECT_EQ(voiced_rms(x, plan, false), 1.0);
    plan.voiced = {0, 0, 0, 0};
    EXPECT_EQ(voiced_rms(x, plan, true), 1.0);
}

ConsonantEvent noise_event(double start, double end, bool burst, NoiseBand band) {
    ConsonantEvent e;
    e.noise = band;
    e.start = start;
    e.end = end;
    e.burst = burst;
    // The duration is stored beside start and end and has to agree with them.
    e.dur = end - start;
    return e;
}

// Checks where noise lands and how many random numbers each event uses. The count matters because
// events share one generator: an extra or missing draw would change all noise after it.
TEST(ConsonantNoise, SpansDrawsAndSkips) {
    const std::vector<EngineNote> notes{sung(0.1, 1.0, 60, "a")};
    VoiceProfile voice;
    voice.plosive_burst = 1;
    struct Case {
        const char* what;
        ConsonantEvent event;
        size_t n;
        size_t first, last;  // nonzero span [first, last) (both envelopes start at 0); empty when no noise
    };
    const NoiseBand hiss{7000, 4000, 1};
    // Events start at sample 4800. A burst lasts 1200 samples whatever its end time; frication
    // runs to its end plus a 720-sample tail. With n = 4815 only 15 samples remain, too few to
    // render. The narrow band would span 146 to 154 Hz, and its lower edge is raised to 150.
    const Case cases[] = {
        {"burst spans 1200", noise_event(0.1, 0.5, true, hiss), 48000, 4801, 6000},
        {"burst cut at the end", noise_event(0.1, 0.5, true, hiss), 5800, 4801, 5800},
        {"frication plus tail", noise_event(0.1, 0.2, false, hiss), 48000, 4801, 9600 + 720},
        {"last 15 samples", noise_event(0.1, 0.2, false, hiss), 4815, 0, 0},
        {"past the end", noise_event(2.0, 2.1, false, hiss), 4815, 0, 0},
        {"band too narrow", noise_event(0.1, 0.2, false, NoiseBand{150, 8, 1}), 48000, 0, 0},
    };
    for (const Case& c : cases) {
        NoiseRng rng = NoiseRng::seeded(3);
        const auto q = render_consonant_noise({c.event}, notes, voice, c.n, 48000, rng);
        ASSERT_EQ(q.size(), c.n) << c.what;
        size_t first = c.n, last = 0;
        for (size_t i = 0; i < q.size(); ++i)
            if (q[i] != 0.0) {
                first = std::min(first, i);
                last = i + 1;
            }
        if (c.last == 0) {
            EXPECT_EQ(last, 0u) << c.what;
            EXPECT_EQ(rng, NoiseRng::seeded(3)) << c.what << ": no draw for a skipped event";
        } else {
            EXPECT_EQ(first, c.first) << c.what;
            EXPECT_EQ(last, c.last) << c.what;
            NoiseRng expected = NoiseRng::seeded(3);
            // The span is one longer than the nonzero part because its first sample is 0. A full
            // burst gives 6000 - 4801 + 1 = 1200, plus 256 lead-in draws, so 1456.
            for (size_t k = 0; k < (c.last - c.first + 1) + 256; ++k) expected.normal();
            EXPECT_EQ(rng, expected) << c.what << ": c + 256 draws";
        }
    }
}

TEST(ConsonantNoise, LispMovesTheBandAndSilentBurstsStillDraw) {
    const std::vector<EngineNote> notes{sung(0.1, 1.0, 60, "a")};
    VoiceProfile lisping;
    lisping.lisp = 1;
    const auto e = noise_event(0.1, 0.3, false, NoiseBand{7000, 4000, 1});
    // Equal seeds give both renders the same draws, so any difference comes from the band or the
    // level.
    NoiseRng a = NoiseRng::seeded(5), b = NoiseRng::seeded(5);
    const auto moved = render_consonant_noise({e}, notes, lisping, 48000, 48000, a);
    // The same noise as a band at 5200 Hz, 6500 Hz wide, at 0.45 of the level, without lisp.
    const auto direct = render_consonant_noise({noise_event(0.1, 0.3, false, NoiseBand{5200, 6500, 0.45})}, notes,
                                               VoiceProfile{}, 48000, 48000, b);
    for (size_t i = 0; i < moved.size(); ++i) ASSERT_NEAR(moved[i], direct[i], 1e-12) << i;

    VoiceProfile silent;
    silent.plosive_burst = 0;
    NoiseRng c = NoiseRng::seeded(5);
    const auto q =
        render_consonant_noise({noise_event(0.1, 0.3, true, NoiseBand{3000, 2000, 1})}, notes, silent, 48000, 48000, c);
    for (double v : q) ASSERT_EQ(v, 0.0);
    // The burst is silent yet the generator has moved on, so setting the burst level to 0 leaves
    // the noise of later events unchanged.
    EXPECT_NE(c, NoiseRng::seeded(5));
}

// Each event's noise from the stage's own steps: c + 256 normal draws through
// the event's fourth-order band-pass, the first 256 dropped, the rest scaled to
// unit RMS, then the envelope and level x velocity x consonant strength.
TEST(ConsonantNoise, NoiseEnvelopeAndGainFollowTheSteps) {
    std::vector<EngineNote> notes{sung(0.1, 1.0, 60, "a")};
    // Velocity, strength and burst level all differ from 1, so a factor left out or applied twice
    // changes the result.
    notes[0].velocity = 0.9;
    VoiceProfile voice;
    voice.consonant_strength = 1.3;
    voice.plosive_burst = 0.7;
    voice.lisp = 0;
    const double rate = 48000;
    struct Case {
        bool burst;
        size_t c;  // span in samples: a frication 0.1..0.3 s plus its 720-sample tail, a burst 1200
    };
    for (const Case k : {Case{false, 9600 + 720}, Case{true, 1200}}) {
        const auto e = noise_event(0.1, 0.3, k.burst, NoiseBand{3000, 2000, 0.8});
        NoiseRng rng = NoiseRng::seeded(11);
        const auto out = render_consonant_noise({e}, notes, voice, 48000, rate, rng);

        // Noise bands follow the tract size by the same square root as the peak in the tone stage.
        const double centre = 3000 * std::sqrt(voice.tract_scale);
        // The order given is 2 because a band-pass design doubles it. Edges are rounded to whole
        // hertz and the lower one is kept at 150 Hz or above.
        const auto filter = design_butterworth(
            2, BandSpec::bandpass(std::nearbyint(std::max(centre - 1000, 150.0)), std::nearbyint(centre + 1000)), rate);
        NoiseRng expected_rng = NoiseRng::seeded(11);
        std::vector<double> draws(k.c + 256);
        for (double& d : draws) d = expected_rng.normal();
        std::vector<double> noise = iir_filter(filter.b, filter.a, draws);
        // The lead-in goes only after filtering, so the filter's start-up falls into the dropped
        // part. The RMS below is then taken over the kept samples alone.
        noise.erase(noise.begin(), noise.begin() + 256);
        double sum = 0;
        for (double v : noise) sum += v * v;
        const double rms = std::sqrt(sum / static_cast<double>(k.c));
        std::vector<double> env(k.c, 1.0);
        double level = 0.8;
        if (k.burst) {
            const size_t attack = 192;
            for (size_t i = 0; i < k.c; ++i) {
                // The level holds at 1 through the 4 ms attack, then decays with a time constant
                // of 10 ms: at sample 192 + 480 = 672 it is 1/e. The next line shapes the attack
                // as a raised cosine.
                env[i] = std::exp(-std::max(i / rate - attack / rate, 0.0) / 0.01);
                if (i < attack) env[i] *= 0.5 - 0.5 * std::cos(M_PI * i / attack);
            }
            double r = 0;
            // The burst envelope is scaled to unit RMS over its first 720 samples (15 ms), so the
            // level describes the loud part and the faint tail does not dilute it.
            for (size_t i = 0; i < 720; ++i) r += env[i] * env[i];
            r = std::sqrt(r / 720);
            for (double& v : env) v /= r;
            level *= voice.plosive_burst;
        } else {
            for (size_t i = 0; i < 480; ++i) env[i] = 0.5 - 0.5 * std::cos(M_PI * i / 480);
            // The 960-sample fade is longer than the 720-sample tail, so it begins 240 samples (5
            // ms) before the event's end.
            for (size_t i = 0; i < 960; ++i) env[k.c - 960 + i] = 0.5 + 0.5 * std::cos(M_PI * i / 960);
        }
        // For the frication 0.8 x 0.9 x 1.3 = 0.936; the burst has its own factor of 0.7 as well,
        // giving 0.6552.
        const double gain = level * 0.9 * 1.3;
        for (size_t i = 0; i < out.size(); ++i) {
            const double want = (i >= 4800 && i < 4800 + k.c) ? noise[i - 4800] / rms * env[i - 4800] * gain : 0.0;
            ASSERT_NEAR(out[i], want, 1e-9 * gain) << (k.burst ? "burst " : "frication ") << i;
        }
        EXPECT_EQ(rng, expected_rng);
    }
}

TEST(Operations, EmptyPhraseAndLengths) {
    // A phrase without notes gives 0.1 s of silence, not an empty result.
    EXPECT_EQ(sing_phrase({}, VoiceProfile{}, Renderer::Formant, 0, false, nullptr), std::vector<float>(4800, 0.0f));
    // Samples up to the last end plus release plus 0.35 s: (1.3 + 0.06) + 0.35 = 1.71 s.
    EXPECT_EQ(sing_phrase({sung(0.3, 1.0, 60, "a")}, VoiceProfile{}, Renderer::Formant, 0, false, nullptr).size(),
              82080u);
}

TEST(Operations, RepeatableAndSeeded) {
    std::vector<EngineNote> notes{sung(0.3, 0.5, 60, "a"), sung(0.8, 0.6, 64, "o")};
    notes[1].vibrato = true;
    AutoCurves lanes;
    lanes.lane(AutoLane::Loudness) = Curve{{0, 1.5}, {-3, 2}};
    const auto a = sing_phrase(notes, VoiceProfile{}, Renderer::Formant, 7, false, &lanes);
    const auto b = sing_phrase(notes, VoiceProfile{}, Renderer::Formant, 7, false, &lanes);
    EXPECT_EQ(a, b);
    const auto c = sing_phrase(notes, VoiceProfile{}, Renderer::Formant, 8, false, &lanes);
    EXPECT_NE(a, c);
    // The same on another thread.
    std::vector<float> other;
    std::thread t([&] { other = sing_phrase(notes, VoiceProfile{}, Renderer::Formant, 7, false, &lanes); });
    // The join has to come before the comparison, since the thread writes into other.
    t.join();
    EXPECT_EQ(a, other);
}

TEST(Operations, FormantRenderLeavesTheThreadFlagsAsFound) {
    sing_phrase({sung(0.3, 0.2, 60, "a")}, VoiceProfile{}, Renderer::Formant, 0, false, nullptr);
    EXPECT_EQ(render_flags(), DEFAULT_RENDER_FLAGS);
    EXPECT_FALSE(ScopedRenderFlags::current_override().has_value());
    // With an override already active, the render has to put back that value and not the default.
    ScopedRenderFlags outer(0x0004);
    sing_phrase({sung(0.3, 0.2, 60, "a")}, VoiceProfile{}, Renderer::Formant, 0, false, nullptr);
    EXPECT_EQ(render_flags(), 0x0004);
}

TEST(Operations, CalibrationPhraseAndGain) {
    const auto phrase = calibration_phrase(57);
    ASSERT_EQ(phrase.size(), 5u);
    const char* vowels[] = {"a", "i", "u", "e", "o"};
    const double steps[] = {0, 2, 4, 2, 0};
    for (size_t k = 0; k < 5; ++k) {
        EXPECT_EQ(phrase[k].vowel, vowels[k]);
        EXPECT_EQ(phrase[k].lyric, std::optional<std::string>(vowels[k]));
        EXPECT_EQ(phrase[k].pitch, 57 + steps[k]);
        // Each note starts where the one before ends, so the phrase is sung without rests from 0.5
        // to 3.0 s.
        EXPECT_EQ(phrase[k].start, 0.5 + 0.5 * static_cast<double>(k));
        EXPECT_EQ(phrase[k].dur, 0.5);
        EXPECT_TRUE(phrase[k].vibrato);
        EXPECT_FALSE(phrase[k].consonant || phrase[k].coda || phrase[k].glide_in || phrase[k].vib_rate);
    }
    const double g = measure_calibration_gain(Renderer::Formant, VoiceProfile{}, 57);
    EXPECT_EQ(g, measure_calibration_gain(Renderer::Formant, VoiceProfile{}, 57));
    // The measure is of the unnormalised output, which follows the voice's
    // gain alone: half the gain, twice the factor (up to the samples that
    // the 0.0001 threshold then leaves out).
    VoiceProfile half;
    half.mode = "custom";
    half.gain = 0.5;
    VoiceProfile full = half;
    full.gain = 1.0;
    EXPECT_NEAR(
        measure_calibration_gain(Renderer::Formant, half, 57) / measure_calibration_gain(Renderer::Formant, full, 57),
        2.0, 0.01);
    // The promise: the unnormalised singing of the phrase, times the factor,
    // has an RMS of 0.12 over its sounding samples.
    const auto x = sing_phrase(phrase, VoiceProfile{}, Renderer::Formant, 0, false, nullptr);
    double sum = 0;
    size_t count = 0;
    for (float v : x)
        if (std::fabs(v) > 0.0001f) {
            sum += (g * v) * (g * v);
            ++count;
        }
    ASSERT_GT(count, 0u);
    EXPECT_NEAR(std::sqrt(sum / static_cast<double>(count)), 0.12, 1e-9);
    VoiceProfile mute;
    mute.mode = "custom";
    mute.gain = 0;
    // With no sample above the threshold the level counts as 1, so the factor is 0.12 / 1 and no
    // division by zero occurs.
    EXPECT_EQ(measure_calibration_gain(Renderer::Formant, mute, 57), 0.12);
}

TEST(FormantRender, NormalisingScalesEverySampleAlikeAndKeepsThePeakBelowTheLimit) {
    // With and without normalising the same samples come out, one common
    // factor apart (consonant noise and bursts included, added before the
    // level), and the normalised peak lies at most at 0.98.
    std::vector<EngineNote> notes{sung(0.3, 0.5, 60, "a"), sung(0.8, 0.6, 64, "IY"), sung(1.4, 0.5, 30, "OW")};
    notes[1].consonant = "s";
    notes[2].consonant = "t";
    VoiceProfile loud;
    loud.gain = 1.5;
    loud.consonant_strength = 3.0;
    loud.plosive_burst = 2.0;
    for (const VoiceProfile& voice : {VoiceProfile{}, loud}) {
        const auto raw = render_formant(notes, voice, 48000, 5, false, 0.35, nullptr);
        const auto norm = render_formant(notes, voice, 48000, 5, true, 0.35, nullptr);
        ASSERT_EQ(raw.size(), norm.size());
        size_t top = 0;
        for (size_t i = 0; i < raw.size(); ++i)
            if (std::fabs(raw[i]) > std::fabs(raw[top])) top = i;
        ASSERT_GT(std::fabs(raw[top]), 0.0f);
        // The factor is read at the largest raw sample, where float rounding weighs least. The
        // tolerance below is relative to the peak for the same reason: quiet samples carry
        // proportionally more rounding.
        const double factor = static_cast<double>(norm[top]) / static_cast<double>(raw[top]);
        EXPECT_GT(factor, 0.0);
        for (size_t i = 0; i < raw.size(); ++i)
            ASSERT_NEAR(norm[i], factor * raw[i], 1e-6 * std::fabs(norm[top]) + 1e-30) << i;
        EXPECT_LE(std::fabs(norm[top]), 0.98f);
    }
}

TEST(Operations, PinnedRenderOfAVowelPhrase) {
    std::vector<EngineNote> notes{sung(0.3, 0.5, 60, "a"), sung(0.8, 0.7, 64, "IY"), sung(1.6, 0.4, 62, "OW")};
    notes[1].vibrato = true;
    AutoCurves lanes;
    lanes.lane(AutoLane::Loudness) = Curve{{0, 1.0, 2.0}, {0, -4, 1}};
    // A lane with one point holds its value for the whole phrase, so this shifts the formants by a
    // constant amount while the loudness lane keeps moving.
    lanes.lane(AutoLane::Gender) = Curve{{0.5}, {0.4}};
    const auto x = sing_phrase(notes, VoiceProfile{}, Renderer::Formant, 99, false, &lanes);
    ASSERT_EQ(x.size(), 115680u);  // (2.0 + 0.06) + 0.35 s
    // Guards the order of every floating-point step and random draw.
    EXPECT_EQ(fnv1a(x), 0xf3f7ae50d4cdcfe4ull) << std::hex << fnv1a(x);
}

}  // namespace
