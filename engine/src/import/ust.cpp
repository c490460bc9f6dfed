/*
 * Turns a text of numbered note sections into one track of timed notes. import_ust decodes the
 * bytes, cuts them into sections and walks the note sections twice: first to lay lengths end to
 * end and gather tempo changes, then, with the tempo map built, to turn ticks into seconds and
 * read lyrics, bends and vibrato. Records and split pieces point into the parsed sections, which
 * therefore stay unchanged throughout. One budget is shared by the curve and note builders and is
 * asked for a refusal after both have run.
 */
#include "import/ust.h"

#include <unicode/ucnv.h>
#include <unicode/ucnv_cb.h>
#include <unicode/ucnv_err.h>

#include <algorithm>
#include <iterator>
#include <map>

#include "base/numeric.h"
#include "base/text.h"
#include "phonetics/consonants.h"
#include "phonetics/phonemes.h"

namespace {

// Writes U+FFFD for every byte sequence the converter cannot map, whatever
// substitute the converter itself would use.
void to_unicode_replacement(const void*, UConverterToUnicodeArgs* args, const char*, int32_t,
                            UConverterCallbackReason reason, UErrorCode* err) {
    if (reason > UCNV_IRREGULAR) return;  // reset, close, clone: nothing to write
    static const UChar replacement = 0xFFFD;
    *err = U_ZERO_ERROR;
    // The error that triggered the callback is cleared first: ICU writes nothing while err holds a
    // failure, and a failure left there would end the conversion at the first bad byte.
    ucnv_cbToUWriteUChars(args, &replacement, 1, 0, err);
}

// Decodes with an ICU converter into UTF-8. Never fails: a converter that
// cannot be opened leaves the lossy UTF-8 reading.
std::string decode_with(const char* converter_name, std::string_view bytes, bool cp932_controls) {
    UErrorCode err = U_ZERO_ERROR;
    UConverter* conv = ucnv_open(converter_name, &err);
    if (U_FAILURE(err) || !conv) return text::to_valid_utf8(bytes);
    err = U_ZERO_ERROR;
    ucnv_setToUCallBack(conv, to_unicode_replacement, nullptr, nullptr, nullptr, &err);

    // One unit per input byte is room enough, since a UTF-16 unit takes two bytes and a Shift_JIS
    // character one or two.
    std::u16string units(bytes.size() + 16, u'\0');
    const char* src = bytes.data();
    const char* src_end = bytes.data() + bytes.size();
    UChar* dst = reinterpret_cast<UChar*>(units.data());
    UChar* dst_end = dst + units.size();
    err = U_ZERO_ERROR;
    ucnv_toUnicode(conv, &dst, dst_end, &src, src_end, nullptr, true, &err);
    ucnv_close(conv);
    units.resize(static_cast<size_t>(dst - reinterpret_cast<UChar*>(units.data())));

    std::string out;
    out.reserve(units.size() * 2);
    for (size_t i = 0; i < units.size(); ++i) {
        char32_t cp = units[i];
        if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < units.size() && units[i + 1] >= 0xDC00 && units[i + 1] <= 0xDFFF) {
            // Joins a surrogate pair: D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
            // The extra step of i keeps the low half from being written again.
            cp = 0x10000 + ((cp - 0xD800) << 10) + (units[i + 1] - 0xDC00);
            ++i;
        }
        // The tests form one chain so that a code moves once: 0x1C becomes 0x1A and is not then
        // turned into 0x7F.
        if (cp932_controls) {
            // ICU's table for this code page rotates three control codes
            // (bytes 1A, 1C, 7F); Windows maps them to themselves.
            if (cp == 0x1C)
                cp = 0x1A;
            else if (cp == 0x7F)
                cp = 0x1C;
            else if (cp == 0x1A)
                cp = 0x7F;
        }
        text::append_utf8(out, cp);
    }
    return out;
}

}  // namespace

std::string ust_decode_text(std::string_view bytes) {
    if (bytes.starts_with("\xEF\xBB\xBF")) bytes.remove_prefix(3);
    // Can come before the UTF-16 tests because the bytes FE and FF never occur in valid UTF-8.
    if (text::is_valid_utf8(bytes)) return std::string(bytes);
    if (bytes.starts_with("\xEF\xBB\xBF")) return text::to_valid_utf8(bytes.substr(3));
    if (bytes.starts_with("\xFF\xFE")) return decode_with("UTF-16LE", bytes.substr(2), false);
    if (bytes.starts_with("\xFE\xFF")) return decode_with("UTF-16BE", bytes.substr(2), false);
    return decode_with("windows-31j", bytes, true);
}

