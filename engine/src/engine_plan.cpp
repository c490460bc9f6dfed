/*
 * Turns a list of notes, a voice and optional automation lanes into a render plan: per-sample
 * tracks of excitation, pitch, voicing and formants, plus the consonant events and onsets. One
 * Planner object runs its stages in a fixed order, and each stage reads, overwrites or frees
 * tracks that earlier ones filled, so the stages cannot be swapped. Tracks are first painted note
 * by note as steps and then smoothed. Random draws come from a main generator, a second one for
 * the organic wobble and a third for growl; the order of draws within each is part of the result.
 * With a trace, stages copy their tracks into it before these are changed or freed.
 */
#include "engine_plan.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <numbers>
#include <set>

#include "glottal.h"
#include "numeric.h"
#include "text.h"
#include "tube.h"

namespace {

constexpr double PI = std::numbers::pi;
constexpr double TWO_PI = 2.0 * std::numbers::pi;
constexpr double NaN = std::numeric_limits<double>::quiet_NaN();

// Xoring the seed with these masks gives the wobble and growl generators streams of their own, so
// turning those effects on or off does not shift the draws of the main generator.
constexpr uint64_t WOBBLE_SEED_MASK = 0x5EA1155700000001ull;
constexpr uint64_t GROWL_SEED_MASK = 0x61203A1100000007ull;
constexpr double GROUP_GAP = 0.35;   // seconds from a note's end to the next onset that split legato runs
constexpr double LEGATO_GAP = 0.02;  // seconds between notes that count as connected
// Hz. Stands in for a vowel without formant targets, and for a consonant when neither its event
// nor its note's vowel supplies any.
constexpr std::array<double, 3> DEFAULT_FORMANTS{750.0, 1250.0, 2500.0};
// Turns a transition time into a time constant: a vowel_ms of 100 gives 40 ms.
constexpr double GLIDE_DIVISOR = 2.5;

// --- small helpers -------------------------------------------------------

double smoothstep(double x) {
    // Eases from 0 to 1 with no slope at either end: 0.25 gives 0.0625 * 2.5 = 0.156. Inputs
    // outside 0..1 are held at the ends.
    const double u = numeric::clamp_ignoring_nan(x, 0.0, 1.0);
    return u * u * (3.0 - 2.0 * u);
}

double clamp01(double x) { return numeric::clamp_ignoring_nan(x, 0.0, 1.0); }

// Hold fill: unset (NaN) samples take the value before them, leading ones the
// first set value, an all-unset track `fallback`.
void hold_fill(std::vector<double>& track, double fallback) {
    size_t first = 0;
    while (first < track.size() && std::isnan(track[first])) ++first;
    if (first == track.size()) {
        std::fill(track.begin(), track.end(), fallback);
        return;
    }
    for (size_t k = 0; k < first; ++k) track[k] = track[first];
    // Going forwards lets a filled sample serve as the source for the next one, so one value
    // spreads over a whole gap.
    for (size_t k = first + 1; k < track.size(); ++k)
        if (std::isnan(track[k])) track[k] = track[k - 1];
}

// Forward one-pole pass whose first output is the first input unchanged.
void lag_from_first(std::vector<double>& track, double tau, double rate) {
    if (tau * rate < 1.5 || track.empty()) return;
    const double a = std::exp(-1.0 / (tau * rate));
    const double b = 1.0 - a;
    double y = track[0];
    for (size_t k = 1; k < track.size(); ++k) {
        y = a * y + b * track[k];
        track[k] = y;
    }
}

// Swapping with an empty vector gives the memory back, which clear() would not do. The tracks are
// as long as the song, so freeing them early keeps the peak down.
void release(std::vector<double>& v) { std::vector<double>().swap(v); }

bool finite_or_absent(const std::optional<double>& v) { return !v || std::isfinite(*v); }

// A non-finite setting becomes an absent one, so the value_or calls further down fall back to the
// voice's own setting.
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

// Formants are blended as logarithms, so halfway between 500 and 2000 Hz is 1000 Hz, not 1250. All
// inputs must be above zero.
std::array<double, 3> log3(const std::array<double, 3>& f) { return {std::log(f[0]), std::log(f[1]), std::log(f[2])}; }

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

// The lane sampled at every sample, held outside its points.
std::vector<double> sample_lane(const Curve& lane, double rate, size_t count) {
    std::vector<double> out(count);
    const size_t m = std::min(lane.t.size(), lane.c.size());
    const std::span<const double> t(lane.t.data(), m), c(lane.c.data(), m);
    // Reads the first and last point, so the lane needs at least one; callers check
    // lane_has_points first.
    const double before = c[0], after = c[m - 1];
    for (size_t i = 0; i < count; ++i) out[i] = curve_value_at(static_cast<double>(i) / rate, t, c, before, after);
    return out;
}

bool lane_has_points(const std::optional<Curve>& lane) {
    return lane && std::min(lane->t.size(), lane->c.size()) > 0;
}

// 0.8 * slow + 0.5 * fast noise, slow (0.7 Hz) drawn first.
std::vector<double> blend_smoothed_track(uint64_t count, double rate, NoiseRng& rng) {
    // Both tracks have a deviation of 1, so the blend comes out near sqrt(0.64 + 0.25) = 0.94.
    // Each call takes two full tracks of normals from the generator.
    std::vector<double> slow = smoothed_noise_track(rng, count, 0.7, rate);
    const std::vector<double> fast = smoothed_noise_track(rng, count, 3.0, rate);
    const size_t m = std::min(slow.size(), fast.size());
    slow.resize(m);
    for (size_t i = 0; i < m; ++i) slow[i] = 0.8 * slow[i] + 0.5 * fast[i];
    return slow;
}

// The mask has to be at least as long as x. When it selects nothing, any is false and the result
// is 0, so callers can put in a value of their own.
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

// --- the planner ---------------------------------------------------------

struct Planner {
    // arguments
    double rate = 48000;
    uint64_t seed = 0;
    double gap = 0.35;
    // Borrowed from run_planner, which keeps the repaired copy alive for the whole run; null means
    // no lanes.
    const AutoCurves* automation = nullptr;
    // Null for a plain render. It only receives copies, so tracing does not alter the plan.
    PlanTrace* trace = nullptr;

    // set-up
    VoiceProfile voice;
    NoiseRng rng, wobble_rng;
    std::vector<EngineNote> notes;
    std::vector<ConsonantEvent> events;
    std::vector<double> onsets;
    // Number of samples in the plan; the per-sample tracks are this long.
    size_t len = 0;
    uint16_t flags = 0;
    // First and last note index, both inclusive, of each run of closely spaced notes. Stays empty
    // when no render flag is set.
    std::vector<std::pair<size_t, size_t>> groups;
    // The amount is 1 at an organic setting of 0.7 and stops at 2; the cap follows it only up to
    // 1.3 and scales the level, breath and vibrato effects.
    double organic_amount = 0, organic_cap = 0;

    // tracks of the first stage
    std::vector<double> note_start, vib_flag, voicing, nasal;
    std::array<std::vector<double>, 3> vowel_log, locus_log;
    // The weight says how far a consonant's loci replace the vowel's formants, from 0 to 1. The
    // pitch is in semitones on the MIDI scale.
    std::vector<double> locus_weight, aspiration, murmur, pitch;

    // control tracks
    std::vector<double> auto_pitch, auto_vibrato, auto_tension, auto_breathiness, auto_gender, auto_loudness, auto_growl;
    std::vector<double> loudness_gain, formant_scale, rd_offset, onset_breath, growl_track;
    std::array<std::vector<double>, 3> log_formants;

