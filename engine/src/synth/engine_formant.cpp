#include "synth/engine_formant.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

#include "base/numeric.h"
#include "synth/fastmath.h"
#include "synth/tube.h"

namespace {

constexpr double PI = std::numbers::pi;
constexpr double TWO_PI = 2.0 * std::numbers::pi;

struct ResonatorConstants {
    double bandwidth;  // Hz
    double widening;   // per unit of nasality
};
constexpr ResonatorConstants RESONATORS[5] = {{80, 0.3}, {100, 1.8}, {150, 2.2}, {220, 2.2}, {300, 2.2}};
constexpr double SILENCE = 1e-9;

// Sample position of a time, rint(t * rate); negative or NaN gives 0.
size_t position(double t, double rate) { return numeric::sample_index(t, rate, std::numeric_limits<size_t>::max()); }

std::vector<float> empty_result(double rate) {
    return std::vector<float>(numeric::saturate_cast<size_t>(0.1 * rate), 0.0f);
}

}  // namespace

namespace {

// The tone stage one sample at a time, so a loop that makes the samples can
// shape each as it goes: the low-pass, then (with a singer's formant) the
// peaking filter in the transposed second-order form iir_filter uses (its
// leading coefficient is 1, so its normalising leaves the others unchanged).
struct ToneStage {
    double beta = 0, gain = 0, y = 0;
    bool peak = false;
    Biquad filter;
    double z[2] = {0, 0};

    ToneStage(const VoiceProfile& voice, double rate) {
        const double fc = numeric::min_num(1200.0 * fastmath::pow(16.6, voice.brightness), 0.45 * rate);
        beta = fastmath::exp(-TWO_PI * fc / rate);
        gain = 1.0 - beta;
        peak = voice.singer_formant > 0.0;
        if (!peak) return;
        const double f = numeric::min_num(2900.0 * std::sqrt(voice.tract_scale), 0.4 * rate);
        const double amp = fastmath::pow10(9.0 * voice.singer_formant / 40.0);
        const double w = TWO_PI * f / rate;
        const double alpha = fastmath::sin(w) / 4.4;
        const double d = 1.0 + alpha / amp;
        const double cw = -2.0 * fastmath::cos(w) / d;
        filter = {(1.0 + alpha * amp) / d, cw, (1.0 - alpha * amp) / d, cw, (1.0 - alpha / amp) / d};
    }

