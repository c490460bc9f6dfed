/*
 * Turns project records into JSON text and back, and loads and saves the files that hold it.
 * Tables of fields drive both directions. Loading goes through a size cap, a UTF-8 check, a parse
 * that counts notes, the format and count checks, and then repairs to curves, tempos and
 * languages. Saving works on a copy from which non-finite numbers have been removed. The parse
 * shares its note budget with the track reader through a thread-local pointer, which is set only
 * while project_from_text is parsing.
 */
#include "model/project_file.h"

#include <fmt/format.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <utility>

#include "base/files.h"
#include "base/text.h"
#include "import/import.h"
#include "model/import_project.h"

namespace {

using json::custom_field;
using json::field;
using json::required;

// The notes that the project read under way may still build, and how many it
// has met; set for the length of `project_from_text` on its thread (the field
// readers are plain functions, so the read's budget cannot travel as an argument).
struct NoteBudget {
    size_t left = 0;
    size_t seen = 0;
};
thread_local NoteBudget* t_note_budget = nullptr;

// A track's notes. Under a budget, the notes beyond it are checked for
// well-formed JSON and counted, but not built.
Result<void> read_notes(json::Reader& r, TrackData& track) {
    NoteBudget* budget = t_note_budget;
    // Without a budget, as when a track is read outside project_from_text, the notes are read with
    // no limit.
    if (!budget) return json::read_value(r, track.notes);
    if (auto s = r.begin_array("a sequence"); !s) return s;
    track.notes.clear();
    for (;;) {
        auto more = r.next_element();
        if (!more) return std::unexpected(std::move(more.error()));
        if (!*more) break;
        // Counted before the limit test, so `seen` ends as the true total over all tracks. With a
        // limit of 2 and 3 notes, two are built and `seen` is 3.
        ++budget->seen;
        if (budget->left == 0) {
            // Skipping instead of failing lets the rest of the text be parsed, so the refusal can
            // give the full count and malformed JSON is still reported as such.
            if (auto s = r.skip_value(); !s) return s;
            continue;
        }
        --budget->left;
        // The note is read in place, so a failure leaves a partly read one at the end of the list;
        // project_from_text then drops the whole project.
        track.notes.emplace_back();
        if (auto s = json::read_value(r, track.notes.back()); !s) return s;
    }
    return r.end_array();
}

constexpr json::Field<SylData> kSylFields[] = {
    field<&SylData::onset>("onset", required),
    field<&SylData::vowel>("vowel", required),
    field<&SylData::coda>("coda"),
    field<&SylData::devoiced>("devoiced"),
};
constexpr json::Field<PhAdj> kPhAdjFields[] = {
    field<&PhAdj::ph>("ph", required),
    field<&PhAdj::len>("len", required),
    field<&PhAdj::strength>("strength", required),
};
// The expression's keys: one per lane with an offset, in lane order.
constexpr size_t kOffsetCount = [] {
    size_t n = 0;
    for (const LaneInfo& lane : kLanes) n += lane.offset != nullptr;
    return n;
}();
// The test must be the same as in kOffsetCount, or the array would have too few or too many rows.
// If only lanes 0 and 2 had offsets, the count would be 2 and the rows 0, 2.
constexpr std::array<size_t, kOffsetCount> kOffsetLanes = [] {
    std::array<size_t, kOffsetCount> rows{};
    size_t n = 0;
    for (size_t i = 0; i < kLaneCount; ++i)
        if (kLanes[i].offset) rows[n++] = i;
    return rows;
}();
// The member pointer is a template argument, so each lane row has to be a compile-time constant;
// expanding an index sequence provides that where a loop could not.
template <size_t... J>
constexpr auto expr_fields(std::index_sequence<J...>) {
    return std::array{field<kLanes[kOffsetLanes[J]].offset>(kLanes[kOffsetLanes[J]].offset_key)...};
}
constexpr auto kExprFields = expr_fields(std::make_index_sequence<kOffsetCount>{});
constexpr json::Field<Group> kGroupFields[] = {
    field<&Group::id>("id", required),
    field<&Group::name>("name", required),
    field<&Group::expr>("expr"),
};
constexpr json::Field<Blend> kBlendFields[] = {
    field<&Blend::name>("name", required),
    field<&Blend::voice>("voice", required),
    field<&Blend::amount>("amount", required),
};
constexpr json::Field<AudioSpan> kSpanFields[] = {
    field<&AudioSpan::at>("at"),
    field<&AudioSpan::from>("from"),
    field<&AudioSpan::to>("to"),
};
// The key of lane i comes from row i of kLanes, so Curves::lanes and that table must keep the same
// order.
constexpr auto kCurvesFields = json::element_fields<&Curves::lanes>([](size_t i) { return kLanes[i].key; });
constexpr json::Field<NoteStyle> kStyleFields[] = {
    field<&NoteStyle::glide_in_ms>("glide_in_ms"),
    field<&NoteStyle::glide_out_ms>("glide_out_ms"),
    field<&NoteStyle::overshoot_cents>("overshoot_cents"),
    field<&NoteStyle::vib_start_ms>("vib_start_ms"),
    field<&NoteStyle::vib_rate_hz>("vib_rate_hz"),
    field<&NoteStyle::vib_depth_cents>("vib_depth_cents"),
    field<&NoteStyle::vib_fade_in_ms>("vib_fade_in_ms"),
    field<&NoteStyle::vib_fade_out_ms>("vib_fade_out_ms"),
    field<&NoteStyle::offset_ms>("offset_ms"),
    field<&NoteStyle::strength>("strength"),
    field<&NoteStyle::phonemes>("phonemes"),
    field<&NoteStyle::vowels>("vowels"),
};
constexpr json::Field<NoteData> kNoteFields[] = {
    field<&NoteData::tick>("tick", required),
    field<&NoteData::len>("len", required),
    field<&NoteData::pitch>("pitch", required),
    field<&NoteData::lyric>("lyric", required),
    field<&NoteData::syls>("syls", required),
    field<&NoteData::ph_manual>("ph_manual"),
    field<&NoteData::vibrato>("vibrato"),
    field<&NoteData::velocity>("velocity"),
    field<&NoteData::pitch_curve>("pitch_curve"),
    field<&NoteData::pitch_delta>("pitch_delta"),
    field<&NoteData::language>("language"),
    field<&NoteData::style>("style"),
    field<&NoteData::group>("group"),
};
constexpr json::Field<TrackData> kTrackFields[] = {
    field<&TrackData::name>("name", required),
    field<&TrackData::volume_db>("volume_db"),
    field<&TrackData::pan>("pan"),
    field<&TrackData::mute>("mute"),
    field<&TrackData::solo>("solo"),
    field<&TrackData::voice>("voice", required),
    custom_field<TrackData>("notes", required, read_notes,
                            [](json::Writer& w, const TrackData& t) { json::write_value(w, t.notes); }),
    field<&TrackData::audio>("audio"),
    field<&TrackData::span>("span"),
    field<&TrackData::engine>("engine"),
    field<&TrackData::language>("language"),
    field<&TrackData::sliders>("sliders"),
    field<&TrackData::blend>("blend"),
    field<&TrackData::voice_modes>("voice_modes"),
    field<&TrackData::engine_version>("engine_version"),
    field<&TrackData::curves>("curves"),
    field<&TrackData::expr>("expr"),
    field<&TrackData::groups>("groups"),
    field<&TrackData::color>("color"),
    field<&TrackData::voice_base>("voice_base"),
};
constexpr json::Field<Project> kProjectFields[] = {
    field<&Project::format>("format", required), field<&Project::version>("version", required),
    field<&Project::tempos>("tempos", required), field<&Project::tracks>("tracks", required),
    field<&Project::key_shift>("key_shift"),     field<&Project::pitch_shift>("pitch_shift"),
    field<&Project::loop_range>("loop_range"),
};

// --- cleaning before a save ---

void clean(double& value, double fallback) {
    // JSON has no notation for NaN or infinity, so such a value must be replaced before it is
    // written.
    if (!std::isfinite(value)) value = fallback;
}
void clean(std::optional<double>& value) {
    // Becomes unset rather than zero: for a style override the voice's own value then applies, and
    // for a clip's `to` the end of the file.
    if (value && !std::isfinite(*value)) value.reset();
}
void clean(Lane& lane) {
    // A point goes as a whole if either half is not finite; the remaining points keep their order.
    std::erase_if(lane, [](const LanePoint& p) { return !std::isfinite(p.first) || !std::isfinite(p.second); });
}
void clean(std::optional<Curve>& curve) {
    if (!curve) return;
    Curve kept;
    // `t` and `c` are parallel lists, so entries past the shorter one have no partner and are
    // dropped. Times 0, NaN, 2 with cents 10, 20, 30, 40 leave times 0, 2 and cents 10, 30. A
    // curve that loses every point stays set but empty.
    const size_t n = std::min(curve->t.size(), curve->c.size());
    for (size_t i = 0; i < n; ++i) {
        if (std::isfinite(curve->t[i]) && std::isfinite(curve->c[i])) {
            kept.t.push_back(curve->t[i]);
            kept.c.push_back(curve->c[i]);
        }
    }
    *curve = std::move(kept);
}
void clean(VoiceProfile& voice) {
    const VoiceProfile fallback;
    for (size_t i = 0; i < VOICE_PARAM_COUNT; ++i) {
        // Each parameter falls back to the value it has in a default-constructed VoiceProfile, so
        // one bad number does not reset the others.
        if (!std::isfinite(voice.param_at(i))) voice.set_param_at(i, fallback.param_at(i));
    }
}
// The sliders are named one by one, so a new one needs its own line here; the expression offsets
// below follow kLanes by themselves.
void clean(Sliders& s) {
    const Sliders d;
    clean(s.gender, d.gender);
    clean(s.size, d.size);
    clean(s.brightness, d.brightness);
    clean(s.breathiness, d.breathiness);
    clean(s.tension, d.tension);
    clean(s.power, d.power);
    clean(s.vibrato, d.vibrato);
}
void clean(Expr& e) {
    const Expr d;
    for (const LaneInfo& lane : kLanes)
        if (lane.offset) clean(e.*lane.offset, d.*lane.offset);
}
void clean(std::vector<PhAdj>& rows) {
    for (PhAdj& row : rows) {
        clean(row.len, 1.0);
        clean(row.strength, 1.0);
    }
}
// A damaged note is kept with substitute values, never removed, so note positions and counts
// survive a save.
void clean(NoteData& n) {
    const NoteData d;
    clean(n.tick, 0.0);
    clean(n.len, 0.0);
    // The fallback is middle C, not the record's default pitch of 0, which is the lowest MIDI
    // note.
    clean(n.pitch, 60.0);
    clean(n.velocity, d.velocity);
    clean(n.pitch_curve);
    clean(n.pitch_delta);
    NoteStyle& s = n.style;
    for (std::optional<double>* o : {&s.glide_in_ms, &s.glide_out_ms, &s.overshoot_cents, &s.vib_start_ms,
                                     &s.vib_rate_hz, &s.vib_depth_cents, &s.vib_fade_in_ms, &s.vib_fade_out_ms}) {
        clean(*o);
    }
    clean(s.offset_ms, 0.0);
    clean(s.strength, 0.0);
    clean(s.phonemes);
    clean(s.vowels);
}
void clean(TrackData& t) {
    clean(t.volume_db, 0.0);
    clean(t.pan, 0.0);
    clean(t.voice);
    for (NoteData& n : t.notes) clean(n);
    clean(t.span.at, 0.0);
    clean(t.span.from, 0.0);
    clean(t.span.to);
    if (t.sliders) clean(*t.sliders);
    if (t.blend) {
        clean(t.blend->voice);
        clean(t.blend->amount, 0.0);
    }
    // The entry is removed with its name instead of being set to zero.
    std::erase_if(t.voice_modes, [](const auto& entry) { return !std::isfinite(entry.second); });
    for (Lane& lane : t.curves.lanes) clean(lane);
    clean(t.expr);
    for (Group& g : t.groups) clean(g.expr);
}

// Only evens out the lengths, so that both lists can be walked with one index; lengths 3 and 5
// become 3 and 3. Unlike the cleaning before a save, it does not look at the values.
void cut_to_shorter(std::optional<Curve>& curve) {
    if (!curve) return;
    const size_t n = std::min(curve->t.size(), curve->c.size());
    curve->t.resize(n);
    curve->c.resize(n);
}

}  // namespace

