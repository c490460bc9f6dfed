// The JSON forms of VoiceProfile and Sliders.
#include "base/json.h"
#include "voice/voice.h"

namespace {

// Row order is the order of the written keys. After name and mode, each row must stand at the same
// place as its entry in VOICE_PARAMS, so a new parameter goes into both tables at matching
// positions or the build stops at the assertion below.
constexpr json::Field<VoiceProfile> PROFILE_FIELDS[] = {
    json::field<&VoiceProfile::name>("name"),
    json::field<&VoiceProfile::mode>("mode"),
    json::field<&VoiceProfile::center_midi>("center_midi"),
    json::field<&VoiceProfile::tract_scale>("tract_scale"),
    json::field<&VoiceProfile::bandwidth_scale>("bandwidth_scale"),
    json::field<&VoiceProfile::rd>("rd"),
    json::field<&VoiceProfile::rd_pitch_slope>("rd_pitch_slope"),
    json::field<&VoiceProfile::breathiness>("breathiness"),
    json::field<&VoiceProfile::brightness>("brightness"),
    json::field<&VoiceProfile::singer_formant>("singer_formant"),
    json::field<&VoiceProfile::formant_tuning>("formant_tuning"),
    json::field<&VoiceProfile::vibrato_rate>("vibrato_rate"),
    json::field<&VoiceProfile::vibrato_depth>("vibrato_depth"),
    json::field<&VoiceProfile::vibrato_delay>("vibrato_delay"),
    json::field<&VoiceProfile::jitter>("jitter"),
    json::field<&VoiceProfile::shimmer>("shimmer"),
    json::field<&VoiceProfile::drift>("drift"),
    json::field<&VoiceProfile::portamento_ms>("portamento_ms"),
    json::field<&VoiceProfile::vowel_ms>("vowel_ms"),
    json::field<&VoiceProfile::attack_ms>("attack_ms"),
    json::field<&VoiceProfile::release_ms>("release_ms"),
    json::field<&VoiceProfile::organic>("organic"),
    json::field<&VoiceProfile::consonant_strength>("consonant_strength"),
    json::field<&VoiceProfile::lisp>("lisp"),
    json::field<&VoiceProfile::plosive_burst>("plosive_burst"),
    json::field<&VoiceProfile::devoicing>("devoicing"),
    json::field<&VoiceProfile::growl>("growl"),
    json::field<&VoiceProfile::gain>("gain"),
};

// Compares the keys at compile time, passing over the rows for name and mode: parameter 0 is held
// against row 2, center_midi, and parameter 1 against row 3, tract_scale. The size test comes
// first so that the loop cannot index past PROFILE_FIELDS; it also catches a surplus row at the
// end, which the loop would not see.
constexpr bool profile_keys_follow_the_table() {
    if (std::size(PROFILE_FIELDS) != 2 + VOICE_PARAMS.size()) return false;
    for (size_t i = 0; i < VOICE_PARAMS.size(); ++i)
        if (PROFILE_FIELDS[2 + i].key != VOICE_PARAMS[i].key) return false;
    return true;
}
static_assert(profile_keys_follow_the_table(), "the JSON keys must be the parameter table's keys in its order");

constexpr json::Field<Sliders> SLIDER_FIELDS[] = {
    json::field<&Sliders::gender>("gender"),         json::field<&Sliders::size>("size"),
    json::field<&Sliders::brightness>("brightness"), json::field<&Sliders::breathiness>("breathiness"),
    json::field<&Sliders::tension>("tension"),       json::field<&Sliders::power>("power"),
    json::field<&Sliders::vibrato>("vibrato"),
};

// The loop compares only as many rows as SLIDER_KEYS has, so the size test after it is what
// catches a surplus row in SLIDER_FIELDS.
constexpr bool slider_keys_agree() {
    for (size_t i = 0; i < SLIDER_KEYS.size(); ++i)
        if (SLIDER_FIELDS[i].key != SLIDER_KEYS[i]) return false;
    return std::size(SLIDER_FIELDS) == SLIDER_KEYS.size();
}
static_assert(slider_keys_agree(), "SLIDER_KEYS and the JSON keys must agree");

}  // namespace

Result<void> read_json(json::Reader& r, VoiceProfile& out) {
    // Missing keys take the default profile's values; nothing of a failed read is kept.
    VoiceProfile read = VoiceProfile::default_profile();
    if (auto s = json::read_record(r, read, "VoiceProfile", PROFILE_FIELDS); !s) return s;
    out = std::move(read);
    return {};
}

void write_json(json::Writer& w, const VoiceProfile& profile) { json::write_record(w, profile, PROFILE_FIELDS); }

Result<void> read_json(json::Reader& r, Sliders& out) {
    Sliders read;  // the default sliders
    if (auto s = json::read_record(r, read, "Sliders", SLIDER_FIELDS); !s) return s;
    // As with the profile, the values gather in a local, so the caller's sliders change only once
    // the whole record has been read.
    out = read;
    return {};
}

void write_json(json::Writer& w, const Sliders& sliders) { json::write_record(w, sliders, SLIDER_FIELDS); }

// The member forms go through the free functions, so either way of calling gives the same keys and
// the same defaults.
void VoiceProfile::serialize(json::Writer& w) const { write_json(w, *this); }

Result<VoiceProfile> VoiceProfile::deserialize(json::Reader& r) {
    // This plain object is only a place for read_json to fill: on success it is overwritten whole,
    // so missing keys show default_profile()'s values and not the ones set here.
    VoiceProfile out;
    if (auto s = read_json(r, out); !s) return std::unexpected(std::move(s.error()));
    return out;
}

void Sliders::serialize(json::Writer& w) const { write_json(w, *this); }

Result<Sliders> Sliders::deserialize(json::Reader& r) {
    Sliders out;
    // read_json returns Result<void>, a different type from this function's, so the error is taken
    // out and wrapped again.
    if (auto s = read_json(r, out); !s) return std::unexpected(std::move(s.error()));
    return out;
}