    // vibrato controls
    double vib_depth_wobble = 0, vib_rate_wobble = 0;
    std::vector<double> vib_depth_rand, vib_rate_rand, vib_start, vib_fade_in, vib_fade_out, vib_rate, vib_depth,
        note_end;

    // voice source
    std::vector<double> f0, amp_env, level_mod, glottal_phase, rd_track, pulse;
    std::vector<uint8_t> voiced;
    // Level of the glottal pulses over the voiced samples. The noise parts are scaled by it, so
    // that they keep their balance with the voice.
    double source_rms = 1.0;
    std::vector<double> source;

    // Turns a time into a track index. The painting loops use the result as their bound without a
    // further check, so it must not exceed len.
    size_t idx(double t) const { return numeric::sample_index(t, rate, len); }
    double time_of(size_t k) const { return static_cast<double>(k) / rate; }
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

// Fixes everything the later stages build on: the sorted notes, the plan length, the consonant
// events, the onsets and the runs. From here on a note index means a place in the repaired and
// sorted list, not in the caller's.
void Planner::setup(const std::vector<EngineNote>& input, const VoiceProfile& input_voice) {
    // 1-3. Clamped voice, main generator, repaired and stably sorted notes.
    voice = input_voice.clamped();
    rng = NoiseRng::seeded(seed);
    notes = repair_notes(input);
    if (notes.size() >= 2)
        std::stable_sort(notes.begin(), notes.end(),
                         [](const EngineNote& a, const EngineNote& b) { return numeric::total_order_less(a.start, b.start); });

    // 6. Length, capped.
    double end_max = std::numeric_limits<double>::lowest();
    for (size_t i = 0; i < notes.size(); ++i) end_max = std::fmax(end_max, end_of(i));
    // Last note end plus release plus gap: an end at 2 s, a release of 100 ms and a gap of 0.35 s
    // give 2.45 s, or 117600 samples at 48 kHz.
    const double seconds = (end_max + voice.release_ms / 1000.0) + gap;
    len = static_cast<size_t>(std::min(numeric::saturate_cast<uint64_t>(seconds * rate), MAX_PLAN_SAMPLES));

    // 4. Consonant events; those past the end of a capped plan go or are cut.
    events = plan_consonant_events(notes);
    // True only when the cap on the plan length took effect. The length has to be known before the
    // events are trimmed, which is why it is computed first.
    if (len < numeric::saturate_cast<uint64_t>(seconds * rate)) {
        const double plan_end = static_cast<double>(len) / rate;
        std::vector<ConsonantEvent> kept;
        for (ConsonantEvent& e : events) {
            if (!(e.start < plan_end)) continue;
            e.end = std::fmin(e.end, plan_end);
            kept.push_back(std::move(e));
        }
        events = std::move(kept);
    }

    // 5. Sound onsets.
    onsets.resize(notes.size());
    // An onset starts as the written note start. An event that begins earlier pulls it back, so
    // the consonant sounds before the beat; one that begins later, such as a coda, changes
    // nothing.
    for (size_t i = 0; i < notes.size(); ++i) onsets[i] = notes[i].start;
    for (const ConsonantEvent& e : events)
        if (e.note < notes.size()) onsets[e.note] = std::fmin(onsets[e.note], e.start);

    // 7-8. Flags and the wobble generator.
    flags = render_flags();
    wobble_rng = NoiseRng::seeded(seed ^ WOBBLE_SEED_MASK);

    // 9. Legato runs.
    if (flags != 0 && !notes.empty()) {
        // A run goes on while the next onset comes within 0.35 s of this note's end. After an end
        // at 1.0 s, an onset at 1.3 s stays in the run and one at 1.4 s opens a new one.
        size_t first = 0;
        for (size_t k = 0; k < notes.size(); ++k) {
            if (k + 1 == notes.size() || onsets[k + 1] - end_of(k) > GROUP_GAP) {
                groups.emplace_back(first, k);
                first = k + 1;
            }
        }
    }
    organic_amount = std::fmin(2.0, std::fmax(0.0, voice.organic / 0.7));
    organic_cap = std::fmin(organic_amount, 1.3);
}

// Paints the raw step tracks from two kinds of span. Note start and vibrato flag cover the written
// note; vowel, voicing and nasality run from this note's onset to the next onset, so that a
// leading consonant already has its own vowel beneath it. Where spans overlap, the later note
// wins.
void Planner::note_tracks() {
    note_start.assign(len, NaN);
    vib_flag.assign(len, NaN);
    for (auto& t : vowel_log) t.assign(len, NaN);
    voicing.assign(len, NaN);
    nasal.assign(len, NaN);
    const size_t n = notes.size();
    for (size_t i = 0; i < n; ++i) {
        const EngineNote& note = notes[i];
        const size_t a = idx(note.start), b = idx(end_of(i));
        const double flag = note.vibrato ? 1.0 : 0.0;
        for (size_t k = a; k < b; ++k) {
            note_start[k] = note.start;
            vib_flag[k] = flag;
        }
        const size_t r0 = idx(onsets[i]);
        const size_t r1 = i + 1 < n ? idx(onsets[i + 1]) : idx(end_of(i));
        const std::array<double, 3> first = log3(targets_or_default(note.vowel));
        for (int f = 0; f < 3; ++f)
            for (size_t k = r0; k < r1; ++k) vowel_log[f][k] = first[f];
        if (const char* second = diphthong_second(note.vowel)) {
            const std::array<double, 3> next = log3(targets_or_default(second));
            // A diphthong switches to its second vowel after 45% of the note: with a start at 1.0
            // s and a length of 0.4 s, at 1.18 s. The jump is smoothed into a glide in
            // control_tracks.
            const size_t g0 = idx(note.start + 0.45 * note.dur);
            for (int f = 0; f < 3; ++f)
                for (size_t k = g0; k < r1; ++k) vowel_log[f][k] = next[f];
        }
        // The moraic nasal is sung as a vowel, but with weak voicing and full nasality.
        const bool moraic_nasal = note.vowel == "N";
        const double v = moraic_nasal ? 0.32 : 1.0;
        const double m = moraic_nasal ? 1.0 : 0.0;
        for (size_t k = r0; k < r1; ++k) {
            voicing[k] = v;
            nasal[k] = m;
        }
    }
    // After these calls no NaN is left; the smoothing filters would otherwise carry it through the
    // rest of a track. The second argument only counts when no note painted a single sample.
    hold_fill(note_start, 0.0);
    hold_fill(vib_flag, 0.0);
    for (auto& t : vowel_log) hold_fill(t, 0.0);
    hold_fill(voicing, 1.0);
    hold_fill(nasal, 0.0);
}

// Overwrites the vowel's voicing and nasality wherever a consonant sounds, so it has to run after
// note_tracks. Without events the locus tracks are never allocated, and control_tracks makes the
// same test before it reads them.
void Planner::consonant_tracks() {
    locus_weight.assign(len, 0.0);
    if (!events.empty())
        for (auto& t : locus_log) t.assign(len, NaN);
    aspiration.assign(len, 0.0);
    murmur.assign(len, 0.0);

    std::set<size_t> pre_voiced;
    for (const ConsonantEvent& e : events) {
        const size_t k = e.note;
        if (k >= notes.size()) continue;
        const size_t r0 = idx(e.start), r1 = idx(e.end);
        if (r1 <= r0) continue;
        // Only the first leading event of a note gets this far, as insert reports false for later
        // ones. Coda events are tested first and do not use up the note's turn.
        if (!e.coda && pre_voiced.insert(k).second) {
            const double p = k > 0 ? end_of(k - 1) : -1e9;
            // After a pause, the consonant's voicing is set up to 50 ms ahead, so that the
            // smoothing does not drag the previous vowel's voicing into it. The span stops at the
            // previous note's end: an event at 1.00 s after an end at 0.97 s is filled from 0.97
            // s, not 0.95 s.
            if (e.start - p > 0.02) {
                const size_t a = idx(std::fmax(e.start - 0.05, p)), b = idx(e.start);
                for (size_t s = a; s < b; ++s) voicing[s] = e.voicing;
            }
        }
        // An event without loci, such as aspiration, takes the shape of its note's vowel; the
        // default is the last resort.
        std::array<double, 3> loci = DEFAULT_FORMANTS;
        if (e.loci) loci = *e.loci;
        else if (auto t = vowel_formant_targets(notes[k].vowel)) loci = *t;
        const std::array<double, 3> ln = log3(loci);
        const double asp = voice.consonant_strength * e.aspiration;
        for (size_t s = r0; s < r1; ++s) {
            locus_weight[s] = 1.0;
            locus_log[0][s] = ln[0];
            locus_log[1][s] = ln[1];
            locus_log[2][s] = ln[2];
            voicing[s] = e.voicing;
            aspiration[s] = asp;
            nasal[s] = e.nasal;
        }
    }

    // Coda hold: per note the coda event that ends last (the later one on a tie).
    std::map<size_t, size_t> coda_of;
    for (size_t j = 0; j < events.size(); ++j) {
        const ConsonantEvent& e = events[j];
        if (!e.coda || e.note >= notes.size()) continue;
        auto it = coda_of.find(e.note);
        if (it == coda_of.end()) coda_of.emplace(e.note, j);
        else if (e.end >= events[it->second].end) it->second = j;
    }
    for (const auto& [k, j] : coda_of) {
        const ConsonantEvent& e = events[j];
        // After a coda its voicing and nasality are held until the next onset, or past the release
        // for the last note. Otherwise the values painted for the vowel would return once the coda
        // ends.
        const double until = k + 1 < notes.size() ? onsets[k + 1] : (e.end + voice.release_ms / 1000.0) + 0.1;
        const size_t a = idx(e.end), b = idx(until);
        for (size_t s = a; s < b; ++s) {
            voicing[s] = e.voicing;
            nasal[s] = e.nasal;
        }
    }

    if (!events.empty()) {
        // The gaps have to be filled before smoothing, since one NaN would spread through the
        // recursive filter.
        for (auto& t : locus_log) {
            hold_fill(t, 0.0);
            t = smooth_zero_phase(t, 0.004, rate);
        }
        locus_weight = smooth_zero_phase(locus_weight, 0.01, rate);
    }
}

// Runs after the consonants because it overwrites their voicing inside the written span of a
// devoiced note; a consonant before the note start keeps its own. Voicing reaches its final steps
// here, so this is also where voicing, aspiration and murmur are smoothed.
void Planner::devoicing() {
    const std::vector<bool> devoiced = mark_devoiced_notes(notes, voice.devoicing);
    for (size_t i = 0; i < notes.size(); ++i) {
        if (!devoiced[i]) continue;
        const size_t a = idx(notes[i].start), b = idx(end_of(i));
        for (size_t k = a; k < b; ++k) {
            voicing[k] = 0.0;
            // Murmur is a weight for low-passed noise, which excitation_mix adds in place of the
            // missing voice.
            murmur[k] = 0.4;
        }
    }
    voicing = smooth_zero_phase(voicing, 0.006, rate);
    aspiration = smooth_zero_phase(aspiration, 0.005, rate);
    murmur = smooth_zero_phase(murmur, 0.012, rate);
    if (trace) trace->devoiced = devoiced;
}

// The shaping changes the pitch in place, so the raw track has to be traced before it.
void Planner::pitch_stage() {
    pitch = compute_pitch_track(notes, voice, rate, len);
    if (trace) trace->pitch_track_raw = pitch;
    if ((flags & RENDER_PITCH_SHAPING) && organic_amount > 0.0) organic_pitch_shaping();
    if (trace) trace->pitch_track_shaped = pitch;
}

// Adds small deviations in semitones to the computed pitch: a scoop into separate notes, an
// overshoot after connected leaps, a fall at the end of each run and a slow drift. Notes whose
// pitch was drawn by hand are left alone.
void Planner::organic_pitch_shaping() {
    const double x = organic_amount;
    const double depth = 0.3 * x;
    const double release_s = voice.release_ms / 1000.0;
    const double portamento = voice.portamento_ms / 1000.0 / GLIDE_DIVISOR;

    // 1. Automation gate.
    const std::optional<Curve>* lane = automation ? &automation->pitch : nullptr;
    std::vector<double> auto_pitch_cents;
    bool flat = false;
    if (lane && lane_has_points(*lane)) {
        auto_pitch_cents = sample_lane(**lane, rate, len);
        const Curve& c = **lane;
        // A lane with the same value throughout only transposes, so it does not block shaping: 30
        // cents everywhere is flat. A lane that rises from 0 to 30 cents blocks the notes during
        // which it exceeds 0.5 cents.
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
            // The first note of a run, or one after a gap of more than 20 ms, starts low. The dip
            // is at full depth up to the note start and then decays with a time constant of 60 ms;
            // at the 0.3 s limit less than 1% is left, so the cut makes no audible step.
            if (j == first || note.start - end_of(j - 1) > LEGATO_GAP) {
                const size_t a = idx(onsets[j]), b = idx(std::fmin(end_of(j), note.start + 0.3));
                for (size_t k = a; k < b; ++k)
                    pitch[k] -= depth * std::exp(std::fmax(time_of(k) - note.start, 0.0) / -0.06);
            } else if (!note.overshoot && std::fabs(note.pitch - notes[j - 1].pitch) >= 2.0) {
                // Without a glide of its own the note uses 8% of its length, limited by the
                // portamento, times 2.5. A 0.5 s note with portamento_ms 150 has min(0.04, 0.06) *
                // 2.5 = 0.1 s.
                double glide = note.glide_in ? *note.glide_in : std::fmin(0.08 * note.dur, portamento) * GLIDE_DIVISOR;
                glide = std::fmax(glide, 0.01);
                // The overshoot begins where the glide ends and lasts up to three glide lengths:
                // for a glide of 0.1 s, from 0.1 to 0.4 s after the note start. Windows shorter
                // than 20 ms are skipped.
                const double a = note.start + glide;
                const double b = std::fmin(end_of(j), note.start + 4.0 * glide);
                if (b - a >= 0.02) {
                    const double s = note.pitch > notes[j - 1].pitch ? 1.0 : -1.0;
                    const size_t ia = idx(a), ib = idx(b);
                    for (size_t k = ia; k < ib; ++k) {
                        // The squared sine starts and ends at zero with no slope, so the bump
                        // joins the pitch without a kink. It peaks at 0.15 * x semitones in the
                        // direction of the leap.
                        const double w = std::sin(PI * (time_of(k) - a) / (b - a));
                        pitch[k] += s * 0.15 * x * (w * w);
                    }
                }
            }
        }
        const EngineNote& tail = notes[last];
        if (shaped[last] && tail.dur > 0.25) {
            // The fall takes up the last 30% of the note, at most 0.25 s: a 0.5 s note starts
            // falling 0.15 s before its end. From the end on, u stays at 1 and the release keeps
            // the lowered pitch.
            const double fall = std::fmin(0.3 * tail.dur, 0.25);
            const double s0 = end_of(last) - fall;
            const size_t a = idx(s0), b = idx(end_of(last) + release_s);
            for (size_t k = a; k < b; ++k) {
                const double u = std::fmin((time_of(k) - s0) / fall, 1.0);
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
            // The drift fades in between 0.1 and 0.3 s after the note start and out over the last
            // 150 ms, so that note changes stay in tune.
            const double fa = clamp01((end - t) / 0.15);
            const double fb = clamp01((t - note.start - 0.1) / 0.19999999999999998);
            pitch[k] += drift[k] * 0.06 * x * (fa * fa * (3.0 - 2.0 * fa)) * (fb * fb * (3.0 - 2.0 * fb));
        }
    }
}

// Brings automation, voice settings and organic effects together into the tracks the source stages
// read: pitch, gain, glottal shape offset, onset breath, growl and formants. Level changes are
// collected in dB and turned into gain once, after the last of them has been added.
void Planner::control_tracks() {
    // 1. Organic wobble.
    std::vector<double> level_wobble;
    if ((flags & RENDER_ORGANIC_WOBBLE) && organic_amount > 0.0) {
        const std::vector<double> w = blend_smoothed_track(len, rate, wobble_rng);
        const size_t m = std::min(w.size(), pitch.size());
        for (size_t i = 0; i < m; ++i) pitch[i] += 0.04 * organic_amount * w[i];
        // The level wobble is drawn right after the pitch wobble but applied only in step 8, after
        // the phrase contour has been smoothed.
        level_wobble = blend_smoothed_track(len, rate, wobble_rng);
    }

    // 2. Lanes.
    auto lane_track = [&](const std::optional<Curve>* lane, double absent) {
        // An absent or empty lane gives its neutral value: 1 for vibrato, which multiplies, and 0
        // for the others, which add.
        if (lane && lane_has_points(*lane)) return sample_lane(**lane, rate, len);
        return std::vector<double>(len, absent);
    };
    const AutoCurves* a = automation;
    auto_pitch = lane_track(a ? &a->pitch : nullptr, 0.0);
    auto_vibrato = lane_track(a ? &a->vibrato : nullptr, 1.0);
    auto_tension = lane_track(a ? &a->tension : nullptr, 0.0);
    auto_breathiness = lane_track(a ? &a->breathiness : nullptr, 0.0);
    auto_gender = lane_track(a ? &a->gender : nullptr, 0.0);
    auto_loudness = lane_track(a ? &a->loudness : nullptr, 0.0);
    auto_growl = lane_track(a ? &a->growl : nullptr, 0.0);

    // 3. Loudness gain (10^0 is exactly 1, so an absent lane needs no power).
    const bool loudness_lane = a && lane_has_points(a->loudness);
    loudness_gain.assign(len, 1.0);
    if (loudness_lane)
        for (size_t i = 0; i < len; ++i) loudness_gain[i] = std::pow(10.0, auto_loudness[i] / 20.0);
    release(auto_loudness);

    // 4. Working tracks.
    rd_offset.assign(len, 0.0);
    onset_breath.assign(len, 0.0);
    std::vector<double> level_offset_db(len, 0.0);
    std::vector<double> release_dip(len, 0.0);

    // 5. Growl.
    {
        std::vector<double> g(len);
        bool growls = false;
        for (size_t i = 0; i < len; ++i) {
            g[i] = std::fmin(1.5, std::fmax(0.0, voice.growl + auto_growl[i]));
            if (g[i] > 1e-6) growls = true;
        }
        if (growls) {
            // growl_track stays empty unless some sample exceeds the threshold, and excitation_mix
            // skips the whole growl step on that sign. Growl also lowers rd, the same direction as
            // more tension.
            growl_track = smooth_zero_phase(g, 0.012, rate);
            for (size_t i = 0; i < len; ++i) rd_offset[i] += -0.3 * growl_track[i];
        }
        release(auto_growl);
    }

    const double release_s = voice.release_ms / 1000.0;
    // 6. Phrase contour.
    if ((flags & RENDER_PHRASE_CONTOUR) && organic_amount > 0.0) {
        for (const auto& [first, last] : groups) {
            const double s0 = onsets[first];
            const double length = std::fmax(0.05, end_of(last) - s0);
            double weighted = 0.0, total = 0.0;
            for (size_t k = first; k <= last; ++k) {
                weighted += notes[k].pitch * notes[k].dur;
                total += notes[k].dur;
            }
            // The mean pitch is weighted by duration: 60 for 1 s and 64 for 3 s give 63. The floor
            // avoids dividing by zero when the notes have no length.
            const double mean = weighted / std::fmax(total, 1e-9);
            for (size_t k = first; k <= last; ++k) {
                const EngineNote& note = notes[k];
                // In dB: 0.12 for each semitone above the run's mean, at most 2 either way.
                const double lift = numeric::clamp_ignoring_nan(0.12 * (note.pitch - mean), -2.0, 2.0);
                const double span_end = k < last ? onsets[k + 1] : end_of(k) + release_s;
                const size_t ia = idx(onsets[k]), ib = idx(span_end);
                for (size_t i = ia; i < ib; ++i) {
                    const double t = time_of(i);
                    const double x = (t - s0) / length;
                    // In dB over the run's relative position x: the level starts 2 down and
                    // recovers within the first 20%, then sinks by 2.5 over the last 30%.
                    const double tail = -2.5 * smoothstep((x - 0.7) / (1.0 - 0.7));
                    const double head = -2.0 * (1.0 - smoothstep(x / 0.2));
                    double arch = 0.0;
                    // Longer notes also swell by up to 1.5 dB at their middle.
                    if (note.dur > 0.4) {
                        const double r = (t - note.start) / note.dur;
                        if (r >= 0.0 && r <= 1.0) arch = 1.5 * std::sin(PI * r);
                    }
                    // Set, not added, so a sample shared by two notes takes the later note's
                    // value. The steps this leaves at note borders are removed by the 30 ms
                    // smoothing below.
                    level_offset_db[i] = organic_cap * (lift + arch + tail + head);
                }
            }
        }
        level_offset_db = smooth_zero_phase(level_offset_db, 0.03, rate);
        // Louder passages get a lower rd and so a tenser voice: 1 dB up takes 0.08 off.
        for (size_t i = 0; i < len; ++i) rd_offset[i] += -0.08 * level_offset_db[i];
    }

    // 7. Group onset and release shaping.
    if ((flags & RENDER_ONSET_RELEASE) && organic_amount > 0.0) {
        for (const auto& [first, last] : groups) {
            const double u = onsets[first];
            // The breath swells over the 60 ms before the run's onset and dies away within 100 ms
            // after it. excitation_mix adds it without the amplitude envelope, so it can be heard
            // before the attack.
            for (size_t i = idx(u - 0.06), b = idx(u + 0.1); i < b; ++i) {
                const double d = time_of(i) - u;
                const double v = d < 0.0 ? smoothstep((d + 0.06) / 0.06) : 1.0 - smoothstep(d / 0.1);
                onset_breath[i] = std::fmax(onset_breath[i], 0.35 * organic_cap * v);
            }
            const double s = notes[first].start;
            for (size_t i = idx(s), b = idx(s + 0.15); i < b; ++i)
                rd_offset[i] += 0.5 * organic_cap * (1.0 - smoothstep((time_of(i) - s) / 0.15));
            // The closing stretch is 30% of the last note, kept within 20 ms and 0.3 s. y climbs
            // from 0 to 1 by the note's end and stays at 1 through the release, which makes the
            // voice breathier and up to 3 dB softer per unit of organic_cap.
            const double r = std::fmax(0.02, std::fmin(0.3 * notes[last].dur, 0.3));
            const double e = end_of(last);
            for (size_t i = idx(e - r), b = idx(e + release_s); i < b; ++i) {
                const double y = std::fmin(1.0, (time_of(i) - (e - r)) / r);
                rd_offset[i] += 0.6 * organic_cap * y;
                release_dip[i] = -3.0 * organic_cap * y;
            }
        }
        // Added only after rd_offset has been derived from the phrase level. The loop above
        // already moves rd for the release, so the dip must not count towards it again.
        for (size_t i = 0; i < len; ++i) level_offset_db[i] += release_dip[i];
    }
    release(release_dip);

    // 8. Level wobble.
    for (size_t i = 0; i < level_wobble.size(); ++i) {
        // level_wobble is empty when the wobble is off, and this loop then does nothing.
        const double v = 0.5 * organic_amount * level_wobble[i];
        level_offset_db[i] += v;
        rd_offset[i] += -0.08 * v;
    }

    // 9. Level into gain.
    if (flags & (RENDER_ORGANIC_WOBBLE | RENDER_PHRASE_CONTOUR | RENDER_ONSET_RELEASE))
        for (size_t i = 0; i < len; ++i) loudness_gain[i] *= std::pow(10.0, level_offset_db[i] / 20.0);

    // 10. Formant scale.
    formant_scale.resize(len);
    // A gender value of 1 raises the formants by 17%. The floor keeps the scale positive for
    // extreme lane values.
    for (size_t i = 0; i < len; ++i) formant_scale[i] = std::fmax(0.3, 1.0 + 0.17 * auto_gender[i]);

    // 11. Pitch lane.
    for (size_t i = 0; i < len; ++i) pitch[i] += auto_pitch[i] / 100.0;
    release(auto_pitch);

    // 12. Smoothed vowel formants with the consonant loci mixed in.
    const double tau = voice.vowel_ms / 1000.0 / GLIDE_DIVISOR;
    for (int f = 0; f < 3; ++f) {
        std::vector<double> v = std::move(vowel_log[f]);
        if (trace) trace->vowel_log_formants[f] = v;
        // Two forward passes make a vowel change start gently instead of with a corner. Time
        // constants below 1.5 samples leave the steps as they are.
        if (!(rate * tau < 1.5) && !v.empty()) {
            const double c = std::exp(-1.0 / (rate * tau));
            one_pole_forward(v, c);
            one_pole_forward(v, c);
        }
        if (!events.empty()) {
            // The loci are mixed in after the vowel smoothing, so that quick consonant movements
            // are not blurred by the slower vowel glide.
            const std::vector<double>& loc = locus_log[f];
            for (size_t i = 0; i < len; ++i)
                v[i] = locus_weight[i] * loc[i] + (1.0 - locus_weight[i]) * v[i];
        }
        log_formants[f] = std::move(v);
    }
}

void Planner::vibrato_controls() {
    vib_depth_wobble = 0.12;
    vib_rate_wobble = 0.06;
    if (flags & RENDER_PITCH_SHAPING) {
        // At an organic_cap of 1 the wobble of the vibrato is 0.25 in depth and 0.11 in rate.
        vib_depth_wobble = 0.12 + 0.13 * organic_cap;
        vib_rate_wobble = 0.06 + 0.05 * organic_cap;
    }
    vib_depth_rand.assign(len, NaN);
    vib_rate_rand.assign(len, NaN);
    const double o = voice.organic;
    for (size_t i = 0; i < notes.size(); ++i) {
        // Both draws are made for each note, with or without vibrato, so switching vibrato on one
        // note does not change the random values of the others.
        const double u1 = rng.uniform();
        const double u2 = rng.uniform();
        // With organic at 1 the depth varies by up to 25% from note to note and the rate by up to
        // 6%.
        const double depth = 1.0 + 0.25 * o * (2.0 * u1 - 1.0);
        const double rate_factor = 1.0 + 0.06 * o * (2.0 * u2 - 1.0);
        const size_t a = idx(notes[i].start), b = idx(end_of(i));
        for (size_t k = a; k < b; ++k) {
            vib_depth_rand[k] = depth;
            vib_rate_rand[k] = rate_factor;
        }
    }
    hold_fill(vib_depth_rand, 1.0);
    hold_fill(vib_rate_rand, 1.0);
    if (!(0.05 * rate < 1.5)) {
        // Two passes at 50 ms turn the jumps between notes into smooth transitions.
        const double c = std::exp(-1.0 / (0.05 * rate));
        for (auto* t : {&vib_depth_rand, &vib_rate_rand}) {
            one_pole_forward(*t, c);
            one_pole_forward(*t, c);
        }
    }

    vib_start.assign(len, NaN);
    vib_fade_in.assign(len, NaN);
    vib_fade_out.assign(len, NaN);
    vib_rate.assign(len, NaN);
    vib_depth.assign(len, NaN);
    note_end.assign(len, NaN);
    for (size_t i = 0; i < notes.size(); ++i) {
        const EngineNote& note = notes[i];
        // Settings on the note go before those of the voice.
        const double start = note.vib_start.value_or(voice.vibrato_delay);
        // voice_source divides by the fade-in, so it is kept at 1 ms or more. A fade-out of 0
        // needs no such floor, because it is read there as no fade-out.
        const double fade_in = note.vib_fade_in ? std::fmax(0.001, *note.vib_fade_in) : 0.35;
        const double fade_out = note.vib_fade_out.value_or(0.0);
        const double vrate = note.vib_rate.value_or(voice.vibrato_rate);
        const double vdepth = note.vib_depth.value_or(voice.vibrato_depth);
        const double end = end_of(i);
        const size_t a = idx(note.start), b = idx(end);
        for (size_t k = a; k < b; ++k) {
            vib_start[k] = start;
            vib_fade_in[k] = fade_in;
            vib_fade_out[k] = fade_out;
            vib_rate[k] = vrate;
            vib_depth[k] = vdepth;
            note_end[k] = end;
        }
    }
    hold_fill(vib_start, voice.vibrato_delay);
    hold_fill(vib_fade_in, 0.35);
    hold_fill(vib_fade_out, 0.0);
    hold_fill(vib_rate, voice.vibrato_rate);
    hold_fill(vib_depth, voice.vibrato_depth);
    hold_fill(note_end, 0.0);
}

// Builds everything that follows from the pitch: vibrato, fundamental, amplitude envelope, glottal
// phase and shape, and finally the raw pulses. The vibrato tracks are freed as soon as their last
// reader is done.
void Planner::voice_source() {
    // 1. Vibrato envelope.
    std::vector<double> vib_env(len);
    for (size_t i = 0; i < len; ++i) {
        const double t = time_of(i);
        double fade_out = 1.0;
        if (vib_fade_out[i] > 0.0) fade_out = clamp01((note_end[i] - t) / vib_fade_out[i]);
        // The vibrato starts vib_start seconds into the note and then grows linearly. With a start
        // of 0.3 s and a fade-in of 0.35 s it reaches half its depth 0.475 s after the note start.
        const double fade_in = clamp01((t - note_start[i] - vib_start[i]) / vib_fade_in[i]);
        vib_env[i] = fade_out * fade_in * vib_flag[i];
    }
    // Two lags of 30 ms round the corners of the fades and the jumps between notes.
    lag_from_first(vib_env, 0.03, rate);
    lag_from_first(vib_env, 0.03, rate);
    if (trace) {
        trace->note_start_track = note_start;
        trace->vibrato_flag_track = vib_flag;
        trace->vib_start_track = vib_start;
        trace->vib_fade_in_track = vib_fade_in;
        trace->vib_fade_out_track = vib_fade_out;
        trace->note_end_track = note_end;
    }
    release(vib_fade_out);
    release(note_end);
    release(vib_start);
    release(vib_fade_in);
    release(note_start);
    release(vib_flag);

    // 2. Noise tracks, in this order.
    const std::vector<double> n_rate = smoothed_noise_track(rng, len, 0.7, rate);
    const std::vector<double> n_depth = smoothed_noise_track(rng, len, 0.5, rate);
    const std::vector<double> n_jitter = smoothed_noise_track(rng, len, 80.0, rate);
    const std::vector<double> n_drift = smoothed_noise_track(rng, len, 0.8, rate);

    // 3-5. Vibrato phase, sung pitch and fundamental.
    std::vector<double> vib_phase(len), vib_pitch(len);
    f0.resize(len);
    double s = 0.0;
    for (size_t i = 0; i < len; ++i) {
        // Summing the rate keeps the vibrato phase continuous while the rate itself changes.
        s += vib_rate[i] * vib_rate_rand[i] * (1.0 + vib_rate_wobble * n_rate[i]);
        vib_phase[i] = TWO_PI * s / rate;
        // Vibrato depth in cents; a negative lane value counts as none.
        const double w = std::fmax(auto_vibrato[i], 0.0) * (1.0 + vib_depth_wobble * n_depth[i]) * vib_depth[i] *
                         vib_depth_rand[i] * vib_env[i];
        // Drift, jitter and vibrato are in cents, hence the division by 100.
        vib_pitch[i] = pitch[i] + (voice.drift * n_drift[i] + voice.jitter * n_jitter[i] + std::sin(vib_phase[i]) * w) / 100.0;
        // Pitch 69 gives 440 Hz and 81, an octave above, 880 Hz.
        f0[i] = 440.0 * std::pow(2.0, (vib_pitch[i] - 69.0) / 12.0);
    }
    if (trace) {
        trace->vib_depth_rand = vib_depth_rand;
        trace->vib_rate_rand = vib_rate_rand;
        trace->vib_rate_track = vib_rate;
        trace->vib_depth_track = vib_depth;
        trace->pitch_track = pitch;
    }
    release(vib_rate);
    release(vib_depth);
    release(vib_rate_rand);
    release(vib_depth_rand);
    release(auto_vibrato);

    // 6. Amplitude envelope.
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
        // Connected notes, at most 20 ms apart, get neither a release nor a new attack, so the
        // level does not dip between them.
        const bool after_legato = k > 0 && o - end_of(k - 1) <= LEGATO_GAP;
        const bool before_legato = k + 1 < n && onsets[k + 1] - e <= LEGATO_GAP;
        const uint64_t att = after_legato ? 0 : attack;
        const uint64_t rel = before_legato ? 0 : release_len;
        // The attack is cut to the note's length. With a ramp of 0 the test below never holds, so
        // nothing is divided by zero.
        const size_t ramp = static_cast<size_t>(std::min<uint64_t>(att, length));
        const double velocity = notes[k].velocity;
        for (size_t j = 0; j < length; ++j) {
            double v = velocity;
            if (j < ramp) v = v * (0.5 - 0.5 * std::cos(PI * static_cast<double>(j) / static_cast<double>(ramp)));
            // Where a release tail and the next note overlap, the louder one counts; adding them
            // would make a bump.
            amp_env[s0 + j] = std::fmax(amp_env[s0 + j], v);
        }
        // The level reached at the note's last sample. A note shorter than the attack ends below
        // its velocity, and the release has to start from there to avoid a jump.
        double last = velocity;
        if (length - 1 < ramp)
            last = velocity * (0.5 - 0.5 * std::cos(PI * static_cast<double>(length - 1) / static_cast<double>(ramp)));
        // Keeps the release tail inside the plan.
        const size_t q = static_cast<size_t>(std::min<uint64_t>(len - e0, rel));
        for (size_t j = 0; j < q; ++j)
            amp_env[e0 + j] = std::fmax(amp_env[e0 + j],
                                        last * (0.5 + 0.5 * std::cos(PI * static_cast<double>(j) / static_cast<double>(q))));
    }
    lag_from_first(amp_env, 0.004, rate);