// --- records ---

Result<void> read_json(json::Reader& r, TempoPoint& out) {
    // Reading into a separate pair leaves `out` unchanged if the read fails. The tempo point has
    // no named keys: it is stored as tick, then bpm.
    std::pair<double, double> pair{out.tick, out.bpm};
    if (auto s = json::read_value(r, pair); !s) return s;
    out = TempoPoint{pair.first, pair.second};
    return {};
}
void write_json(json::Writer& w, const TempoPoint& value) { json::write_value(w, std::pair{value.tick, value.bpm}); }

Result<void> read_json(json::Reader& r, SylData& out) { return json::read_record(r, out, "SylData", kSylFields); }
void write_json(json::Writer& w, const SylData& value) { json::write_record(w, value, kSylFields); }
Result<void> read_json(json::Reader& r, PhAdj& out) { return json::read_record(r, out, "PhAdj", kPhAdjFields); }
void write_json(json::Writer& w, const PhAdj& value) { json::write_record(w, value, kPhAdjFields); }
Result<void> read_json(json::Reader& r, Expr& out) { return json::read_record<Expr>(r, out, "Expr", kExprFields); }
void write_json(json::Writer& w, const Expr& value) { json::write_record<Expr>(w, value, kExprFields); }
Result<void> read_json(json::Reader& r, Group& out) { return json::read_record(r, out, "Group", kGroupFields); }
void write_json(json::Writer& w, const Group& value) { json::write_record(w, value, kGroupFields); }
Result<void> read_json(json::Reader& r, Blend& out) { return json::read_record(r, out, "Blend", kBlendFields); }
void write_json(json::Writer& w, const Blend& value) { json::write_record(w, value, kBlendFields); }
Result<void> read_json(json::Reader& r, AudioSpan& out) { return json::read_record(r, out, "AudioSpan", kSpanFields); }
void write_json(json::Writer& w, const AudioSpan& value) { json::write_record(w, value, kSpanFields); }
Result<void> read_json(json::Reader& r, Curves& out) {
    return json::read_record<Curves>(r, out, "Curves", kCurvesFields);
}
void write_json(json::Writer& w, const Curves& value) { json::write_record<Curves>(w, value, kCurvesFields); }
Result<void> read_json(json::Reader& r, NoteStyle& out) { return json::read_record(r, out, "NoteStyle", kStyleFields); }
void write_json(json::Writer& w, const NoteStyle& value) { json::write_record(w, value, kStyleFields); }
Result<void> read_json(json::Reader& r, NoteData& out) { return json::read_record(r, out, "NoteData", kNoteFields); }
void write_json(json::Writer& w, const NoteData& value) { json::write_record(w, value, kNoteFields); }
Result<void> read_json(json::Reader& r, TrackData& out) { return json::read_record(r, out, "TrackData", kTrackFields); }
// Written by hand rather than by write_record, because two keys are left out when they hold
// nothing but defaults. Neither is marked required in kTrackFields, so their absence is accepted
// on reading.
void write_json(json::Writer& w, const TrackData& value) {
    w.begin_object();
    for (const json::Field<TrackData>& f : kTrackFields) {
        // All three parts must be at their defaults: a clip moved to tick 480 is written even if
        // `from` is 0 and `to` is unset.
        if (f.key == "span" && !value.span.to && value.span.at == 0.0 && value.span.from == 0.0) continue;
        if (f.key == "voice_modes" && value.voice_modes.empty()) continue;
        w.key(f.key);
        f.write(w, value);
    }
    w.end_object();
}
Result<void> read_json(json::Reader& r, Project& out) { return json::read_record(r, out, "Project", kProjectFields); }
void write_json(json::Writer& w, const Project& value) { json::write_record(w, value, kProjectFields); }

