#include "synth/engine_plan.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <numbers>
#include <set>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "base/numeric.h"
#include "base/text.h"
#include "synth/engine_plan_trace.h"
#include "synth/fastmath.h"
#include "synth/glottal.h"
#include "synth/kernels/kernel_helpers.h"
#include "synth/kernels/kernels.h"
#include "synth/tube.h"

namespace {

constexpr double NaN = std::numeric_limits<double>::quiet_NaN();

constexpr uint64_t WOBBLE_SEED_MASK = 0x5EA1155700000001ull;
constexpr uint64_t GROWL_SEED_MASK = 0x61203A1100000007ull;
constexpr double GROUP_GAP = 0.35;   // seconds from a note's end to the next onset that split legato runs
constexpr double LEGATO_GAP = 0.02;  // seconds between notes that count as connected
constexpr std::array<double, 3> DEFAULT_FORMANTS{750.0, 1250.0, 2500.0};
constexpr double GLIDE_DIVISOR = 2.5;

// --- small helpers -------------------------------------------------------

using numeric::clamp01;
using numeric::max_num;
using numeric::min_num;

// floor(p); below 2^62 a non-negative p truncates to the same integer, which
// the plain x86-64 instruction set converts faster than it rounds.
double floor_fast(double p) {
    if (p >= 0.0 && p < 0x1p62) return static_cast<double>(static_cast<int64_t>(p));
    return std::floor(p);
}

// Forward one-pole pass whose first output is the first input unchanged.
void lag_from_first(std::vector<double>& track, double tau, double rate) {
    if (tau * rate < 1.5 || track.empty()) return;
    const double a = fastmath::exp(-1.0 / (tau * rate));
    const double b = 1.0 - a;
    double y = track[0];
    for (size_t k = 1; k < track.size(); ++k) {
        y = a * y + b * track[k];
        track[k] = y;
    }
}

// lag_from_first twice on `twice` and once on `once` (tracks of one length):
// the same values in one sweep, the three running values side by side.
void lag_twice_and_once(std::vector<double>& twice, double tau_twice, std::vector<double>& once, double tau_once,
                        double rate) {
    if (tau_twice * rate < 1.5 || tau_once * rate < 1.5 || twice.size() != once.size() || twice.empty()) {
        lag_from_first(twice, tau_twice, rate);
        lag_from_first(twice, tau_twice, rate);
        lag_from_first(once, tau_once, rate);
        return;
    }
    const double a = fastmath::exp(-1.0 / (tau_twice * rate)), c = fastmath::exp(-1.0 / (tau_once * rate));
    const double b = 1.0 - a, d = 1.0 - c;
    double y1 = twice[0], y2 = twice[0], z = once[0];
    for (size_t k = 1; k < twice.size(); ++k) {
        y1 = a * y1 + b * twice[k];
        y2 = a * y2 + b * y1;
        twice[k] = y2;
        z = c * z + d * once[k];
        once[k] = z;
    }
}

void release(std::vector<double>& v) { std::vector<double>().swap(v); }

bool finite_or_absent(const std::optional<double>& v) { return !v || std::isfinite(*v); }

void repair_optional(std::optional<double>& v) {
    if (!finite_or_absent(v)) v.reset();
}

// Keeps the points whose time and value are finite, over the shorter list.
void repair_curve(Curve& curve) {
    const size_t m = std::min(curve.t.size(), curve.c.size());
    Curve out;
    out.t.reserve(m);
    out.c.reserve(m);
    for (size_t k = 0; k < m; ++k) {
        if (std::isfinite(curve.t[k]) && std::isfinite(curve.c[k])) {
            out.t.push_back(curve.t[k]);
            out.c.push_back(curve.c[k]);
        }
    }
    curve = std::move(out);
}

void repair_lane(std::optional<Curve>& lane) {
    if (lane) repair_curve(*lane);
}

std::array<double, 3> targets_or_default(std::string_view vowel) {
    return vowel_formant_targets(vowel).value_or(DEFAULT_FORMANTS);
}

std::array<double, 3> log3(const std::array<double, 3>& f) {
    return {fastmath::log(f[0]), fastmath::log(f[1]), fastmath::log(f[2])};
}

// Second vowel of a diphthong, for the upper-case two-letter names only.
const char* diphthong_second(std::string_view vowel) {
    if (vowel == "AY" || vowel == "EY" || vowel == "OY") return "IY";
    if (vowel == "OW" || vowel == "AW") return "UW";
    return nullptr;
}

bool is_voiceless_consonant(std::string_view c) {
    static constexpr std::string_view VOICELESS[] = {"k", "s", "h", "t", "f", "p", "sh", "ts", "ch", "hy", "ky", "py"};
    for (std::string_view v : VOICELESS)
        if (c == v) return true;
    return false;
}

// The first sample index i <= count whose time i / rate is at least `t`
// (count when there is none). The times ascend with i (rate > 0 and every
// quotient rounded the same way), so the predicate is monotonic.
size_t first_sample_at(double t, double rate, size_t count) {
    size_t lo = 0, hi = count;
    while (lo < hi) {
        const size_t mid = lo + (hi - lo) / 2;
        if (index_value(mid) / rate >= t)
            hi = mid;
        else
            lo = mid + 1;
    }
    return lo;
}

// The lane sampled at every sample, held outside its points, into out[0, count).
// On an ascending lane the samples of each segment are found once (their
// times ascend too), and each segment's samples are one vectorised loop:
// before the first point the first value, from the last point on the last
// value, and between points k and k + 1 (times t[k] <= x < t[k + 1]) the line
// through them. These are the values the bisection of curve_value_at gives.
void sample_lane(const Curve& lane, double rate, size_t count, double* out) {
    const size_t m = std::min(lane.t.size(), lane.c.size());
    const std::span<const double> t(lane.t.data(), m), c(lane.c.data(), m);
    const double before = c[0], after = c[m - 1];
    if (m < 2 || !(rate > 0.0) || !std::is_sorted(t.begin(), t.end())) {
        for (size_t i = 0; i < count; ++i) out[i] = curve_value_at(index_value(i) / rate, t, c, before, after);
        return;
    }
    size_t at = first_sample_at(t[0], rate, count);
    std::fill(out, out + at, before);
    const auto segment = kernels().lane_segment;
    for (size_t k = 0; k + 1 < m; ++k) {
        const size_t next = first_sample_at(t[k + 1], rate, count);
        // A non-empty run has t[k] < t[k + 1] and x < t[k + 1] throughout.
        if (next > at) segment({rate, c[k], t[k], c[k + 1] - c[k], t[k + 1] - t[k]}, at, next - at, out + at);
        at = std::max(at, next);
    }
    std::fill(out + at, out + count, after);
}

std::vector<double> sample_lane(const Curve& lane, double rate, size_t count) {
    std::vector<double> out(count);
    sample_lane(lane, rate, count, out.data());
    return out;
}

bool lane_has_points(const std::optional<Curve>& lane) { return lane && std::min(lane->t.size(), lane->c.size()) > 0; }

// Two blends of 0.8 * slow + 0.5 * fast noise, each with its slow (0.7 Hz)
// track drawn first: the first blend's two tracks, then the second's.
std::array<std::vector<double>, 2> blend_smoothed_tracks(uint64_t count, double rate, NoiseRng& rng) {
    static constexpr double FCS[4] = {0.7, 3.0, 0.7, 3.0};
    std::vector<std::vector<double>> t = smoothed_noise_tracks(rng, count, FCS, rate);
    std::array<std::vector<double>, 2> out;
    for (size_t b = 0; b < 2; ++b) {
        std::vector<double>& slow = t[2 * b];
        const std::vector<double>& fast = t[2 * b + 1];
        for (size_t i = 0; i < slow.size(); ++i) slow[i] = 0.8 * slow[i] + 0.5 * fast[i];
        out[b] = std::move(slow);
    }
    return out;
}

double rms_over(const std::vector<double>& x, const std::vector<uint8_t>& mask, bool& any) {
    double sum = 0.0;
    size_t count = 0;
    for (size_t i = 0; i < x.size(); ++i) {
        if (!mask[i]) continue;
        sum += x[i] * x[i];
        ++count;
    }
    any = count > 0;
    return any ? std::sqrt(sum / static_cast<double>(count)) : 0.0;
}

// rms_over of two signals over one mask, the two sums side by side.
void rms_over_two(const std::vector<double>& x, const std::vector<double>& y, const std::vector<uint8_t>& mask,
                  bool& any, double& rx, double& ry) {
    double sx = 0.0, sy = 0.0;
    size_t count = 0;
    for (size_t i = 0; i < x.size(); ++i) {
        if (!mask[i]) continue;
        sx += x[i] * x[i];
        sy += y[i] * y[i];
        ++count;
    }
    any = count > 0;
    rx = any ? std::sqrt(sx / static_cast<double>(count)) : 0.0;
    ry = any ? std::sqrt(sy / static_cast<double>(count)) : 0.0;
}

// The running sum over m samples (four sub-samples each) into `position` and
// every sub-sample's period position (the floor of sum / denominator, the
// table point below its fraction and the weight of the point above).
void glottal_positions(const double* f0, size_t m, double& acc, double denominator, double* position, double* floor_of,
                       int32_t* point, double* weight) {
    const size_t n = 4 * m;
    const double* const sums = position;
    const int32_t outside = kernels().glottal_positions(f0, m, acc, denominator, position, floor_of, point, weight);
    if (outside == 0) return;
    // The plain forms where the rounded floor does not hold.
    constexpr double LIMIT = 0x1p52;
    for (size_t j = 0; j < n; ++j) {
        const double p = sums[j] / denominator;
        if (p >= 0.0 && p < LIMIT) continue;
        const double fl = floor_fast(p);
        double frac = p >= 0.0 ? p - fl : fastmath::fmod1(p);
        if (frac < 0.0) frac += 1.0;
        const double pos = 1024.0 * frac;
        const int64_t ci = pos > 0.0 ? static_cast<int64_t>(pos < 1023.0 ? pos : 1023.0) : 0;
        floor_of[j] = fl;
        point[j] = static_cast<int32_t>(ci);
        weight[j] = pos - static_cast<double>(ci);
    }
}

void glottal_reads(const double* row, const int32_t* point, const double* weight, double q, double* out, size_t n) {
    if (n == 0) return;
    kernels().glottal_reads(row, point, weight, q, out, n);
}

// The first j in [from, n) (from >= 1) whose floor is not the one before
// it (!(fl[j] == fl[j - 1]), so a NaN counts as new), or n. The floors of a
// glottal cycle's hundreds of sub-samples are equal, so this is a scan that
// compares four at a time.
size_t next_new_floor(const double* fl, size_t from, size_t n) {
    size_t j = from;
#if defined(__SSE2__)
    for (; j + 4 <= n; j += 4) {
        const __m128d a = _mm_cmpneq_pd(_mm_loadu_pd(fl + j), _mm_loadu_pd(fl + j - 1));
        const __m128d b = _mm_cmpneq_pd(_mm_loadu_pd(fl + j + 2), _mm_loadu_pd(fl + j + 1));
        if (_mm_movemask_pd(_mm_or_pd(a, b)) != 0) break;
    }
#endif
    while (j < n && fl[j] == fl[j - 1]) ++j;
    return j;
}

// A track of constant runs painted one after another, every sample outside
// them held from the run before it (before the first run: the first run's
// value; no run at all: the fallback): a NaN-filled track painted run by run
// and then hold-filled. While the non-empty runs come in ascending order
// without overlapping (`ordered`, the usual case) it is built in one pass of
// writes; otherwise it is painted and filled that plain way.
struct RunTrack {
    struct Run {
        size_t a, b;
        double value;
    };
    std::vector<Run> runs;
    bool ordered = true;

