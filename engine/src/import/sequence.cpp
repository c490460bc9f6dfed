/*
 * Turns the notes of a song reader into engine notes with sampled pitch curves, and keeps the
 * numbers and texts of an import within fixed bounds. Notes are bounded and sorted, laid out as
 * spans (syllable, hold or rest), then sung span by span into engine notes; the curve providers
 * are called only after all notes exist. Those steps share the counters of one ImportBudget: work
 * that does not fit is left out and the refusal noted. budget_refusal therefore gives its final
 * answer only once building is over, when it turns a noted refusal into text.
 */
#include "import/sequence.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numbers>

#include "base/numeric.h"
#include "base/text.h"

// ---------------------------------------------------------------- limits

bool ImportBudget::Counter::take(size_t n) {
    // The request is added to `asked` before anything is granted, so refused requests count too
    // and budget_refusal can tell how much the whole song wanted. The sum stops at SIZE_MAX
    // instead of wrapping round to a small number.
    size_t asked_before = asked.load(std::memory_order_relaxed);
    auto plus_n = [n](size_t a) { return a > SIZE_MAX - n ? SIZE_MAX : a + n; };
    while (!asked.compare_exchange_weak(asked_before, plus_n(asked_before), std::memory_order_relaxed)) {
    }
    // A failed exchange reloads `have`, so the comparison with n is made again and `left` cannot
    // wrap below 0 when two threads take at once. A refusal leaves `left` as it was: with 10 left,
    // take(12) fails, a later take(8) still succeeds, and `refused` stays set.
    size_t have = left.load(std::memory_order_relaxed);
    do {
        if (have < n) {
            refused.store(true, std::memory_order_relaxed);
            return false;
        }
    } while (!left.compare_exchange_weak(have, have - n, std::memory_order_relaxed));
    return true;
}

using text::grouped_digits;

std::optional<std::string> budget_refusal(const ImportBudget& budget) {
    auto asked = [](const ImportBudget::Counter& c) { return grouped_digits(c.asked.load(std::memory_order_relaxed)); };
    // Only the first refused counter is reported, in the order notes, curve samples, lyric text.
    // The text shows the total asked for, which goes on growing after the first refusal.
    if (budget.engine_notes.refused)
        return fmt::format("the song has too many notes ({}; at most {})", asked(budget.engine_notes),
                           grouped_digits(import_limits::MAX_ENGINE_NOTES));
    if (budget.curve_samples.refused)
        return fmt::format("the song's pitch curves have too many points ({}; at most {})", asked(budget.curve_samples),
                           grouped_digits(import_limits::MAX_CURVE_SAMPLES));
    if (budget.lyric_bytes.refused)
        return fmt::format("the song's lyrics are too long ({} bytes; at most {})", asked(budget.lyric_bytes),
                           grouped_digits(import_limits::MAX_LYRIC_BYTES));
    return std::nullopt;
}

std::string with_source(std::string_view source, std::string_view text) {
    if (source.empty()) return std::string(text);
    return fmt::format("{}: {}", source, text);
}

double bounded_resolution(double resolution, double fallback) {
    // Written as a negation so that NaN, which fails every comparison, also takes the fallback;
    // infinity passes and is clamped to the maximum.
    if (!(resolution > 0)) return fallback;
    return std::clamp(resolution, import_limits::MIN_RESOLUTION, import_limits::MAX_RESOLUTION);
}

std::vector<TempoPoint> bounded_tempo_points(std::vector<TempoPoint> points) {
    for (TempoPoint& p : points) {
        // Clamping only finite ticks matters: an infinite one would otherwise become a real tempo
        // change at MAX_TICK instead of being left for the map to drop. An infinite tempo,
        // however, is above 0 and becomes MAX_BPM.
        if (std::isfinite(p.tick)) p.tick = std::clamp(p.tick, -import_limits::MAX_TICK, import_limits::MAX_TICK);
        if (p.bpm > 0) p.bpm = std::clamp(p.bpm, import_limits::MIN_BPM, import_limits::MAX_BPM);
    }
    return points;
}

std::string decode_song_text(std::string_view bytes) {
    std::string out = text::to_valid_utf8(bytes);
    // `skip` moves only past three bytes that matched, so it never exceeds the length; at the very
    // end compare sees an empty rest and stops the loop rather than throwing. Repeated marks are
    // then removed with a single erase.
    size_t skip = 0;
    while (out.compare(skip, 3, "\xEF\xBB\xBF") == 0) skip += 3;
    out.erase(0, skip);
    return out;
}

// ---------------------------------------------------------------- records

