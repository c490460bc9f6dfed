// Imported songs: the records every song reader fills, the step that turns a
// reader's notes (with syllables and pitch-curve providers) into the engine
// notes of a track, and the UTAU-family pitch description (pitch points joined
// by shapes, plus a vibrato) sampled into 5 ms curves.
//
// - `ImportedSong` / `ImportedTrack`: the result of an import, notes in seconds.
// - `ImportedNote` + `ImportedSylItem` + `CurveFn`: what a reader hands to
//   `build_engine_notes`, which spreads syllables over notes (melismas,
//   continuation notes "+" and "-", consonant-only syllables, rests, diphthong
//   holds) and returns one `EngineNote` per sung piece.
// - `pitch_points_to_curve` / `stored_curve_fn`: a note's pitch points and
//   vibrato as one sampled curve, handed out per engine-note span.
// - `ImportBudget`: the bounds of one import on what a small file could
//   multiply (engine notes, curve samples, copied lyric text), shared by the
//   reader and every provider it makes; a song that asks for more is refused
//   with `budget_refusal`. Plus the limits on times, tempos and resolutions
//   that keep every number a reader returns finite.
//
// Everything here is a pure function of its inputs; nothing here fails.
#pragma once

#include <atomic>
#include <cmath>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "base/numeric.h"
#include "base/result.h"
#include "import/tempo.h"
#include "phonetics/phonemes.h"
#include "synth/engine.h"

// ---------------------------------------------------------------- limits

// No real song reaches these; a damaged file that does is clamped or dropped,
// or, where that would lose what a user hears, refused (`budget_refusal`).
namespace import_limits {
inline constexpr double MAX_SONG_SECONDS = 24.0 * 3600.0;  // notes starting beyond are dropped, ends clamped
inline constexpr size_t MAX_ENGINE_NOTES = 100'000;        // engine notes per import
// Curve samples per import (all notes, all tracks): 23.3 h of 5 ms samples,
// 256 MiB of times and values, about one curve over the longest song.
inline constexpr size_t MAX_CURVE_SAMPLES = size_t{1} << 24;
inline constexpr size_t MAX_LYRIC_BYTES = size_t{64} << 20;  // lyric text copied into engine notes per import
inline constexpr size_t MAX_SYLLABLES_PER_NOTE = 256;        // later syllable items of one note are dropped
inline constexpr size_t MAX_TRACKS = 1000;                   // track indices above are clamped to the last
inline constexpr double MIN_RESOLUTION = 1.0;                // ticks per quarter note
inline constexpr double MAX_RESOLUTION = 1e9;
inline constexpr double MIN_BPM = 1.0;
inline constexpr double MAX_BPM = 10000.0;
inline constexpr double MAX_TICK = 1e15;  // tempo ticks beyond are clamped
}  // namespace import_limits

// Seconds between the samples of every pitch curve the readers make.
inline constexpr double CURVE_SAMPLE_STEP = 0.005;

struct ImportBudget;

// The curve over the span [start, end] (seconds) sampled every
// CURVE_SAMPLE_STEP: n = ceil(((end + step / 2) - start) / step) samples (0
// when negative or NaN), at i x h + start with h = (start + step) - start,
// their times relative to start. None when `keep_flat` is off and no value
// lies more than 0.5 from 0. With a budget the samples are paid for before
// they are made; without one, more than MAX_CURVE_SAMPLES give none.
template <class ValueAt>
std::optional<Curve> sample_span(double start, double end, bool keep_flat, ImportBudget* budget, ValueAt&& value_at);

// The shared bounds of one import. Providers hold it by shared pointer; the
// counters are atomic so copies of a provider may be called on any thread.
struct ImportBudget {
    struct Counter {
        std::atomic<size_t> left;
        std::atomic<size_t> asked{0};  // everything asked for, granted or not (saturating)
        std::atomic<bool> refused{false};

        explicit Counter(size_t limit) : left(limit) {}
        // Takes n; false (nothing taken, the refusal noted) when fewer are left.
        bool take(size_t n);
    };
    Counter engine_notes{import_limits::MAX_ENGINE_NOTES};
    Counter curve_samples{import_limits::MAX_CURVE_SAMPLES};
    Counter lyric_bytes{import_limits::MAX_LYRIC_BYTES};
};

// The text that refuses a song whose import asked for more than its budget
// (what it asked for against the limit); none when everything fitted. The
// reader puts its source in front ("{source}: ...") when it has one.
std::optional<std::string> budget_refusal(const ImportBudget& budget);

