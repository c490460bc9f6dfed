#include "import/ustx.h"

#include <fmt/format.h>
#include <yaml.h>

#include <algorithm>
#include <charconv>
#include <map>

#include "base/numeric.h"
#include "base/text.h"
#include "phonetics/consonants.h"
#include "phonetics/phonemes.h"

// ---------------------------------------------------------------- YAML layer

const YamlValue* YamlValue::get(std::string_view key) const {
    if (kind != Kind::Map) return nullptr;
    for (const YamlValue& v : items())
        if (v.key() == key) return &v;
    return nullptr;
}

std::vector<std::string_view> YamlValue::keys() const {
    std::vector<std::string_view> out;
    if (kind != Kind::Map) return out;
    for (const YamlValue& v : items()) out.push_back(v.key());
    return out;
}

const YamlValue* yaml_get(const YamlValue* value, std::string_view key) { return value ? value->get(key) : nullptr; }

namespace {

// The core schema's float form: [-+]? ( .digits | digits[.digits*] ) ([eE][-+]?digits)?
bool is_core_float(std::string_view s) {
    size_t i = 0;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
    size_t int_digits = 0, frac_digits = 0;
    while (i < s.size() && text::is_ascii_digit(s[i])) ++i, ++int_digits;
    if (i < s.size() && s[i] == '.') {
        ++i;
        while (i < s.size() && text::is_ascii_digit(s[i])) ++i, ++frac_digits;
    }
    if (int_digits == 0 && frac_digits == 0) return false;
    if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
        ++i;
        if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
        if (!text::is_ascii_digits(s.substr(i))) return false;
        return true;
    }
    return i == s.size();
}

// A plain scalar that starts with a letter other than those of null, true
// and false, or with a byte outside ASCII, types as a string: every other
// form starts with a digit, a sign, '.' or '~'.
bool is_plain_word_start(char c) {
    const unsigned char u = static_cast<unsigned char>(c);
    if (u >= 0x80) return true;
    const bool letter = (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z');
    return letter && c != 'n' && c != 'N' && c != 't' && c != 'T' && c != 'f' && c != 'F';
}

// The typed value of a plain scalar; a Real or String keeps no text here,
// the caller stores it.
YamlValue plain_scalar(std::string_view s) {
    YamlValue v;
    if (s.empty()) return v;
    if (is_plain_word_start(s[0])) {
        v.kind = YamlValue::Kind::String;
        return v;
    }
    // Null and the booleans begin with one of these letters; numbers never do.
    const char c = s[0];
    if ((c == '~' || c == 'n' || c == 'N') && (s == "~" || s == "null" || s == "Null" || s == "NULL")) return v;
    if ((c == 't' || c == 'T' || c == 'f' || c == 'F') &&
        (s == "true" || s == "True" || s == "TRUE" || s == "false" || s == "False" || s == "FALSE")) {
        v.kind = YamlValue::Kind::Boolean;
        v.boolean = c == 't' || c == 'T';
        return v;
    }
    std::string_view body = s;
    if (!body.empty() && (body[0] == '+' || body[0] == '-')) body.remove_prefix(1);
    if (text::is_ascii_digits(body)) {
        int64_t n = 0;
        std::string_view digits = s[0] == '+' ? s.substr(1) : s;
        auto [ptr, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), n);
        if (ec == std::errc() && ptr == digits.data() + digits.size()) {
            v.kind = YamlValue::Kind::Integer;
            v.integer = n;
            return v;
        }
        v.kind = YamlValue::Kind::Real;  // beyond 64 bits: a real that keeps its digits
        return v;
    }
    if (is_core_float(s) || body == ".inf" || body == ".Inf" || body == ".INF" || s == ".nan" || s == ".NaN" ||
        s == ".NAN") {
        v.kind = YamlValue::Kind::Real;
        return v;
    }
    v.kind = YamlValue::Kind::String;
    return v;
}

