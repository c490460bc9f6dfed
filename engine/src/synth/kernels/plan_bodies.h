// The planner's kernel bodies (the per-sample loops of engine_plan.cpp),
// built once per instruction set by kernels_baseline.cpp and
// kernels_avx2.cpp. Everything here is internal to the file that includes it
// (an anonymous namespace, always inlined), so no build's copy can stand in
// for another's.
#pragma once

#include <cstddef>
#include <cstdint>

#if defined(__SSE2__)
#include <immintrin.h>
#endif

#include "base/numeric.h"
#include "synth/fastmath.h"
#include "synth/glottal.h"
#include "synth/kernels/kernel_helpers.h"
#include "synth/kernels/kernels.h"

namespace {

// GCC's promise that a loop carries no dependence between iterations
// through memory (clang has no such pragma and vectorises them without it).
#if defined(__clang__)
#define KERNEL_IVDEP
#else
#define KERNEL_IVDEP _Pragma("GCC ivdep")
#endif

using numeric::clamp01;
using numeric::max_num;
using numeric::min_num;

// Highest sung MIDI pitch (about 860 kHz), far above any rate's Nyquist frequency.
constexpr double SUNG_PITCH_BOUND = 200.0;

[[gnu::always_inline]] inline void lane_segment_body(const LaneSegment& s, size_t first, size_t n,
                                                     double* __restrict out) {
    // first + j as a double: both are integers far below 2^53, so the sum is exact.
    const double base = index_value(first);
    const double rate = s.rate, value = s.value, t0 = s.t0, rise = s.rise, run = s.run;
    for (size_t j = 0; j < n; ++j) {
        const double x = (base + static_cast<double>(static_cast<int32_t>(j))) / rate;
        out[j] = value + (x - t0) * rise / run;
    }
}

[[gnu::always_inline]] inline void voice_block_body(const VoiceBlock& b) {
    double sine[VOICE_BLOCK], swell_sine[VOICE_BLOCK];
    const size_t m = b.m;
    for (size_t j = 0; j < m; ++j) sine[j] = fastmath::sin(b.phase[j]);
    for (size_t j = 0; j < m; ++j) swell_sine[j] = fastmath::sin(b.phase[j] + 0.6);
    const double swell = b.swell, drift = b.drift, jitter = b.jitter, shimmer = b.shimmer, rd = b.rd, center = b.center,
                 slope = b.slope, depth_wobble = b.depth_wobble;
    const double *vibrato_lane = b.vibrato_lane, *depth_noise = b.depth_noise, *depth_rand = b.depth_rand, *env = b.env,
                 *base_pitch = b.base_pitch, *drift_noise = b.drift_noise, *jitter_noise = b.jitter_noise,
                 *shimmer_noise = b.shimmer_noise, *voicing_in = b.voicing, *amp = b.amp,
                 *tension_lane = b.tension_lane, *breathiness_lane = b.breathiness_lane, *gender_lane = b.gender_lane,
                 *offset = b.offset, *depth = b.depth;
    double *f0_out = b.f0, *level_out = b.level, *rd_out = b.rd_out, *sung_pitch = b.sung_pitch;
    // Small loops, each with one or two divisions, so that more iterations
    // (and their divisions) are in flight at once. An output may share its
    // buffer with an input only where no later loop of the block reads that
    // input (the fundamental and the pitch, the level and the depth factors)
    // or where the one loop reads and writes the same sample (the glottal
    // shape and its offset); no loop carries a dependence between samples.
    KERNEL_IVDEP
    for (size_t j = 0; j < m; ++j) {
        const double w =
            max_num(vibrato_lane[j], 0.0) * (1.0 + depth_wobble * depth_noise[j]) * depth[j] * depth_rand[j] * env[j];
        sung_pitch[j] = base_pitch[j] + (drift * drift_noise[j] + jitter * jitter_noise[j] + sine[j] * w) / 100.0;
    }
    KERNEL_IVDEP
    for (size_t j = 0; j < m; ++j) {
        // A sung pitch far above hearing would swamp the running sum of the
        // glottal phase for the rest of the phrase; it is sung at the bound.
        const double vib_pitch = sung_pitch[j];
        const double sung = vib_pitch > SUNG_PITCH_BOUND ? SUNG_PITCH_BOUND : vib_pitch;
        f0_out[j] = 440.0 * fastmath::exp2((sung - 69.0) / 12.0);
    }
    KERNEL_IVDEP
    for (size_t j = 0; j < m; ++j)
        level_out[j] = fastmath::pow10((swell * env[j] * swell_sine[j] + shimmer * shimmer_noise[j]) / 20.0);
    KERNEL_IVDEP
    for (size_t j = 0; j < m; ++j) {
        const double x = clamp01(voicing_in[j] * amp[j]);
        rd_out[j] = rd + (sung_pitch[j] - center) * slope / 12.0 + 0.5 * ((1.0 - x) * (1.0 - x)) -
                    1.5 * tension_lane[j] + 0.5 * breathiness_lane[j] + 0.25 * gender_lane[j] + offset[j];
    }
}

// x[i] = 10^(x[i] / 20).
[[gnu::always_inline]] inline void gain_body(double* __restrict x, size_t n) {
    for (size_t i = 0; i < n; ++i) x[i] = fastmath::pow10(x[i] / 20.0);
}

// The period position of each sub-sample from its running sum: the floor of
// p = sum / denominator, the table point below p's fraction and the weight
// of the point above. Sums in [0, 2^52 denominator) take a floor the vector
// units can do (p rounded, less one where that rounds up: exact there); the
// rest (never met while the fundamental stays positive and finite) take the
// plain forms.
// Returns the number of sub-samples outside that range.
[[gnu::always_inline]] inline int32_t glottal_points_body(const double* __restrict sums, double denominator,
                                                          double* __restrict floor_of, int32_t* __restrict point,
                                                          double* __restrict weight, size_t n) {
    constexpr double ROUND = 0x1p52;
    int32_t outside = 0;
    for (size_t j = 0; j < n; ++j) {
        const double p = sums[j] / denominator;
        outside += p >= 0.0 && p < ROUND ? 0 : 1;
        const double r = (p + ROUND) - ROUND;
        const double fl = r > p ? r - 1.0 : r;
        double frac = p - fl;
        if (frac < 0.0) frac += 1.0;
        const double pos = 1024.0 * frac;
        // 0 <= pos <= 1024 here, so a 32-bit conversion serves.
        const int32_t ci = pos > 0.0 ? static_cast<int32_t>(pos < 1023.0 ? pos : 1023.0) : 0;
        floor_of[j] = fl;
        point[j] = ci;
        weight[j] = pos - static_cast<double>(ci);
    }
    return outside;
}

// Linear reads of two neighbouring table rows (`row` and the one after it),
// mixed by the row weight q.
[[gnu::always_inline]] inline void glottal_reads_body(const double* __restrict row, const int32_t* __restrict point,
                                                      const double* __restrict weight, double q, double* __restrict out,
                                                      size_t n) {
    size_t j = 0;
#if defined(__SSE2__)
    // Two sub-samples at a time: each one's neighbouring pair of points is one
    // load, the pairs regrouped by point; the same operations per sub-sample.
    const __m128d one = _mm_set1_pd(1.0), qv = _mm_set1_pd(q), rest = _mm_sub_pd(one, qv);
    for (; j + 2 <= n; j += 2) {
        const double* a = row + point[j];
        const double* b = row + point[j + 1];
        const __m128d la = _mm_loadu_pd(a), lb = _mm_loadu_pd(b);
        const __m128d ha = _mm_loadu_pd(a + GlottalTable::POINTS), hb = _mm_loadu_pd(b + GlottalTable::POINTS);
        const __m128d d = _mm_loadu_pd(weight + j);
        const __m128d e = _mm_sub_pd(one, d);
        const __m128d low = _mm_add_pd(_mm_mul_pd(_mm_unpacklo_pd(la, lb), e), _mm_mul_pd(_mm_unpackhi_pd(la, lb), d));
        const __m128d high = _mm_add_pd(_mm_mul_pd(_mm_unpacklo_pd(ha, hb), e), _mm_mul_pd(_mm_unpackhi_pd(ha, hb), d));
        _mm_storeu_pd(out + j, _mm_add_pd(_mm_mul_pd(low, rest), _mm_mul_pd(qv, high)));
    }
#endif
    for (; j < n; ++j) {
        const double* lo = row + point[j];
        const double* hi = lo + GlottalTable::POINTS;
        const double d = weight[j];
        out[j] = (lo[0] * (1.0 - d) + lo[1] * d) * (1.0 - q) + q * (hi[0] * (1.0 - d) + hi[1] * d);
    }
}

// The running sum of four sub-samples per sample and their period positions
// in the plain forms of glottal_points_body, for processors without the
// vector forms.
[[gnu::always_inline]] inline int32_t glottal_positions_plain_body(const double* f0, size_t m, double& acc,
                                                                   double denominator, double* position,
                                                                   double* floor_of, int32_t* point, double* weight) {
    for (size_t j = 0; j < m; ++j) {
        const double f = f0[j];
        for (size_t u = 0; u < 4; ++u) {
            acc += f;
            position[4 * j + u] = acc;
        }
    }
    return glottal_points_body(position, denominator, floor_of, point, weight, 4 * m);
}

[[gnu::always_inline]] inline void contour_body(const ContourSpan& c, size_t first, size_t n, double* __restrict out) {
    // first + j as a double: both are integers far below 2^53, so the sum is exact.
    const double base = index_value(first);
    const double rate = c.rate, s0 = c.s0, length = c.length, lift = c.lift, start = c.start, dur = c.dur, cap = c.cap;
    const bool arch_on = c.arch;
    for (size_t j = 0; j < n; ++j) {
        const double t = (base + static_cast<double>(static_cast<int32_t>(j))) / rate;
        const double x = (t - s0) / length;
        const double tail = -2.5 * smoothstep((x - 0.7) / (1.0 - 0.7));
        const double head = -2.0 * (1.0 - smoothstep(x / 0.2));
        // Every lane takes the sine; the arch keeps it only inside the note.
        const double r = (t - start) / dur;
        const double sine = fastmath::sin(PI * r);
        const double arch = arch_on && r >= 0.0 && r <= 1.0 ? 1.5 * sine : 0.0;
        out[j] = cap * (lift + arch + tail + head);
    }
}

[[gnu::always_inline]] inline void vibrato_envelope_body(const VibratoSpan& v, size_t first, size_t n,
                                                         double* __restrict out) {
    // first + j as a double: both are integers far below 2^53, so the sum is exact.
    const double base = index_value(first);
    const double rate = v.rate, note_start = v.note_start, vib_start = v.vib_start, fade_in_len = v.fade_in,
                 fade_out_len = v.fade_out, note_end = v.note_end, flag = v.flag;
    if (fade_out_len > 0.0) {
        for (size_t j = 0; j < n; ++j) {
            const double t = (base + static_cast<double>(static_cast<int32_t>(j))) / rate;
            const double fade_out = clamp01((note_end - t) / fade_out_len);
            const double fade_in = clamp01((t - note_start - vib_start) / fade_in_len);
            out[j] = fade_out * fade_in * flag;
        }
    } else {
        for (size_t j = 0; j < n; ++j) {
            const double t = (base + static_cast<double>(static_cast<int32_t>(j))) / rate;
            const double fade_in = clamp01((t - note_start - vib_start) / fade_in_len);
            out[j] = 1.0 * fade_in * flag;
        }
    }
}

template <bool HighBand, bool Onset, bool Murmurs>
[[gnu::always_inline]] inline void mix_body(const MixBlock& b) {
    double cosine[VOICE_BLOCK], breath[VOICE_BLOCK];
    const size_t m = b.m;
    const double* __restrict phase = b.phase;
    for (size_t j = 0; j < m; ++j) cosine[j] = fastmath::cos(TWO_PI * phase[j]);
    const double* __restrict white = b.white;
    // The first difference at the block's first sample reaches back into the
    // block before; the plan's very first breath value is 0.
    if (m > 0) breath[0] = b.first ? 0.0 : 0.7071 * (white[0] - b.white_before);
    for (size_t j = 1; j < m; ++j) breath[j] = 0.7071 * (white[j] - white[j - 1]);
    const double* __restrict pulse = b.pulse, * __restrict hp_pulses = b.hp_pulses, * __restrict hp_noise = b.hp_noise, * __restrict voicing = b.voicing, * __restrict lane = b.breathiness_lane, * __restrict aspiration = b.aspiration, * __restrict amp = b.amp, * __restrict level = b.level, * __restrict onset_breath = b.onset_breath, * __restrict murmur_noise = b.murmur_noise, * __restrict murmur = b.murmur, * __restrict gain = b.gain;
    double* __restrict out = b.out;
    const double k = b.k, ratio = b.ratio, breathiness = b.breathiness, organic = b.organic, rms = b.rms,
                 murmur_sd = b.murmur_sd;
    for (size_t j = 0; j < m; ++j) {
        const double c = cosine[j];
        double pulse_j = pulse[j];
        if constexpr (HighBand)
            pulse_j = pulse_j - k * hp_pulses[j] + 0.8 * k * (hp_noise[j] * ratio) * (0.6 + 0.4 * c);
        const double v = voicing[j];
        const double bb = clamp01(breathiness + lane[j]);
        double o = (pulse_j * v + min_num(v, 1.0) * breath[j] * (1.0 + 0.6 * c) * (0.05 * organic + bb) * 0.5 * rms +
                    aspiration[j] * breath[j] * rms * 0.35) *
                   amp[j] * level[j];
        if constexpr (Onset) o += breath[j] * rms * onset_breath[j];
        if constexpr (Murmurs) o += murmur_noise[j] / murmur_sd * rms * murmur[j] * amp[j] * level[j];
        out[j] = o * gain[j];
    }
}

}  // namespace