    [[gnu::always_inline]] double step(double x) {
        y = beta * y + gain * x;
        return peak ? filter.step(y, z[0], z[1]) : y;
    }
};

// The state of the five resonators (their last two outputs) and the tone's low-pass.
struct CascadeState {
    double p0, p1, p2, p3, p4;  // last outputs
    double q0, q1, q2, q3, q4;  // the outputs before them
    double y;
};

// Step j of a frame's pipeline for the stages LO .. HI (the resonators 0 ..
// 4, then the tone's low-pass as 5): stage r works on sample j - r, taking
// stage r - 1's output of the step before. Stages run from the last to the
// first, so each reads its input before that is replaced.
template <int LO, int HI>
[[gnu::always_inline]] inline void cascade_step(const double* row, const double* src, double* dst, size_t j,
                                                CascadeState& c, double beta, double gain) {
    if constexpr (LO <= 5 && 5 <= HI) {
        c.y = beta * c.y + gain * c.p4;
        dst[j - 5] = c.y;
    }
    if constexpr (LO <= 4 && 4 <= HI) {
        const double out = row[12] * c.p3 + row[13] * c.p4 + row[14] * c.q4;
        c.q4 = c.p4;
        c.p4 = out;
    }
    if constexpr (LO <= 3 && 3 <= HI) {
        const double out = row[9] * c.p2 + row[10] * c.p3 + row[11] * c.q3;
        c.q3 = c.p3;
        c.p3 = out;
    }
    if constexpr (LO <= 2 && 2 <= HI) {
        const double out = row[6] * c.p1 + row[7] * c.p2 + row[8] * c.q2;
        c.q2 = c.p2;
        c.p2 = out;
    }
    if constexpr (LO <= 1 && 1 <= HI) {
        const double out = row[3] * c.p0 + row[4] * c.p1 + row[5] * c.q1;
        c.q1 = c.p1;
        c.p1 = out;
    }
    if constexpr (LO <= 0) {
        const double out = row[0] * src[j] + row[1] * c.p0 + row[2] * c.q0;
        c.q0 = c.p0;
        c.p0 = out;
    }
}

// One frame of `count` samples from `src` through the five resonators
// (states s1, s2 per resonator) and the tone stage, into `dst`. The five
// resonators and the tone's low-pass run as a pipeline (step j works on
// sample j - r in stage r), so their six recursions of one step wait on
// nothing of each other and run side by side instead of one after another;
// the peaking filter (with a singer's formant) then runs over the frame.
// Each sample meets the same operations in the same order as going through
// the stages in turn.
void cascade_frame(const double* row, const double* src, double* dst, size_t count, double* s1, double* s2,
                   ToneStage& tone) {
    if (count < 6) {
        for (size_t t = 0; t < count; ++t) {
            double x = src[t];
            for (int r = 0; r < 5; ++r) {
                const double out = row[3 * r] * x + row[3 * r + 1] * s1[r] + row[3 * r + 2] * s2[r];
                s2[r] = s1[r];
                s1[r] = out;
                x = out;
            }
            dst[t] = tone.step(x);
        }
        return;
    }
    CascadeState c{s1[0], s1[1], s1[2], s1[3], s1[4], s2[0], s2[1], s2[2], s2[3], s2[4], tone.y};
    const double beta = tone.beta, gain = tone.gain;
    cascade_step<0, 0>(row, src, dst, 0, c, beta, gain);
    cascade_step<0, 1>(row, src, dst, 1, c, beta, gain);
    cascade_step<0, 2>(row, src, dst, 2, c, beta, gain);
    cascade_step<0, 3>(row, src, dst, 3, c, beta, gain);
    cascade_step<0, 4>(row, src, dst, 4, c, beta, gain);
    for (size_t j = 5; j < count; ++j) cascade_step<0, 5>(row, src, dst, j, c, beta, gain);
    cascade_step<1, 5>(row, src, dst, count, c, beta, gain);
    cascade_step<2, 5>(row, src, dst, count + 1, c, beta, gain);
    cascade_step<3, 5>(row, src, dst, count + 2, c, beta, gain);
    cascade_step<4, 5>(row, src, dst, count + 3, c, beta, gain);
    cascade_step<5, 5>(row, src, dst, count + 4, c, beta, gain);
    s1[0] = c.p0, s1[1] = c.p1, s1[2] = c.p2, s1[3] = c.p3, s1[4] = c.p4;
    s2[0] = c.q0, s2[1] = c.q1, s2[2] = c.q2, s2[3] = c.q3, s2[4] = c.q4;
    tone.y = c.y;
    if (!tone.peak) return;
    biquad_block(tone.filter, dst, dst, count, tone.z);
}

}  // namespace

std::vector<double> apply_tone(std::span<const double> signal, const VoiceProfile& voice, double rate) {
    ToneStage tone(voice, rate);
    std::vector<double> out(signal.size());
    for (size_t i = 0; i < signal.size(); ++i) out[i] = tone.step(signal[i]);
    return out;
}

std::vector<double> voiced_selection(std::span<const double> signal, const RenderPlan& plan) {
    const size_t m = std::min<size_t>(plan.len, signal.size());
    std::vector<double> out;
    for (size_t t = 0; t < m; ++t)
        if (plan.voiced[t] && plan.voicing[t] > 0.9) out.push_back(signal[t]);
    return out;
}

double voiced_rms(std::span<const double> signal, const RenderPlan& plan, bool fallback) {
    const size_t m = std::min<size_t>(plan.len, signal.size());
    double sum = 0.0;
    size_t count = 0;
    for (size_t t = 0; t < m; ++t)
        if (plan.voiced[t] && plan.voicing[t] > 0.9) {
            sum += signal[t] * signal[t];
            ++count;
        }
    if (count > 0) return std::sqrt(sum / static_cast<double>(count));
    if (fallback) {
        for (size_t t = 0; t < m; ++t)
            if (plan.voiced[t]) {
                sum += signal[t] * signal[t];
                ++count;
            }
        if (count > 0) return std::sqrt(sum / static_cast<double>(count));
    }
    return 1.0;
}

