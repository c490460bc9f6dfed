/*
 * Turns the text of a song document into an ImportedSong. The parsed JSON tree stays in place
 * while the readers walk it through raw pointers, and the lookup helpers turn a missing or wrongly
 * typed field into a default, so parsing and the shared import budget are what make an import
 * fail. The tempo map is built first, because note times and curve points are converted through
 * it. Placed notes are then counted before any are read; after that each track's placements pass
 * through sorting, a language choice, syllables and pitch curves, and the pooled notes become
 * engine notes. Budget overruns met on the way are reported at the end.
 */
#include "import/svp.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <unordered_set>

#include "base/numeric.h"
#include "base/text.h"
#include "phonetics/phonemes.h"
#include "synth/dsp.h"

namespace {

// Accepts null and non-objects, so lookups can be nested without checks between them: one missing
// step makes the whole chain null, and the readers below turn that into 0, false or "".
const json::Value* get(const json::Value* v, std::string_view key) {
    return v && v->kind == json::Value::Kind::object ? v->find(key) : nullptr;
}
double number_of(const json::Value* v) { return v && v->kind == json::Value::Kind::number ? v->number : 0.0; }
bool flag_of(const json::Value* v) { return v && v->kind == json::Value::Kind::boolean && v->boolean; }
std::string text_of(const json::Value* v) {
    return v && v->kind == json::Value::Kind::string ? std::string(v->text) : std::string();
}
std::span<const json::Value> list_of(const json::Value* v) {
    return v ? v->items.span() : std::span<const json::Value>();
}

// The text the JSON reader sees: marks at the start, NULs at the end, then
// white space at both ends removed.
std::string clean_text(std::string_view bytes) {
    std::string t = decode_song_text(bytes);
    while (!t.empty() && t.back() == '\0') t.pop_back();
    return std::string(text::trim_white_space(t));
}

// Matches the exact text, so callers trim white space first.
bool is_continuation(std::string_view l) { return l == "-" || l == "+" || l == "+~"; }

// Counts real syllables, leaving out the other kinds of item a SylItem can hold.
size_t syllable_count(const std::vector<SylItem>& items) {
    return static_cast<size_t>(std::count_if(items.begin(), items.end(),
                                             [](const SylItem& i) { return std::holds_alternative<Syllable>(i); }));
}

}  // namespace

// Takes a position in the song, not a length, because the result depends on the tempo changes
// before it. At a constant 120 bpm, 705,600,000 blicks are 480 ticks, which is 0.5 s.
double svp_blicks_to_seconds(const TempoMap& tempo, double blicks) {
    return tempo.ticks_to_seconds(blicks / BLICKS_PER_QUARTER * SVP_RESOLUTION);
}

std::vector<TempoPoint> svp_read_tempo(std::span<const json::Value> marks) {
    std::vector<TempoPoint> out;
    out.reserve(marks.size());
    // A mark without a numeric bpm gets 0 here, and the TempoMap constructor drops points whose
    // bpm is not above 0.
    for (const json::Value& m : marks)
        out.push_back(
            {number_of(get(&m, "position")) / BLICKS_PER_QUARTER * SVP_RESOLUTION, number_of(get(&m, "bpm"))});
    return out;
}

// The index points into the parsed document, which must outlive it and stay unmoved.
SvpLibrary svp_index_library(std::span<const json::Value> library) {
    SvpLibrary index;
    for (const json::Value& g : library) {
        const json::Value* uuid = get(&g, "uuid");
        if (uuid && uuid->kind == json::Value::Kind::string) index[std::string(uuid->text)] = &g;
    }
    return index;
}

// A note without a lyric still gets an entry, so index k means the same note in the lyrics, the
// sorted notes and the lists derived from them.
std::vector<std::string> svp_collect_lyrics(const std::vector<const json::Value*>& notes) {
    std::vector<std::string> out;
    out.reserve(notes.size());
    for (const json::Value* n : notes) out.push_back(text_of(get(n, "lyrics")));
    return out;
}

