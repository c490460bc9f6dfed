// Voice profiles: what a voice is and how users shape it.
//
// - VoiceProfile: a voice's name, its mode ("realism" or "custom") and its 26
//   synthesis parameters, one 64-bit field per row of VOICE_PARAMS, in row order.
// - VOICE_PARAMS: the constant parameter table. Each row names a parameter (its
//   key is also its JSON key) and gives two ranges: the comfortable range used
//   by every mode but "custom", and the wider full range that "custom" selects.
//   The engine clamps with it before singing; the inspector draws with it.
// - Sliders: the seven character sliders, and `Sliders::to_profile`, the fixed
//   mapping from sliders to parameters.
// - The nine built-in presets (`preset_sliders`, `preset_profile`) and
//   `blend_profiles`, the linear blend of two voices.
//
// - The JSON forms of both records (project files, engine requests, voice
//   files): objects with every key in field order; when read, keys in any order,
//   each optional (a missing key takes its default), unknown keys skipped, or
//   an array of the values in field order. Reading neither clamps nor checks.
//
// Everything here is a constant or a pure function of its arguments: any thread
// may call it without locking. Only JSON reading fails; a parameter key that is
// not one of the 26 is a programming error and stops the program.
#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"

namespace json {
class Reader;
class Writer;
}  // namespace json

// One row of the parameter table.
struct VoiceParamSpec {
    std::string_view key;    // the parameter's field name and JSON key
    double comfortable_min;  // range when the mode is anything but "custom"
    double comfortable_max;
    double full_min;  // range when the mode is exactly "custom"
    double full_max;
    std::string_view help;  // one line shown beside the parameter's control
};

inline constexpr size_t VOICE_PARAM_COUNT = 26;

// The 26 parameters in field order. This order is the order of the profile's
// fields, of the JSON keys, and of every walk over the parameters.
inline constexpr std::array<VoiceParamSpec, VOICE_PARAM_COUNT> VOICE_PARAMS{{
    {"center_midi", 36, 84, 24, 96, "Comfortable pitch centre (MIDI)"},
    {"tract_scale", 0.85, 1.45, 0.45, 2.4, "Vocal tract scale (bigger = smaller/younger voice)"},
    {"bandwidth_scale", 0.6, 1.7, 0.2, 4, "Formant bandwidth (small = ringing, large = muffled)"},
    {"rd", 0.5, 2, 0.3, 2.7, "Glottal shape (low = pressed, high = soft/breathy)"},
    {"rd_pitch_slope", -0.4, 0.2, -1, 1, "Glottal shape change per octave above centre"},
    {"breathiness", 0, 0.5, 0, 1, "Breath noise"},
    {"brightness", 0.2, 0.95, 0, 1, "Brightness (spectral tilt)"},
    {"singer_formant", 0, 1, 0, 1, "Singer's formant (ring around 3 kHz)"},
    {"formant_tuning", 0, 1, 0, 1, "Soprano formant tuning on high notes"},
    {"vibrato_rate", 4.5, 7, 0.5, 14, "Vibrato rate (Hz)"},
    {"vibrato_depth", 0, 70, 0, 400, "Vibrato depth (cents)"},
    {"vibrato_delay", 0, 0.8, 0, 3, "Vibrato onset delay (s)"},
    {"jitter", 0, 12, 0, 80, "Pitch jitter (cents)"},
    {"shimmer", 0, 1.2, 0, 8, "Loudness shimmer (dB)"},
    {"drift", 0, 10, 0, 60, "Slow pitch drift (cents)"},
    {"portamento_ms", 10, 150, 0, 800, "Pitch glide time (ms)"},
    {"vowel_ms", 25, 140, 2, 600, "Vowel transition time (ms)"},
    {"attack_ms", 8, 120, 1, 800, "Note attack (ms)"},
    {"release_ms", 20, 250, 1, 1500, "Note release (ms)"},
    {"organic", 0, 1, 0, 1.5, "Organic micro-variation (0 = clean/robotic)"},
    {"consonant_strength", 0.4, 1.6, 0, 3, "Consonant loudness (bursts, s/sh hiss, h)"},
    {"lisp", 0, 1, 0, 1, "Lisp (s/z/ts drift toward th)"},
    {"plosive_burst", 0, 1, 0, 2, "k/t/p release pop (0 = none, 1 = crisp; high can click)"},
    {"devoicing", 0, 1, 0, 1, "Whispered vowels in Japanese su/shi/ku... (0 = always sung)"},
    {"growl", 0, 1, 0, 1.5, "Growl (the folds above the vocal folds join in)"},
    {"gain", 0.1, 1.5, 0, 2, "Output gain"},
}};

// The mode text that selects the full ranges; it must match exactly.
inline constexpr std::string_view VOICE_MODE_CUSTOM = "custom";
// The other mode the system writes.
inline constexpr std::string_view VOICE_MODE_REALISM = "realism";