std::vector<std::string> track_lyrics(const std::vector<EngineNote>& notes) {
    std::vector<std::string> out;
    out.reserve(notes.size());
    for (const EngineNote& n : notes) out.push_back(n.lyric.value_or(std::string()));
    return out;
}

void ImportedTrack::sort_notes() {
    const auto by_start = [](const EngineNote& a, const EngineNote& b) {
        return numeric::total_order_less(a.start, b.start);
    };
    // Already in order: the stable sort would change nothing.
    if (std::is_sorted(notes.begin(), notes.end(), by_start)) return;
    // Positions are sorted rather than notes, so that one permutation can move both lists: starts
    // 2, 1, 1 give the order 1, 2, 0, the equal starts keeping their file order. A lyrics list of
    // another length has no entry per note to follow and is left alone.
    std::vector<size_t> order(notes.size());
    for (size_t i = 0; i < order.size(); ++i) order[i] = i;
    std::stable_sort(order.begin(), order.end(),
                     [&](size_t a, size_t b) { return numeric::total_order_less(notes[a].start, notes[b].start); });
    std::vector<EngineNote> sorted;
    sorted.reserve(notes.size());
    for (size_t i : order) sorted.push_back(std::move(notes[i]));
    if (lyrics.size() == notes.size()) {
        std::vector<std::string> sorted_lyrics;
        sorted_lyrics.reserve(lyrics.size());
        for (size_t i : order) sorted_lyrics.push_back(std::move(lyrics[i]));
        lyrics = std::move(sorted_lyrics);
    }
    notes = std::move(sorted);
}

// Stops at the first failure: the tempo map, the song name, then track by track, with the lyric
// count compared before the notes are looked at. Numbers of notes are tested for being finite, not
// for range or order, so a success does not promise sorted notes or positive durations.
Result<void> check_imported_song(const ImportedSong& song) {
    auto finite_all = [](const std::vector<double>& v) {
        return std::all_of(v.begin(), v.end(), [](double x) { return std::isfinite(x); });
    };
    auto curve_ok = [&](const std::optional<Curve>& c) {
        // The two lists of a curve are read in pairs, so a difference in length fails just as a
        // non-finite value does. An absent curve passes.
        return !c || (c->t.size() == c->c.size() && finite_all(c->t) && finite_all(c->c));
    };
    auto optional_ok = [](const std::optional<double>& v) { return !v || std::isfinite(*v); };
    auto text_ok = [](const std::optional<std::string>& t) { return !t || text::is_valid_utf8(*t); };
    const TempoMap& m = song.tempo;
    if (m.ticks.empty() || m.ticks.size() != m.bpms.size() || m.ticks.size() != m.seconds.size())
        return fail("tempo map lists differ in length");
    if (!finite_all(m.ticks) || !finite_all(m.bpms) || !finite_all(m.seconds) || !std::isfinite(m.resolution))
        return fail("tempo map holds a number that is not finite");
    if (!(m.resolution > 0)) return fail("resolution not above 0");
    for (double b : m.bpms)
        if (!(b > 0)) return fail("tempo not above 0");
    if (!text::is_valid_utf8(song.name)) return fail("song name is not UTF-8");
    for (const ImportedTrack& t : song.tracks) {
        if (!text::is_valid_utf8(t.name)) return fail("track name is not UTF-8");
        if (!std::isfinite(t.gain_db)) return fail("track gain not finite");
        if (t.lyrics.size() != t.notes.size()) return fail("lyrics and notes differ in number");
        for (const std::string& l : t.lyrics)
            if (!text::is_valid_utf8(l)) return fail("lyric is not UTF-8");
        for (const EngineNote& n : t.notes) {
            if (!std::isfinite(n.pitch) || !std::isfinite(n.start) || !std::isfinite(n.dur) ||
                !std::isfinite(n.velocity))
                return fail("note number not finite");
            if (!curve_ok(n.pitch_curve) || !curve_ok(n.pitch_delta)) return fail("note curve not finite");
            if (!optional_ok(n.glide_in) || !optional_ok(n.glide_out) || !optional_ok(n.overshoot) ||
                !optional_ok(n.vib_start) || !optional_ok(n.vib_rate) || !optional_ok(n.vib_depth) ||
                !optional_ok(n.vib_fade_in) || !optional_ok(n.vib_fade_out))
                return fail("note option not finite");
            for (const auto& [a, b] : n.onset_adj)
                if (!std::isfinite(a) || !std::isfinite(b)) return fail("note adjustment not finite");
            for (const auto& [a, b] : n.coda_adj)
                if (!std::isfinite(a) || !std::isfinite(b)) return fail("note adjustment not finite");
            if (!text::is_valid_utf8(n.vowel) || !text_ok(n.consonant) || !text_ok(n.coda) || !text_ok(n.lyric))
                return fail("note text is not UTF-8");
        }
    }
    return {};
}