// The kind a plain scalar types as, without keeping its text: keys are
// looked at millions of times and almost all are plain words.
YamlValue::Kind plain_scalar_kind(std::string_view s) {
    if (s.empty()) return YamlValue::Kind::Other;
    const char c = s[0];
    const bool may_be_other = c == '~' || c == 'n' || c == 'N' || c == 't' || c == 'T' || c == 'f' || c == 'F' ||
                              c == '+' || c == '-' || c == '.' || text::is_ascii_digit(c);
    if (!may_be_other) return YamlValue::Kind::String;
    return plain_scalar(s).kind;
}

// While a document is built its nodes and texts grow in vectors that may move:
// texts and children are held as offsets, made pointers once it is whole.
uint64_t held_offset(const char* p) { return reinterpret_cast<uintptr_t>(p); }
const char* holding_offset(size_t off) { return reinterpret_cast<const char*>(static_cast<uintptr_t>(off)); }

// Appends `s` to the texts; its offset there.
size_t hold_text(std::vector<char>& chars, std::string_view s) {
    const size_t off = chars.size();
    chars.insert(chars.end(), s.begin(), s.end());
    return off;
}

YamlValue scalar_value(const yaml_event_t& e, std::vector<char>& chars) {
    std::string_view s(reinterpret_cast<const char*>(e.data.scalar.value), e.data.scalar.length);
    const char* tag = reinterpret_cast<const char*>(e.data.scalar.tag);
    bool plain = e.data.scalar.style == YAML_PLAIN_SCALAR_STYLE;
    bool str_tag = tag && std::string_view(tag) == "tag:yaml.org,2002:str";
    YamlValue v;
    if (plain && !str_tag)
        v = plain_scalar(s);
    else
        v.kind = YamlValue::Kind::String;
    if (v.kind == YamlValue::Kind::Real || v.kind == YamlValue::Kind::String) {
        v.text_data = holding_offset(hold_text(chars, s));
        v.count = static_cast<uint32_t>(s.size());
    }
    return v;
}

std::string yaml_error_text(const yaml_parser_t& p) {
    std::string problem = p.problem ? p.problem : "the text is not YAML";
    std::string out;
    if (p.context)
        out = fmt::format("{} at line {}, column {}: ", p.context, p.context_mark.line + 1, p.context_mark.column + 1);
    out += fmt::format("{} at line {}, column {}", problem, p.problem_mark.line + 1, p.problem_mark.column + 1);
    return out;
}

// An open list or map. Its finished values wait at the end of one shared
// list until it closes, when they move to the document's nodes side by side.
struct Frame {
    YamlValue::Kind kind = YamlValue::Kind::List;
    size_t first_value = 0;   // index of its first value in the shared list
    bool expect_key = true;   // maps: the next event is a key
    bool skip_value = false;  // maps: the value after this key is not built
    size_t key_offset = 0;    // maps: the key of the value now read, in the texts
    uint32_t key_size = 0;
};

struct Parser {
    yaml_parser_t p;
    Parser() { yaml_parser_initialize(&p); }
    ~Parser() { yaml_parser_delete(&p); }
};

struct Event {
    yaml_event_t e;
    bool live = false;
    ~Event() {
        if (live) yaml_event_delete(&e);
    }
};

}  // namespace