// --- files ---

Project clean_for_saving(Project project) {
    // `project` is a copy, so the caller's project keeps its values. If every tempo point is
    // removed, an empty list is saved, and project_from_text puts in a point of 120 at tick 0.
    std::erase_if(project.tempos, [](const TempoPoint& p) { return !std::isfinite(p.tick) || !std::isfinite(p.bpm); });
    clean(project.pitch_shift, 0.0);
    if (project.loop_range &&
        (!std::isfinite(project.loop_range->first) || !std::isfinite(project.loop_range->second))) {
        // A range with one bad end has no usable meaning, so the loop is dropped rather than given
        // an invented end.
        project.loop_range.reset();
    }
    for (TrackData& track : project.tracks) clean(track);
    return project;
}

void repair_after_load(Project& project) {
    for (TrackData& track : project.tracks) {
        for (NoteData& note : track.notes) {
            cut_to_shorter(note.pitch_curve);
            cut_to_shorter(note.pitch_delta);
        }
    }
}

std::string project_to_text(const Project& project) { return json::to_text(clean_for_saving(project)); }

size_t count_project_notes(const Project& project) {
    size_t n = 0;
    for (const TrackData& track : project.tracks) n += track.notes.size();
    return n;
}

std::string too_many_notes_text(size_t notes, size_t limit) {
    return fmt::format("the project has too many notes ({}; at most {})", text::grouped_digits(notes),
                       text::grouped_digits(limit));
}

