/*
 * Reads a YAML song of several tracks, whose notes sit in parts that name their track by number.
 * import_ustx parses the keys it needs, builds the tempo map, gathers the lyrics of each track to
 * guess its language, and then reads the notes. Tracks of romaji get engine notes at once; notes
 * of other tracks wait in a group per track, to be sorted and built after the YAML tree is freed.
 * English groups take their syllables from a pass over all their lyrics, with the reading of the
 * single lyric as fallback.
 */
#include "import/ustx.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <memory>

#include "base/numeric.h"
#include "base/text.h"
#include "phonetics/consonants.h"
#include "phonetics/phonemes.h"

namespace {

// A missing value and one that is not a list both give an empty span, so callers can loop without
// checks.
std::span<const yaml::Value> list_of(const yaml::Value* v) {
    return v && v->kind == yaml::Value::Kind::List ? v->items() : std::span<const yaml::Value>();
}

// The keys the reader looks at, at any level; everything else is not built.
// Every map key of a file passes here, so the list is searched by length first.
bool ustx_key(std::string_view k) {
    if (k.size() > 8) return k == "resolution" || k == "track_name" || k == "voice_parts";
    // Keys of up to eight bytes compare as one number each.
    constexpr auto packed = [](std::string_view s) {
        // The first character lands in the lowest byte: "in" packs to 0x6E69. More than eight
        // characters would shift past 64 bits, so longer keys must be turned away beforehand.
        uint64_t v = 0;
        for (size_t i = 0; i < s.size(); ++i) v |= uint64_t{static_cast<unsigned char>(s[i])} << (8 * i);
        return v;
    };
    // The row index is the key length, 0 to 8. A new key that the importer reads must be added
    // here in the row of its length, or the parser leaves it out and lookups find nothing.
    static constexpr uint64_t BY_LENGTH[][8] = {
        {},
        {packed("x"), packed("y")},
        {packed("in")},
        {packed("bpm"), packed("out")},
        {packed("name"), packed("mute"), packed("solo"), packed("tone"), packed("data")},
        {packed("notes"), packed("lyric"), packed("pitch"), packed("depth"), packed("shift"), packed("drift"),
         packed("shape")},
        {packed("tempos"), packed("tracks"), packed("volume"), packed("tuning"), packed("length"), packed("period")},
        {packed("vibrato")},
        {packed("position"), packed("track_no"), packed("duration")},
    };
    // Each row holds keys of one length, none with a NUL byte: a text of that
    // length packs to one of them only when it is that key. Zeros end a row.
    const uint64_t v = packed(k);
    // The test for 0 must come before the match: an empty key packs to 0 and would otherwise equal
    // the filler of its row.
    for (uint64_t key : BY_LENGTH[k.size()]) {
        if (key == 0) break;
        if (key == v) return true;
    }
    return false;
}

// Parts without a track number go to track 0, and numbers beyond the limit share the last allowed
// track.
size_t track_index(const yaml::Value* part) {
    double n = yaml::number(yaml::get(part, "track_no"), 0.0);
    uint64_t t = numeric::saturate_cast<uint64_t>(n);
    // The file may name any track; more than MAX_TRACKS are never made.
    return static_cast<size_t>(std::min<uint64_t>(t, import_limits::MAX_TRACKS - 1));
}

}  // namespace

TempoPoint ustx_read_tempo(const yaml::Value* element) {
    return {yaml::number(yaml::get(element, "position"), 0.0),
            yaml::number(yaml::get(element, "bpm"), import_defaults::BPM)};
}

ImportedTrack ustx_read_track(const yaml::Value* element, size_t index) {
    ImportedTrack t;
    std::optional<std::string> name = yaml::string(yaml::get(element, "track_name"));
    // The number in a made-up name counts from 0, as it does for the extra tracks import_ustx
    // adds.
    t.name = name && !name->empty() ? *name : fmt::format("track {}", index);
    t.gain_db = yaml::number(yaml::get(element, "volume"), 0.0);
    if (!std::isfinite(t.gain_db)) t.gain_db = 0.0;
    t.mute = yaml::boolean(yaml::get(element, "mute"));
    t.solo = yaml::boolean(yaml::get(element, "solo"));
    return t;
}