std::vector<UstSection> ust_sections(std::string_view text) {
    std::vector<UstSection> sections;
    size_t pos = 0;
    // pos may equal the size, so what follows a final newline is read as an empty line; the last
    // line sets pos to size + 1, which ends the loop.
    while (pos <= text.size()) {
        size_t nl = text.find('\n', pos);
        std::string_view line = text.substr(pos, nl == std::string_view::npos ? std::string_view::npos : nl - pos);
        pos = nl == std::string_view::npos ? text.size() + 1 : nl + 1;
        while (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (line.size() >= 3 && line.starts_with("[#") && line.back() == ']') {
            // "[#0001]" has 7 characters, so substr(2, 4) leaves "0001". "[#]" gives an empty
            // name, which import_ust takes for a note.
            sections.push_back({std::string(line.substr(2, line.size() - 3)), {}});
            continue;
        }
        // The first "=" divides the line, so a value may hold more of them. A key repeated within
        // a section keeps its last value.
        size_t eq = line.find('=');
        if (eq == std::string_view::npos || sections.empty()) continue;
        sections.back().keys[std::string(text::trim_white_space(line.substr(0, eq)))] =
            std::string(line.substr(eq + 1));
    }
    return sections;
}

std::optional<double> ust_number(const UstSection& section, std::string_view key) {
    auto it = section.keys.find(key);
    if (it == section.keys.end()) return std::nullopt;
    return text::parse_decimal(text::trim_white_space(it->second), false);
}

std::vector<std::string> ust_collect_lyrics(const std::vector<const UstSection*>& note_sections) {
    std::vector<std::string> out;
    out.reserve(note_sections.size());
    // A section without a lyric still adds an entry: import_ust pairs lyrics with records by index
    // and relies on equal lengths.
    for (const UstSection* s : note_sections) {
        auto it = s->keys.find("Lyric");
        out.push_back(it == s->keys.end() ? std::string() : it->second);
    }
    return out;
}

namespace {

// Returns at least one piece, so callers may read the first unchecked: an empty text gives one
// empty piece, "a,,b" gives three. The pieces are views into s and last as long as its text.
std::vector<std::string_view> split(std::string_view s, char sep) {
    std::vector<std::string_view> out;
    size_t pos = 0;
    for (;;) {
        size_t at = s.find(sep, pos);
        if (at == std::string_view::npos) {
            out.push_back(s.substr(pos));
            return out;
        }
        out.push_back(s.substr(pos, at - pos));
        pos = at + 1;
    }
}

// Null means absent, which differs from an empty value: an empty PBS still selects the point form
// of the bend in import_ust.
const std::string* key_value(const UstSection& s, const char* key) {
    auto it = s.keys.find(key);
    return it == s.keys.end() ? nullptr : &it->second;
}

std::optional<double> number_of(std::string_view piece) {
    return text::parse_decimal(text::trim_white_space(piece), false);
}

bool is_rest_lyric(std::string_view t) { return t.empty() || t == "R" || t == "r" || t == "br" || t == "cl"; }

std::string shape_of(const std::vector<std::string_view>& pbm, size_t k) {
    if (k >= pbm.size()) return "io";
    std::string_view m = text::trim_white_space(pbm[k]);
    if (m == "s") return "l";
    if (m == "r") return "o";
    if (m == "j") return "i";
    return "io";
}

// A note section's name: digits only, the empty name included.
bool is_note_section_name(std::string_view s) { return std::all_of(s.begin(), s.end(), text::is_ascii_digit); }

constexpr double UST_RESOLUTION = 480.0;      // ticks per quarter note
constexpr double TICKS_PER_BEND_ENTRY = 5.0;  // a list-form pitch bend has one entry every 5 ticks
constexpr double MS_PER_MINUTE = 60000.0;
constexpr double MAX_VELOCITY = 2.0;  // Intensity 200 %

// Position and length are in ticks. The tempo is the one in force at the note, settled by the
// first pass for converting bend entries in the second.
struct NoteRecord {
    const UstSection* section;
    double position;
    double length;
    double tempo;
};

}  // namespace

Result<ImportedSong> import_ust(std::string_view bytes, std::string_view source) {
    const std::string decoded = ust_decode_text(bytes);
    const std::vector<UstSection> sections = ust_sections(decoded);
    const UstSection empty_settings;
    const UstSection* settings = &empty_settings;
    std::vector<const UstSection*> note_sections;
    bool found_settings = false;
    for (const UstSection& s : sections) {
        if (!found_settings && s.name == "SETTING") {
            settings = &s;
            found_settings = true;
        }
        if (is_note_section_name(s.name)) note_sections.push_back(&s);
    }
    if (note_sections.empty()) return fail("not a .ust file (no note sections)");
    auto budget = std::make_shared<ImportBudget>();

    // Song tempo, positions and tempo changes.
    const std::optional<double> settings_tempo = ust_number(*settings, "Tempo");
    // The comparison also turns down NaN, so tempos are above 0 from here on, as the division for
    // tick_ms needs.
    const double song_tempo = settings_tempo && *settings_tempo > 0 ? *settings_tempo : import_defaults::BPM;
    std::vector<TempoPoint> tempo_list{{0.0, song_tempo}};
    std::vector<NoteRecord> records;
    records.reserve(note_sections.size());
    double position = 0.0, tempo = song_tempo;
    for (const UstSection* s : note_sections) {
        std::optional<double> t = ust_number(*s, "Tempo");
        // A tempo takes effect at the start of the note that names it and lasts until replaced.
        // Repeating the current value adds no point: after a song tempo of 120, notes with 120 and
        // 150 add one.
        if (t && *t > 0 && *t != tempo) {
            tempo_list.push_back({position, *t});
            tempo = *t;
        }
        std::optional<double> len = ust_number(*s, "Length");
        // A missing, negative or unreadable length becomes 0: the section takes no time but keeps
        // its record, so that records and lyrics stay in step.
        const double length = len && *len > 0 ? *len : 0.0;
        records.push_back({s, position, length, tempo});
        position += length;
    }
    ImportedSong song;
    song.tempo = TempoMap(bounded_tempo_points(std::move(tempo_list)), UST_RESOLUTION);
    const TempoMap& map = song.tempo;

    // Lyrics and language.
    const std::vector<std::string> lyrics = ust_collect_lyrics(note_sections);
    std::vector<std::string_view> refs;
    for (const std::string& l : lyrics)
        if (!(l.empty() || l == "+" || l == "-" || l == "R" || l == "r")) refs.push_back(l);
    const bool english = guess_lyric_refs_language(refs) == "en";
    std::vector<std::optional<std::vector<SylItem>>> english_entries;
    // Entry k belongs to lyric k. Where it holds a value it wins over the rest and mark tests
    // below; where it is empty they decide.
    if (english) english_entries = english_lyrics_syllables(lyrics);

    std::vector<ImportedNote> notes;
    notes.reserve(records.size());
    std::map<std::string, std::vector<ImportedSylItem>, std::less<>> syllables_of_lyric;
    for (size_t k = 0; k < records.size(); ++k) {
        const NoteRecord& rec = records[k];
        const UstSection& sec = *rec.section;
        const double start = map.ticks_to_seconds(rec.position);
        const double end = map.ticks_to_seconds(rec.position + rec.length);
        // Written as a negation so that NaN times are skipped along with empty notes. The record
        // stays, so the next note still finds its neighbour at k - 1.
        if (!(end > start)) continue;
        const double pitch = ust_number(sec, "NoteNum").value_or(import_defaults::NOTE_NUMBER);
        const std::string_view trimmed = text::trim_white_space(lyrics[k]);

        ImportedNote note;
        if (k < english_entries.size() && english_entries[k]) {
            note.syllables = to_imported_syl_items(*english_entries[k]);
        } else if (is_rest_lyric(trimmed)) {
            note.syllables = {Rest{}};
        } else if (trimmed == "-") {
            note.syllables = {Hold{}};
        } else if (trimmed == "+" || trimmed == "+~") {
            note.syllables = {Plus{}};
        } else {
            // Songs repeat their words: each distinct lyric is looked up once.
            auto known = syllables_of_lyric.find(trimmed);
            if (known == syllables_of_lyric.end()) {
                std::vector<ImportedSylItem> items;
                if (english && !contains_kana(trimmed))
                    items = to_imported_syl_items(english_word_syllables(trimmed));
                else
                    items = to_imported_syl_items(syl_items_without_stops(japanese_lyric_syllables(trimmed)));
                if (items.empty()) items = {Rest{}};
                known = syllables_of_lyric.emplace(std::string(trimmed), std::move(items)).first;
            }
            note.syllables = known->second;
        }
        note.lyric = std::string(trimmed);
        note.start = start;
        note.dur = end - start;
        note.pitch = pitch;
        // Intensity is in percent: 50 gives 0.5, and 250 is held to 2.0.
        if (std::optional<double> intensity = ust_number(sec, "Intensity"))
            note.velocity = numeric::clamp_ignoring_nan(*intensity / 100.0, 0.0, MAX_VELOCITY);
        note.vibrato = true;
        if (!bound_imported_note(note)) continue;

        // Milliseconds per tick at this note's tempo: at 120 bpm, 60000 / 120 / 480 = 1.0417.
        const double tick_ms = MS_PER_MINUTE / rec.tempo / UST_RESOLUTION;

        // The offset a bend starts from when PBS gives none: from the previous sung note.
        double y_prev = 0.0;
        // y_prev is in tenths of a semitone, like the offset in PBS. The factor of 10 that turns
        // tenths into cents also turns semitones into tenths: from note 62 to note 60 it gives 20,
        // which becomes 200 cents at the first point. After a rest or an empty note it stays 0.
        if (k > 0) {
            const NoteRecord& prev = records[k - 1];
            std::string_view prev_lyric = text::trim_white_space(lyrics[k - 1]);
            if (!is_rest_lyric(prev_lyric) && prev.length > 0)
                y_prev = (ust_number(*prev.section, "NoteNum").value_or(pitch) - pitch) * CENTS_PER_TENTH_SEMITONE;
        }
        std::vector<PitchPoint> points;
        if (const std::string* pbs = key_value(sec, "PBS")) {
            auto pieces = split(*pbs, ';');
            double x = number_of(pieces[0]).value_or(0.0);
            double y = y_prev;
            if (pieces.size() > 1)
                if (auto v = number_of(pieces[1])) y = *v;
            auto list = [&](const char* key) {
                const std::string* v = key_value(sec, key);
                return v ? split(*v, ',') : std::vector<std::string_view>{};
            };
            auto pbw = list("PBW"), pby = list("PBY"), pbm = list("PBM");
            points.push_back({x, y * CENTS_PER_TENTH_SEMITONE, shape_of(pbm, 0)});
            // PBW holds distances, so x adds up: a start of -40 with widths 60,50 puts points at
            // -40, 20 and 70 ms. A point without a readable PBY returns to the note's own pitch.
            // Shape 0 went to the starting point, hence w + 1.
            for (size_t w = 0; w < pbw.size(); ++w) {
                x = x + number_of(pbw[w]).value_or(0.0);
                double py = 0.0;
                if (w < pby.size())
                    if (auto v = number_of(pby[w])) py = *v * CENTS_PER_TENTH_SEMITONE;
                points.push_back({x, py, shape_of(pbm, w + 1)});
            }
        } else {
            // The list form is read only when there is no PBS key, and the first of these three
            // keys found is used.
            const std::string* bend = key_value(sec, "PitchBend");
            if (!bend) bend = key_value(sec, "Piches");
            if (!bend) bend = key_value(sec, "Pitches");
            if (bend) {
                auto s = ust_number(sec, "PBStart");
                const double bend_start = s.value_or(0.0);
                auto entries = split(*bend, ',');
                // Time comes from the index e, so an unreadable entry leaves a gap without moving
                // the later ones. At 120 bpm entry 4 lies 4 * 5 * 1.0417 = 20.8 ms after PBStart.
                // Unlike PBY, the values are not scaled.
                for (size_t e = 0; e < entries.size(); ++e)
                    if (auto v = number_of(entries[e]))
                        points.push_back(
                            {bend_start + static_cast<double>(e) * TICKS_PER_BEND_ENTRY * tick_ms, *v, "l"});
            }
        }
        NoteVibrato vib;
        if (const std::string* vbr = key_value(sec, "VBR")) {
            // The entries in field order: length, period, depth, in, out, shift, drift.
            vib = import_defaults::VIBRATO_FIELDS;
            double* fields[] = {&vib.length, &vib.period, &vib.depth, &vib.in, &vib.out, &vib.shift, &vib.drift};
            auto entries = split(*vbr, ',');
            // A short list or an unreadable entry keeps the defaults: "65,,35" sets length and
            // depth and leaves the period. Entries past the seventh are ignored.
            for (size_t i = 0; i < std::size(fields) && i < entries.size(); ++i)
                if (std::optional<double> v = number_of(entries[i])) *fields[i] = *v;
        }
        if (auto curve = pitch_points_to_curve(points, vib, note.dur * MS_PER_SECOND, budget.get()))
            note.pitch_curve = stored_curve_fn(std::move(*curve), note.start, budget);
        notes.push_back(std::move(note));
    }

    ImportedTrack track;
    const std::string* project_name = key_value(*settings, "ProjectName");
    std::string_view trimmed_name = project_name ? text::trim_white_space(*project_name) : std::string_view();
    // A blank project name gives the track the name "UST", while the song's own name below keeps
    // the value as written, outer spaces included.
    track.name = trimmed_name.empty() ? "UST" : std::string(trimmed_name);
    track.notes = build_engine_notes(std::move(notes), budget.get());
    track.lyrics = track_lyrics(track.notes);
    // Asked once the last user of the budget has run. A refusal drops the whole song, not just the
    // notes over a limit.
    if (std::optional<std::string> refusal = budget_refusal(*budget)) return fail(with_source(source, *refusal));
    song.tracks.push_back(std::move(track));
    song.name = project_name ? *project_name : std::string();
    return song;
}