std::optional<std::string> added_notes_refusal(const Project& project, size_t added) {
    const size_t notes = count_project_notes(project);
    // Compares with the room left instead of adding, because the sum could wrap around; the first
    // test keeps the subtraction from going below zero. If the limit were 100, then 90 notes would
    // accept 10 more and refuse 11. A project already over the limit is refused even for 0 added
    // notes.
    if (notes <= kMaxProjectNotes && added <= kMaxProjectNotes - notes) return std::nullopt;
    // The total for the message stops at SIZE_MAX instead of wrapping to a small number.
    const size_t total = added > SIZE_MAX - notes ? SIZE_MAX : notes + added;
    return fmt::format("the project would have {} notes, and a project holds at most {}", text::grouped_digits(total),
                       text::grouped_digits(kMaxProjectNotes));
}

Result<Project> project_from_text(std::string_view text, size_t max_notes) {
    Project project;
    NoteBudget budget{max_notes, 0};
    Result<void> parsed;
    {
        // The destructor clears the pointer on every way out, including an exception, since
        // `budget` is a local that must not be reached after this call. It sets null rather than
        // the former pointer, so reads on one thread must not be nested.
        struct Scope {
            explicit Scope(NoteBudget* b) { t_note_budget = b; }
            ~Scope() { t_note_budget = nullptr; }
        } scope(&budget);
        parsed = json::parse_into(text, project);
    }
    if (!parsed) return fail(fmt::format("not a Tessaryn project: {}", parsed.error()));
    if (project.format != kProjectFormat) return fail("not a Tessaryn project");
    // Must come before the project is used: notes past the limit were counted but not built, so
    // the lists are incomplete here. The format is tested first, so text of another kind is not
    // refused for its note count.
    if (budget.seen > max_notes) return fail(too_many_notes_text(budget.seen, max_notes));
    if (project.tempos.empty()) project.tempos.push_back(TempoPoint{0.0, 120.0});
    repair_after_load(project);
    for (TrackData& track : project.tracks) track.normalize_after_load();
    return project;
}