PitchPoint ustx_read_pitch_point(const yaml::Value* element) {
    PitchPoint p;
    p.x = yaml::number(yaml::get(element, "x"), 0.0);
    // The file counts in tenths of a semitone, the curve in cents: 15 becomes 150.
    p.y = yaml::number(yaml::get(element, "y"), 0.0) * CENTS_PER_TENTH_SEMITONE;
    p.shape = yaml::string(yaml::get(element, "shape")).value_or("io");
    return p;
}

std::vector<ImportedSylItem> ustx_lyric_syllables(std::string_view lyric, std::string_view language) {
    std::string_view t = text::trim_white_space(lyric);
    if (t.empty() || t == "R" || t == "r" || t == "br" || t == "cl" || t == "SP" || t == "AP" || t == "sil" ||
        t == "pau")
        return {Rest{}};
    if (t == "+") return {Plus{}};
    if (t == "-" || t == "+~" || t == "+*" || t == "\u30FC") return {Hold{}};
    // Text in brackets is a phoneme hint: "hello[hh ah l ow]" is read from "hh ah l ow" on an
    // English track. Otherwise the text before the bracket is read; it holds no further "[", so
    // the function calls itself once at most.
    size_t bracket = t.find('[');
    if (bracket != std::string_view::npos) {
        std::string_view inner = t.substr(bracket + 1);
        while (!inner.empty() && inner.back() == ']') inner.remove_suffix(1);
        // A hint in another phoneme alphabet read as ARPAbet would leave
        // stray consonants that join the neighbouring notes.
        if (language == "en" && is_arpabet_text(inner)) {
            auto items = to_imported_syl_items(arpabet_text_syllables(inner));
            if (!items.empty()) return items;
        }
        return ustx_lyric_syllables(t.substr(0, bracket), language);
    }
    std::vector<ImportedSylItem> out;
    if (language == "en" && !contains_kana(t))
        out = to_imported_syl_items(english_word_syllables(t));
    else
        out = to_imported_syl_items(syl_items_without_stops(japanese_lyric_syllables(t)));
    if (out.empty()) return {Rest{}};
    return out;
}

