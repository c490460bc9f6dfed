/*
 * Turns the bytes of a song document into an ImportedSong by walking a pugixml tree: version
 * check, tempo map, mixer, then each track with its parts and notes. The order matters, because
 * notes need the tempo map to turn ticks into seconds, and tracks look up gain, mute and solo in
 * the mixer table by track number. Ticks inside a part are relative to it, so the part's own tick
 * is added to every note and control point. The tempo map and the budget are held by shared
 * pointers, since the pitch functions stored in the notes go on using them after the import has
 * returned.
 */
#include "import/vsqx.h"

#include <fmt/format.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <map>

#include "base/numeric.h"
#include "base/text.h"
#include "phonetics/phonemes.h"

Result<void> xml_load(std::string_view text, pugi::xml_document& doc) {
    // Text and CDATA as written, references resolved, line ends normalised;
    // whitespace-only text, comments and processing instructions kept.
    const unsigned options = pugi::parse_cdata | pugi::parse_escapes | pugi::parse_eol | pugi::parse_wconv_attribute |
                             pugi::parse_ws_pcdata | pugi::parse_comments | pugi::parse_pi;
    // load_buffer parses its own copy of the text, so `text` need not outlive the call.
    pugi::xml_parse_result r = doc.load_buffer(text.data(), text.size(), options, pugi::encoding_utf8);
    if (!r) return fail(fmt::format("{} at offset {}", r.description(), r.offset));
    if (!doc.document_element()) return fail("no root element");
    return {};
}

namespace {
// Cuts at the last colon: "a:b" gives "b", and a name without a colon is returned whole. The
// result is a view into the argument.
std::string_view without_prefix(std::string_view name) {
    const size_t colon = name.rfind(':');
    return colon == std::string_view::npos ? name : name.substr(colon + 1);
}
}  // namespace

// The view points into the document's own memory and is valid only while that document lives.
std::string_view xml_local_name(const pugi::xml_node& node) { return without_prefix(node.name()); }

pugi::xml_node xml_child(const pugi::xml_node& element, std::string_view name) {
    // Looks at direct children only; an element of that name deeper in the tree is not found.
    for (pugi::xml_node c = element.first_child(); c; c = c.next_sibling())
        if (c.type() == pugi::node_element && xml_local_name(c) == name) return c;
    return {};
}

std::string xml_text(const pugi::xml_node& element) {
    std::string out;
    for (pugi::xml_node c = element.first_child(); c; c = c.next_sibling()) {
        // Stops instead of skipping, so text behind a comment or child is not joined on: `la<!-- x
        // -->li` reads as "la".
        if (c.type() != pugi::node_pcdata && c.type() != pugi::node_cdata) break;
        out += c.value();
    }
    return text::to_valid_utf8(out);
}

std::optional<std::string> xml_child_text(const pugi::xml_node& element, std::string_view name) {
    if (!element) return std::nullopt;
    pugi::xml_node c = xml_child(element, name);
    if (!c) return std::nullopt;
    // A child that is present but empty gives an empty string, not none, so a caller's value_or
    // default does not apply to it.
    return xml_text(c);
}

double xml_child_number(const pugi::xml_node& element, std::string_view name, double fallback) {
    std::optional<std::string> t = xml_child_text(element, name);
    if (!t) return fallback;
    // A text of "inf" or "nan" parses and is returned as such instead of the fallback; a caller
    // that can't use one has to test for it, as the mixer gain does.
    return text::parse_decimal(text::trim_white_space(*t), true).value_or(fallback);
}

std::optional<std::string> xml_id_attribute(const pugi::xml_node& element) {
    for (pugi::xml_attribute a = element.first_attribute(); a; a = a.next_attribute())
        if (without_prefix(a.name()) == "id") return text::to_valid_utf8(a.value());
    return std::nullopt;
}

// ---------------------------------------------------------------- reader

double StepControl::value_at(double x) const {
    // Comparisons with NaN are false, so without this test the search below would run to the end
    // and return the last point's value.
    if (std::isnan(x)) return fallback;
    // Finds the first point beyond x; the one before it is in force. With points (0, 64) and (480,
    // 100), x = 479 gives 64, x = 480 gives 100 and x = -1 gives the fallback.
    auto it = std::upper_bound(points.begin(), points.end(), x,
                               [](double v, const std::pair<double, double>& p) { return v < p.first; });
    if (it == points.begin()) return fallback;
    return std::prev(it)->second;
}

