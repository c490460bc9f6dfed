/*
 * Turns curves, engine notes and track automation into JSON through constant field tables that
 * pair each key with a member. The write_json overloads pass their table to the shared record
 * writer, and the text functions go through json::to_text. Only Curve is also read back here, from
 * the same table it is written with, so both directions share the same keys.
 */
#include "model/engine_json.h"

namespace {

using json::field;
using json::required;

constexpr json::Field<Curve> kCurveFields[] = {
    field<&Curve::t>("t", required),
    field<&Curve::c>("c", required),
};

// Row order is the key order of the output, so moving a row changes the text.
constexpr json::Field<EngineNote> kEngineNoteFields[] = {
    field<&EngineNote::pitch>("pitch"),
    field<&EngineNote::start>("start"),
    field<&EngineNote::dur>("dur"),
    field<&EngineNote::vowel>("vowel"),
    field<&EngineNote::velocity>("velocity"),
    field<&EngineNote::consonant>("consonant"),
    field<&EngineNote::pitch_curve>("pitch_curve"),
    field<&EngineNote::vibrato>("vibrato"),
    field<&EngineNote::lyric>("lyric"),
    field<&EngineNote::coda>("coda"),
    field<&EngineNote::pitch_delta>("pitch_delta"),
    field<&EngineNote::devoiced>("devoiced"),
    field<&EngineNote::glide_in>("glide_in"),
    field<&EngineNote::glide_out>("glide_out"),
    field<&EngineNote::overshoot>("overshoot"),
    field<&EngineNote::vib_start>("vib_start"),
    field<&EngineNote::vib_rate>("vib_rate"),
    field<&EngineNote::vib_depth>("vib_depth"),
    field<&EngineNote::vib_fade_in>("vib_fade_in"),
    field<&EngineNote::vib_fade_out>("vib_fade_out"),
    field<&EngineNote::onset_adj>("onset_adj"),
    field<&EngineNote::coda_adj>("coda_adj"),
};

// Lane i takes its key from AUTO_LANES[i], so the lanes array and that table must keep the same
// order.
constexpr auto kAutoFields = json::element_fields<&AutoCurves::lanes>([](size_t i) { return AUTO_LANES[i].key; });

}  // namespace

Result<void> read_json(json::Reader& r, Curve& out) { return json::read_record(r, out, "Curve", kCurveFields); }
void write_json(json::Writer& w, const Curve& value) { json::write_record(w, value, kCurveFields); }
void write_json(json::Writer& w, const EngineNote& value) { json::write_record(w, value, kEngineNoteFields); }
void write_json(json::Writer& w, const AutoCurves& value) { json::write_record<AutoCurves>(w, value, kAutoFields); }

std::string engine_note_to_text(const EngineNote& note) { return json::to_text(note); }
std::string auto_curves_to_text(const AutoCurves& curves) { return json::to_text(curves); }

// Writes no braces: the caller must already have an object open.
void write_field_str(json::Writer& w, std::string_view key, std::string_view value) {
    w.key(key);
    w.string(value);
}
void write_field_f64(json::Writer& w, std::string_view key, double value) {
    w.key(key);
    w.number(value);
}
void write_field_u64(json::Writer& w, std::string_view key, uint64_t value) {
    w.key(key);
    w.unsigned_integer(value);
}
void write_field_engine_notes(json::Writer& w, std::string_view key, const std::vector<EngineNote>& notes) {
    w.key(key);
    json::write_value(w, notes);
}
// The key is written before the optional is looked at, so it appears even without curves.
void write_field_opt_auto(json::Writer& w, std::string_view key, const std::optional<AutoCurves>& curves) {
    w.key(key);
    json::write_value(w, curves);
}
