#include "synth/engine_pitch.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "base/numeric.h"
#include "synth/dsp.h"
#include "synth/fastmath.h"

namespace {

constexpr double LEGATO_GAP = 0.02;    // seconds between notes that still glide
constexpr double GLIDE_DIVISOR = 2.5;  // glide time to time constant
constexpr double CURVE_SMOOTHING = 0.006;
constexpr double UNSET_PITCH = 60.0;

// The readable length of a curve: its times up to the length of its values.
size_t readable_points(const Curve& c) { return std::min(c.t.size(), c.c.size()); }

}  // namespace

std::vector<double> compute_pitch_track(const std::vector<EngineNote>& notes, const VoiceProfile& voice, double rate,
                                        uint64_t n_requested) {
    const size_t n = static_cast<size_t>(std::min(n_requested, MAX_PLAN_SAMPLES));
    auto index = [rate, n](double t) { return numeric::sample_index(t, rate, n); };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double portamento = voice.portamento_ms / 1000.0 / GLIDE_DIVISOR;

    // 1-2. Note pitches over their spans; later notes overwrite.
    std::vector<double> points(n, nan);
    for (const EngineNote& note : notes) {
        const size_t a = index(note.start), b = index(note.start + note.dur);
        for (size_t k = a; k < b; ++k) points[k] = note.pitch;
    }

    // 3. Early glides into a legato successor.
    struct Segment {
        size_t first, end;
        double tau;
    };
    std::vector<Segment> segments;
    for (size_t i = 0; i + 1 < notes.size(); ++i) {
        const EngineNote& note = notes[i];
        if (!note.glide_out || !(*note.glide_out > 0.0)) continue;
        const double end = note.start + note.dur;
        if (!(notes[i + 1].start - end <= LEGATO_GAP)) continue;
        const double u = *note.glide_out;
        const double a = std::fmax(note.start, end - u);
        const size_t ia = index(a), ib = index(end);
        for (size_t k = ia; k < ib; ++k) points[k] = notes[i + 1].pitch;
        segments.push_back({ia, ib, u / GLIDE_DIVISOR});
    }

    // 4. Hold fill; nothing set gives 60.
    hold_fill(points, UNSET_PITCH);

    // 5. Time constants.
    const std::span<double> tau = thread_scratch(2, n);
    std::fill(tau.begin(), tau.end(), portamento);
    for (const EngineNote& note : notes) {
        const double value =
            note.glide_in ? std::fmax(*note.glide_in, 0.0) / GLIDE_DIVISOR : std::fmin(0.08 * note.dur, portamento);
        const size_t a = index(note.start), b = index(note.start + note.dur);
        for (size_t k = a; k < b; ++k) tau[k] = value;
    }
    for (const Segment& s : segments)
        for (size_t k = s.first; k < s.end; ++k) tau[k] = s.tau;

    // 6. Glide.
    points = smooth_variable_lag(std::move(points), tau, rate, 2);
    thread_scratch_done(2);

    // 7-8. Drawn pitch replaces, offsets add.
    bool written = false;
    for (const EngineNote& note : notes) {
        if (!note.pitch_curve) continue;
        const Curve& curve = *note.pitch_curve;
        const size_t m = readable_points(curve);
        if (m == 0) continue;
        const std::span<const double> t(curve.t.data(), m), c(curve.c.data(), m);
        const size_t a = index(note.start + t[0]), b = index(note.start + t[m - 1]);
        for (size_t k = a; k < b; ++k) {
            points[k] = note.pitch + curve_value_at(static_cast<double>(static_cast<int64_t>(k)) / rate - note.start, t,
                                                    c, c[0], c[m - 1]) /
                                         100.0;
            written = true;
        }
    }
    for (const EngineNote& note : notes) {
        if (!note.pitch_delta) continue;
        const Curve& curve = *note.pitch_delta;
        const size_t m = readable_points(curve);
        if (m == 0) continue;
        const std::span<const double> t(curve.t.data(), m), c(curve.c.data(), m);
        const size_t a = index(note.start + t[0]), b = index(note.start + t[m - 1]);
        for (size_t k = a; k < b; ++k) {
            points[k] +=
                curve_value_at(static_cast<double>(static_cast<int64_t>(k)) / rate - note.start, t, c, c[0], c[m - 1]) /
                100.0;
            written = true;
        }
    }

    // 9. Light smoothing of drawn pitch: two forward passes.
    if (written && !(CURVE_SMOOTHING * rate < 1.5)) {
        const double alpha = fastmath::exp(-1.0 / (CURVE_SMOOTHING * rate));
        one_pole_forward_twice(points, alpha);
    }

    // 10. Overshoot after a legato interval.
    for (size_t i = 1; i < notes.size(); ++i) {
        const EngineNote& note = notes[i];
        const EngineNote& prev = notes[i - 1];
        if (!note.overshoot || *note.overshoot == 0.0) continue;
        if (!(note.start - (prev.start + prev.dur) <= LEGATO_GAP)) continue;
        if (!(note.pitch != prev.pitch)) continue;
        double v = note.glide_in ? *note.glide_in : GLIDE_DIVISOR * std::fmin(0.08 * note.dur, portamento);
        v = std::fmax(v, 0.01);
        const double a = note.start + v;
        const double b = std::fmin(note.start + note.dur, note.start + 4.0 * v);
        const double d = b - a;
        if (d < 0.02) continue;
        const double sign = note.pitch - prev.pitch > 0.0 ? 1.0 : -1.0;
        const double amplitude = *note.overshoot * sign / 100.0;
        const size_t ia = index(a), ib = index(b);
        for (size_t k = ia; k < ib; ++k) {
            const double s =
                fastmath::sin(std::numbers::pi * (static_cast<double>(static_cast<int64_t>(k)) / rate - a) / d);
            points[k] += amplitude * (s * s);
        }
    }
    return points;
}