namespace {

constexpr double DEFAULT_TEMPO_V = 12000.0;  // a tempo's `v`: beats per minute x 100
constexpr double TEMPO_V_PER_BPM = 100.0;
constexpr double VOL_PER_DB = 10.0;          // a mixer unit's `vol` is in tenths of a decibel
constexpr double BEND_FULL_SCALE = 8192.0;   // a bend of this many units is one sensitivity
constexpr double DEFAULT_SENSITIVITY = 2.0;  // semitones
constexpr double DYNAMICS_CENTRE = 64.0;     // the dynamics value of gain 1
constexpr double DB_PER_CENTRE_STEPS = 6.0;  // dB per 64 steps of dynamics
constexpr int VELOCITY_SAMPLES = 8;          // dynamics samples over a note

// Reads a whole decimal integer with an optional sign. The plus sign is removed by hand because
// from_chars does not accept one. "12.0", a lone sign and a value beyond 64 bits all give none.
std::optional<int64_t> parse_integer(std::string_view s) {
    s = text::trim_white_space(s);
    if (!s.empty() && s[0] == '+') s.remove_prefix(1);
    if (s.empty() || s[0] == '+') return std::nullopt;
    if (!text::is_ascii_digits(s[0] == '-' ? s.substr(1) : s)) return std::nullopt;
    int64_t v = 0;
    auto [ptr, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    if (ec != std::errc() || ptr != s.data() + s.size()) return std::nullopt;
    return v;
}

// Only the text "1" counts as set; a missing child, "true" and "01" all read as false.
bool flag_of(const pugi::xml_node& element, std::string_view name) {
    std::optional<std::string> t = xml_child_text(element, name);
    return t && text::trim_white_space(*t) == "1";
}

template <class F>
void each_child(const pugi::xml_node& element, std::string_view name, F&& f) {
    for (pugi::xml_node c = element.first_child(); c; c = c.next_sibling())
        if (c.type() == pugi::node_element && xml_local_name(c) == name) f(c);
}

StepControl make_control(std::vector<std::pair<double, double>> points, double fallback) {
    // A NaN tick is never "at most" any position: such points cannot be seen.
    std::erase_if(points, [](const auto& p) { return std::isnan(p.first); });
    // The total order keeps the comparison consistent even for NaN values, which plain `<` would
    // not. Of points on the same tick the greatest value ends up last and is the one value_at
    // returns: (480, 30) and (480, 10) read as 30 at tick 480.
    std::stable_sort(points.begin(), points.end(), [](const auto& a, const auto& b) {
        if (numeric::total_order_less(a.first, b.first)) return true;
        if (numeric::total_order_less(b.first, a.first)) return false;
        return numeric::total_order_less(a.second, b.second);
    });
    return {std::move(points), fallback};
}

struct Mixer {
    double gain_db = 0.0;
    bool mute = false;
    bool solo = false;
};

// Chooses what a note sings: its phonemes first, the lyric when those yield nothing. The result is
// never empty, as a note without usable text becomes a Rest, and "-" in either source becomes a
// Hold.
std::vector<ImportedSylItem> note_syllables(std::string_view phonemes, std::string_view lyric,
                                            const std::string& language) {
    if (!phonemes.empty()) {
        if (phonemes == "-") return {Hold{}};
        auto items = to_imported_syl_items(syl_items_without_stops(vocaloid_phonemes_syllables(phonemes, language)));
        // Phonemes that give no syllable are not an error; control falls through to the lyric.
        if (!items.empty()) return items;
    }
    std::string_view y = text::trim_white_space(lyric);
    if (y.empty()) return {Rest{}};
    if (y == "-") return {Hold{}};
    std::vector<ImportedSylItem> out;
    if (language == "en") {
        std::string_view word = y;
        while (!word.empty() && word.back() == '-') word.remove_suffix(1);
        out = to_imported_syl_items(collect_syl_items(english_word_syllables(word)));
    } else {
        out = to_imported_syl_items(syl_items_without_stops(japanese_lyric_syllables(y)));
    }
    if (out.empty()) return {Rest{}};
    return out;
}

}  // namespace

CurveFn vsqx_curve_fn(std::shared_ptr<const VsqxPitchBend> bend, std::shared_ptr<ImportBudget> budget) {
    // Two functions make up the provider: the first samples the curve, the second tells how many
    // samples a span takes, which is 0 without a bend. Both capture `bend` by shared pointer, so
    // the lanes live as long as any note that uses them.
    return make_curve_fn(
        [bend, budget](double start, double end) -> std::optional<Curve> {
            if (!bend->has_bend) return std::nullopt;
            return sample_span(start, end, false, budget.get(), [&](double s) {
                // Spans are given in seconds but the lanes are in ticks, so each sample goes back
                // through the tempo map.
                const double tick = bend->tempo->seconds_to_ticks(s);
                // A bend of 4096 at sensitivity 2 gives 4096 / 8192 * 2 = 1 semitone, then scaled
                // to cents.
                return bend->bend.value_at(tick) * (1.0 / BEND_FULL_SCALE) * bend->sensitivity.value_at(tick) *
                       CENTS_PER_SEMITONE;
            });
        },
        [bend](double start, double end) { return bend->has_bend ? span_samples(start, end) : 0; });
}

std::optional<std::string> vsqx_unsupported_version(const pugi::xml_node& root) {
    // The earlier version names its root, parts and note fields differently:
    // read as this version, its notes would all be missed.
    if (xml_local_name(root) == "vsq3") return std::string("vsq3");
    bool foreign_notes = false;
    each_child(root, "vsTrack", [&](const pugi::xml_node& track) {
        each_child(track, "musicalPart", [&](const pugi::xml_node& part) {
            // Only a part that holds a note counts; an empty `musicalPart` does not make the
            // document unsupported.
            if (xml_child(part, "note")) foreign_notes = true;
        });
    });
    if (foreign_notes) return std::string("its tracks hold notes in parts this reader does not know");
    return std::nullopt;
}

Result<ImportedSong> import_vsqx(std::string_view bytes, std::string_view source) {
    const std::string decoded = decode_song_text(bytes);
    pugi::xml_document doc;
    if (Result<void> st = xml_load(decoded, doc); !st) return fail(fmt::format("not a .vsqx file: {}", st.error()));
    const pugi::xml_node root = doc.document_element();
    if (std::optional<std::string> version = vsqx_unsupported_version(root))
        return fail(with_source(source, fmt::format("this .vsqx version is not supported ({})", *version)));
    auto budget = std::make_shared<ImportBudget>();

    // Tempo.
    const pugi::xml_node master = xml_child(root, "masterTrack");
    const double resolution = bounded_resolution(xml_child_number(master, "resolution", import_defaults::RESOLUTION),
                                                 import_defaults::RESOLUTION);
    std::vector<TempoPoint> tempo_points;
    if (master)
        each_child(master, "tempo", [&](const pugi::xml_node& t) {
            tempo_points.push_back(
                {xml_child_number(t, "t", 0.0), xml_child_number(t, "v", DEFAULT_TEMPO_V) / TEMPO_V_PER_BPM});
        });
    // A song without tempo elements gets one point at tick 0, so the map is never built from an
    // empty list.
    if (tempo_points.empty()) tempo_points.push_back({0.0, import_defaults::BPM});
    auto map = std::make_shared<const TempoMap>(bounded_tempo_points(std::move(tempo_points)), resolution);

    // Mixer.
    std::map<int64_t, Mixer> mixer;
    if (pugi::xml_node m = xml_child(root, "mixer"))
        each_child(m, "vsUnit", [&](const pugi::xml_node& unit) {
            std::optional<std::string> number = xml_child_text(unit, "tNo");
            if (!number) number = xml_child_text(unit, "vsTrackNo");
            // Units without a readable number all share key -1. For any repeated key the later
            // unit replaces the earlier one.
            const int64_t key = number ? parse_integer(*number).value_or(-1) : -1;
            Mixer entry;
            entry.gain_db = xml_child_number(unit, "vol", 0.0) / VOL_PER_DB;
            if (!std::isfinite(entry.gain_db)) entry.gain_db = 0.0;
            entry.mute = flag_of(unit, "m");
            entry.solo = flag_of(unit, "s");
            mixer[key] = entry;
        });

    ImportedSong song;
    size_t index = 0;
    each_child(root, "vsTrack", [&](const pugi::xml_node& track) {
        // Counts every track element, so a track without a `tNo` takes its zero-based position as
        // its number: the third one becomes 2.
        const size_t i = index++;
        if (i >= import_limits::MAX_TRACKS) return;
        const int64_t number = numeric::saturate_cast<int64_t>(xml_child_number(track, "tNo", static_cast<double>(i)));
        ImportedTrack out;
        auto mix = mixer.find(number);
        if (mix != mixer.end()) {
            out.gain_db = mix->second.gain_db;
            out.mute = mix->second.mute;
            out.solo = mix->second.solo;
        }
        out.name = xml_child_text(track, "name").value_or(fmt::format("track {}", number));

        std::vector<pugi::xml_node> parts;
        each_child(track, "vsPart", [&](const pugi::xml_node& p) { parts.push_back(p); });
        // Symbols are gathered from all parts of the track before any note is built, because the
        // language is guessed once and used for every note of the track.
        std::vector<std::string> symbols;
        for (const pugi::xml_node& part : parts)
            each_child(part, "note", [&](const pugi::xml_node& n) {
                std::string p = xml_child_text(n, "p").value_or(std::string());
                for (std::string_view piece : text::split_white_space(p)) symbols.emplace_back(piece);
            });
        const std::string language = guess_vocaloid_language(symbols);

        std::vector<ImportedNote> notes;
        for (const pugi::xml_node& part : parts) {
            const double part_tick = xml_child_number(part, "t", 0.0);
            std::vector<std::pair<double, double>> dynamics, sensitivity, bend;
            each_child(part, "cc", [&](const pugi::xml_node& cc) {
                const double tick = part_tick + xml_child_number(cc, "t", 0.0);
                each_child(cc, "v", [&](const pugi::xml_node& v) {
                    std::optional<std::string> id = xml_id_attribute(v);
                    if (!id || id->size() != 1) return;
                    // An unreadable value counts as 0, not as the lane's fallback; for dynamics
                    // that means -6 dB and not the neutral 64.
                    const double value = text::parse_decimal(text::trim_white_space(xml_text(v)), true).value_or(0.0);
                    if (*id == "D")
                        dynamics.push_back({tick, value});
                    else if (*id == "S")
                        sensitivity.push_back({tick, value});
                    else if (*id == "P")
                        bend.push_back({tick, value});
                });
            });
            const StepControl dyn = make_control(std::move(dynamics), DYNAMICS_CENTRE);
            auto pb = std::make_shared<VsqxPitchBend>();
            // Must be read before the next line moves the points out of `bend`.
            pb->has_bend = !bend.empty();
            pb->bend = make_control(std::move(bend), 0.0);
            pb->sensitivity = make_control(std::move(sensitivity), DEFAULT_SENSITIVITY);
            pb->tempo = map;
            // One provider serves the whole part; each note below stores a copy that shares the
            // same lanes.
            const CurveFn provider = vsqx_curve_fn(pb, budget);

            each_child(part, "note", [&](const pugi::xml_node& n) {
                const double t = xml_child_number(n, "t", 0.0);
                const double dur = xml_child_number(n, "dur", 0.0);
                ImportedNote note;
                note.start = map->ticks_to_seconds(part_tick + t);
                // The length is the difference of two absolute positions, so a tempo change inside
                // the note is counted. At 480 ticks per beat, a 480-tick note that goes from 120
                // to 60 BPM halfway lasts 0.25 + 0.5 = 0.75 s.
                note.dur = map->ticks_to_seconds(part_tick + t + dur) - note.start;
                note.lyric = xml_child_text(n, "y").value_or(std::string());
                const std::string phonemes(text::trim_white_space(xml_child_text(n, "p").value_or(std::string())));

                bool vibrato = false;
                if (pugi::xml_node style = xml_child(n, "nStyle")) {
                    bool seen = false;
                    int64_t length = 0;
                    each_child(style, "v", [&](const pugi::xml_node& v) {
                        // An element without an id compares unequal and is skipped. If several
                        // match, the last one decides, and an unreadable length counts as 0.
                        if (xml_id_attribute(v) != std::optional<std::string>("vibLen")) return;
                        seen = true;
                        length = parse_integer(xml_text(v)).value_or(0);
                    });
                    vibrato = seen && length > 0;
                }
                note.vibrato = vibrato;

                const double span = dur >= 1.0 ? dur : 1.0;  // NaN counts 1 too
                const double base = part_tick + t;
                double sum = 0.0;
                // Dividing by 7 puts the first of the 8 samples on the note's start and the last
                // on its end tick: for 480 ticks they lie about 68.6 ticks apart.
                for (int k = 0; k < VELOCITY_SAMPLES; ++k)
                    sum += dyn.value_at((span * k) / (VELOCITY_SAMPLES - 1.0) + base);
                const double mean = sum * (1.0 / VELOCITY_SAMPLES);
                // Converts the mean to decibels and then to a linear factor. A mean of 64 gives 0
                // dB and 1.0, a mean of 0 gives -6 dB and about 0.5, and 127 gives about 5.9 dB
                // and 1.97.
                note.velocity =
                    std::pow(10.0, ((mean - DYNAMICS_CENTRE) * (1.0 / DYNAMICS_CENTRE) * DB_PER_CENTRE_STEPS) / 20.0);
                note.pitch = xml_child_number(n, "n", import_defaults::NOTE_NUMBER);
                note.syllables = note_syllables(phonemes, note.lyric, language);
                note.pitch_delta = provider;
                notes.push_back(std::move(note));
            });
        }
        // Notes of all parts go in together, so the result is one list per track. The lyrics are
        // taken from the built notes, so this call has to come first.
        out.notes = build_engine_notes(std::move(notes), budget.get());
        out.lyrics = track_lyrics(out.notes);
        song.tracks.push_back(std::move(out));
    });
    // The budget is shared by all tracks, so its refusal is looked at once, after the last track;
    // a refusal discards the whole song.
    if (std::optional<std::string> refusal = budget_refusal(*budget)) return fail(with_source(source, *refusal));
    song.tempo = *map;
    return song;
}