Result<std::optional<YamlDocument>> yaml_parse(std::string_view text,
                                               const std::function<bool(std::string_view)>& keep_key) {
    // Offsets and counts are 32 bits wide; no text longer than that is read.
    if (text.size() > UINT32_MAX) return fail("the text is longer than 4 GiB");
    Parser parser;
    yaml_parser_set_input_string(&parser.p, reinterpret_cast<const unsigned char*>(text.data()), text.size());
    std::optional<YamlValue> first;
    std::vector<Frame> stack;
    std::vector<YamlValue> waiting;
    std::vector<YamlValue> nodes;
    std::vector<char> chars;
    size_t documents = 0;
    size_t skip_depth = 0;  // > 0 while inside a subtree that is not built

    // Hands a finished value to the collection it belongs to.
    auto add_value = [&](YamlValue&& v) {
        if (stack.empty()) {
            if (documents == 1) first = v;
            return;
        }
        Frame& top = stack.back();
        if (top.kind == YamlValue::Kind::Map) {
            v.key_data = holding_offset(top.key_offset);
            v.key_size = top.key_size;
            top.expect_key = true;
        }
        waiting.push_back(v);
    };
    // True when the value now starting is not built (a map key, a skipped
    // value, or anything in a later document); updates the map frame for what
    // follows it. `key_text` is the scalar's text when it may serve as a key.
    auto skipping_here = [&](const std::string_view* key_text) {
        if (documents != 1) return true;
        if (stack.empty()) return false;
        Frame& top = stack.back();
        if (top.kind != YamlValue::Kind::Map) return false;
        if (top.expect_key) {
            top.expect_key = false;
            top.skip_value = !key_text || (keep_key && !keep_key(*key_text));
            if (!top.skip_value) {
                top.key_offset = hold_text(chars, *key_text);
                top.key_size = static_cast<uint32_t>(key_text->size());
            }
            return true;  // a key is never a value of its own
        }
        if (top.skip_value) {
            top.expect_key = true;
            return true;
        }
        return false;
    };

    for (;;) {
        Event ev;
        if (!yaml_parser_parse(&parser.p, &ev.e)) return fail(yaml_error_text(parser.p));
        ev.live = true;
        const yaml_event_t& e = ev.e;
        switch (e.type) {
            case YAML_STREAM_END_EVENT: {
                if (!first) return std::optional<YamlDocument>();
                YamlDocument doc;
                doc.nodes_ = std::move(nodes);
                doc.chars_ = std::move(chars);
                const char* const text_base = doc.chars_.data();
                const YamlValue* const node_base = doc.nodes_.data();
                auto settle = [&](YamlValue& v) {
                    v.key_data = text_base + held_offset(v.key_data);
                    if (v.kind == YamlValue::Kind::Real || v.kind == YamlValue::Kind::String)
                        v.text_data = text_base + held_offset(v.text_data);
                    else if (v.kind == YamlValue::Kind::List || v.kind == YamlValue::Kind::Map)
                        v.children = node_base + static_cast<uint64_t>(v.integer);
                };
                for (YamlValue& v : doc.nodes_) settle(v);
                settle(*first);
                static_cast<YamlValue&>(doc) = *first;
                return std::optional<YamlDocument>(std::move(doc));
            }
            case YAML_DOCUMENT_START_EVENT:
                ++documents;
                break;
            case YAML_SCALAR_EVENT:
            case YAML_ALIAS_EVENT: {
                if (skip_depth > 0) break;
                // Only scalars that type as strings are keys a lookup can find.
                std::string_view key_text;
                bool string_key = false;
                if (e.type == YAML_SCALAR_EVENT) {
                    key_text =
                        std::string_view(reinterpret_cast<const char*>(e.data.scalar.value), e.data.scalar.length);
                    const bool plain = e.data.scalar.style == YAML_PLAIN_SCALAR_STYLE;
                    string_key =
                        !plain || plain_scalar_kind(key_text) == YamlValue::Kind::String ||
                        (e.data.scalar.tag &&
                         std::string_view(reinterpret_cast<const char*>(e.data.scalar.tag)) == "tag:yaml.org,2002:str");
                }
                if (skipping_here(string_key ? &key_text : nullptr)) break;
                add_value(e.type == YAML_SCALAR_EVENT ? scalar_value(e, chars) : YamlValue{});
                break;
            }
            case YAML_SEQUENCE_START_EVENT:
            case YAML_MAPPING_START_EVENT: {
                if (stack.size() + skip_depth >= YAML_MAX_DEPTH)
                    return fail(
                        fmt::format("nesting deeper than {} levels at line {}", YAML_MAX_DEPTH, e.start_mark.line + 1));
                if (skip_depth > 0 || skipping_here(nullptr)) {
                    ++skip_depth;
                    break;
                }
                Frame f;
                f.kind = e.type == YAML_SEQUENCE_START_EVENT ? YamlValue::Kind::List : YamlValue::Kind::Map;
                f.first_value = waiting.size();
                stack.push_back(f);
                break;
            }
            case YAML_SEQUENCE_END_EVENT:
            case YAML_MAPPING_END_EVENT: {
                if (skip_depth > 0) {
                    --skip_depth;
                    break;
                }
                if (stack.empty()) break;
                const Frame& f = stack.back();
                YamlValue v;
                v.kind = f.kind;
                v.integer = static_cast<int64_t>(nodes.size());  // its children's offset until settled
                v.count = static_cast<uint32_t>(waiting.size() - f.first_value);
                nodes.insert(nodes.end(), waiting.begin() + static_cast<ptrdiff_t>(f.first_value), waiting.end());
                waiting.resize(f.first_value);
                stack.pop_back();
                add_value(std::move(v));
                break;
            }
            default:
                break;
        }
    }
}