Curve svp_read_curve(const json::Value* parent, std::string_view key, double blick_offset, const TempoMap& tempo,
                     ImportBudget* budget) {
    const auto& points = list_of(get(get(parent, key), "points"));
    Curve c;
    // Points are stored flat as position, value, position, value, so four numbers make the two
    // points that svp_curve_fn needs before it samples a curve.
    if (points.size() < 4) return c;
    const size_t pairs = points.size() / 2;
    // The budget is charged before memory is reserved, so a huge point list is turned away without
    // being copied.
    if (budget && !budget->curve_samples.take(pairs)) return c;
    c.t.reserve(pairs);
    c.c.reserve(pairs);
    for (size_t i = 0; i < pairs; ++i) {
        // The offset is added while still in blicks. Adding it after conversion would place the
        // points wrongly wherever the tempo changes.
        c.t.push_back(svp_blicks_to_seconds(tempo, blick_offset + number_of(&points[2 * i])));
        c.c.push_back(number_of(&points[2 * i + 1]));
    }
    return c;
}

CurveFn svp_curve_fn(Curve curve, bool keep_flat, std::shared_ptr<ImportBudget> budget) {
    // Copies of the provider share this one curve, so handing it to all notes of a placement does
    // not copy the points. The budget is captured as a shared pointer too, since sampling may
    // happen after the import function has let go of it.
    auto held = std::make_shared<const Curve>(std::move(curve));
    return make_curve_fn(
        [held, keep_flat, budget](double start, double end) -> std::optional<Curve> {
            // With fewer than two points the samples are all 0.
            const bool sampled = held->t.size() >= 2;
            return sample_span(start, end, keep_flat, budget.get(),
                               [&](double s) { return sampled ? curve_value_at(s, held->t, held->c, 0.0, 0.0) : 0.0; });
        },
        [](double start, double end) { return span_samples(start, end); });
}

// Any language other than "en" takes the Japanese path. There the white space between phonemes is
// removed first, so "k a" is read as "ka".
std::vector<ImportedSylItem> lyric_syllables_by_language(std::string_view text_in, std::string_view language) {
    if (language == "en") return to_imported_syl_items(arpabet_text_syllables(text_in));
    std::string joined;
    for (std::string_view piece : text::split_white_space(text_in)) joined += piece;
    return to_imported_syl_items(syl_items_without_stops(japanese_lyric_syllables(joined)));
}

// The cases run from most to least specific, and phonemes that give no syllables fall through to
// the lyric. The result is not left empty: a lyric that yields nothing becomes a Rest.
std::vector<ImportedSylItem> svp_note_syllables(std::string_view lyric, std::string_view phonemes,
                                                std::string_view language, bool plus_follows) {
    const std::string_view l = text::trim_white_space(lyric);
    const std::string_view pt = text::trim_white_space(phonemes);
    const bool continuation = is_continuation(l);
    const std::string lower = text::to_lower(l);
    const bool rest_like = lower.empty() || lower == "r" || lower == "cl" || lower == "br";

    // A continuation note with its own phonemes sings them. "-" returns them alone, while "+" and
    // "+~" put a Plus in front so the note still counts as a step through the word.
    if (!pt.empty() && continuation) {
        auto h = lyric_syllables_by_language(phonemes, language);
        if (!h.empty()) {
            if (l == "-") return h;
            h.insert(h.begin(), Plus{});
            return h;
        }
    }
    // Phonemes may spell just the start of a word whose remaining syllables fall on later "+"
    // notes. The syllables they cover come from the phonemes and the rest from the word's own
    // reading, so the "+" notes have something to sing.
    if (!pt.empty() && language == "en" && plus_follows && !continuation && !rest_like) {
        const auto s = arpabet_text_syllables(phonemes);
        const auto w = english_word_syllables(l);
        const size_t ns = syllable_count(s);
        if (ns >= 1 && ns < syllable_count(w)) {
            std::vector<ImportedSylItem> out = to_imported_syl_items(s);
            size_t seen = 0;
            for (const SylItem& item : w) {
                const Syllable* syl = std::get_if<Syllable>(&item);
                if (!syl) continue;
                // With one syllable spelled out of three, ns is 1: the first is skipped (0 >= 1
                // fails) and the second and third are appended.
                if (seen++ >= ns) out.push_back(*syl);
            }
            return out;
        }
    }
    if (l == "+" || l == "+~") return {Plus{}};
    if (l == "-") return {Hold{}};
    // A rest-like lyric that does carry phonemes is not a rest; it goes on to be read from them
    // below.
    if (rest_like && pt.empty()) return {Rest{}};
    if (!pt.empty()) {
        auto items = lyric_syllables_by_language(phonemes, language);
        if (!items.empty()) return items;
    }
    std::vector<ImportedSylItem> x;
    if (language == "en")
        x = to_imported_syl_items(english_word_syllables(l));
    else
        x = to_imported_syl_items(syl_items_without_stops(japanese_lyric_syllables(l)));
    if (x.empty()) return {Rest{}};
    // A leading Hold decides for the whole note, and whatever follows it is dropped.
    if (std::holds_alternative<Hold>(x.front())) return {Hold{}};
    return x;
}