    void paint(size_t a, size_t b, double value) {
        if (b <= a) return;
        if (!runs.empty() && a < runs.back().b) ordered = false;
        runs.push_back({a, b, value});
    }

    std::vector<double> build(size_t len, double fallback) const {
        std::vector<double> out;
        if (!ordered) {
            out.assign(len, NaN);
            for (const Run& run : runs) std::fill(out.begin() + run.a, out.begin() + run.b, run.value);
            hold_fill(out, fallback);
            return out;
        }
        out.reserve(len);
        if (runs.empty()) {
            out.insert(out.end(), len, fallback);
            return out;
        }
        out.insert(out.end(), runs.front().a, runs.front().value);
        for (size_t r = 0; r < runs.size(); ++r) {
            const Run& run = runs[r];
            out.insert(out.end(), run.b - run.a, run.value);
            const size_t next = r + 1 < runs.size() ? runs[r + 1].a : len;
            out.insert(out.end(), next - run.b, run.value);
        }
        return out;
    }
};

// An automation lane over the plan: its values per sample where the phrase
// has the lane, else one constant (an absent lane costs no track).
struct LaneTrack {
    std::vector<double> track;               // per sample; empty when the lane is absent
    double value = 0.0;                      // the absent lane's value
    std::array<double, VOICE_BLOCK> fill{};  // `value` repeated, read by the block loops

    bool present() const { return !track.empty(); }
    // The values of samples b0 .. b0 + VOICE_BLOCK - 1.
    const double* block(size_t b0) const { return track.empty() ? fill.data() : track.data() + b0; }
};

// --- the planner ---------------------------------------------------------

struct Planner {
    // arguments
    double rate = 48000;
    uint64_t seed = 0;
    double gap = 0.35;
    const AutoCurves* automation = nullptr;
    PlanTrace* trace = nullptr;

    // set-up
    VoiceProfile voice;
    NoiseRng rng, wobble_rng;
    std::vector<EngineNote> notes;
    std::vector<ConsonantEvent> events;
    std::vector<double> onsets;
    size_t len = 0;
    uint16_t flags = 0;
    std::vector<std::pair<size_t, size_t>> groups;
    double organic_amount = 0, organic_cap = 0;

    // tracks of the first stage
    // Per sample: 1 + the index of the note whose range covers it (a later note
    // winning), hold-filled like a track; 0 where no note covers any sample.
    std::vector<uint32_t> owner;
    // The owners as runs: owner_runs[r] = {first sample, owner}, ascending;
    // run r ends where run r + 1 begins (the last at len).
    std::vector<std::pair<size_t, uint32_t>> owner_runs;
    size_t run_end(size_t r) const { return r + 1 < owner_runs.size() ? owner_runs[r + 1].first : len; }
    std::vector<double> voicing, nasal;
    std::array<std::vector<double>, 3> vowel_log, locus_log;
    std::vector<double> locus_weight, aspiration, murmur, pitch;

    // control tracks
    LaneTrack auto_pitch, auto_vibrato, auto_tension, auto_breathiness, auto_gender;
    // The pitch lane in cents, sampled for the pitch shaping's gate when it runs first.
    std::vector<double> pitch_lane_cents;
    std::vector<double> loudness_gain, formant_scale, rd_offset, onset_breath, growl_track;
    std::array<std::vector<double>, 3> log_formants;

    // vibrato controls
    double vib_depth_wobble = 0, vib_rate_wobble = 0;
    std::vector<double> vib_depth_rand, vib_rate_rand;
    // The per-note values of the note-range tracks; entry 0 holds their defaults.
    struct NoteValues {
        double note_start, vibrato_flag, vib_start, vib_fade_in, vib_fade_out, vib_rate, vib_depth, note_end;
    };
    std::vector<NoteValues> note_values;

    // voice source
    std::vector<double> f0, amp_env, level_mod, glottal_phase, rd_track, pulse;
    std::vector<uint8_t> voiced;
    double source_rms = 1.0;
    std::vector<double> source;

    size_t idx(double t) const { return numeric::sample_index(t, rate, len); }
    double time_of(size_t k) const { return index_value(k) / rate; }
    double end_of(size_t i) const { return notes[i].start + notes[i].dur; }