// A voice. A default-constructed profile is the default profile ("Default",
// "realism", the defaults below); copies are independent.
struct VoiceProfile {
    std::string name = "Default";
    std::string mode = "realism";  // exactly "custom" selects the full ranges
    double center_midi = 57;
    double tract_scale = 1;
    double bandwidth_scale = 1;
    double rd = 1.4;
    double rd_pitch_slope = -0.1;
    double breathiness = 0.1;
    double brightness = 0.45;
    double singer_formant = 0.5;
    double formant_tuning = 0.6;
    double vibrato_rate = 5.5;
    double vibrato_depth = 40;
    double vibrato_delay = 0.25;
    double jitter = 4;
    double shimmer = 0.3;
    double drift = 3;
    double portamento_ms = 60;
    double vowel_ms = 70;
    double attack_ms = 25;
    double release_ms = 60;
    double organic = 0.7;
    double consonant_strength = 1;
    double lisp = 0;
    double plosive_burst = 0.3;
    double devoicing = 0;
    double growl = 0;
    double gain = 1;

    // The default profile (the same as a default-constructed one).
    static VoiceProfile default_profile() { return VoiceProfile{}; }

    // The parameter named by `key` (exact, case-sensitive). A key that is not
    // one of the 26 stops the program with "unknown voice parameter {key}".
    double param(std::string_view key) const;
    // Stores `value` in the parameter named by `key`; nothing else changes.
    // Same key rule as `param`.
    void set_param(std::string_view key, double value);

    // The parameter of row `index` of VOICE_PARAMS (index < 26), for walks
    // over the table that need no key lookup.
    double param_at(size_t index) const;
    void set_param_at(size_t index, double value);

    // A copy with every parameter limited to its range for this profile's mode
    // (full ranges when the mode is exactly "custom", comfortable otherwise).
    // A NaN or infinite value becomes the range's minimum; a value inside its
    // range passes through bit for bit. Name and mode are kept.
    VoiceProfile clamped() const;

    // Writes the profile as one JSON object: "name", "mode", then the 26 keys
    // in table order; numbers in their shortest form, NaN and infinities as null.
    void serialize(json::Writer& w) const;
    // Reads one profile at the reader's position (object or array form). Fails
    // with the JSON reader's text; the record is named "struct VoiceProfile".
    static Result<VoiceProfile> deserialize(json::Reader& r);

    bool operator==(const VoiceProfile&) const = default;
};

// The seven character sliders. The presets use 0 .. 1; nothing here limits them.
// A default-constructed Sliders holds the default sliders.
struct Sliders {
    double gender = 0;         // 0 masculine .. 1 feminine
    double size = 0.5;         // 0 small .. 1 big; 0.5 neutral
    double brightness = 0.55;  // 0 dark .. 1 bright
    double breathiness = 0.1;  // 0 clear .. 1 airy
    double tension = 0.5;      // 0 soft .. 1 pressed
    double power = 0.5;        // 0 gentle .. 1 strong
    double vibrato = 0.5;      // 0 straight .. 1 wavy

    // A new "realism" profile named `name`, its parameters computed from the
    // sliders (every other parameter keeps its default). Nothing is clamped.
    VoiceProfile to_profile(std::string_view name) const;

    // The JSON form: the seven keys in field order, as for VoiceProfile.
    void serialize(json::Writer& w) const;
    // Fails with the JSON reader's text; the record is named "struct Sliders".
    static Result<Sliders> deserialize(json::Reader& r);

    bool operator==(const Sliders&) const = default;
};

inline constexpr size_t SLIDER_COUNT = 7;
// The slider keys in field order (also their JSON keys).
inline constexpr std::array<std::string_view, SLIDER_COUNT> SLIDER_KEYS{"gender",  "size",  "brightness", "breathiness",
                                                                        "tension", "power", "vibrato"};

// The names of the nine built-in presets, in the order the voice menu lists them.
inline constexpr std::array<std::string_view, 9> PRESET_NAMES{
    "Warm male", "Deep male",      "Bright female",     "Soft female",    "Child",
    "Husky",     "Robot (custom)", "Chipmunk (custom)", "Giant (custom)",
};

// The sliders of the preset named exactly `name`, or nothing.
std::optional<Sliders> preset_sliders(std::string_view name);

// The profile of the preset named exactly `name` (its sliders mapped, then for
// the three "(custom)" presets the mode "custom" and their overrides), or nothing.
std::optional<VoiceProfile> preset_profile(std::string_view name);

// b x + a (1 - x) for every parameter, in table order; x is not limited and
// nothing is clamped. The mode is "custom" when either input's mode is exactly
// "custom", else "realism". The name is `name`, or "{a.name}~{b.name}" when none.
VoiceProfile blend_profiles(const VoiceProfile& a, const VoiceProfile& b, double x,
                            std::optional<std::string_view> name = std::nullopt);

// The hooks through which the JSON layer reads and writes these records as
// members of other records (json::field, json::parse, json::to_text). A failed
// read leaves `out` unchanged.
Result<void> read_json(json::Reader& r, VoiceProfile& out);
void write_json(json::Writer& w, const VoiceProfile& profile);
Result<void> read_json(json::Reader& r, Sliders& out);
void write_json(json::Writer& w, const Sliders& sliders);