Result<ImportedSong> import_ustx(std::string_view bytes, std::string_view source) {
    const std::string decoded = decode_song_text(bytes);
    auto parsed = yaml::parse(decoded, ustx_key);
    if (!parsed) return fail(fmt::format("not a .ustx file: {}", parsed.error()));
    if (!*parsed) return fail("empty .ustx file");
    const yaml::Document& root = **parsed;
    auto budget = std::make_shared<ImportBudget>();

    const double resolution = bounded_resolution(yaml::number(root.get("resolution"), import_defaults::RESOLUTION),
                                                 import_defaults::RESOLUTION);
    std::vector<TempoPoint> tempo_points;
    for (const yaml::Value& e : list_of(root.get("tempos"))) tempo_points.push_back(ustx_read_tempo(&e));
    // A file without a tempo list has one tempo for the whole song, taken from the top-level bpm.
    if (tempo_points.empty()) tempo_points.push_back({0.0, yaml::number(root.get("bpm"), import_defaults::BPM)});
    ImportedSong song;
    song.tempo = TempoMap(bounded_tempo_points(std::move(tempo_points)), resolution);
    const TempoMap& map = song.tempo;

    const auto track_list = list_of(root.get("tracks"));
    for (size_t i = 0; i < track_list.size() && i < import_limits::MAX_TRACKS; ++i)
        song.tracks.push_back(ustx_read_track(&track_list[i], i));

    // Every track's lyrics in one pass, for its language guess.
    const auto parts = list_of(root.get("voice_parts"));
    // Filled before any note is read, because the guess for a track needs the lyrics of all its
    // parts. Keys come from track_index, as in the note loop, so that both agree on where a part
    // belongs.
    std::map<size_t, std::vector<std::string>> lyrics_by_track;
    for (const yaml::Value& part : parts) {
        auto& lyrics = lyrics_by_track[track_index(&part)];
        for (const yaml::Value& n : list_of(part.get("notes")))
            lyrics.push_back(yaml::string(n.get("lyric")).value_or(std::string()));
    }
    struct Language {
        std::string code;
        bool romaji = false;
    };
    std::map<size_t, Language> languages;
    // Guesses a track's language on first use and remembers it. The returned reference stays valid
    // while other tracks are added, since a std::map does not move its elements.
    auto language_of = [&](size_t t) -> const Language& {
        auto it = languages.find(t);
        if (it != languages.end()) return it->second;
        const auto& lyrics = lyrics_by_track[t];
        Language l;
        l.code = guess_lyrics_language(lyrics);
        l.romaji = l.code == "ja" &&
                   std::none_of(lyrics.begin(), lyrics.end(), [](const std::string& s) { return contains_kana(s); });
        return languages.emplace(t, std::move(l)).first->second;
    };

    using SylItems = std::vector<ImportedSylItem>;
    struct Pending {
        ImportedNote note;
        std::string lyric;
        // On an English track the note's syllables from its lyric alone,
        // copied in only where the track's dictionary pass gives none.
        const SylItems* lyric_syllables = nullptr;
    };
    std::vector<std::vector<Pending>> groups;
    // Must outlive groups' use of it and keep its elements: Pending::lyric_syllables points at the
    // values, which later insertions into a std::map leave in place.
    std::map<std::string, SylItems, std::less<>> syllables_of_lyric;
    std::vector<PitchPoint> points;  // one note's, its storage reused by the next

    for (const yaml::Value& part : parts) {
        const size_t t = track_index(&part);
        // Fills the gap up to the named track: with 2 tracks and a part on track 3, tracks 2 and 3
        // are added. track_index bounds the growth.
        while (t >= song.tracks.size()) {
            ImportedTrack extra;
            extra.name = fmt::format("track {}", song.tracks.size());
            song.tracks.push_back(std::move(extra));
        }
        const double part_position = yaml::number(part.get("position"), 0.0);
        for (const yaml::Value& n : list_of(part.get("notes"))) {
            std::string lyric = yaml::string(n.get("lyric")).value_or("a");
            // YAML 1.1 reads an unquoted no as the boolean false, so this text stands for the
            // syllable "no". A lyric that really says "false" is changed as well.
            if (lyric == "false") lyric = "no";
            const Language& lang = language_of(t);
            std::optional<RomajiSyllable> romaji;
            if (lang.romaji) {
                romaji = parse_romaji_syllable(lyric);
                // On a romaji track a lyric that is not a single syllable drops its note, marks
                // for rests and holds included unless the parser takes them.
                if (!romaji) continue;
            }
            // Note positions count from the start of their part: a part at 1920 with a note at 480
            // gives tick 2400.
            const double start_tick = part_position + yaml::number(n.get("position"), 0.0);
            const double end_tick = start_tick + yaml::number(n.get("duration"), 0.0);
            const double start = map.ticks_to_seconds(start_tick);
            const double end = map.ticks_to_seconds(end_tick);
            const yaml::Value* vib = n.get("vibrato");
            const NoteVibrato& d = import_defaults::VIBRATO_FIELDS;
            // Each missing field takes its own default, so a note may give just some of them.
            const NoteVibrato vibrato{
                yaml::number(yaml::get(vib, "length"), d.length), yaml::number(yaml::get(vib, "period"), d.period),
                yaml::number(yaml::get(vib, "depth"), d.depth),   yaml::number(yaml::get(vib, "in"), d.in),
                yaml::number(yaml::get(vib, "out"), d.out),       yaml::number(yaml::get(vib, "shift"), d.shift),
                yaml::number(yaml::get(vib, "drift"), d.drift)};
            points.clear();
            for (const yaml::Value& p : list_of(yaml::get(n.get("pitch"), "data")))
                points.push_back(ustx_read_pitch_point(&p));
            // Tuning is in cents: tone 60 with tuning 50 gives 60.5.
            const double pitch = yaml::number(n.get("tone"), import_defaults::NOTE_NUMBER) +
                                 yaml::number(n.get("tuning"), 0.0) / CENTS_PER_SEMITONE;

            ImportedNote in;
            in.start = start;
            in.dur = end - start;
            in.pitch = pitch;
            // Set only for a vibrato length of exactly 0; any other vibrato is handed to
            // pitch_points_to_curve instead.
            in.vibrato = vibrato.length == 0;
            if (!bound_imported_note(in)) continue;
            auto curve = pitch_points_to_curve(points, vibrato, in.dur * MS_PER_SECOND, budget.get());

            if (romaji) {
                // When the budget runs out the note is skipped and the loop goes on; the refusal
                // is asked for once, near the end.
                if (!budget->engine_notes.take(1) || !budget->lyric_bytes.take(lyric.size())) continue;
                EngineNote e;
                e.pitch = in.pitch;
                e.start = in.start;
                e.dur = in.dur;
                e.vowel = romaji->vowel;
                e.consonant = romaji->consonant;
                e.velocity = 1.0;
                e.pitch_curve = finite_curve(std::move(curve));
                e.vibrato = vibrato.length == 0;
                e.lyric = lyric;
                // Romaji notes never enter groups. The language belongs to the track, so a track
                // is filled either here or from its group, and the assignment from the group below
                // cannot overwrite these notes.
                song.tracks[t].notes.push_back(std::move(e));
                song.tracks[t].lyrics.push_back(lyric);
                continue;
            }
            // Songs repeat their words: each distinct lyric of a language is read once.
            std::string memo_key = lang.code;
            // The NUL keeps language and lyric apart in the key, so the same lyric read under "en"
            // and under "ja" has two entries.
            memo_key.push_back('\0');
            memo_key += lyric;
            auto known = syllables_of_lyric.find(memo_key);
            if (known == syllables_of_lyric.end())
                known = syllables_of_lyric.emplace(std::move(memo_key), ustx_lyric_syllables(lyric, lang.code)).first;
            const bool english = lang.code == "en";
            if (!english) in.syllables = known->second;
            in.lyric = std::string(text::trim_white_space(lyric));
            if (curve) in.pitch_curve = stored_curve_fn(std::move(*curve), in.start, budget);
            if (groups.size() <= t) groups.resize(t + 1);
            // The lyric count of the track is an upper limit for its notes, so the group does not
            // grow again.
            if (groups[t].empty()) groups[t].reserve(lyrics_by_track[t].size());
            groups[t].push_back({std::move(in), std::move(lyric), english ? &known->second : nullptr});
        }
    }

    // Everything needed from the tree has been read: it goes before the engine
    // notes are made, so they reuse its memory while that is still in cache.
    std::string song_name = yaml::string(root.get("name")).value_or(std::string());
    // root, parts and track_list refer into the tree and must not be used after this.
    parsed->reset();

    for (size_t t = 0; t < groups.size(); ++t) {
        auto& group = groups[t];
        if (group.empty()) continue;
        // A total order stays consistent even for NaN, which the sorting functions require of
        // their comparison.
        const auto by_start = [](const Pending& a, const Pending& b) {
            return numeric::total_order_less(a.note.start, b.note.start);
        };
        // Parts are mostly written in order; a sorted group stays as the stable sort would leave it.
        if (!std::is_sorted(group.begin(), group.end(), by_start))
            std::stable_sort(group.begin(), group.end(), by_start);
        // Runs after the sort, so that the pass sees the lyrics in sung order across parts. Entry
        // k belongs to note k of the group.
        if (language_of(t).code == "en") {
            std::vector<std::string> lyrics;
            lyrics.reserve(group.size());
            for (const Pending& p : group) lyrics.push_back(p.lyric);
            auto entries = english_lyrics_syllables(lyrics);
            for (size_t k = 0; k < group.size(); ++k) {
                ImportedNote& note = group[k].note;
                if (k < entries.size() && entries[k]) {
                    note.syllables = to_imported_syl_items(*entries[k]);
                } else {
                    note.syllables = *group[k].lyric_syllables;
                }
            }
        }
        std::vector<ImportedNote> notes;
        notes.reserve(group.size());
        for (Pending& p : group) notes.push_back(std::move(p.note));
        group.clear();
        song.tracks[t].notes = build_engine_notes(std::move(notes), budget.get());
        song.tracks[t].lyrics = track_lyrics(song.tracks[t].notes);
    }
    if (std::optional<std::string> refusal = budget_refusal(*budget)) return fail(with_source(source, *refusal));
    // Covers romaji tracks too, whose notes were added in file order and have not been sorted yet.
    for (ImportedTrack& track : song.tracks) track.sort_notes();
    song.name = std::move(song_name);
    return song;
}