Result<Project> load_project_file(const std::filesystem::path& path) {
    if (song_extension(path) != kProjectExtension) {
        // This reader reads its own project files too: the import's refusal
        // of an unknown type names them first.
        constexpr std::string_view kOwnTypes[] = {kProjectExtension};
        Result<Project> imported = import_song_as_project(path, kOwnTypes);
        // An imported song is counted once it is complete, whereas project_from_text counts while
        // it parses.
        if (imported && count_project_notes(*imported) > kMaxProjectNotes)
            return fail(too_many_notes_text(count_project_notes(*imported)));
        return imported;
    }
    Result<std::string> bytes = files::read_file_capped(path, kMaxProjectFileBytes);
    if (!bytes) return fail(fmt::format("{}: {}", path.string(), bytes.error()));
    // Checked before parsing, so names and lyrics are taken only from valid UTF-8. The path is
    // added to this message and the one above; errors from project_from_text come without it.
    if (!text::is_valid_utf8(*bytes)) return fail(fmt::format("{}: {}", path.string(), "the file is not valid UTF-8"));
    return project_from_text(*bytes);
}

std::vector<std::string> openable_extensions() {
    // The project's own extension comes first, followed by those of the importable song formats.
    std::vector<std::string> out{std::string(kProjectExtension)};
    for (const SongFormat& format : song_formats()) out.emplace_back(format.extension);
    return out;
}

Result<void> save_project_file(const Project& project, const std::filesystem::path& path) {
    // The whole text exists before the file is touched. The size cap passed on is the same one
    // that load_project_file reads with, which ties what can be saved to what can be opened again.
    const std::string text = project_to_text(project);
    if (Result<void> s = files::save_file_atomic(path, text, kMaxProjectFileBytes); !s)
        return fail(fmt::format("{}: {}", path.string(), s.error()));
    return {};
}