    // 7-8. Shimmer and the vibrato-synchronous swell.
    const std::vector<double> n_shimmer = smoothed_noise_track(rng, len, 60.0, rate);
    // A swell of up to 0.4 dB at an organic setting of 1, reached at a vibrato depth of 50 cents.
    // It runs 0.6 radians ahead of the pitch movement.
    const double swell = voice.organic * 0.4 * std::fmin(voice.vibrato_depth / 50.0, 1.0);
    level_mod.resize(len);
    for (size_t i = 0; i < len; ++i)
        level_mod[i] = std::pow(10.0, (swell * vib_env[i] * std::sin(vib_phase[i] + 0.6) + voice.shimmer * n_shimmer[i]) / 20.0);
    if (trace) trace->vib_env = vib_env;
    release(vib_env);
    release(vib_phase);

    // 9. Glottal phase. The running sum is never negative, so p - floor(p)
    // equals fmod(p, 1) exactly.
    glottal_phase.resize(len);
    s = 0.0;
    for (size_t i = 0; i < len; ++i) {
        // The phase runs from 0 to 1 in each glottal cycle. excitation_mix finds the start of a
        // cycle by the phase being lower than one sample before.
        s += f0[i];
        const double p = s / rate;
        double ph = p >= 0.0 ? p - std::floor(p) : std::fmod(p, 1.0);
        if (ph < 0.0) ph += 1.0;
        glottal_phase[i] = ph;
    }