// ---------------------------------------------------------------- imported notes

CurveFn make_curve_fn(std::function<std::optional<Curve>(double, double)> fn,
                      std::function<size_t(double, double)> price) {
    return std::make_shared<const CurveProvider>(CurveProvider{std::move(fn), std::move(price)});
}

std::vector<Syllable> real_syllables(std::span<const ImportedSylItem> items) {
    std::vector<Syllable> out;
    for (const ImportedSylItem& item : items)
        if (const Syllable* s = std::get_if<Syllable>(&item)) out.push_back(*s);
    return out;
}

std::vector<ImportedSylItem> to_imported_syl_items(const std::vector<SylItem>& items) {
    std::vector<ImportedSylItem> out;
    out.reserve(items.size());
    for (const SylItem& item : items) {
        if (const Syllable* s = std::get_if<Syllable>(&item))
            out.emplace_back(std::in_place_type<Syllable>, *s);
        else if (std::holds_alternative<Hold>(item))
            out.emplace_back(std::in_place_type<Hold>);
    }
    return out;
}

bool bound_imported_note(ImportedNote& note) {
    const double limit = import_limits::MAX_SONG_SECONDS;
    // The start is settled first because the clamp below relies on it: with |start| at most 86400,
    // `limit - start` is never under 0 and the clamp's bounds stay in order. A note at 86000 s
    // lasting 1000 s is cut to 400 s. NaN is replaced beforehand because clamp would hand it
    // through unchanged.
    if (!std::isfinite(note.start) || std::fabs(note.start) > limit) return false;
    if (std::isnan(note.dur)) note.dur = 0.0;
    // Ends stay within the song length; a negative length stays negative but finite.
    note.dur = std::clamp(note.dur, -2 * limit, limit - note.start);
    if (!std::isfinite(note.pitch)) note.pitch = import_defaults::NOTE_NUMBER;
    if (!std::isfinite(note.velocity)) note.velocity = 1.0;
    if (note.syllables.size() > import_limits::MAX_SYLLABLES_PER_NOTE)
        note.syllables.resize(import_limits::MAX_SYLLABLES_PER_NOTE);
    return true;
}

std::optional<Curve> finite_curve(std::optional<Curve> curve) {
    if (!curve) return curve;
    // Samples that cannot be paired make the whole curve unusable, and so does a time that is not
    // finite, as there is nowhere to place its value. A bad value alone costs only that sample,
    // which becomes 0 cents.
    if (curve->t.size() != curve->c.size()) return std::nullopt;
    for (double t : curve->t)
        if (!std::isfinite(t)) return std::nullopt;
    for (double& c : curve->c)
        if (!std::isfinite(c)) c = 0.0;
    return curve;
}

namespace {

// The vowel a diphthong is held on before its last note.
const std::string* hold_vowel(const std::string& vowel) {
    // Static because callers receive a pointer to them. Null means the vowel is held as it is.
    static const std::string aa = "AA", eh = "EH", ao = "AO";
    if (vowel == "AY" || vowel == "AW") return &aa;
    if (vowel == "EY") return &eh;
    if (vowel == "OW" || vowel == "OY") return &ao;
    return nullptr;
}

// The gap is compared with a strict "less than", and overlapping notes give a negative gap, which
// counts as close. After an end at 1.00 s, a start at 1.05 s continues the syllable and one at
// 1.07 s does not.
constexpr double CLOSE_GAP = 0.06;  // seconds: closer notes continue a syllable

}  // namespace

EngineNote make_engine_note(const ImportedNote& note, double start, double end, const std::string& vowel,
                            const std::optional<std::string>& consonant, bool devoiced) {
    // The coda stays unset here, since only the last note of a syllable carries it and that note
    // is not known yet; spread_syllable_over_notes fills it in.
    EngineNote e;
    e.start = start;
    double d = end - start;
    // A negative length, which bound_imported_note lets through, also ends up at 0.01 s.
    e.dur = d > 0.01 ? d : 0.01;
    e.pitch = note.pitch;
    e.velocity = note.velocity;
    e.lyric = note.lyric;
    e.vowel = vowel;
    e.consonant = consonant;
    e.devoiced = devoiced;
    e.vibrato = note.vibrato;
    return e;
}