namespace {

// The output's samples as floats, from value(i) (times `factor` where
// `scale`), non-finite values silent, the rest within the float range.
template <class Value>
std::vector<float> to_output(size_t n, Value&& value, bool scale, double factor) {
    constexpr double largest = std::numeric_limits<float>::max();
    std::vector<float> out(n);
    for (size_t i = 0; i < n; ++i) {
        double v = value(i);
        if (scale) v = v * factor;
        out[i] = std::isfinite(v) ? static_cast<float>(numeric::min_num(numeric::max_num(v, -largest), largest)) : 0.0f;
    }
    return out;
}

// With normalising: every value(i) times `factor` into signal[i], and the
// largest magnitude among the non-NaN results.
template <class Value>
double scale_with_peak(std::vector<double>& signal, Value&& value, double factor) {
    double peak = 0.0;
    for (size_t i = 0; i < signal.size(); ++i) {
        const double v = value(i) * factor;
        signal[i] = v;
        if (!std::isnan(v)) peak = numeric::max_num(peak, std::fabs(v));
    }
    return peak;
}

double normalising_factor(double rms, const VoiceProfile& voice) { return (rms > 0.0 ? 0.12 / rms : 1.0) * voice.gain; }

}  // namespace

std::vector<float> finish_output(std::vector<double> signal, double rms, const VoiceProfile& voice, bool normalize) {
    auto plain = [&](size_t i) { return signal[i]; };
    if (!normalize) return to_output(signal.size(), plain, true, voice.gain);
    // Scaled back to 0.98 where the loudest sample lies above it.
    const double peak = scale_with_peak(signal, plain, normalising_factor(rms, voice));
    return to_output(signal.size(), plain, peak > 0.98, 0.98 / peak);
}

std::vector<double> render_consonant_noise(const std::vector<ConsonantEvent>& events,
                                           const std::vector<EngineNote>& notes, const VoiceProfile& voice,
                                           uint64_t n_samples, double rate, NoiseRng& rng) {
    const size_t n = static_cast<size_t>(n_samples);
    std::vector<double> out(n, 0.0);
    auto count_of = [rate](double seconds) { return numeric::saturate_cast<size_t>(seconds * rate); };
    const size_t burst_span = count_of(0.025), burst_attack = count_of(0.004), burst_reference = count_of(0.015);
    const size_t frication_tail = count_of(0.015), fade_in = count_of(0.01), fade_out = count_of(0.02);

    for (const ConsonantEvent& event : events) {
        if (!event.noise) continue;
        if (event.note >= notes.size()) continue;
        const EngineNote& note = notes[event.note];
        // 2. The band.
        double centre = event.noise->centre, bandwidth = event.noise->bandwidth, level = event.noise->level;
        if (centre == 0.0) {
            const auto targets = vowel_formant_targets(note.vowel);
            centre = targets ? 1.15 * (*targets)[1] : 1437.5;
            centre = numeric::clamp_ignoring_nan(centre, 1400.0, 3200.0);
        }
        if (centre >= 5500.0 && voice.lisp > 0.0) {
            centre = centre + (5200.0 - centre) * voice.lisp;
            bandwidth = bandwidth + (6500.0 - bandwidth) * voice.lisp;
            level = level * (1.0 - 0.55 * voice.lisp);
        }
        centre = centre * std::sqrt(voice.tract_scale);
        const double half = bandwidth * 0.5;
        const double lo = numeric::max_num(centre - half, 150.0);
        const double hi = numeric::min_num(centre + half, 0.45 * rate);
        if (!(hi > 1.05 * lo)) continue;

        // 3. The span.
        const size_t s0 = position(event.start, rate);
        size_t end;
        if (event.burst) {
            end = s0 > n ? n : std::min(n, s0 + std::min(burst_span, n));
        } else {
            end = std::min(std::min(position(event.end, rate), n) + frication_tail, n);
        }
        if (end <= s0 || end - s0 < 16) continue;
        const size_t c = end - s0;

        // 4-5. Filtered noise of unit spread, after 256 settling samples.
        const FilterCoefficients band =
            design_butterworth(2, BandSpec::bandpass(numeric::round_even(lo), numeric::round_even(hi)), rate);
        std::vector<double> raw(c + 256);
        rng.fill_normal(raw);
        const std::vector<double> filtered = iir_filter(band.b, band.a, raw);
        std::vector<double> noise(filtered.begin() + 256, filtered.end());
        double sq = 0.0;
        for (double v : noise) sq += v * v;
        const double noise_rms = numeric::max_num(std::sqrt(sq / static_cast<double>(c)), 1e-12);
        for (double& v : noise) v = v / noise_rms;

        // 6. Envelope.
        std::vector<double> env(c, 1.0);
        if (event.burst) {
            const size_t k = std::min(burst_attack, c);
            const double kt = static_cast<double>(k) / rate;
            for (size_t i = 0; i < c; ++i) {
                env[i] = fastmath::exp(-numeric::max_num(static_cast<double>(i) / rate - kt, 0.0) / 0.01);
                if (i < k)
                    env[i] = env[i] * (0.5 - 0.5 * fastmath::cos(PI * static_cast<double>(i) / static_cast<double>(k)));
            }
            const size_t ref = std::min(std::max<size_t>(burst_reference, 1), c);
            double esq = 0.0;
            for (size_t i = 0; i < ref; ++i) esq += env[i] * env[i];
            const double r = numeric::max_num(std::sqrt(esq / static_cast<double>(ref)), 1e-9);
            for (double& v : env) v = v / r;
            level = level * voice.plosive_burst;
        } else {
            const size_t f = std::min(fade_in, c / 2);
            const size_t g = std::min(fade_out, c - f);
            if (f >= 2)
                for (size_t i = 0; i < f; ++i)
                    env[i] = 0.5 - 0.5 * fastmath::cos(PI * static_cast<double>(i) / static_cast<double>(f));
            if (g >= 2)
                for (size_t i = 0; i < g; ++i)
                    env[c - g + i] = 0.5 + 0.5 * fastmath::cos(PI * static_cast<double>(i) / static_cast<double>(g));
        }

        // 7-8. Gain and sum.
        const double gain = level * note.velocity * voice.consonant_strength;
        for (size_t i = 0; i < c; ++i) out[s0 + i] += noise[i] * env[i] * gain;
    }
    return out;
}