    // 10. Glottal shape.
    rd_track.resize(len);
    for (size_t i = 0; i < len; ++i) {
        // Weakly voiced or quiet samples get up to 0.5 added to rd, the same direction as
        // breathiness. The pitch slope in the next line counts per octave above center_midi.
        const double x = clamp01(voicing[i] * amp_env[i]);
        rd_track[i] = voice.rd + (vib_pitch[i] - voice.center_midi) * voice.rd_pitch_slope / 12.0 +
                      0.5 * ((1.0 - x) * (1.0 - x)) - 1.5 * auto_tension[i] + 0.5 * auto_breathiness[i] +
                      0.25 * auto_gender[i] + rd_offset[i];
    }
    if (trace) {
        trace->vib_pitch = vib_pitch;
        trace->rd_offset = rd_offset;
    }
    release(vib_pitch);
    release(auto_tension);
    release(auto_gender);
    release(rd_offset);

    // 11. Glottal pulses at four times the rate, read from the pulse table.
    {
        const GlottalTable& table = glottal_table();
        // Pulses have sharp edges. Building them at four times the rate lets the resampler remove
        // most of the content that would otherwise fold back into the audible range.
        std::vector<double> sub(4 * len);
        const double denominator = 4.0 * rate;
        double acc = 0.0;
        double current_rd = NaN;
        int64_t last_period = 0;
        bool have_period = false;
        size_t out = 0;
        for (size_t i = 0; i < len; ++i) {
            const double f = f0[i];
            for (int sub_step = 0; sub_step < 4; ++sub_step) {
                acc += f;
                const double p = acc / denominator;
                const double fl = std::floor(p);
                const int64_t period = numeric::saturate_cast<int64_t>(fl);
                if (!have_period || period != last_period) {
                    // rd is read once per glottal cycle and held until the next, because changing
                    // the shape in mid-cycle would put a jump into the waveform.
                    current_rd = rd_track[i];
                    last_period = period;
                    have_period = true;
                }
                // Rows begin at rd 0.3 in steps of 0.1: an rd of 1.05 gives r = 7.5, halfway
                // between rows 7 and 8. The upper limit keeps r below 24, so row + 1 is at most
                // 24.
                const double r = (std::fmin(2.699999999, std::fmax(0.3, current_rd)) - 0.3) / 0.1;
                size_t row = r > 0.0 ? static_cast<size_t>(r) : 0;
                if (row > 23) row = 23;
                double frac = p >= 0.0 ? p - fl : std::fmod(p, 1.0);
                if (frac < 0.0) frac += 1.0;
                // The cycle is split into 1024 cells. The last cell also reads lo[1024], so each
                // row needs 1025 entries.
                const double pos = 1024.0 * frac;
                size_t c = pos > 0.0 ? static_cast<size_t>(pos) : 0;
                if (c > 1023) c = 1023;
                const double d = pos - static_cast<double>(c);
                const double q = r - static_cast<double>(row);
                const double* lo = table.row(row);
                const double* hi = table.row(row + 1);
                // Interpolates along the phase within both rows, then between the rows.
                sub[out++] = (lo[c] * (1.0 - d) + lo[c + 1] * d) * (1.0 - q) + q * (hi[c] * (1.0 - d) + hi[c + 1] * d);
            }
        }
        pulse = resample_rational(sub, 1, 4);
        pulse.resize(len);
    }