// The pitch curves of engine note e over [start, end] from its note's
// providers (not those whose calls were refused beforehand).
void sample_engine_note_curves(EngineNote& e, const ImportedNote& note, double start, double end, bool skip_priced) {
    // `skip_priced` leaves out only the providers that can name a price; those without one are
    // still called and settle with the budget themselves.
    auto wanted = [skip_priced](const CurveFn& fn) { return fn && !(skip_priced && fn->price); };
    if (wanted(note.pitch_delta)) e.pitch_delta = finite_curve((*note.pitch_delta)(start, end));
    if (wanted(note.pitch_curve)) e.pitch_curve = finite_curve((*note.pitch_curve)(start, end));
    // This replaces the flag set by make_engine_note: a note that received a pitch_curve gets no
    // vibrato on top, while a pitch_delta leaves it on. The test looks at the result, so a
    // provider that returned nothing keeps the note's vibrato.
    e.vibrato = note.vibrato && !e.pitch_curve;
}

void spread_syllable_over_notes(std::vector<EngineNote>& engine_notes, const std::optional<Syllable>& syllable,
                                const std::vector<size_t>& note_indices) {
    if (!syllable) return;
    // Runs once the syllable is complete, since the last note cannot be told earlier. "AY" with a
    // coda over three notes becomes "AA", "AA", then "AY" with the coda, so the glide of the
    // diphthong and the closing consonants fall on the last note only. An empty index list changes
    // nothing.
    for (size_t k = 0; k < note_indices.size(); ++k) {
        EngineNote& n = engine_notes[note_indices[k]];
        if (k + 1 == note_indices.size()) {
            n.coda = join_consonant_names(syllable->coda);
        } else {
            n.coda.reset();
            if (const std::string* hv = hold_vowel(syllable->vowel)) n.vowel = *hv;
        }
    }
}

void split_span_over_syllables(std::vector<SylSpan>& spans, size_t note, double a, double b,
                               const std::vector<Syllable>& syllables) {
    // Four syllables over 1.0 to 2.0 s get 0.25 s each, the third running from 1.5 to 1.75. The
    // end of one span and the start of the next come from the same expression, so they are equal
    // to the last bit and no gap builds up. An empty list appends nothing.
    const double m = static_cast<double>(syllables.size());
    const double w = (b - a) / m;
    for (size_t j = 0; j < syllables.size(); ++j) {
        SylSpan s;
        s.kind = SylSpan::Kind::Syllable;
        s.syllable = syllables[j];
        s.note = note;
        s.start = static_cast<double>(j) * w + a;
        s.end = static_cast<double>(j + 1) * w + a;
        spans.push_back(std::move(s));
    }
}