// The number of samples sample_span makes (and pays for) over [start, end].
inline size_t span_samples(double start, double end) {
    const double count = std::ceil(((end + CURVE_SAMPLE_STEP / 2) - start) / CURVE_SAMPLE_STEP);
    return count > 0 ? numeric::saturate_cast<size_t>(count) : 0;
}

template <class ValueAt>
std::optional<Curve> sample_span(double start, double end, bool keep_flat, ImportBudget* budget, ValueAt&& value_at) {
    const size_t n = span_samples(start, end);
    if (budget ? !budget->curve_samples.take(n) : n > import_limits::MAX_CURVE_SAMPLES) return std::nullopt;
    const double h = (start + CURVE_SAMPLE_STEP) - start;
    Curve out;
    out.t.reserve(n);
    out.c.reserve(n);
    bool audible = false;
    for (size_t i = 0; i < n; ++i) {
        const double s = static_cast<double>(i) * h + start;
        const double v = value_at(s);
        if (std::fabs(v) > 0.5) audible = true;
        out.t.push_back(s - start);
        out.c.push_back(v);
    }
    if (!keep_flat && !audible) return std::nullopt;
    return out;
}

// "{source}: {text}", or the text alone for an unnamed source.
std::string with_source(std::string_view source, std::string_view text);

// A file's resolution as the readers use it: not above 0 (or NaN) gives
// `fallback`, otherwise limited to [MIN_RESOLUTION, MAX_RESOLUTION].
double bounded_resolution(double resolution, double fallback);
// Tempo points as the readers hand them to TempoMap: non-finite ticks and
// tempos not above 0 are left for the map to drop; ticks are limited to
// [-MAX_TICK, MAX_TICK], tempos above 0 to [MIN_BPM, MAX_BPM].
std::vector<TempoPoint> bounded_tempo_points(std::vector<TempoPoint> points);

// A song file's bytes as text: invalid UTF-8 becomes U+FFFD, then every
// U+FEFF at the start is removed.
std::string decode_song_text(std::string_view bytes);

// ---------------------------------------------------------------- records

// The song's tracks, tempo map (at the file's own resolution) and title.
struct ImportedTrack {
    std::string name;
    std::vector<EngineNote> notes;    // seconds of song time
    std::vector<std::string> lyrics;  // one per note: its lyric or ""
    double gain_db = 0.0;
    bool mute = false;
    bool solo = false;

    // Puts the notes in start order (stable, IEEE total order) and keeps
    // `lyrics` in step when it has one entry per note.
    void sort_notes();

    bool operator==(const ImportedTrack&) const = default;
};

struct ImportedSong {
    std::vector<ImportedTrack> tracks;
    TempoMap tempo;
    std::string name;

    bool operator==(const ImportedSong&) const = default;
};

// What every reader promises of the song it returns: every number finite
// (times, durations, pitches, velocities, curves, gains, the tempo map), every
// text valid UTF-8, one lyric per note. The failure names the first broken
// promise; the fuzz targets and the tests check every song with it.
Result<void> check_imported_song(const ImportedSong& song);

// The lyric of every note in order, "" for a note without one.
std::vector<std::string> track_lyrics(const std::vector<EngineNote>& notes);

// ---------------------------------------------------------------- imported notes

struct Plus {  // "+": the next syllable of a word begun on an earlier note
    bool operator==(const Plus&) const = default;
};
struct Rest {  // silence that ends the syllable before it
    bool operator==(const Rest&) const = default;
};
using ImportedSylItem = std::variant<Syllable, Hold, Plus, Rest>;

// A pitch-curve provider: called with the start and end (seconds of song time)
// of one engine note, it returns nothing or a curve with times from that start
// and values in cents from the note's pitch. Shared and immutable.
// A provider may also tell beforehand how many curve samples a call for a
// span takes from the import's budget (`price`), so that build_engine_notes
// can refuse a track whose curves cannot be paid for before sampling any.
struct CurveProvider {
    std::function<std::optional<Curve>(double start, double end)> sample;
    std::function<size_t(double start, double end)> price;  // empty: not known beforehand
    std::optional<Curve> operator()(double start, double end) const { return sample(start, end); }
};
using CurveFn = std::shared_ptr<const CurveProvider>;

CurveFn make_curve_fn(std::function<std::optional<Curve>(double, double)> fn,
                      std::function<size_t(double, double)> price = {});

struct ImportedNote {
    std::vector<ImportedSylItem> syllables;
    std::string lyric;
    double start = 0.0;   // seconds
    double dur = 0.0;     // seconds
    double pitch = 60.0;  // MIDI, fine tuning included
    CurveFn pitch_delta;  // null: none
    CurveFn pitch_curve;  // null: none
    double velocity = 1.0;
    bool vibrato = true;
};