    // 12-13. Voiced samples and the pulses' level there.
    voiced.resize(len);
    // Goes by the envelope alone, so voiceless consonants inside a note count as well.
    for (size_t i = 0; i < len; ++i) voiced[i] = amp_env[i] > 0.05 ? 1 : 0;
    bool any = false;
    const double r = rms_over(pulse, voiced, any);
    // The fallback of 1 gives the noise parts a usable scale in a plan without such samples.
    source_rms = any ? r : 1.0;
    if (trace) trace->pulse_signal = pulse;
}

// Mixes pulses and noise into the final excitation. The breath, the high band and the murmur all
// reuse the one stretch of white noise drawn here, so their switches do not alter the number of
// draws from the main generator.
void Planner::excitation_mix() {
    // 1-2. White noise and its scaled first difference.
    std::vector<double> white(len);
    for (double& v : white) v = rng.normal();
    std::vector<double> breath(len, 0.0);
    // The difference of two independent samples has twice their variance; the factor, 1 / sqrt(2),
    // brings the level back to that of the white noise. The first sample has no predecessor and
    // stays 0.
    for (size_t i = 1; i < len; ++i) breath[i] = 0.7071 * (white[i] - white[i - 1]);

    // One cosine of the glottal phase serves both the high band and the mix.
    std::vector<double> phase_cos(len);
    for (size_t i = 0; i < len; ++i) phase_cos[i] = std::cos(TWO_PI * glottal_phase[i]);

    // 3. Organic high band: part of the pulses above fc becomes pulse-synchronous noise.
    bool any_voiced = false;
    for (uint8_t v : voiced) any_voiced = any_voiced || v;
    if (any_voiced) {
        const double k = std::fmin(0.95, std::fmax(0.0, voice.organic));
        if (k > 0.0) {
            // Held to 0.4 of the sample rate, which keeps the filter design clear of its limit at
            // half the rate.
            const double fc = std::fmin(4500.0 * std::sqrt(voice.tract_scale), 0.4 * rate);
            const FilterCoefficients hp = design_butterworth(2, BandSpec::highpass(fc), rate);
            const std::vector<double> hp_pulses = iir_filter(hp.b, hp.a, pulse);
            // Played backwards, the same noise serves as a second source without further draws.
            std::vector<double> reversed(white.rbegin(), white.rend());
            std::vector<double> hp_noise = iir_filter(hp.b, hp.a, reversed);
            release(reversed);
            bool any = false;
            const double s1 = rms_over(hp_pulses, voiced, any);
            const double s2 = std::fmax(rms_over(hp_noise, voiced, any), 1e-12);
            // Brings the noise to the level of the pulses' high band; the floor on s2 avoids
            // dividing by zero.
            const double ratio = s1 / s2;
            for (double& v : hp_noise) v = v * ratio;
            // Takes the share k of the high band away and puts noise back, strongest at phase 0,
            // where its factor is 1.0, and weakest at half a cycle, where it is 0.2.
            for (size_t i = 0; i < len; ++i)
                pulse[i] = pulse[i] - k * hp_pulses[i] + 0.8 * k * hp_noise[i] * (0.6 + 0.4 * phase_cos[i]);
        }
    }

    // 4. Mix.
    source.resize(len);
    const double rms = source_rms;
    for (size_t i = 0; i < len; ++i) {
        const double v = voicing[i];
        const double b = clamp01(voice.breathiness + auto_breathiness[i]);
        const double c = phase_cos[i];
        // Three parts: the pulses, breath that follows the voicing and pulsates with the glottal
        // cycle, and aspiration. Aspiration does not depend on the voicing, so it is still heard
        // in voiceless consonants.
        source[i] = (pulse[i] * v + std::fmin(v, 1.0) * breath[i] * (1.0 + 0.6 * c) * (0.05 * voice.organic + b) * 0.5 * rms +
                     aspiration[i] * breath[i] * rms * 0.35) *
                    amp_env[i] * level_mod[i];
    }
    release(phase_cos);
    release(auto_breathiness);
    release(aspiration);
    if (trace) {
        trace->onset_breath = onset_breath;
        trace->level_mod = level_mod;
    }
    release(pulse);

    // 5. Onset breath.
    if (flags & RENDER_ONSET_RELEASE)
        for (size_t i = 0; i < len; ++i) source[i] += breath[i] * rms * onset_breath[i];
    release(onset_breath);

    // 6. Murmur in whispered notes.
    bool murmurs = false;
    for (double m : murmur)
        if (m != 0.0) {
            murmurs = true;
            break;
        }
    if (murmurs) {
        // A one-pole low-pass makes the murmur darker than the breath noise.
        const double a = std::exp(-15707.963267948966 / rate);
        std::vector<double> m(len);
        double y = 0.0;
        for (size_t i = 0; i < len; ++i) {
            y = a * y + (1.0 - a) * white[i];
            m[i] = y;
        }
        double sum = 0.0;
        for (double v : m) sum += v;
        const double mean = sum / static_cast<double>(len);
        double sq = 0.0;
        for (double v : m) sq += (v - mean) * (v - mean);
        double sd = std::sqrt(sq / static_cast<double>(len));
        // The murmur is scaled to a deviation of 1, with a floor against dividing by zero. len is
        // not zero here, because some murmur sample was found to be set.
        if (sd <= 1e-12) sd = 1e-12;
        for (size_t i = 0; i < len; ++i) source[i] += m[i] / sd * rms * murmur[i] * amp_env[i] * level_mod[i];
    }
    release(white);
    if (trace) trace->murmur_weight = murmur;
    release(murmur);

    // 7. Growl: groups of glottal cycles modulated by a raised cosine.
    if (!growl_track.empty() && !source.empty()) {
        NoiseRng growl_rng = NoiseRng::seeded(seed ^ GROWL_SEED_MASK);
        uint64_t group_len = 0, cycle = 0;
        double strength = 0.0;
        for (size_t i = 0; i < len; ++i) {
            // The phase drops only where it wraps, so a drop marks a new glottal cycle.
            const bool cycle_start = i > 0 && glottal_phase[i - 1] > glottal_phase[i];
            bool new_group = group_len == 0;
            if (!new_group && cycle_start) {
                if (cycle + 1 >= group_len) new_group = true;
                else cycle += 1;
            }
            if (new_group) {
                // Aims at about 95 groups a second: 285 Hz gives groups of 3 cycles, and 100 Hz
                // rounds to 1 and is raised to 2.
                const uint64_t r0 = numeric::saturate_cast<uint64_t>(std::round(f0[i] / 95.0));
                group_len = r0 >= 3 ? r0 : 2;
                group_len = std::min<uint64_t>(group_len, 12);
                const double u = growl_rng.uniform();
                // With a chance of up to 20%, depending on the growl amount, a group gets one
                // cycle more or less, which makes the growl irregular. Groups are shortened only
                // from 3 cycles up, so the length never falls below 2.
                if (0.2 * std::fmin(growl_track[i], 1.0) > u) {
                    const double u2 = growl_rng.uniform();
                    if (u2 < 0.5 && r0 >= 3) group_len -= 1;
                    else group_len += 1;
                }
                strength = numeric::clamp_ignoring_nan(growl_rng.normal(), -2.0, 2.0);
                cycle = 0;
            }
            const double g = growl_track[i];
            // Comes after the group bookkeeping, so cycles are still counted and groups drawn
            // while the growl is at zero.
            if (g <= 1e-6) continue;
            // Runs from 0 at the start of a group to 1 at its middle and back: in a group of 3,
            // cycle 1 at phase 0.5 gives 1.5 / 3 and so m = 1.
            const double m = 0.5 - 0.5 * std::cos(TWO_PI * (static_cast<double>(cycle) + glottal_phase[i]) /
                                                  static_cast<double>(group_len));
            const double depth = std::fmin(0.95, std::fmax(0.0, 0.8 * g * (1.0 + 0.2 * strength)));
            // The square root is the RMS of the modulation over one group, as 1 - m averages 0.5
            // and its square 0.375. Dividing by it keeps the loudness: at depth 0.8 it is
            // sqrt(0.24 + 0.2) = 0.66. The depth limit of 0.95 keeps it above zero.
            source[i] = source[i] * (1.0 - depth * (1.0 - m)) / std::sqrt(0.375 * (depth * depth) + (1.0 - depth)) +
                        m * g * 0.12 * rms * breath[i] * std::fmin(voicing[i], 1.0) * amp_env[i];
        }
    }
    release(breath);

    // 8. Loudness.
    for (size_t i = 0; i < len; ++i) source[i] *= loudness_gain[i];
}

// Moves the tracks out of the planner, so it can run only once and the trace has to copy its share
// first. The plan's generator carries the state after all draws made here.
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

// The single path behind both public entry points. The stages have to run in this order, as each
// works on the tracks the ones before it left.
RenderPlan run_planner(const std::vector<EngineNote>& notes, const VoiceProfile& voice, double rate, uint64_t seed,
                       double gap, const AutoCurves* automation, PlanTrace* trace) {
    Planner p;
    p.rate = rate;
    p.seed = seed;
    p.gap = gap;
    // Declared at this level because the planner keeps a pointer to it until the end.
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
    // Copied here, after devoicing has smoothed it and before excitation_mix frees it.
    if (trace) trace->aspiration_weight = p.aspiration;
    p.pitch_stage();
    p.control_tracks();
    p.vibrato_controls();
    p.voice_source();
    p.excitation_mix();
    return p.assemble();
}

}  // namespace