namespace {

void push_marker_span(std::vector<SylSpan>& spans, SylSpan::Kind kind, size_t note, double a, double b) {
    SylSpan s;
    s.kind = kind;
    s.note = note;
    s.start = a;
    s.end = b;
    spans.push_back(std::move(s));
}

bool has_syllable_item(const std::vector<ImportedSylItem>& items) {
    for (const ImportedSylItem& it : items)
        if (std::holds_alternative<Syllable>(it)) return true;
    return false;
}

// Lays the sorted notes out in time order, each giving at least one span. The first item of a note
// decides its branch; a note opening with a syllable also takes in the continuation notes behind
// it, so that its syllables can be shared among them.
std::vector<SylSpan> notes_to_spans(const std::vector<ImportedNote>& ns) {
    using Kind = SylSpan::Kind;
    std::vector<SylSpan> spans;
    spans.reserve(ns.size());
    size_t i = 0;
    while (i < ns.size()) {
        const ImportedNote& note = ns[i];
        const double start = note.start;
        const double end = note.start + note.dur;
        const auto& items = note.syllables;
        if (items.empty() || std::holds_alternative<Rest>(items[0])) {
            push_marker_span(spans, Kind::Rest, i, start, end);
            ++i;
            continue;
        }
        // Reached only by a "+" that no run took in, for instance after a rest or a wide gap. It
        // sings syllables of its own if it has them; otherwise it is a hold, which
        // build_engine_notes sings only when a syllable is close before it.
        if (std::holds_alternative<Plus>(items[0])) {
            auto syl = real_syllables(std::span(items).subspan(1));
            if (!syl.empty())
                split_span_over_syllables(spans, i, start, end, syl);
            else
                push_marker_span(spans, Kind::Hold, i, start, end);
            ++i;
            continue;
        }
        if (std::holds_alternative<Hold>(items[0])) {
            auto syl = real_syllables(std::span(items).subspan(1));
            if (syl.empty()) {
                push_marker_span(spans, Kind::Hold, i, start, end);
            } else if (syl[0].vowel == "-") {
                split_span_over_syllables(spans, i, start, end, {syl[0]});
            } else {
                // The first half prolongs the syllable before and the second half sings the new
                // ones: a note from 2.0 to 3.0 s holds until 2.5 and sings from there. A
                // consonant-only syllable (vowel "-") takes the whole note instead, as it has no
                // vowel to sing.
                const double mid = note.dur * 0.5 + note.start;
                push_marker_span(spans, Kind::Hold, i, start, mid);
                split_span_over_syllables(spans, i, mid, end, syl);
            }
            ++i;
            continue;
        }
        // A syllable opens a run of continuation notes.
        std::vector<Syllable> run_syllables = real_syllables(items);
        size_t j = i + 1;
        double previous_end = end;
        while (j < ns.size()) {
            const auto& it = ns[j].syllables;
            if (it.empty()) break;
            // A hold that carries syllables starts something new and so ends the run; it is
            // handled by the branch above on the next round. Closeness is measured from the note
            // just before, not from the run's first note, so a run may be of any length.
            bool continues =
                std::holds_alternative<Plus>(it[0]) || (std::holds_alternative<Hold>(it[0]) && !has_syllable_item(it));
            if (!continues) break;
            if (!(ns[j].start - previous_end < CLOSE_GAP)) break;
            previous_end = ns[j].start + ns[j].dur;
            ++j;
        }
        // Positions are the notes that may take a new syllable: the opening note and each "+".
        // Syllables A, B, C over an opening note, a hold and a "+" give two positions and the
        // groups [A] and [B, C]: the first note sings A, the hold prolongs it, and the "+" is
        // split between B and C.
        size_t positions = 1;
        for (size_t k = i + 1; k < j; ++k)
            if (std::holds_alternative<Plus>(ns[k].syllables[0])) ++positions;
        // Groups: one syllable each, the last position taking all that remain.
        std::vector<std::vector<Syllable>> groups;
        for (const Syllable& syl : run_syllables) {
            if (groups.size() < positions)
                groups.push_back({syl});
            else
                groups.back().push_back(syl);
        }
        size_t position = 0;
        for (size_t k = i; k < j; ++k) {
            const ImportedNote& rn = ns[k];
            const double a = rn.start;
            const double b = rn.start + rn.dur;
            bool is_position = k == i || std::holds_alternative<Plus>(rn.syllables[0]);
            if (!is_position) {
                push_marker_span(spans, Kind::Hold, k, a, b);
                continue;
            }
            // The opening note's syllables are already in the groups, so only later notes are
            // asked for their own. A "+" left without a syllable, when there are more positions
            // than groups, holds the last one sung.
            std::vector<Syllable> own;
            if (k != i) own = real_syllables(std::span(rn.syllables).subspan(1));
            if (!own.empty())
                split_span_over_syllables(spans, k, a, b, own);
            else if (position < groups.size())
                split_span_over_syllables(spans, k, a, b, groups[position]);
            else
                push_marker_span(spans, Kind::Hold, k, a, b);
            ++position;
        }
        i = j;
    }
    return spans;
}

}  // namespace

std::vector<EngineNote> build_engine_notes(const std::vector<ImportedNote>& input, ImportBudget* budget) {
    // A copy shares the providers with the input.
    return build_engine_notes(std::vector<ImportedNote>(input), budget);
}