double yaml_number(const YamlValue* v, double fallback) {
    if (!v) return fallback;
    switch (v->kind) {
        case YamlValue::Kind::Integer:
            return static_cast<double>(v->integer);
        case YamlValue::Kind::Real:
        case YamlValue::Kind::String:
            return parse_decimal(text::trim_white_space(v->text()), true).value_or(fallback);
        case YamlValue::Kind::Boolean:
            return v->boolean ? 1.0 : 0.0;
        default:
            return fallback;
    }
}

std::optional<std::string> yaml_string(const YamlValue* v) {
    if (!v) return std::nullopt;
    switch (v->kind) {
        case YamlValue::Kind::String:
        case YamlValue::Kind::Real:
            return std::string(v->text());
        case YamlValue::Kind::Integer:
            return std::to_string(v->integer);
        case YamlValue::Kind::Boolean:
            return std::string(v->boolean ? "true" : "false");
        default:
            return std::nullopt;
    }
}

bool yaml_bool(const YamlValue* v) {
    if (!v) return false;
    switch (v->kind) {
        case YamlValue::Kind::Boolean:
            return v->boolean;
        case YamlValue::Kind::Integer:
            return v->integer != 0;
        case YamlValue::Kind::String: {
            std::string t = text::to_lower(text::trim_white_space(v->text()));
            return t == "1" || t == "on" || t == "yes" || t == "true";
        }
        default:
            return false;
    }
}

// ---------------------------------------------------------------- reader

namespace {

std::span<const YamlValue> list_of(const YamlValue* v) {
    return v && v->kind == YamlValue::Kind::List ? v->items() : std::span<const YamlValue>();
}

// The keys the reader looks at, at any level; everything else is not built.
// Every map key of a file passes here, so the list is searched by length first.
bool ustx_key(std::string_view k) {
    static constexpr std::string_view BY_LENGTH[][8] = {
        {},
        {"x", "y"},
        {"in"},
        {"bpm", "out"},
        {"name", "mute", "solo", "tone", "data"},
        {"notes", "lyric", "pitch", "depth", "shift", "drift", "shape"},
        {"tempos", "tracks", "volume", "tuning", "length", "period"},
        {"vibrato"},
        {"position", "track_no", "duration"},
        {},
        {"resolution", "track_name"},
        {"voice_parts"},
    };
    if (k.size() >= std::size(BY_LENGTH)) return false;
    for (std::string_view key : BY_LENGTH[k.size()])
        if (!key.empty() && key == k) return true;
    return false;
}

size_t track_index(const YamlValue* part) {
    double n = yaml_number(yaml_get(part, "track_no"), 0.0);
    uint64_t t = numeric::saturate_cast<uint64_t>(n);
    // The file may name any track; more than MAX_TRACKS are never made.
    return static_cast<size_t>(std::min<uint64_t>(t, import_limits::MAX_TRACKS - 1));
}

}  // namespace

TempoPoint ustx_read_tempo(const YamlValue* element) {
    return {yaml_number(yaml_get(element, "position"), 0.0),
            yaml_number(yaml_get(element, "bpm"), import_defaults::BPM)};
}