// A note with a non-finite pitch, start, length or velocity is dropped; other bad values are only
// cleared. The result can be shorter than the input, so indices into the two lists need not match.
std::vector<EngineNote> repair_notes(const std::vector<EngineNote>& notes) {
    std::vector<EngineNote> out;
    out.reserve(notes.size());
    for (const EngineNote& in : notes) {
        if (!std::isfinite(in.pitch) || !std::isfinite(in.start) || !std::isfinite(in.dur) ||
            !std::isfinite(in.velocity))
            continue;
        EngineNote n = in;
        for (auto* v : {&n.glide_in, &n.glide_out, &n.overshoot, &n.vib_start, &n.vib_rate, &n.vib_depth,
                        &n.vib_fade_in, &n.vib_fade_out})
            repair_optional(*v);
        if (n.pitch_curve) repair_curve(*n.pitch_curve);
        if (n.pitch_delta) repair_curve(*n.pitch_delta);
        for (auto* adj : {&n.onset_adj, &n.coda_adj})
            for (auto& [length, strength] : *adj) {
                // Infinite values become NaN too, which leaves a single marker for a missing
                // adjustment and keeps the other entries in their places.
                if (!std::isfinite(length)) length = NaN;
                if (!std::isfinite(strength)) strength = NaN;
            }
        out.push_back(std::move(n));
    }
    return out;
}