std::vector<EngineNote> build_engine_notes(std::vector<ImportedNote>&& input, ImportBudget* budget) {
    using Kind = SylSpan::Kind;
    // Step 1: bounded and sorted, in place. Readers hand their notes in file
    // order, mostly sorted already: a sorted list is left as it is, as the
    // stable sort would leave it.
    std::vector<ImportedNote> ns = std::move(input);
    // The predicate also mends the notes it keeps, so bounding has to come before the sort and the
    // spans, which rely on finite starts and lengths.
    ns.erase(std::remove_if(ns.begin(), ns.end(), [](ImportedNote& n) { return !bound_imported_note(n); }), ns.end());
    const auto by_start = [](const ImportedNote& a, const ImportedNote& b) {
        return numeric::total_order_less(a.start, b.start);
    };
    if (!std::is_sorted(ns.begin(), ns.end(), by_start)) std::stable_sort(ns.begin(), ns.end(), by_start);

    // Step 2: notes to spans.
    std::vector<SylSpan> spans = notes_to_spans(ns);

    // Step 3: spans to engine notes.
    std::vector<EngineNote> out;
    // The syllable being sung and its notes so far. The notes are kept as indices into `out`,
    // because references would dangle when the vector grows.
    std::optional<Syllable> current;
    std::vector<size_t> current_notes;
    // Each engine note's curves are sampled over the span it was made for,
    // after all notes are made (step 4).
    struct CurveCall {
        size_t engine_note, source;
        double start, end;
    };
    std::vector<CurveCall> curve_calls;
    auto make = [&](const SylSpan& span, const std::string& vowel, const std::optional<std::string>& consonant,
                    bool devoiced) {
        out.push_back(make_engine_note(ns[span.note], span.start, span.end, vowel, consonant, devoiced));
        curve_calls.push_back({out.size() - 1, span.note, span.start, span.end});
        current_notes.push_back(out.size() - 1);
    };
    // Far below the earliest start a bounded note can have (-86400 s), so the first span never
    // counts as close to something before it.
    double previous_end = -1e9;
    // The note is asked for first, so a refused note adds nothing to the lyric count. Every engine
    // note carries its own copy of the lyric: a 100-byte lyric sung in three pieces costs 300
    // bytes.
    auto can_make = [&](const ImportedNote& source) {
        if (!budget) return true;
        if (!budget->engine_notes.take(1)) return false;
        return budget->lyric_bytes.take(source.lyric.size());
    };
    auto finish = [&] {
        spread_syllable_over_notes(out, current, current_notes);
        current.reset();
        current_notes.clear();
    };
    // The previous syllable is finished before `current` is replaced, otherwise its coda would be
    // lost. `current` is set even when the budget refuses the note, and the loop goes on, so later
    // pieces are still asked for and counted.
    auto sing = [&](const SylSpan& span, const Syllable& syl) {
        finish();
        const ImportedNote& source = ns[span.note];
        current = syl;
        if (can_make(source)) make(span, syl.vowel, join_consonant_names(syl.onset), syl.devoiced);
    };
    for (size_t k = 0; k < spans.size(); ++k) {
        const SylSpan& span = spans[k];
        const bool close = span.start - previous_end < CLOSE_GAP;
        if (span.kind == Kind::Rest) {
            finish();
        } else if (span.kind == Kind::Hold) {
            // A hold repeats the vowel without an onset, as a further note of the same syllable.
            // After a rest there is no current syllable, and after a gap it is not close, so in
            // both cases it makes no note.
            if (close && current) {
                const ImportedNote& source = ns[span.note];
                if (can_make(source)) make(span, current->vowel, std::nullopt, current->devoiced);
            }
        } else if (span.syllable.vowel == "-") {
            const Syllable& syl = span.syllable;
            bool joined = false;
            // A consonant-only syllable first tries to lead into the next one: its consonants go
            // in front of that onset if the two are close and is_valid_onset accepts the whole
            // cluster. The next span is changed in place before the loop reaches it, and the note
            // being sung is lengthened over this span so that no silence opens.
            if (k + 1 < spans.size()) {
                SylSpan& next = spans[k + 1];
                if (next.kind == Kind::Syllable && next.syllable.vowel != "-" && !next.syllable.onset.empty() &&
                    next.start - span.end < CLOSE_GAP) {
                    std::vector<std::string> cluster = syl.coda;
                    cluster.insert(cluster.end(), next.syllable.onset.begin(), next.syllable.onset.end());
                    if (is_valid_onset(cluster)) {
                        next.syllable.onset = std::move(cluster);
                        if (close && current && !current_notes.empty()) {
                            EngineNote& last = out[current_notes.back()];
                            last.dur = span.end - last.start;
                        }
                        joined = true;
                    }
                }
            }
            if (!joined) {
                // Otherwise the consonants close the syllable being sung: its last note is
                // lengthened to the end of this span and they join its coda. Adding them to
                // `current` is enough, since the coda is written to a note only in `finish`.
                if (close && current && !current_notes.empty()) {
                    EngineNote& last = out[current_notes.back()];
                    last.dur = span.end - last.start;
                    current->coda.insert(current->coda.end(), syl.coda.begin(), syl.coda.end());
                } else {
                    // With no syllable close before it, the consonants need a vowel to be sung on,
                    // so they become the coda of a syllable of their own on "AH".
                    Syllable sung;
                    sung.vowel = "AH";
                    sung.coda = syl.coda;
                    sung.devoiced = false;
                    sing(span, sung);
                }
            }
        } else {
            sing(span, span.syllable);
        }
        previous_end = span.end;
    }
    // The last syllable has no successor to finish it; without this call its coda would be
    // missing.
    finish();

    // Step 4: the pitch curves, in the order the notes were made. Every
    // provider pays for its samples before making them; the calls whose price
    // is known are priced together first, and when the budget cannot pay for
    // them all the import is refused without sampling curves it would throw
    // away (the same refusal and the same count of what was asked).
    bool skip_priced = false;
    if (budget) {
        size_t priced = 0;
        auto add = [&priced](size_t n) { priced = priced > SIZE_MAX - n ? SIZE_MAX : priced + n; };
        for (const CurveCall& call : curve_calls) {
            const ImportedNote& source = ns[call.source];
            for (const CurveFn* fn : {&source.pitch_delta, &source.pitch_curve})
                if (*fn && (*fn)->price) add((*fn)->price(call.start, call.end));
        }
        // This only compares; when the sum fits, nothing is taken here and the providers pay as
        // they are called. When it does not, the take is there to fail: it notes the refusal and
        // counts the sum once, and skipping the priced providers keeps them from asking again.
        if (priced > budget->curve_samples.left.load(std::memory_order_relaxed)) {
            budget->curve_samples.take(priced);
            skip_priced = true;
        }
    }
    for (const CurveCall& call : curve_calls)
        sample_engine_note_curves(out[call.engine_note], ns[call.source], call.start, call.end, skip_priced);
    return out;
}