// The working record between the two passes of build_engine_notes.
struct SylSpan {
    enum class Kind { Syllable, Hold, Rest } kind = Kind::Rest;
    Syllable syllable;  // when kind is Syllable
    size_t note = 0;    // index into the sorted notes
    double start = 0.0;
    double end = 0.0;
};

// The engine notes of one track, in the order of the notes sorted by start.
// Never fails. With a budget, notes that would exceed it are not made.
std::vector<EngineNote> build_engine_notes(const std::vector<ImportedNote>& notes, ImportBudget* budget = nullptr);
// The same, taking the notes (no copy of their syllables and lyrics).
std::vector<EngineNote> build_engine_notes(std::vector<ImportedNote>&& notes, ImportBudget* budget = nullptr);

// One engine note for [start, end] of `note`; the providers are called with
// this start and end; the duration is at least 0.01 s.
EngineNote make_engine_note(const ImportedNote& note, double start, double end, const std::string& vowel,
                            const std::optional<std::string>& consonant, bool devoiced);

// Gives the last note of the syllable its coda; the others no coda and the
// diphthong's hold vowel.
void spread_syllable_over_notes(std::vector<EngineNote>& engine_notes, const std::optional<Syllable>& syllable,
                                const std::vector<size_t>& note_indices);

// Appends one span per syllable, sharing [a, b] equally.
void split_span_over_syllables(std::vector<SylSpan>& spans, size_t note, double a, double b,
                               const std::vector<Syllable>& syllables);

std::vector<Syllable> real_syllables(std::span<const ImportedSylItem> items);

// A lyric's syllable list as an imported-note list: syllables and holds in
// order, stops left out.
std::vector<ImportedSylItem> to_imported_syl_items(const std::vector<SylItem>& items);

// The limits every reader applies to a note before building: a start that is
// not finite or lies beyond MAX_SONG_SECONDS drops the note (false); a NaN
// duration counts 0 and the end is kept within the song length; a non-finite
// pitch reads 60 and a non-finite velocity 1; at most MAX_SYLLABLES_PER_NOTE items.
bool bound_imported_note(ImportedNote& note);

// A curve as it may leave a reader: non-finite values become 0; a curve with a
// non-finite time is dropped.
std::optional<Curve> finite_curve(std::optional<Curve> curve);

// ---------------------------------------------------------------- pitch points

struct PitchPoint {
    double x = 0.0;            // ms from the note's start
    double y = 0.0;            // cents from the note's pitch
    std::string shape = "io";  // "io", "l", "i", "o"; anything else behaves as "io"
};

struct NoteVibrato {
    double length = 0.0;  // percent of the note, counted back from its end
    double period = 0.0;  // ms per cycle (below 1 counts as 1)
    double depth = 0.0;   // cents
    double in = 0.0;      // fade-in, percent of the vibrato length
    double out = 0.0;     // fade-out, percent of the vibrato length
    double shift = 0.0;   // phase at the start, percent of a cycle
    double drift = 0.0;   // centre-line offset, percent of the depth
};

// ---------------------------------------------------------------- file values

// What the readers take when a file gives no value, and the units they convert.
namespace import_defaults {
inline constexpr double RESOLUTION = 480.0;  // ticks per quarter note
inline constexpr double BPM = 120.0;
inline constexpr double NOTE_NUMBER = 60.0;  // MIDI
// A vibrato entry of the UTAU-family formats: each field missing from it.
inline constexpr NoteVibrato VIBRATO_FIELDS{0.0, 175.0, 30.0, 10.0, 10.0, 0.0, 0.0};
}  // namespace import_defaults

inline constexpr double CENTS_PER_SEMITONE = 100.0;
inline constexpr double CENTS_PER_TENTH_SEMITONE = 10.0;  // pitch points and bends in tenths of a semitone
inline constexpr double MS_PER_SECOND = 1000.0;

// The note's pitch line sampled every 5 ms from its first point (times in
// seconds from the note's start, values in cents). None exactly when there are
// no points and the vibrato's length is 0. With a budget, a curve whose samples
// it cannot pay for is not made (none, and the budget notes the refusal).
std::optional<Curve> pitch_points_to_curve(const std::vector<PitchPoint>& points, const NoteVibrato& vibrato,
                                           double duration_ms, ImportBudget* budget = nullptr);

// A provider that hands out `curve` with its times made relative to the span's
// start (the curve's times being relative to `note_start`). With a budget,
// the first copy is the one `pitch_points_to_curve` charged for; every further
// copy (a note sung in several pieces) is paid for, and one it cannot pay for
// is none.
CurveFn stored_curve_fn(Curve curve, double note_start, std::shared_ptr<ImportBudget> budget = nullptr);