    void setup(const std::vector<EngineNote>& input, const VoiceProfile& input_voice);
    void note_tracks();
    void consonant_tracks();
    void devoicing();
    void pitch_stage();
    void organic_pitch_shaping();
    void control_tracks();
    void vibrato_controls();
    void voice_source();
    void excitation_mix();
    RenderPlan assemble();
};

void Planner::setup(const std::vector<EngineNote>& input, const VoiceProfile& input_voice) {
    // 1-3. Clamped voice, main generator, repaired and stably sorted notes.
    voice = input_voice.clamped();
    rng = NoiseRng::seeded(seed);
    notes = repair_notes(input);
    if (notes.size() >= 2)
        std::stable_sort(notes.begin(), notes.end(), [](const EngineNote& a, const EngineNote& b) {
            return numeric::total_order_less(a.start, b.start);
        });

    // 4. Consonant events.
    events = plan_consonant_events(notes);

    // 5. Sound onsets.
    auto sound_onsets = [this] {
        onsets.assign(notes.size(), 0.0);
        for (size_t i = 0; i < notes.size(); ++i) onsets[i] = notes[i].start;
        for (const ConsonantEvent& e : events)
            if (e.note < notes.size()) onsets[e.note] = min_num(onsets[e.note], e.start);
    };
    sound_onsets();

    // 6. Length, capped. The consonant events that start at or after the end
    // of a capped plan go, the others end there at the latest, and the onsets
    // are taken again from the events kept.
    double end_max = std::numeric_limits<double>::lowest();
    for (size_t i = 0; i < notes.size(); ++i) end_max = max_num(end_max, end_of(i));
    const double seconds = (end_max + voice.release_ms / 1000.0) + gap;
    len = static_cast<size_t>(std::min(numeric::saturate_cast<uint64_t>(seconds * rate), MAX_PLAN_SAMPLES));
    if (len < numeric::saturate_cast<uint64_t>(seconds * rate)) {
        const double plan_end = static_cast<double>(len) / rate;
        std::vector<ConsonantEvent> kept;
        for (ConsonantEvent& e : events) {
            if (!(e.start < plan_end)) continue;
            e.end = min_num(e.end, plan_end);
            kept.push_back(std::move(e));
        }
        events = std::move(kept);
        sound_onsets();
    }

    // 7-8. Flags and the wobble generator.
    flags = render_flags();
    wobble_rng = NoiseRng::seeded(seed ^ WOBBLE_SEED_MASK);

    // 9. Legato runs.
    if (flags != 0 && !notes.empty()) {
        size_t first = 0;
        for (size_t k = 0; k < notes.size(); ++k) {
            if (k + 1 == notes.size() || onsets[k + 1] - end_of(k) > GROUP_GAP) {
                groups.emplace_back(first, k);
                first = k + 1;
            }
        }
    }
    organic_amount = min_num(2.0, max_num(0.0, voice.organic / 0.7));
    organic_cap = min_num(organic_amount, 1.3);
}

void Planner::note_tracks() {
    owner.assign(len, 0);
    // The vowel, voicing and nasal tracks as runs.
    std::array<RunTrack, 3> vowel_runs;
    RunTrack voicing_runs, nasal_runs;
    const size_t n = notes.size();
    for (size_t i = 0; i < n; ++i) {
        const EngineNote& note = notes[i];
        const size_t a = idx(note.start), b = idx(end_of(i));
        const uint32_t id = static_cast<uint32_t>(i + 1);
        for (size_t k = a; k < b; ++k) owner[k] = id;
        const size_t r0 = idx(onsets[i]);
        const size_t r1 = i + 1 < n ? idx(onsets[i + 1]) : idx(end_of(i));
        const std::array<double, 3> first = log3(targets_or_default(note.vowel));
        if (const char* second = diphthong_second(note.vowel)) {
            const std::array<double, 3> next = log3(targets_or_default(second));
            const size_t g0 = idx(note.start + 0.45 * note.dur);
            // The second vowel over [g0, r1), also where that begins before
            // the note's range and so paints over earlier notes.
            for (int f = 0; f < 3; ++f) {
                vowel_runs[f].paint(r0, std::min(g0, r1), first[f]);
                vowel_runs[f].paint(g0, r1, next[f]);
            }
        } else {
            for (int f = 0; f < 3; ++f) vowel_runs[f].paint(r0, r1, first[f]);
        }
        const bool moraic_nasal = note.vowel == "N";
        voicing_runs.paint(r0, r1, moraic_nasal ? 0.32 : 1.0);
        nasal_runs.paint(r0, r1, moraic_nasal ? 1.0 : 0.0);
    }
    for (int f = 0; f < 3; ++f) vowel_log[f] = vowel_runs[f].build(len, 0.0);
    voicing = voicing_runs.build(len, 1.0);
    nasal = nasal_runs.build(len, 0.0);
    // Hold fill of the owners: every note value is finite, so filling owners
    // gives the same tracks as filling each track's values.
    {
        size_t first = 0;
        while (first < len && owner[first] == 0) ++first;
        if (first < len) {
            for (size_t k = 0; k < first; ++k) owner[k] = owner[first];
            for (size_t k = first + 1; k < len; ++k)
                if (owner[k] == 0) owner[k] = owner[k - 1];
        }
        for (size_t k = 0; k < len; ++k)
            if (k == 0 || owner[k] != owner[k - 1]) owner_runs.emplace_back(k, owner[k]);
    }
}

void Planner::consonant_tracks() {
    locus_weight.assign(len, 0.0);
    std::array<RunTrack, 3> locus_runs;
    aspiration.assign(len, 0.0);
    murmur.assign(len, 0.0);

    std::set<size_t> pre_voiced;
    for (const ConsonantEvent& e : events) {
        const size_t k = e.note;
        if (k >= notes.size()) continue;
        const size_t r0 = idx(e.start), r1 = idx(e.end);
        if (r1 <= r0) continue;
        if (!e.coda && pre_voiced.insert(k).second) {
            const double p = k > 0 ? end_of(k - 1) : -1e9;
            if (e.start - p > 0.02) {
                const size_t a = idx(max_num(e.start - 0.05, p)), b = idx(e.start);
                for (size_t s = a; s < b; ++s) voicing[s] = e.voicing;
            }
        }
        std::array<double, 3> loci = DEFAULT_FORMANTS;
        if (e.loci)
            loci = *e.loci;
        else if (auto t = vowel_formant_targets(notes[k].vowel))
            loci = *t;
        const std::array<double, 3> ln = log3(loci);
        const double asp = voice.consonant_strength * e.aspiration;
        for (int f = 0; f < 3; ++f) locus_runs[f].paint(r0, r1, ln[f]);
        for (size_t s = r0; s < r1; ++s) {
            locus_weight[s] = 1.0;
            voicing[s] = e.voicing;
            aspiration[s] = asp;
            nasal[s] = e.nasal;
        }
    }
    if (!events.empty())
        for (int f = 0; f < 3; ++f) locus_log[f] = locus_runs[f].build(len, 0.0);

    // Coda hold: per note the coda event that ends last (the later one on a tie).
    std::map<size_t, size_t> coda_of;
    for (size_t j = 0; j < events.size(); ++j) {
        const ConsonantEvent& e = events[j];
        if (!e.coda || e.note >= notes.size()) continue;
        auto it = coda_of.find(e.note);
        if (it == coda_of.end())
            coda_of.emplace(e.note, j);
        else if (e.end >= events[it->second].end)
            it->second = j;
    }
    for (const auto& [k, j] : coda_of) {
        const ConsonantEvent& e = events[j];
        const double until = k + 1 < notes.size() ? onsets[k + 1] : (e.end + voice.release_ms / 1000.0) + 0.1;
        const size_t a = idx(e.end), b = idx(until);
        for (size_t s = a; s < b; ++s) {
            voicing[s] = e.voicing;
            nasal[s] = e.nasal;
        }
    }

    if (!events.empty()) {
        const std::span<double> tracks[4] = {locus_log[0], locus_log[1], locus_log[2], locus_weight};
        static constexpr double TAUS[4] = {0.004, 0.004, 0.004, 0.01};
        smooth_zero_phase_tracks(tracks, TAUS, rate);
    }
}

void Planner::devoicing() {
    const std::vector<bool> devoiced = mark_devoiced_notes(notes, voice.devoicing);
    for (size_t i = 0; i < notes.size(); ++i) {
        if (!devoiced[i]) continue;
        const size_t a = idx(notes[i].start), b = idx(end_of(i));
        for (size_t k = a; k < b; ++k) {
            voicing[k] = 0.0;
            murmur[k] = 0.4;
        }
    }
    const std::span<double> tracks[3] = {voicing, aspiration, murmur};
    static constexpr double TAUS[3] = {0.006, 0.005, 0.012};
    smooth_zero_phase_tracks(tracks, TAUS, rate);
    if (trace) trace->devoiced = devoiced;
}

void Planner::pitch_stage() {
    pitch = compute_pitch_track(notes, voice, rate, len);
    if (trace) trace->pitch_track_raw = pitch;
    if ((flags & RENDER_PITCH_SHAPING) && organic_amount > 0.0) organic_pitch_shaping();
    if (trace) trace->pitch_track_shaped = pitch;
}

void Planner::organic_pitch_shaping() {
    const double x = organic_amount;
    const double depth = 0.3 * x;
    const double release_s = voice.release_ms / 1000.0;
    const double portamento = voice.portamento_ms / 1000.0 / GLIDE_DIVISOR;

    // 1. Automation gate.
    const std::optional<Curve>* lane = automation ? &automation->lane(AutoLane::Pitch) : nullptr;
    std::vector<double>& auto_pitch_cents = pitch_lane_cents;
    bool flat = false;
    if (lane && lane_has_points(*lane)) {
        auto_pitch_cents = sample_lane(**lane, rate, len);
        const Curve& c = **lane;
        flat = true;
        for (size_t k = 1; k < c.c.size(); ++k)
            if (c.c[k] != c.c[0]) flat = false;
    }
    std::vector<uint8_t> shaped(notes.size(), 0);
    for (size_t j = 0; j < notes.size(); ++j) {
        if (notes[j].pitch_curve) continue;
        bool pass = flat || auto_pitch_cents.empty();
        if (!pass) {
            pass = true;
            const size_t a = idx(notes[j].start), b = idx(end_of(j));
            for (size_t k = a; k < b; ++k)
                if (std::fabs(auto_pitch_cents[k]) > 0.5) {
                    pass = false;
                    break;
                }
        }
        shaped[j] = pass;
    }

    // 2-3. Scoops, overshoots and the fall at the end of each run.
    for (const auto& [first, last] : groups) {
        for (size_t j = first; j <= last; ++j) {
            if (!shaped[j]) continue;
            const EngineNote& note = notes[j];
            if (j == first || note.start - end_of(j - 1) > LEGATO_GAP) {
                const size_t a = idx(onsets[j]), b = idx(min_num(end_of(j), note.start + 0.3));
                for (size_t k = a; k < b; ++k)
                    pitch[k] -= depth * fastmath::exp(max_num(time_of(k) - note.start, 0.0) / -0.06);
            } else if (!note.overshoot && std::fabs(note.pitch - notes[j - 1].pitch) >= 2.0) {
                double glide = note.glide_in ? *note.glide_in : min_num(0.08 * note.dur, portamento) * GLIDE_DIVISOR;
                glide = max_num(glide, 0.01);
                const double a = note.start + glide;
                const double b = min_num(end_of(j), note.start + 4.0 * glide);
                if (b - a >= 0.02) {
                    const double s = note.pitch > notes[j - 1].pitch ? 1.0 : -1.0;
                    const size_t ia = idx(a), ib = idx(b);
                    for (size_t k = ia; k < ib; ++k) {
                        const double w = fastmath::sin(PI * (time_of(k) - a) / (b - a));
                        pitch[k] += s * 0.15 * x * (w * w);
                    }
                }
            }
        }
        const EngineNote& tail = notes[last];
        if (shaped[last] && tail.dur > 0.25) {
            const double fall = min_num(0.3 * tail.dur, 0.25);
            const double s0 = end_of(last) - fall;
            const size_t a = idx(s0), b = idx(end_of(last) + release_s);
            for (size_t k = a; k < b; ++k) {
                const double u = min_num((time_of(k) - s0) / fall, 1.0);
                pitch[k] -= depth * (u * u);
            }
        }
    }

    // 4. Slow drift inside long notes; the draws happen whether used or not.
    const std::vector<double> drift = smoothed_noise_track(wobble_rng, len, 0.4, rate);
    for (size_t j = 0; j < notes.size(); ++j) {
        const EngineNote& note = notes[j];
        if (!(note.dur > 0.5) || !shaped[j]) continue;
        const double end = end_of(j);
        const size_t a = idx(note.start), b = idx(end);
        for (size_t k = a; k < b; ++k) {
            const double t = time_of(k);
            const double fa = clamp01((end - t) / 0.15);
            const double fb = clamp01((t - note.start - 0.1) / 0.19999999999999998);
            pitch[k] += drift[k] * 0.06 * x * (fa * fa * (3.0 - 2.0 * fa)) * (fb * fb * (3.0 - 2.0 * fb));
        }
    }
}

void Planner::control_tracks() {
    // 1. Organic wobble.
    std::vector<double> level_wobble;
    if ((flags & RENDER_ORGANIC_WOBBLE) && organic_amount > 0.0) {
        // Both blends are drawn here, the pitch one first; nothing draws in between.
        std::array<std::vector<double>, 2> w = blend_smoothed_tracks(len, rate, wobble_rng);
        const size_t m = std::min(w[0].size(), pitch.size());
        for (size_t i = 0; i < m; ++i) pitch[i] += 0.04 * organic_amount * w[0][i];
        level_wobble = std::move(w[1]);
    }

    // 2. Lanes.
    const AutoCurves* a = automation;
    auto lane_track = [&](LaneTrack& out, const std::optional<Curve>* lane, double absent) {
        if (lane && lane_has_points(*lane) && len > 0) {
            if (lane == &a->lane(AutoLane::Pitch) && pitch_lane_cents.size() == len)
                out.track = std::move(pitch_lane_cents);
            else
                out.track = sample_lane(**lane, rate, len);
        } else {
            out.value = absent;
            out.fill.fill(absent);
        }
    };
    lane_track(auto_pitch, a ? &a->lane(AutoLane::Pitch) : nullptr, 0.0);
    lane_track(auto_vibrato, a ? &a->lane(AutoLane::Vibrato) : nullptr, 1.0);
    lane_track(auto_tension, a ? &a->lane(AutoLane::Tension) : nullptr, 0.0);
    lane_track(auto_breathiness, a ? &a->lane(AutoLane::Breathiness) : nullptr, 0.0);
    lane_track(auto_gender, a ? &a->lane(AutoLane::Gender) : nullptr, 0.0);
    release(pitch_lane_cents);

    // 3. Loudness gain (10^0 is exactly 1, so an absent lane needs no power).
    const bool loudness_lane = a && lane_has_points(a->lane(AutoLane::Loudness));
    if (loudness_lane) {
        loudness_gain = sample_lane(*a->lane(AutoLane::Loudness), rate, len);
        kernels().gain(loudness_gain.data(), len);
    } else {
        loudness_gain.assign(len, 1.0);
    }

    // 4. Working tracks, each only where a step reads it.
    rd_offset.assign(len, 0.0);
    if ((flags & RENDER_ONSET_RELEASE) || trace) onset_breath.assign(len, 0.0);
    const bool level_steps = (flags & (RENDER_ORGANIC_WOBBLE | RENDER_PHRASE_CONTOUR | RENDER_ONSET_RELEASE)) != 0;
    std::vector<double> level_offset_db;
    if (level_steps) level_offset_db.assign(len, 0.0);

    // 5. Growl.
    {
        std::vector<double> g;
        bool growls = false;
        if (a && lane_has_points(a->lane(AutoLane::Growl))) {
            g = sample_lane(*a->lane(AutoLane::Growl), rate, len);
            for (size_t i = 0; i < len; ++i) {
                g[i] = min_num(1.5, max_num(0.0, voice.growl + g[i]));
                if (g[i] > 1e-6) growls = true;
            }
        } else {
            const double v = min_num(1.5, max_num(0.0, voice.growl + 0.0));
            if (v > 1e-6 && len > 0) {
                growls = true;
                g.assign(len, v);
            }
        }
        if (growls) {
            growl_track = smooth_zero_phase(g, 0.012, rate);
            for (size_t i = 0; i < len; ++i) rd_offset[i] += -0.3 * growl_track[i];
        }
    }

    const double release_s = voice.release_ms / 1000.0;
    // 6. Phrase contour.
    if ((flags & RENDER_PHRASE_CONTOUR) && organic_amount > 0.0) {
        for (const auto& [first, last] : groups) {
            const double s0 = onsets[first];
            const double length = max_num(0.05, end_of(last) - s0);
            double weighted = 0.0, total = 0.0;
            for (size_t k = first; k <= last; ++k) {
                weighted += notes[k].pitch * notes[k].dur;
                total += notes[k].dur;
            }
            const double mean = weighted / max_num(total, 1e-9);
            for (size_t k = first; k <= last; ++k) {
                const EngineNote& note = notes[k];
                const double lift = numeric::clamp_ignoring_nan(0.12 * (note.pitch - mean), -2.0, 2.0);
                const double span_end = k < last ? onsets[k + 1] : end_of(k) + release_s;
                const size_t ia = idx(onsets[k]), ib = idx(span_end);
                if (ib > ia) {
                    const ContourSpan span{rate, s0, length, lift, note.start, note.dur, organic_cap, note.dur > 0.4};
                    kernels().contour(span, ia, ib - ia, level_offset_db.data() + ia);
                }
            }
        }
        level_offset_db = smooth_zero_phase(level_offset_db, 0.03, rate);
        for (size_t i = 0; i < len; ++i) rd_offset[i] += -0.08 * level_offset_db[i];
    }

    // 7. Group onset and release shaping.
    if ((flags & RENDER_ONSET_RELEASE) && organic_amount > 0.0) {
        std::vector<double> release_dip(len, 0.0);
        for (const auto& [first, last] : groups) {
            const double u = onsets[first];
            for (size_t i = idx(u - 0.06), b = idx(u + 0.1); i < b; ++i) {
                const double d = time_of(i) - u;
                const double v = d < 0.0 ? smoothstep((d + 0.06) / 0.06) : 1.0 - smoothstep(d / 0.1);
                onset_breath[i] = max_num(onset_breath[i], 0.35 * organic_cap * v);
            }
            const double s = notes[first].start;
            for (size_t i = idx(s), b = idx(s + 0.15); i < b; ++i)
                rd_offset[i] += 0.5 * organic_cap * (1.0 - smoothstep((time_of(i) - s) / 0.15));
            const double r = max_num(0.02, min_num(0.3 * notes[last].dur, 0.3));
            const double e = end_of(last);
            for (size_t i = idx(e - r), b = idx(e + release_s); i < b; ++i) {
                const double y = min_num(1.0, (time_of(i) - (e - r)) / r);
                rd_offset[i] += 0.6 * organic_cap * y;
                release_dip[i] = -3.0 * organic_cap * y;
            }
        }
        for (size_t i = 0; i < len; ++i) level_offset_db[i] += release_dip[i];
    }

    // 8. Level wobble.
    for (size_t i = 0; i < level_wobble.size(); ++i) {
        const double v = 0.5 * organic_amount * level_wobble[i];
        level_offset_db[i] += v;
        rd_offset[i] += -0.08 * v;
    }

    // 9. Level into gain.
    if (level_steps) {
        kernels().gain(level_offset_db.data(), len);
        for (size_t i = 0; i < len; ++i) loudness_gain[i] *= level_offset_db[i];
    }

    // 10. Formant scale.
    if (auto_gender.present()) {
        formant_scale.resize(len);
        const double* gender = auto_gender.track.data();
        for (size_t i = 0; i < len; ++i) formant_scale[i] = max_num(0.3, 1.0 + 0.17 * gender[i]);
    } else {
        formant_scale.assign(len, max_num(0.3, 1.0 + 0.17 * auto_gender.value));
    }

    // 11. Pitch lane.
    if (auto_pitch.present()) {
        const double* cents = auto_pitch.track.data();
        for (size_t i = 0; i < len; ++i) pitch[i] += cents[i] / 100.0;
    } else {
        const double add = auto_pitch.value / 100.0;
        for (size_t i = 0; i < len; ++i) pitch[i] += add;
    }
    release(auto_pitch.track);

    // 12. Smoothed vowel formants with the consonant loci mixed in.
    const double tau = voice.vowel_ms / 1000.0 / GLIDE_DIVISOR;
    if (trace)
        for (int f = 0; f < 3; ++f) trace->vowel_log_formants[f] = vowel_log[f];
    if (!(rate * tau < 1.5)) {
        const double c = fastmath::exp(-1.0 / (rate * tau));
        const std::span<double> tracks[3] = {vowel_log[0], vowel_log[1], vowel_log[2]};
        const double alphas[3] = {c, c, c};
        one_pole_forward_twice_tracks(tracks, alphas);
    }
    for (int f = 0; f < 3; ++f) {
        std::vector<double> v = std::move(vowel_log[f]);
        if (!events.empty()) {
            const std::vector<double>& loc = locus_log[f];
            for (size_t i = 0; i < len; ++i) v[i] = locus_weight[i] * loc[i] + (1.0 - locus_weight[i]) * v[i];
        }
        log_formants[f] = std::move(v);
    }
    if (!trace) {
        release(locus_weight);
        for (auto& t : locus_log) release(t);
    }
}

void Planner::vibrato_controls() {
    vib_depth_wobble = 0.12;
    vib_rate_wobble = 0.06;
    if (flags & RENDER_PITCH_SHAPING) {
        vib_depth_wobble = 0.12 + 0.13 * organic_cap;
        vib_rate_wobble = 0.06 + 0.05 * organic_cap;
    }
    // Two uniforms per note, drawn also for notes whose range is empty.
    std::vector<double> depth_factor(notes.size() + 1, 1.0), rate_factor(notes.size() + 1, 1.0);
    const double o = voice.organic;
    for (size_t i = 0; i < notes.size(); ++i) {
        const double u1 = rng.uniform();
        const double u2 = rng.uniform();
        depth_factor[i + 1] = 1.0 + 0.25 * o * (2.0 * u1 - 1.0);
        rate_factor[i + 1] = 1.0 + 0.06 * o * (2.0 * u2 - 1.0);
    }
    vib_depth_rand.reserve(len);
    vib_rate_rand.reserve(len);
    for (size_t r = 0; r < owner_runs.size(); ++r) {
        const size_t count = run_end(r) - owner_runs[r].first;
        vib_depth_rand.insert(vib_depth_rand.end(), count, depth_factor[owner_runs[r].second]);
        vib_rate_rand.insert(vib_rate_rand.end(), count, rate_factor[owner_runs[r].second]);
    }
    if (!(0.05 * rate < 1.5)) {
        const double c = fastmath::exp(-1.0 / (0.05 * rate));
        const std::span<double> tracks[2] = {vib_depth_rand, vib_rate_rand};
        const double alphas[2] = {c, c};
        one_pole_forward_twice_tracks(tracks, alphas);
    }

    note_values.resize(notes.size() + 1);
    note_values[0] = {0.0, 0.0, voice.vibrato_delay, 0.35, 0.0, voice.vibrato_rate, voice.vibrato_depth, 0.0};
    for (size_t i = 0; i < notes.size(); ++i) {
        const EngineNote& note = notes[i];
        note_values[i + 1] = {note.start,
                              note.vibrato ? 1.0 : 0.0,
                              note.vib_start.value_or(voice.vibrato_delay),
                              note.vib_fade_in ? max_num(0.001, *note.vib_fade_in) : 0.35,
                              note.vib_fade_out.value_or(0.0),
                              note.vib_rate.value_or(voice.vibrato_rate),
                              note.vib_depth.value_or(voice.vibrato_depth),
                              end_of(i)};
    }
    if (trace) {
        auto track = [&](double NoteValues::*field) {
            std::vector<double> out(len);
            for (size_t k = 0; k < len; ++k) out[k] = note_values[owner[k]].*field;
            return out;
        };
        trace->note_start_track = track(&NoteValues::note_start);
        trace->vibrato_flag_track = track(&NoteValues::vibrato_flag);
        trace->vib_start_track = track(&NoteValues::vib_start);
        trace->vib_fade_in_track = track(&NoteValues::vib_fade_in);
        trace->vib_fade_out_track = track(&NoteValues::vib_fade_out);
        trace->vib_rate_track = track(&NoteValues::vib_rate);
        trace->vib_depth_track = track(&NoteValues::vib_depth);
        trace->note_end_track = track(&NoteValues::note_end);
    }
}

void Planner::voice_source() {
    // 1. Vibrato envelope, one vectorised loop per run of one owner.
    std::vector<double> vib_env(len);
    for (size_t r = 0; r < owner_runs.size(); ++r) {
        const NoteValues& v = note_values[owner_runs[r].second];
        const size_t a = owner_runs[r].first;
        const VibratoSpan span{rate,           v.note_start, v.vib_start,   v.vib_fade_in,
                               v.vib_fade_out, v.note_end,   v.vibrato_flag};
        kernels().vibrato_envelope(span, a, run_end(r) - a, vib_env.data() + a);
    }

    // 6. Amplitude envelope (it draws nothing, so it may come before the noise).
    const uint64_t attack = numeric::saturate_cast<uint64_t>(rate * (voice.attack_ms / 1000.0));
    const uint64_t release_len = numeric::saturate_cast<uint64_t>(rate * (voice.release_ms / 1000.0));
    amp_env.assign(len, 0.0);
    const size_t n = notes.size();
    for (size_t k = 0; k < n; ++k) {
        const double o = onsets[k];
        const double e = end_of(k);
        const size_t s0 = idx(o), e0 = idx(e);
        if (s0 >= e0) continue;
        const size_t length = e0 - s0;
        const bool after_legato = k > 0 && o - end_of(k - 1) <= LEGATO_GAP;
        const bool before_legato = k + 1 < n && onsets[k + 1] - e <= LEGATO_GAP;
        const uint64_t att = after_legato ? 0 : attack;
        const uint64_t rel = before_legato ? 0 : release_len;
        const size_t ramp = static_cast<size_t>(std::min<uint64_t>(att, length));
        const double velocity = notes[k].velocity;
        for (size_t j = 0; j < length; ++j) {
            double v = velocity;
            if (j < ramp) v = v * (0.5 - 0.5 * fastmath::cos(PI * static_cast<double>(j) / static_cast<double>(ramp)));
            amp_env[s0 + j] = max_num(amp_env[s0 + j], v);
        }
        double last = velocity;
        if (length - 1 < ramp)
            last = velocity *
                   (0.5 - 0.5 * fastmath::cos(PI * static_cast<double>(length - 1) / static_cast<double>(ramp)));
        const size_t q = static_cast<size_t>(std::min<uint64_t>(len - e0, rel));
        for (size_t j = 0; j < q; ++j)
            amp_env[e0 + j] =
                max_num(amp_env[e0 + j],
                        last * (0.5 + 0.5 * fastmath::cos(PI * static_cast<double>(j) / static_cast<double>(q))));
    }
    lag_twice_and_once(vib_env, 0.03, amp_env, 0.004, rate);
    if (trace) trace->vib_env = vib_env;

    // 2, 7. The five noise tracks, drawn in their fixed order.
    static constexpr double NOISE_FCS[5] = {0.7, 0.5, 80.0, 0.8, 60.0};
    const std::vector<std::vector<double>> noise = smoothed_noise_tracks(rng, len, NOISE_FCS, rate);
    const std::vector<double>&n_rate = noise[0], &n_depth = noise[1], &n_jitter = noise[2], &n_drift = noise[3],
          &n_shimmer = noise[4];

    // 3-5, 8-10 in one pass per sample: vibrato phase, sung pitch, fundamental,
    // level modulation, glottal phase and glottal shape.
    if (trace) {
        trace->vib_depth_rand = vib_depth_rand;
        trace->vib_rate_rand = vib_rate_rand;
        trace->pitch_track = pitch;
        trace->rd_offset = rd_offset;
        trace->vib_pitch.resize(len);
    }
    // Each output takes over the buffer of a track of the same length that is
    // last read, sample by sample, before the output's value there is written
    // (within a block, its loops run one after another): no fresh buffer and
    // no zero fill. The fundamental over the pitch, the level modulation over
    // the depth factors, the glottal phase over the rate factors, the glottal
    // shape over its offset.
    f0 = std::move(pitch);
    level_mod = std::move(vib_depth_rand);
    glottal_phase = std::move(vib_rate_rand);
    rd_track = std::move(rd_offset);
    const double* const base_pitch = f0.data();
    const double* const depth_factor = level_mod.data();
    const double* const rate_factor = glottal_phase.data();
    const double* const rd_offset_of = rd_track.data();
    const double swell = voice.organic * 0.4 * min_num(voice.vibrato_depth / 50.0, 1.0);
    double vib_sum = 0.0, f0_sum = 0.0;
    // In blocks: the two running sums stay sequential loops, the sines and
    // powers between them run as loops of their own, which vectorise.
    constexpr size_t BLOCK = VOICE_BLOCK;
    double phase[BLOCK], depth[BLOCK], sung_pitch[BLOCK];
    for (size_t b0 = 0; b0 < len; b0 += BLOCK) {
        const size_t m = std::min(BLOCK, len - b0);
        for (size_t j = 0; j < m; ++j) {
            const size_t i = b0 + j;
            const NoteValues& nv = note_values[owner[i]];
            vib_sum += nv.vib_rate * rate_factor[i] * (1.0 + vib_rate_wobble * n_rate[i]);
            phase[j] = TWO_PI * vib_sum / rate;
            depth[j] = nv.vib_depth;
        }
        VoiceBlock block;
        block.m = m;
        block.phase = phase;
        block.depth = depth;
        block.swell = swell;
        block.drift = voice.drift;
        block.jitter = voice.jitter;
        block.shimmer = voice.shimmer;
        block.rd = voice.rd;
        block.center = voice.center_midi;
        block.slope = voice.rd_pitch_slope;
        block.depth_wobble = vib_depth_wobble;
        block.vibrato_lane = auto_vibrato.block(b0);
        block.depth_noise = n_depth.data() + b0;
        block.depth_rand = depth_factor + b0;
        block.env = vib_env.data() + b0;
        block.base_pitch = base_pitch + b0;
        block.drift_noise = n_drift.data() + b0;
        block.jitter_noise = n_jitter.data() + b0;
        block.shimmer_noise = n_shimmer.data() + b0;
        block.voicing = voicing.data() + b0;
        block.amp = amp_env.data() + b0;
        block.tension_lane = auto_tension.block(b0);
        block.breathiness_lane = auto_breathiness.block(b0);
        block.gender_lane = auto_gender.block(b0);
        block.offset = rd_offset_of + b0;
        block.f0 = f0.data() + b0;
        block.level = level_mod.data() + b0;
        block.rd_out = rd_track.data() + b0;
        block.sung_pitch = sung_pitch;
        kernels().voice_block(block);
        double* const vib_pitch_out = trace ? trace->vib_pitch.data() + b0 : nullptr;
        if (vib_pitch_out)
            for (size_t j = 0; j < m; ++j) vib_pitch_out[j] = sung_pitch[j];
        for (size_t j = 0; j < m; ++j) {
            const size_t i = b0 + j;
            // The running sum is never negative here, so p - floor(p) is fmod(p, 1) exactly.
            f0_sum += f0[i];
            const double p = f0_sum / rate;
            double ph = p >= 0.0 ? p - floor_fast(p) : fastmath::fmod1(p);
            if (ph < 0.0) ph += 1.0;
            glottal_phase[i] = ph;
        }
    }
    std::vector<uint32_t>().swap(owner);
    std::vector<std::pair<size_t, uint32_t>>().swap(owner_runs);
    for (auto* t : {&auto_vibrato.track, &auto_tension.track, &auto_gender.track, &vib_env}) release(*t);

    // 11. Glottal pulses at four times the rate, read from the pulse table.
    {
        const GlottalTable& table = glottal_table();
        // Every entry is written below; the buffer is the thread's own, so its pages stay mapped.
        const std::span<double> sub = thread_scratch(2, 4 * len);
        const double denominator = 4.0 * rate;
        double acc = 0.0;
        double last_floor = NaN;
        int64_t last_period = 0;
        bool have_period = false;
        // Offset of the current Rd's lower row and its weight, recomputed once per glottal cycle.
        size_t row_offset = 0;
        double q = 0.0;
        // Block by block: the running sum alone, then the period position of
        // every sub-sample (a loop that vectorises), the cycles' rows in order,
        // and the table reads of each run of sub-samples on one row (vectorised again).
        constexpr size_t BLOCK = GLOTTAL_BLOCK;
        alignas(32) double position[4 * BLOCK], floor_of[4 * BLOCK], weight[4 * BLOCK];
        alignas(32) int32_t point[4 * BLOCK];
        const double* const rows = table.values.data();
        for (size_t b0 = 0; b0 < len; b0 += BLOCK) {
            const size_t m = std::min(BLOCK, len - b0);
            const size_t subs = 4 * m;
            glottal_positions(f0.data() + b0, m, acc, denominator, position, floor_of, point, weight);
            double* const out = sub.data() + 4 * b0;
            size_t run = 0;  // first sub-sample of the current row's run
            for (size_t j = 0; j < subs;) {
                const double fl = floor_of[j];
                // Equal floors give equal period numbers; only a new floor needs the saturating conversion.
                if (!have_period || !(fl == last_floor)) {
                    const int64_t period = numeric::saturate_cast<int64_t>(fl);
                    if (!have_period || period != last_period) {
                        glottal_reads(rows + row_offset, point + run, weight + run, q, out + run, j - run);
                        run = j;
                        const double current_rd = rd_track[b0 + j / 4];
                        const double r = (min_num(2.699999999, max_num(0.3, current_rd)) - 0.3) / 0.1;
                        size_t row = r > 0.0 ? static_cast<size_t>(r) : 0;
                        if (row > 23) row = 23;
                        q = r - static_cast<double>(row);
                        row_offset = row * GlottalTable::POINTS;
                        last_period = period;
                        have_period = true;
                    }
                    last_floor = fl;
                }
                // The sub-samples after j on its floor change nothing.
                j = next_new_floor(floor_of, j + 1, subs);
            }
            glottal_reads(rows + row_offset, point + run, weight + run, q, out + run, subs - run);
        }
        pulse = resample_rational(sub, 1, 4);
        thread_scratch_done(2);
        pulse.resize(len);
    }

    // 12-13. Voiced samples and the pulses' level there.
    voiced.resize(len);
    for (size_t i = 0; i < len; ++i) voiced[i] = amp_env[i] > 0.05 ? 1 : 0;
    bool any = false;
    const double r = rms_over(pulse, voiced, any);
    source_rms = any ? r : 1.0;
    if (trace) trace->pulse_signal = pulse;
}

void Planner::excitation_mix() {
    // 1-2. White noise and its scaled first difference.
    // The breath noise is taken from the white noise where it is used.
    std::vector<double> white;
    rng.append_normal(white, len);
    auto breath = [&white](size_t i) { return i == 0 ? 0.0 : 0.7071 * (white[i] - white[i - 1]); };

    // 3.1-3.3 Organic high band: the pulses' high band and a matching noise.
    std::vector<double> hp_pulses, hp_noise;
    double k = 0.0, noise_ratio = 0.0;  // the noise's high band is scaled by noise_ratio
    bool any_voiced = false;
    for (uint8_t v : voiced) any_voiced = any_voiced || v;
    if (any_voiced) {
        k = min_num(0.95, max_num(0.0, voice.organic));
        if (k > 0.0) {
            const double fc = min_num(4500.0 * std::sqrt(voice.tract_scale), 0.4 * rate);
            const FilterCoefficients hp = design_butterworth(2, BandSpec::highpass(fc), rate);
            std::vector<double> reversed(white.rbegin(), white.rend());
            auto both = iir_filter_two(hp.b, hp.a, pulse, reversed);
            release(reversed);
            hp_pulses = std::move(both[0]);
            hp_noise = std::move(both[1]);
            bool any = false;
            double s1 = 0.0, s2 = 0.0;
            rms_over_two(hp_pulses, hp_noise, voiced, any, s1, s2);
            noise_ratio = s1 / max_num(s2, 1e-12);
        }
    }
    const bool high_band = !hp_pulses.empty();

    // 6.1-6.3 The murmur noise (needed only for whispered notes).
    bool murmurs = false;
    for (double m : murmur)
        if (m != 0.0) {
            murmurs = true;
            break;
        }
    std::vector<double> murmur_noise;
    double murmur_sd = 1.0;
    if (murmurs) {
        const double a = fastmath::exp(-15707.963267948966 / rate);
        murmur_noise.resize(len);
        double y = 0.0;
        for (size_t i = 0; i < len; ++i) {
            y = a * y + (1.0 - a) * white[i];
            murmur_noise[i] = y;
        }
        double sum = 0.0;
        for (double v : murmur_noise) sum += v;
        const double mean = sum / static_cast<double>(len);
        double sq = 0.0;
        for (double v : murmur_noise) sq += (v - mean) * (v - mean);
        murmur_sd = std::sqrt(sq / static_cast<double>(len));
        if (murmur_sd <= 1e-12) murmur_sd = 1e-12;
    }

    // 3.4, 4, 5, 6.4 and 8 per sample in blocks: the high band exchange, the
    // mix, the onset breath, the murmur and (when no growl follows) the
    // loudness. One cosine of the glottal phase serves both steps.
    source.resize(len);
    const double rms = source_rms;
    const bool onset = (flags & RENDER_ONSET_RELEASE) != 0;
    const bool growls = !growl_track.empty();
    const auto mix =
        kernels().mix[(high_band ? MIX_HIGH_BAND : 0) | (onset ? MIX_ONSET : 0) | (murmurs ? MIX_MURMURS : 0)];
    std::array<double, VOICE_BLOCK> ones;
    ones.fill(1.0);
    for (size_t b0 = 0; b0 < len; b0 += VOICE_BLOCK) {
        MixBlock b;
        b.m = std::min(VOICE_BLOCK, len - b0);
        b.first = b0 == 0;
        b.white = white.data() + b0;
        if (b0 > 0) b.white_before = white[b0 - 1];
        b.phase = glottal_phase.data() + b0;
        b.pulse = pulse.data() + b0;
        if (high_band) {
            b.hp_pulses = hp_pulses.data() + b0;
            b.hp_noise = hp_noise.data() + b0;
        }
        b.voicing = voicing.data() + b0;
        b.breathiness_lane = auto_breathiness.block(b0);
        b.aspiration = aspiration.data() + b0;
        b.amp = amp_env.data() + b0;
        b.level = level_mod.data() + b0;
        if (onset) b.onset_breath = onset_breath.data() + b0;
        if (murmurs) {
            b.murmur_noise = murmur_noise.data() + b0;
            b.murmur = murmur.data() + b0;
        }
        b.gain = growls ? ones.data() : loudness_gain.data() + b0;
        b.k = k;
        b.ratio = noise_ratio;
        b.breathiness = voice.breathiness;
        b.organic = voice.organic;
        b.rms = rms;
        b.murmur_sd = murmur_sd;
        b.out = source.data() + b0;
        mix(b);
    }
    if (trace) {
        trace->onset_breath = onset_breath;
        trace->level_mod = level_mod;
        trace->murmur_weight = murmur;
    }
    for (auto* t :
         {&hp_pulses, &hp_noise, &murmur_noise, &auto_breathiness.track, &aspiration, &pulse, &onset_breath, &murmur})
        release(*t);

    // 7. Growl: groups of glottal cycles modulated by a raised cosine.
    if (!growl_track.empty() && !source.empty()) {
        NoiseRng growl_rng = NoiseRng::seeded(seed ^ GROWL_SEED_MASK);
        uint64_t group_len = 0, cycle = 0;
        double strength = 0.0;
        for (size_t i = 0; i < len; ++i) {
            const bool cycle_start = i > 0 && glottal_phase[i - 1] > glottal_phase[i];
            bool new_group = group_len == 0;
            if (!new_group && cycle_start) {
                if (cycle + 1 >= group_len)
                    new_group = true;
                else
                    cycle += 1;
            }
            if (new_group) {
                const uint64_t r0 = numeric::saturate_cast<uint64_t>(std::round(f0[i] / 95.0));
                group_len = r0 >= 3 ? r0 : 2;
                group_len = std::min<uint64_t>(group_len, 12);
                const double u = growl_rng.uniform();
                if (0.2 * min_num(growl_track[i], 1.0) > u) {
                    const double u2 = growl_rng.uniform();
                    if (u2 < 0.5 && r0 >= 3)
                        group_len -= 1;
                    else
                        group_len += 1;
                }
                strength = numeric::clamp_ignoring_nan(growl_rng.normal(), -2.0, 2.0);
                cycle = 0;
            }
            const double g = growl_track[i];
            if (g <= 1e-6) continue;
            const double m = 0.5 - 0.5 * fastmath::cos(TWO_PI * (static_cast<double>(cycle) + glottal_phase[i]) /
                                                       static_cast<double>(group_len));
            const double depth = min_num(0.95, max_num(0.0, 0.8 * g * (1.0 + 0.2 * strength)));
            source[i] = source[i] * (1.0 - depth * (1.0 - m)) / std::sqrt(0.375 * (depth * depth) + (1.0 - depth)) +
                        m * g * 0.12 * rms * breath(i) * min_num(voicing[i], 1.0) * amp_env[i];
        }
        // 8. Loudness.
        for (size_t i = 0; i < len; ++i) source[i] *= loudness_gain[i];
    }
    release(white);
}

RenderPlan Planner::assemble() {
    if (trace) {
        trace->note_groups = groups;
        trace->organic_amount = organic_amount;
        trace->locus_weight = locus_weight;
        trace->locus_log_formants = locus_log;
        trace->growl_track = growl_track;
        trace->vib_depth_wobble = vib_depth_wobble;
        trace->vib_rate_wobble = vib_rate_wobble;
        trace->wobble_rng_after = wobble_rng;
    }
    RenderPlan plan;
    plan.rng = rng;
    plan.source = std::move(source);
    plan.amp_env = std::move(amp_env);
    plan.voicing = std::move(voicing);
    plan.f0_hz = std::move(f0);
    plan.consonant_events = std::move(events);
    plan.note_onsets = std::move(onsets);
    plan.notes = std::move(notes);
    plan.voiced = std::move(voiced);
    plan.voice = voice;
    plan.loudness_gain = std::move(loudness_gain);
    plan.formant_scale = std::move(formant_scale);
    plan.glottal_phase = std::move(glottal_phase);
    plan.rd_track = std::move(rd_track);
    plan.log_formants = std::move(log_formants);
    plan.nasal_weight = std::move(nasal);
    plan.source_rms = source_rms;
    plan.len = len;
    return plan;
}

RenderPlan run_planner(const std::vector<EngineNote>& notes, const VoiceProfile& voice, double rate, uint64_t seed,
                       double gap, const AutoCurves* automation, PlanTrace* trace) {
    Planner p;
    p.rate = rate;
    p.seed = seed;
    p.gap = gap;
    AutoCurves repaired;
    if (automation) {
        repaired = repair_automation(*automation);
        p.automation = &repaired;
    }
    p.trace = trace;
    p.setup(notes, voice);
    p.note_tracks();
    p.consonant_tracks();
    p.devoicing();
    if (trace) trace->aspiration_weight = p.aspiration;
    p.pitch_stage();
    p.control_tracks();
    p.vibrato_controls();
    p.voice_source();
    p.excitation_mix();
    return p.assemble();
}

// Bounds of the repaired copy: far beyond anything sung, yet small enough
// that sums and powers of them stay finite, so one absurd value cannot turn a
// phrase's running sums into infinities.
constexpr double PITCH_BOUND = 1000.0;     // MIDI note numbers either way
constexpr double VELOCITY_BOUND = 1000.0;  // linear
constexpr double CENTS_BOUND = 1e5;        // curves, overshoot, vibrato depth, pitch lane
constexpr double RATE_BOUND = 1e5;         // vibrato rate, Hz
constexpr double FACTOR_BOUND = 1000.0;    // adjustment factors, lane values other than cents

double bounded(double v, double limit) { return v < -limit ? -limit : (v > limit ? limit : v); }

void bound_optional(std::optional<double>& v, double limit) {
    if (v) *v = bounded(*v, limit);
}

void bound_values(std::optional<Curve>& curve, double limit) {
    if (curve)
        for (double& v : curve->c) v = bounded(v, limit);
}

}  // namespace