// ---------------------------------------------------------------- pitch points

namespace {
constexpr double CURVE_STEP_MS = CURVE_SAMPLE_STEP * MS_PER_SECOND;
// The product of two decimal constants has to come out as exactly 5, so a change to the sample
// step stops the build here.
static_assert(CURVE_STEP_MS == 5.0);
}  // namespace

std::optional<Curve> pitch_points_to_curve(const std::vector<PitchPoint>& points, const NoteVibrato& vibrato,
                                           double duration_ms, ImportBudget* budget) {
    if (points.empty() && vibrato.length == 0) return std::nullopt;
    std::vector<PitchPoint> pts = points;
    // A vibrato without points swings around a flat line at 0 cents.
    if (pts.empty()) pts.push_back({0.0, 0.0, "io"});
    const auto by_x = [](const PitchPoint& a, const PitchPoint& b) { return numeric::total_order_less(a.x, b.x); };
    // Files give their points in order; the stable sort would leave them so.
    if (!std::is_sorted(pts.begin(), pts.end(), by_x)) std::stable_sort(pts.begin(), pts.end(), by_x);
    // The line is extended flat to both ends of the note. Points at 20 ms (-100) and 80 ms (0) in
    // a 200 ms note become 0, 20, 80 and 200 ms with -100, -100, 0, 0. A first point before the
    // note's start is kept, so the curve may begin at a negative time.
    if (pts.front().x > 0) pts.insert(pts.begin(), PitchPoint{0.0, pts.front().y, "io"});
    if (duration_ms > pts.back().x) pts.push_back(PitchPoint{duration_ms, pts.back().y, "io"});

    const double first_x = pts.front().x;
    // Half a step is added so that the end itself gets a sample: from 0 to 200 ms, 202.5 / 5
    // rounds up to 41 samples, the last at 200. A NaN or negative count makes none.
    const double count = std::ceil((pts.back().x + CURVE_STEP_MS / 2 - first_x) / CURVE_STEP_MS);
    const size_t n = count > 0 ? numeric::saturate_cast<size_t>(count) : 0;
    // A damaged file can ask for any number of samples; none beyond what one
    // import may hold are made.
    if (budget ? !budget->curve_samples.take(n) : n > import_limits::MAX_CURVE_SAMPLES) return std::nullopt;
    // The step as it survives rounding next to first_x: 5 for ordinary times, but it can round to
    // 0 when first_x is enormous.
    const double step = (first_x + CURVE_STEP_MS) - first_x;

    // Per point: its time and the shape of the segment it starts, read once
    // rather than compared as text at every sample.
    enum class Shape : uint8_t { Linear, In, Out, InOut };
    std::vector<double> xs;
    std::vector<Shape> shapes;
    xs.reserve(pts.size());
    shapes.reserve(pts.size());
    bool ordered = true;  // no NaN time: the times ascend under <, so the segment only moves forward
    for (const PitchPoint& p : pts) {
        xs.push_back(p.x);
        ordered = ordered && !std::isnan(p.x);
        shapes.push_back(p.shape == "l"   ? Shape::Linear
                         : p.shape == "i" ? Shape::In
                         : p.shape == "o" ? Shape::Out
                                          : Shape::InOut);
    }
    // The sample times never go down when the step is not negative; then the
    // first time above a sample is found by walking on from the last one,
    // the same index the binary search gives.
    ordered = ordered && step >= 0;
    size_t walk = 0;

    const bool vib_on = vibrato.length > 0;
    // The vibrato is counted back from the note's end: length 50 in a 400 ms note gives 200 ms
    // starting at 200, and a fade-in of 10 percent is 20 ms of that.
    const double vib_len = duration_ms * vibrato.length / 100.0;
    const double vib_start = duration_ms - vib_len;
    const double in_ms = vib_len * vibrato.in / 100.0;
    const double out_ms = vib_len * vibrato.out / 100.0;
    // Keeps the division by the period below away from 0; fmax also picks 1 when the period is
    // NaN.
    const double period = std::fmax(vibrato.period, 1.0);

    Curve curve;
    curve.t.reserve(n);
    curve.c.reserve(n);
    for (size_t j = 0; j < n; ++j) {
        const double tau = first_x + static_cast<double>(j) * step;
        double base;
        // A single point remains only when the note's end does not lie after it, as in a
        // zero-length note with a point at 0. It needs its own case because the segment search
        // below reads two neighbouring points.
        if (pts.size() == 1) {
            base = pts[0].y;
        } else {
            size_t below;
            if (ordered) {
                while (walk < xs.size() && !(tau < xs[walk])) ++walk;
                below = walk;
            } else {
                below = static_cast<size_t>(std::upper_bound(xs.begin(), xs.end(), tau) - xs.begin());
            }
            // `below` counts the points at or before tau, so the segment starts one earlier. With
            // four points and tau past the last, below is 4 and the index is held at 2, the last
            // segment, where u clamps to 1 and gives the final value.
            size_t i = below == 0 ? 0 : std::min(below - 1, pts.size() - 2);
            const PitchPoint& p0 = pts[i];
            const PitchPoint& p1 = pts[i + 1];
            // Two points at the same time form a jump: u stays 1, which takes the later value and
            // avoids dividing by 0.
            double u = 1.0;
            if (p1.x > p0.x) u = std::clamp((tau - p0.x) / (p1.x - p0.x), 0.0, 1.0);
            double w;
            // The weight runs from 0 to 1 in every shape and differs in between. Halfway from 0 to
            // 100 cents, linear and in-out give 50, "in" about 29 (slow start) and "out" about 71
            // (fast start).
            switch (shapes[i]) {
                case Shape::Linear:
                    w = u;
                    break;
                case Shape::In:
                    w = 1.0 - std::cos(u * std::numbers::pi / 2.0);
                    break;
                case Shape::Out:
                    w = std::sin(u * std::numbers::pi / 2.0);
                    break;
                default:
                    w = 0.5 - 0.5 * std::cos(u * std::numbers::pi);
                    break;
            }
            base = p0.y + (p1.y - p0.y) * w;
        }
        double vib = 0.0;
        if (vib_on && vib_start <= tau && tau <= duration_ms) {
            const double p = tau - vib_start;
            // The envelope is the smaller of the two fades, so overlapping fades never add up.
            // With 20 ms fades on a vibrato from 200 to 400 ms, it is 0.5 at both 210 and 390.
            double e = 1.0;
            if (in_ms > 0) e = std::clamp(p / in_ms, 0.0, 1.0);
            if (out_ms > 0) e = std::min(e, std::clamp((duration_ms - tau) / out_ms, 0.0, 1.0));
            // The shift moves the phase, 25 starting at the crest. The drift is added before the
            // depth and envelope are applied, so it fades with the swing: drift 10 at depth 30
            // lifts the centre by 3 cents.
            vib = (std::sin(2.0 * std::numbers::pi * (p / period + vibrato.shift / 100.0)) + vibrato.drift / 100.0) *
                  vibrato.depth * e;
        }
        curve.t.push_back(tau / MS_PER_SECOND);
        curve.c.push_back(base + vib);
    }
    return curve;
}