std::vector<float> render_formant(const std::vector<EngineNote>& notes, const VoiceProfile& voice_in, double rate,
                                  uint64_t seed, bool normalize, double gap, const AutoCurves* automation) {
    if (notes.empty()) return empty_result(rate);
    RenderPlan plan;
    {
        // Plan with the override already in force, else with no refinement.
        ScopedRenderFlags flags(ScopedRenderFlags::current_override().value_or(0));
        plan = plan_render(notes, voice_in, rate, seed, gap, automation);
    }
    const size_t n = static_cast<size_t>(plan.len);
    if (n == 0) return empty_result(rate);
    const VoiceProfile& voice = plan.voice;

    // 3-4. Frames and the formant wobble.
    const size_t frames = (n + FORMANT_FRAME - 1) / FORMANT_FRAME;
    const std::vector<double> w1 = smoothed_noise_track(plan.rng, frames, 3.0, rate / 64.0);
    const std::vector<double> w2 = smoothed_noise_track(plan.rng, frames, 3.0, rate / 64.0);
    const std::vector<double> w3 = smoothed_noise_track(plan.rng, frames, 3.0, rate / 64.0);
    const double depth = 0.015 * voice.organic;

    // 5. Smoothed nasality, kept at the frames' sample points only: the two
    // forward passes of one_pole_forward_twice run over the whole track in
    // one sweep, storing nothing else.
    auto point_of = [n](size_t k) { return std::min(FORMANT_FRAME * k + 32, n - 1); };
    std::vector<double> m(frames);
    {
        const std::vector<double>& w = plan.nasal_weight;
        if (!(0.008 * rate < 1.5)) {
            const double alpha = fastmath::exp(-1.0 / (0.008 * rate));
            const double beta = 1.0 - alpha;
            double y1 = w[0];
            y1 = alpha * y1 + beta * w[0];
            double y2 = y1;
            y2 = alpha * y2 + beta * y1;
            size_t t = 0;  // y2 is the smoothed value at t
            for (size_t k = 0; k < frames; ++k) {
                for (const size_t s = point_of(k); t < s;) {
                    ++t;
                    y1 = alpha * y1 + beta * w[t];
                    y2 = alpha * y2 + beta * y1;
                }
                m[k] = y2;
            }
        } else {
            for (size_t k = 0; k < frames; ++k) m[k] = w[point_of(k)];
        }
    }

    // 6. Coefficients per frame.
    std::vector<double> coefficients(frames * 15);
    const double limit = 0.45 * rate;
    const double tuning = voice.formant_tuning;
    for (size_t k = 0; k < frames; ++k) {
        const size_t s = point_of(k);
        const double f0 = plan.f0_hz[s];
        const double scale = plan.formant_scale[s] * voice.tract_scale;
        const double s9 = fastmath::pow(scale, 0.9);
        double f[5];
        f[0] = fastmath::exp(plan.log_formants[0][s]) * scale * (1.0 + depth * w1[k]);
        f[1] = fastmath::exp(plan.log_formants[1][s]) * scale * (1.0 + depth * w2[k]);
        f[2] = fastmath::exp(plan.log_formants[2][s]) * s9 * (1.0 + depth * w3[k]);
        f[0] = tuning * numeric::max_num(1.05 * f0, f[0]) + (1.0 - tuning) * f[0];
        f[1] = numeric::max_num(f[1], f[0] + 250.0);
        f[2] = numeric::max_num(f[2], f[1] + 250.0);
        const double f4_base = numeric::max_num(3500.0 * s9, f[2] + 300.0);
        f[4] = numeric::max_num(4500.0 * s9, f4_base + 400.0);
        f[3] = f4_base + 0.7 * voice.singer_formant * (1.18 * f[2] - f4_base);
        double* row = &coefficients[k * 15];
        for (int r = 0; r < 5; ++r) {
            const double freq = numeric::min_num(f[r], limit);
            const double bw =
                numeric::min_num(3000.0, numeric::max_num(15.0, RESONATORS[r].bandwidth * voice.bandwidth_scale *
                                                                    (1.0 + RESONATORS[r].widening * m[k])));
            const double radius = fastmath::exp(-PI * bw / rate);
            const double c1 = 2.0 * radius * fastmath::cos(TWO_PI * freq / rate);
            const double c2 = -(radius * radius);
            row[3 * r] = 1.0 - c1 + radius * radius;
            row[3 * r + 1] = c1;
            row[3 * r + 2] = c2;
        }
    }

    // 7. The cascade, block by block; settled silence is skipped (its output
    // is zero). 8. Each output goes through the tone stage at once, in the
    // same loop, so the two recursions run side by side.
    std::vector<double> toned(n);
    ToneStage tone(voice, rate);
    double state[10] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    // 9. The level over the strongly voiced samples (else over every voiced
    // one), summed frame by frame as the samples are made, in their order.
    double strong_sum = 0.0, voiced_sum = 0.0;
    size_t strong_count = 0, voiced_count = 0;
    auto add_level = [&](size_t a, size_t b) {
        for (size_t t = a; t < b; ++t) {
            if (!plan.voiced[t]) continue;
            const double v = toned[t];
            if (plan.voicing[t] > 0.9) {
                strong_sum += v * v;
                ++strong_count;
            }
            voiced_sum += v * v;
            ++voiced_count;
        }
    };
    for (size_t k = 0; k < frames; ++k) {
        const size_t a = k * FORMANT_FRAME, b = std::min(a + FORMANT_FRAME, n);
        bool silent = true;
        for (size_t t = a; t < b && silent; ++t)
            if (!(std::fabs(plan.source[t]) <= SILENCE)) silent = false;
        for (int j = 0; j < 10 && silent; ++j)
            if (!(std::fabs(state[j]) < SILENCE)) silent = false;
        if (silent) {
            std::fill(std::begin(state), std::end(state), 0.0);
            for (size_t t = a; t < b; ++t) toned[t] = tone.step(0.0);
            add_level(a, b);
            continue;
        }
        const double* row = &coefficients[k * 15];
        double s1[5], s2[5];
        for (int r = 0; r < 5; ++r) {
            s1[r] = state[2 * r];
            s2[r] = state[2 * r + 1];
        }
        cascade_frame(row, plan.source.data() + a, toned.data() + a, b - a, s1, s2, tone);
        for (int r = 0; r < 5; ++r) {
            state[2 * r] = s1[r];
            state[2 * r + 1] = s2[r];
        }
        add_level(a, b);
    }

    const double rms = strong_count > 0   ? std::sqrt(strong_sum / static_cast<double>(strong_count))
                       : voiced_count > 0 ? std::sqrt(voiced_sum / static_cast<double>(voiced_count))
                                          : 1.0;

    // 10-12. Consonant noise and the output, each sample's sum, level and
    // conversion in one pass (two with normalising, which needs the peak).
    std::vector<double> q;
    if (!plan.consonant_events.empty())
        q = render_consonant_noise(plan.consonant_events, plan.notes, voice, n, rate, plan.rng);
    const double* noise = q.empty() ? nullptr : q.data();
    const double* loudness = plan.loudness_gain.data();
    auto value = [&](size_t t) { return noise ? toned[t] + noise[t] * rms * loudness[t] : toned[t]; };
    if (!normalize) return to_output(n, value, true, voice.gain);
    const double peak = scale_with_peak(toned, value, normalising_factor(rms, voice));
    return to_output(
        n, [&](size_t t) { return toned[t]; }, peak > 0.98, 0.98 / peak);
}