std::vector<bool> svp_plus_follows(const std::vector<std::string>& lyrics) {
    const size_t n = lyrics.size();
    // pluses[j]: the "+" lyrics in the run of continuations starting at j.
    std::vector<size_t> pluses(n + 1, 0);
    // Running backwards means pluses[j + 1] is already known, and the extra last slot stays 0 to
    // end the run. For "hello", "+", "-", "+", "a" the counts are 0, 2, 1, 1, 0, so the first
    // three notes have a "+" after them and the last two do not.
    for (size_t j = n; j-- > 0;) {
        std::string_view l = text::trim_white_space(lyrics[j]);
        if (is_continuation(l)) pluses[j] = (l == "-" ? 0 : 1) + pluses[j + 1];
    }
    std::vector<bool> out(n);
    for (size_t i = 0; i < n; ++i) out[i] = pluses[i + 1] > 0;
    return out;
}

namespace {

// Picks one language for a whole placement. The hint matters just when no real word is found. Kana
// lyrics are left out of the ratio, which compares romaji syllables with the non-kana words: 3 of
// 4 (0.75) gives "ja", 2 of 3 (0.67) gives "en".
std::string placement_language(const std::vector<std::string>& lyrics, bool english_hint) {
    size_t latin = 0, romaji = 0;
    bool any_word = false;
    for (const std::string& l : lyrics) {
        if (l.empty() || l == "+" || l == "-" || l == "R" || l == "cl" || l == "br") continue;
        any_word = true;
        if (contains_kana(l)) continue;
        ++latin;
        if (is_romaji_syllable(l)) ++romaji;
    }
    if (!any_word) return english_hint ? "en" : "ja";
    if (latin == 0) return "ja";
    const double r = static_cast<double>(romaji) / static_cast<double>(latin);
    return r > 0.7 ? "ja" : "en";
}

// The group holds the notes and their pitchDelta, the reference holds where and how they are
// placed. Either may be null for a main group absent from the file, which then reads as having no
// notes or offsets.
struct Placement {
    const json::Value* group;
    const json::Value* reference;
};

// The main group, then every library group the track refers to, in order.
std::vector<Placement> track_placements(const json::Value* track, const SvpLibrary& library) {
    // The main group takes index 0 even when it is missing, and svp_placed_notes_refusal relies on
    // that position.
    std::vector<Placement> placements{{get(track, "mainGroup"), get(track, "mainRef")}};
    for (const json::Value& ref : list_of(get(track, "groups"))) {
        const json::Value* id = get(&ref, "groupID");
        if (!id || id->kind != json::Value::Kind::string) continue;
        auto found = library.find(std::string(id->text));
        // A groupID not in the library is skipped, while one named twice gives two placements.
        if (found != library.end()) placements.push_back({found->second, &ref});
    }
    return placements;
}

std::optional<std::string> svp_placed_notes_refusal(std::span<const json::Value> tracks, size_t track_count,
                                                    const SvpLibrary& library) {
    // The two totals tell a song that is simply too long from one multiplied by references: a
    // 1,000-note group referenced 50 times adds 50,000 to placed but 1,000 to direct.
    size_t placed = 0;  // every placement's notes
    size_t direct = 0;  // main groups, and each referenced library group once
    std::unordered_set<const json::Value*> referenced;
    for (size_t i = 0; i < track_count; ++i) {
        const std::vector<Placement> placements = track_placements(&tracks[i], library);
        for (size_t p = 0; p < placements.size(); ++p) {
            const size_t n = list_of(get(placements[p].group, "notes")).size();
            placed += n;
            // The set spans all tracks, so a library group shared between tracks is counted into
            // direct once.
            if (p == 0 || referenced.insert(placements[p].group).second) direct += n;
        }
    }
    if (placed <= import_limits::MAX_ENGINE_NOTES) return std::nullopt;
    // A throwaway budget is overdrawn so that budget_refusal supplies the usual wording. The
    // dereference below needs that take to fail, which is why the early return comes first.
    ImportBudget counted;
    counted.engine_notes.take(placed);
    std::string text = *budget_refusal(counted);
    if (direct <= import_limits::MAX_ENGINE_NOTES) text += ", reached through its group references";
    return text;
}

// Adds two curves whose points fall at different times. The result has a point wherever either
// curve has one, so points at 0 and 2 merged with points at 1 and 2 give 0, 1 and 2, each holding
// the sum there.
Curve merge_curves(const Curve& sys, const Curve& pd) {
    std::vector<double> times = sys.t;
    times.insert(times.end(), pd.t.begin(), pd.t.end());
    std::stable_sort(times.begin(), times.end(), numeric::total_order_less);
    // Removes adjacent duplicates, so it depends on the sort above.
    times.erase(std::unique(times.begin(), times.end(), [](double a, double b) { return a == b; }), times.end());
    Curve m;
    m.t = times;
    m.c.reserve(times.size());
    for (double t : times) {
        double v = curve_value_at(t, sys.t, sys.c, 0.0, 0.0);
        if (!pd.t.empty()) v += curve_value_at(t, pd.t, pd.c, 0.0, 0.0);
        m.c.push_back(v);
    }
    return m;
}

}  // namespace