std::vector<EngineNote> repair_notes(const std::vector<EngineNote>& notes) {
    std::vector<EngineNote> out;
    out.reserve(notes.size());
    for (const EngineNote& in : notes) {
        if (!std::isfinite(in.pitch) || !std::isfinite(in.start) || !std::isfinite(in.dur) ||
            !std::isfinite(in.velocity))
            continue;
        EngineNote n = in;
        n.pitch = bounded(n.pitch, PITCH_BOUND);
        n.velocity = bounded(n.velocity, VELOCITY_BOUND);
        for (auto* v : {&n.glide_in, &n.glide_out, &n.overshoot, &n.vib_start, &n.vib_rate, &n.vib_depth,
                        &n.vib_fade_in, &n.vib_fade_out})
            repair_optional(*v);
        bound_optional(n.overshoot, CENTS_BOUND);
        bound_optional(n.vib_depth, CENTS_BOUND);
        bound_optional(n.vib_rate, RATE_BOUND);
        if (n.pitch_curve) repair_curve(*n.pitch_curve);
        if (n.pitch_delta) repair_curve(*n.pitch_delta);
        bound_values(n.pitch_curve, CENTS_BOUND);
        bound_values(n.pitch_delta, CENTS_BOUND);
        for (auto* adj : {&n.onset_adj, &n.coda_adj})
            for (auto& [length, strength] : *adj) {
                length = std::isfinite(length) ? bounded(length, FACTOR_BOUND) : NaN;
                strength = std::isfinite(strength) ? bounded(strength, FACTOR_BOUND) : NaN;
            }
        out.push_back(std::move(n));
    }
    return out;
}