// A lane that loses all its points stays present but empty; lane_has_points then treats it like an
// absent one.
AutoCurves repair_automation(const AutoCurves& automation) {
    AutoCurves out = automation;
    for (auto* lane : {&out.pitch, &out.loudness, &out.tension, &out.breathiness, &out.gender, &out.vibrato, &out.growl})
        repair_lane(*lane);
    return out;
}

// Marks short "u" and "i" notes after a voiceless consonant. At a devoicing of 1, a note before a
// pause or at the end qualifies up to 0.25 s; one followed within 0.12 s needs a voiceless
// consonant next and at most 0.08 s. The notes must be sorted by start, since the next entry is
// taken as the next note.
std::vector<bool> mark_devoiced_notes(const std::vector<EngineNote>& notes, double devoicing) {
    std::vector<bool> out(notes.size());
    for (size_t i = 0; i < notes.size(); ++i) out[i] = notes[i].devoiced;
    // With devoicing off, only the notes flagged by the caller are whispered.
    if (devoicing <= 0.0) return out;
    auto consonants = [](const EngineNote& n) {
        return n.consonant ? text::split_white_space(*n.consonant) : std::vector<std::string_view>{};
    };
    for (size_t i = 0; i < notes.size(); ++i) {
        if (out[i]) continue;
        const EngineNote& note = notes[i];
        if (note.vowel != "u" && note.vowel != "i") continue;
        const auto own = consonants(note);
        // The last name in the consonant text is the one next to the vowel; for the following note
        // it is the first name that counts.
        if (own.empty() || !is_voiceless_consonant(own.back())) continue;
        if (i + 1 == notes.size()) {
            out[i] = 0.25 * devoicing >= note.dur;
            continue;
        }
        const double g = notes[i + 1].start - (note.start + note.dur);
        if (g > 0.12) {
            out[i] = 0.25 * devoicing >= note.dur;
        } else {
            const auto next = consonants(notes[i + 1]);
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
    // Clears what an earlier call may have left in the trace, since a stage that is skipped would
    // not overwrite it.
    trace = PlanTrace{};
    return run_planner(notes, voice, rate, seed, gap, automation, &trace);
}