Result<ImportedSong> import_svp(std::string_view bytes, bool svp_flag, std::string_view source) {
    const std::string cleaned = clean_text(bytes);
    auto parsed = json::parse_value(cleaned);
    if (!parsed) return fail(fmt::format("not a .svp file: {}", parsed.error()));
    // The library index, placements and sorted notes all point into this tree, so parsed must live
    // until the song is built.
    const json::Value* root = &*parsed;
    auto budget = std::make_shared<ImportBudget>();

    ImportedSong song;
    song.tempo =
        TempoMap(bounded_tempo_points(svp_read_tempo(list_of(get(get(root, "time"), "tempo")))), SVP_RESOLUTION);
    const TempoMap& map = song.tempo;
    const auto library = svp_index_library(list_of(get(root, "library")));

    const auto& tracks = list_of(get(root, "tracks"));
    // Tracks past the limit are left out rather than causing a refusal, and the note count below
    // covers the same tracks as the loop.
    const size_t track_count = std::min(tracks.size(), import_limits::MAX_TRACKS);
    // A group placed by many references is read once per placement: count the
    // placed notes before reading any, so a song over the budget is refused
    // without building it.
    if (std::optional<std::string> refusal = svp_placed_notes_refusal(tracks, track_count, library))
        return fail(with_source(source, *refusal));
    for (size_t i = 0; i < track_count; ++i) {
        const json::Value* track = &tracks[i];
        ImportedTrack out;
        out.name = text_of(get(track, "name"));
        if (out.name.empty()) out.name = fmt::format("track {}", i);
        const json::Value* mixer = get(track, "mixer");
        out.gain_db = number_of(get(mixer, "gainDecibel"));
        if (!std::isfinite(out.gain_db)) out.gain_db = 0.0;
        out.mute = flag_of(get(mixer, "mute"));
        out.solo = flag_of(get(mixer, "solo"));
        const json::Value* main_ref = get(track, "mainRef");
        const bool english_hint = text_of(get(get(main_ref, "database"), "language")) == "english";

        std::vector<ImportedNote> notes;
        for (const Placement& pl : track_placements(track, library)) {
            const auto& group_notes = list_of(get(pl.group, "notes"));
            if (group_notes.empty()) continue;
            const double offset = number_of(get(pl.reference, "blickOffset"));
            const double pitch_offset = number_of(get(pl.reference, "pitchOffset"));

            std::vector<const json::Value*> sorted;
            sorted.reserve(group_notes.size());
            for (const json::Value& n : group_notes) sorted.push_back(&n);
            // A stable sort keeps notes with equal onsets in file order. The order matters because
            // "+" and "-" lyrics refer back to earlier notes.
            std::stable_sort(sorted.begin(), sorted.end(), [](const json::Value* a, const json::Value* b) {
                return numeric::total_order_less(number_of(get(a, "onset")), number_of(get(b, "onset")));
            });
            const std::vector<std::string> lyrics = svp_collect_lyrics(sorted);
            const std::string language = placement_language(lyrics, english_hint);
            // Stays empty for other languages, which is why the note loop checks its size before
            // indexing.
            std::vector<std::optional<std::vector<SylItem>>> english;
            if (language == "en") english = english_lyrics_syllables(lyrics);

            const Curve pd = svp_read_curve(get(pl.group, "parameters"), "pitchDelta", offset, map, budget.get());
            CurveFn pitch_curve, pitch_delta;
            // With the flag set, pitchDelta alone becomes the pitch curve, kept even where flat.
            // Otherwise a usable systemPitchDelta is summed with pitchDelta into the pitch curve;
            // without one, pitchDelta is passed on as a delta, and neither is set if it has fewer
            // than two points.
            if (svp_flag) {
                pitch_curve = svp_curve_fn(pd, true, budget);
            } else {
                const Curve sys = svp_read_curve(pl.reference, "systemPitchDelta", offset, map, budget.get());
                if (sys.t.size() < 2) {
                    if (pd.t.size() >= 2) pitch_delta = svp_curve_fn(pd, false, budget);
                } else {
                    pitch_curve = svp_curve_fn(merge_curves(sys, pd), true, budget);
                }
            }

            const std::vector<bool> plus_follows = svp_plus_follows(lyrics);
            for (size_t k = 0; k < sorted.size(); ++k) {
                const json::Value* n = sorted[k];
                const std::string phonemes = text_of(get(n, "phonemes"));
                ImportedNote note;
                // The reading made from the placement's lyrics together applies just to notes
                // without phonemes of their own.
                if (k < english.size() && english[k] && text::trim_white_space(phonemes).empty()) {
                    note.syllables = to_imported_syl_items(*english[k]);
                } else {
                    // A kana lyric is read as Japanese even inside a placement judged English.
                    const std::string note_language = contains_kana(lyrics[k]) ? std::string("ja") : language;
                    note.syllables = svp_note_syllables(lyrics[k], phonemes, note_language, plus_follows[k]);
                }
                note.lyric = lyrics[k];
                const double onset = number_of(get(n, "onset")) + offset;
                note.start = svp_blicks_to_seconds(map, onset);
                // Both ends are converted and subtracted, because a note may cross a tempo change:
                // a quarter note going from 120 to 60 bpm halfway lasts 0.25 + 0.5 = 0.75 s.
                note.dur = svp_blicks_to_seconds(map, onset + number_of(get(n, "duration"))) - note.start;
                note.pitch =
                    number_of(get(n, "pitch")) + pitch_offset + number_of(get(n, "detune")) / CENTS_PER_SEMITONE;
                note.pitch_curve = pitch_curve;
                note.pitch_delta = pitch_delta;
                note.velocity = 1.0;
                note.vibrato = true;
                notes.push_back(std::move(note));
            }
        }
        // The pooled notes are in onset order within a placement, but placements simply follow one
        // another.
        out.notes = build_engine_notes(std::move(notes), budget.get());
        out.lyrics = track_lyrics(out.notes);
        song.tracks.push_back(std::move(out));
    }
    // Curve reading returns an empty curve when the budget runs out, so this check has to follow
    // the loop to turn such a shortfall into an error instead of a song with parts missing.
    if (std::optional<std::string> refusal = budget_refusal(*budget)) return fail(with_source(source, *refusal));
    song.name = text_of(get(root, "name"));
    return song;
}