AutoCurves repair_automation(const AutoCurves& automation) {
    AutoCurves out = automation;
    for (const AutoLaneInfo& info : AUTO_LANES) {
        repair_lane(out.lane(info.lane));
        bound_values(out.lane(info.lane), info.cents ? CENTS_BOUND : FACTOR_BOUND);
    }
    return out;
}

std::vector<bool> mark_devoiced_notes(const std::vector<EngineNote>& notes, double devoicing) {
    std::vector<bool> out(notes.size());
    for (size_t i = 0; i < notes.size(); ++i) out[i] = notes[i].devoiced;
    if (devoicing <= 0.0) return out;
    for (size_t i = 0; i < notes.size(); ++i) {
        if (out[i]) continue;
        const EngineNote& note = notes[i];
        if (note.vowel != "u" && note.vowel != "i") continue;
        const auto own = split_consonant_names(note.consonant);
        if (own.empty() || !is_voiceless_consonant(own.back())) continue;
        if (i + 1 == notes.size()) {
            out[i] = 0.25 * devoicing >= note.dur;
            continue;
        }
        const double g = notes[i + 1].start - (note.start + note.dur);
        if (g > 0.12) {
            out[i] = 0.25 * devoicing >= note.dur;
        } else {
            const auto next = split_consonant_names(notes[i + 1].consonant);
            out[i] = !next.empty() && is_voiceless_consonant(next.front()) && 0.08 * devoicing >= note.dur;
        }
    }
    return out;
}

RenderPlan plan_render(const std::vector<EngineNote>& notes, const VoiceProfile& voice, double rate, uint64_t seed,
                       double gap, const AutoCurves* automation) {
    return run_planner(notes, voice, rate, seed, gap, automation, nullptr);
}

RenderPlan plan_render_traced(const std::vector<EngineNote>& notes, const VoiceProfile& voice, double rate,
                              uint64_t seed, double gap, const AutoCurves* automation, PlanTrace& trace) {
    trace = PlanTrace{};
    return run_planner(notes, voice, rate, seed, gap, automation, &trace);
}