ImportedTrack ustx_read_track(const YamlValue* element, size_t index) {
    ImportedTrack t;
    std::optional<std::string> name = yaml_string(yaml_get(element, "track_name"));
    t.name = name && !name->empty() ? *name : fmt::format("track {}", index);
    t.gain_db = yaml_number(yaml_get(element, "volume"), 0.0);
    if (!std::isfinite(t.gain_db)) t.gain_db = 0.0;
    t.mute = yaml_bool(yaml_get(element, "mute"));
    t.solo = yaml_bool(yaml_get(element, "solo"));
    return t;
}

PitchPoint ustx_read_pitch_point(const YamlValue* element) {
    PitchPoint p;
    p.x = yaml_number(yaml_get(element, "x"), 0.0);
    p.y = yaml_number(yaml_get(element, "y"), 0.0) * CENTS_PER_TENTH_SEMITONE;
    p.shape = yaml_string(yaml_get(element, "shape")).value_or("io");
    return p;
}

std::vector<ImportedSylItem> ustx_lyric_syllables(std::string_view lyric, std::string_view language) {
    std::string_view t = text::trim_white_space(lyric);
    if (t.empty() || t == "R" || t == "r" || t == "br" || t == "cl" || t == "SP" || t == "AP" || t == "sil" ||
        t == "pau")
        return {Rest{}};
    if (t == "+") return {Plus{}};
    if (t == "-" || t == "+~" || t == "+*" || t == "\u30FC") return {Hold{}};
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
    auto parsed = yaml_parse(decoded, ustx_key);
    if (!parsed) return fail(fmt::format("not a .ustx file: {}", parsed.error()));
    if (!*parsed) return fail("empty .ustx file");
    const YamlDocument& root = **parsed;
    auto budget = std::make_shared<ImportBudget>();

    const double resolution = bounded_resolution(yaml_number(root.get("resolution"), import_defaults::RESOLUTION),
                                                 import_defaults::RESOLUTION);
    std::vector<TempoPoint> tempo_points;
    for (const YamlValue& e : list_of(root.get("tempos"))) tempo_points.push_back(ustx_read_tempo(&e));
    if (tempo_points.empty()) tempo_points.push_back({0.0, yaml_number(root.get("bpm"), import_defaults::BPM)});
    ImportedSong song;
    song.tempo = TempoMap(bounded_tempo_points(std::move(tempo_points)), resolution);
    const TempoMap& map = song.tempo;

    const auto track_list = list_of(root.get("tracks"));
    for (size_t i = 0; i < track_list.size() && i < import_limits::MAX_TRACKS; ++i)
        song.tracks.push_back(ustx_read_track(&track_list[i], i));

    // Every track's lyrics in one pass, for its language guess.
    const auto parts = list_of(root.get("voice_parts"));
    std::map<size_t, std::vector<std::string>> lyrics_by_track;
    for (const YamlValue& part : parts) {
        auto& lyrics = lyrics_by_track[track_index(&part)];
        for (const YamlValue& n : list_of(part.get("notes")))
            lyrics.push_back(yaml_string(n.get("lyric")).value_or(std::string()));
    }
    struct Language {
        std::string code;
        bool romaji = false;
    };
    std::map<size_t, Language> languages;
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

    struct Pending {
        ImportedNote note;
        std::string lyric;
    };
    std::vector<std::vector<Pending>> groups;
    std::map<std::string, std::vector<ImportedSylItem>, std::less<>> syllables_of_lyric;

    for (const YamlValue& part : parts) {
        const size_t t = track_index(&part);
        while (t >= song.tracks.size()) {
            ImportedTrack extra;
            extra.name = fmt::format("track {}", song.tracks.size());
            song.tracks.push_back(std::move(extra));
        }
        const double part_position = yaml_number(part.get("position"), 0.0);
        for (const YamlValue& n : list_of(part.get("notes"))) {
            std::string lyric = yaml_string(n.get("lyric")).value_or("a");
            if (lyric == "false") lyric = "no";
            const Language& lang = language_of(t);
            std::optional<RomajiSyllable> romaji;
            if (lang.romaji) {
                romaji = parse_romaji_syllable(lyric);
                if (!romaji) continue;
            }
            const double start_tick = part_position + yaml_number(n.get("position"), 0.0);
            const double end_tick = start_tick + yaml_number(n.get("duration"), 0.0);
            const double start = map.ticks_to_seconds(start_tick);
            const double end = map.ticks_to_seconds(end_tick);
            const YamlValue* vib = n.get("vibrato");
            const NoteVibrato& d = import_defaults::VIBRATO_FIELDS;
            const NoteVibrato vibrato{
                yaml_number(yaml_get(vib, "length"), d.length), yaml_number(yaml_get(vib, "period"), d.period),
                yaml_number(yaml_get(vib, "depth"), d.depth),   yaml_number(yaml_get(vib, "in"), d.in),
                yaml_number(yaml_get(vib, "out"), d.out),       yaml_number(yaml_get(vib, "shift"), d.shift),
                yaml_number(yaml_get(vib, "drift"), d.drift)};
            std::vector<PitchPoint> points;
            for (const YamlValue& p : list_of(yaml_get(n.get("pitch"), "data")))
                points.push_back(ustx_read_pitch_point(&p));
            const double pitch = yaml_number(n.get("tone"), import_defaults::NOTE_NUMBER) +
                                 yaml_number(n.get("tuning"), 0.0) / CENTS_PER_SEMITONE;

            ImportedNote in;
            in.start = start;
            in.dur = end - start;
            in.pitch = pitch;
            in.vibrato = vibrato.length == 0;
            if (!bound_imported_note(in)) continue;
            auto curve = pitch_points_to_curve(points, vibrato, in.dur * MS_PER_SECOND, budget.get());

            if (romaji) {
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
                song.tracks[t].notes.push_back(std::move(e));
                song.tracks[t].lyrics.push_back(lyric);
                continue;
            }
            // Songs repeat their words: each distinct lyric of a language is read once.
            std::string memo_key = lang.code;
            memo_key.push_back('\0');
            memo_key += lyric;
            auto known = syllables_of_lyric.find(memo_key);
            if (known == syllables_of_lyric.end())
                known = syllables_of_lyric.emplace(std::move(memo_key), ustx_lyric_syllables(lyric, lang.code)).first;
            in.syllables = known->second;
            in.lyric = std::string(text::trim_white_space(lyric));
            if (curve) in.pitch_curve = stored_curve_fn(std::move(*curve), in.start, budget);
            if (groups.size() <= t) groups.resize(t + 1);
            groups[t].push_back({std::move(in), std::move(lyric)});
        }
    }

    // Everything needed from the tree has been read: it goes before the engine
    // notes are made, so they reuse its memory while that is still in cache.
    std::string song_name = yaml_string(root.get("name")).value_or(std::string());
    parsed->reset();

    for (size_t t = 0; t < groups.size(); ++t) {
        auto& group = groups[t];
        if (group.empty()) continue;
        const auto by_start = [](const Pending& a, const Pending& b) {
            return numeric::total_order_less(a.note.start, b.note.start);
        };
        // Parts are mostly written in order; a sorted group stays as the stable sort would leave it.
        if (!std::is_sorted(group.begin(), group.end(), by_start))
            std::stable_sort(group.begin(), group.end(), by_start);
        if (language_of(t).code == "en") {
            std::vector<std::string> lyrics;
            lyrics.reserve(group.size());
            for (const Pending& p : group) lyrics.push_back(p.lyric);
            auto entries = english_lyrics_syllables(lyrics);
            for (size_t k = 0; k < std::min(entries.size(), group.size()); ++k)
                if (entries[k]) group[k].note.syllables = to_imported_syl_items(*entries[k]);
        }
        std::vector<ImportedNote> notes;
        notes.reserve(group.size());
        for (Pending& p : group) notes.push_back(std::move(p.note));
        group.clear();
        song.tracks[t].notes = build_engine_notes(std::move(notes), budget.get());
        song.tracks[t].lyrics = track_lyrics(song.tracks[t].notes);
    }
    if (std::optional<std::string> refusal = budget_refusal(*budget)) return fail(with_source(source, *refusal));
    for (ImportedTrack& track : song.tracks) track.sort_notes();
    song.name = std::move(song_name);
    return song;
}
