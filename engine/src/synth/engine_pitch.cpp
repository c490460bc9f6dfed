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

// One stretch of points with one pitch and one time constant.
struct PitchRun {
    size_t a, b;
    double pitch, tau;
};

// Steps 1-6 when the notes' ranges come in ascending order without
// overlapping (each glide segment is then the end of its own note's range):
// the held pitch and the time constants as runs, glided in one sweep of two
// passes, the values of painting, hold-filling and smooth_variable_lag (the
// same coefficient per time constant, the same operations per point).
// Returns false, writing nothing, when the ranges overlap.
bool glide_in_runs(const std::vector<EngineNote>& notes, double portamento, double rate, size_t n,
                   std::vector<double>& out) {
    auto index = [rate, n](double t) { return numeric::sample_index(t, rate, n); };
    std::vector<PitchRun> runs;
    runs.reserve(2 * notes.size());
    size_t end = 0;
    for (size_t i = 0; i < notes.size(); ++i) {
        const EngineNote& note = notes[i];
        const size_t a = index(note.start), b = index(note.start + note.dur);
        if (b <= a) continue;
        if (a < end) return false;
        end = b;
        const double tau = note.glide_in ? numeric::max_num(*note.glide_in, 0.0) / GLIDE_DIVISOR
                                         : numeric::min_num(0.08 * note.dur, portamento);
        size_t split = b;
        double next_pitch = 0.0, glide_tau = 0.0;
        if (i + 1 < notes.size() && note.glide_out && *note.glide_out > 0.0) {
            const double note_end = note.start + note.dur;
            if (notes[i + 1].start - note_end <= LEGATO_GAP) {
                const double u = *note.glide_out;
                split = index(numeric::max_num(note.start, note_end - u));
                next_pitch = notes[i + 1].pitch;
                glide_tau = u / GLIDE_DIVISOR;
            }
        }
        if (split > a) runs.push_back({a, split, note.pitch, tau});
        if (b > split) runs.push_back({split, b, next_pitch, glide_tau});
    }
    if (runs.empty()) return false;
    // Gaps hold the pitch before them (the first run's before it) and glide
    // with the voice's portamento.
    std::vector<PitchRun> all;
    all.reserve(2 * runs.size() + 1);
    if (runs.front().a > 0) all.push_back({0, runs.front().a, runs.front().pitch, portamento});
    for (size_t r = 0; r < runs.size(); ++r) {
        all.push_back(runs[r]);
        const size_t next = r + 1 < runs.size() ? runs[r + 1].a : n;
        if (next > runs[r].b) all.push_back({runs[r].b, next, runs[r].pitch, portamento});
    }
    out.resize(n);
    double* const points = out.data();
    double y1 = 0.0, y2 = 0.0;
    double last_tau = 0.0, alpha = 0.0;
    bool have_last = false;
    for (const PitchRun& run : all) {
        if (!(have_last && run.tau == last_tau)) {
            const double steps = run.tau * rate;
            alpha = steps < 1.5 ? 0.0 : fastmath::exp(-1.0 / steps);
            last_tau = run.tau;
            have_last = true;
        }
        const double beta = 1.0 - alpha, x = run.pitch;
        size_t k = run.a;
        if (k == 0) {
            // The first point starts both passes from itself.
            y1 = x;
            y1 = alpha * y1 + beta * x;
            y2 = y1;
            y2 = alpha * y2 + beta * y1;
            points[k] = y2;
            ++k;
        }
        for (; k < run.b; ++k) {
            y1 = alpha * y1 + beta * x;
            y2 = alpha * y2 + beta * y1;
            points[k] = y2;
        }
    }
    return true;
}

}  // namespace

std::vector<double> compute_pitch_track(const std::vector<EngineNote>& notes, const VoiceProfile& voice, double rate,
                                        uint64_t n_requested) {
    const size_t n = static_cast<size_t>(std::min(n_requested, MAX_PLAN_SAMPLES));
    auto index = [rate, n](double t) { return numeric::sample_index(t, rate, n); };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double portamento = voice.portamento_ms / 1000.0 / GLIDE_DIVISOR;

    // 1-6 as runs where the notes' ranges allow, else point by point.
    std::vector<double> points;
    if (n == 0 || !glide_in_runs(notes, portamento, rate, n, points)) {
        // 1-2. Note pitches over their spans; later notes overwrite.
        points.assign(n, nan);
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
            const double a = numeric::max_num(note.start, end - u);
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
            const double value = note.glide_in ? numeric::max_num(*note.glide_in, 0.0) / GLIDE_DIVISOR
                                               : numeric::min_num(0.08 * note.dur, portamento);
            const size_t a = index(note.start), b = index(note.start + note.dur);
            for (size_t k = a; k < b; ++k) tau[k] = value;
        }
        for (const Segment& s : segments)
            for (size_t k = s.first; k < s.end; ++k) tau[k] = s.tau;

        // 6. Glide.
        points = smooth_variable_lag(std::move(points), tau, rate, 2);
        thread_scratch_done(2);
    }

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
        double v = note.glide_in ? *note.glide_in : GLIDE_DIVISOR * numeric::min_num(0.08 * note.dur, portamento);
        v = numeric::max_num(v, 0.01);
        const double a = note.start + v;
        const double b = numeric::min_num(note.start + note.dur, note.start + 4.0 * v);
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