CurveFn stored_curve_fn(Curve curve, double note_start, std::shared_ptr<ImportBudget> budget) {
    // Copies of the provider share this one curve and the flag below, so the free first copy is
    // given once among all of them.
    auto stored = std::make_shared<const Curve>(std::move(curve));
    // The stored samples were charged when the curve was made; that charge
    // pays for the first copy, so a note sung in one piece is charged once.
    auto first_copy_paid = std::make_shared<std::atomic<bool>>(true);
    // exchange returns true to exactly one caller, even across threads; the others pay for a full
    // copy. No price is given, so build_engine_notes calls this provider even when it skips the
    // priced ones.
    return make_curve_fn([stored, note_start, budget, first_copy_paid](double start, double) -> std::optional<Curve> {
        if (budget && !first_copy_paid->exchange(false) && !budget->curve_samples.take(stored->t.size()))
            return std::nullopt;
        Curve out;
        out.c = stored->c;
        out.t.reserve(stored->t.size());
        // Moves each time to song time and then to the span's start: for a note at 10.0 s sung
        // again from 10.5, a sample at 0.6 lands at 0.1 and one at 0.2 at -0.3. The curve is never
        // cut to the span, so samples before its start keep negative times.
        for (double t : stored->t) out.t.push_back((t + note_start) - start);
        return out;
    });
}
