/*
 * Maps between the parameter table and the profile's fields, and derives profiles from sliders,
 * presets and blends. An array of member pointers, in table order, lets one index serve both the
 * table row and the field, so clamping and blending are plain loops. A preset goes from its name
 * to sliders, through the slider formulas, and last through its own overrides. Limiting to the
 * table's ranges is a separate step that callers request with clamped().
 */
#include "voice/voice.h"

#include <fmt/format.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "base/numeric.h"

namespace {

// The profile's parameter fields in the order of VOICE_PARAMS.
constexpr std::array<double VoiceProfile::*, VOICE_PARAM_COUNT> PARAM_FIELDS{
    &VoiceProfile::center_midi,
    &VoiceProfile::tract_scale,
    &VoiceProfile::bandwidth_scale,
    &VoiceProfile::rd,
    &VoiceProfile::rd_pitch_slope,
    &VoiceProfile::breathiness,
    &VoiceProfile::brightness,
    &VoiceProfile::singer_formant,
    &VoiceProfile::formant_tuning,
    &VoiceProfile::vibrato_rate,
    &VoiceProfile::vibrato_depth,
    &VoiceProfile::vibrato_delay,
    &VoiceProfile::jitter,
    &VoiceProfile::shimmer,
    &VoiceProfile::drift,
    &VoiceProfile::portamento_ms,
    &VoiceProfile::vowel_ms,
    &VoiceProfile::attack_ms,
    &VoiceProfile::release_ms,
    &VoiceProfile::organic,
    &VoiceProfile::consonant_strength,
    &VoiceProfile::lisp,
    &VoiceProfile::plosive_burst,
    &VoiceProfile::devoicing,
    &VoiceProfile::growl,
    &VoiceProfile::gain,
};

// The table index found here also selects the entry of PARAM_FIELDS, so the two must stay in the
// same order; a swapped pair would compile and quietly read the wrong field.
size_t index_of_key(std::string_view key) {
    for (size_t i = 0; i < VOICE_PARAMS.size(); ++i)
        if (VOICE_PARAMS[i].key == key) return i;
    // Every caller passes keys from the table or from built-in tables written
    // with them; anything else is a bug in the program, not bad input.
    std::fputs(fmt::format("unknown voice parameter {}\n", key).c_str(), stderr);
    std::abort();
}

struct Preset {
    std::string_view name;
    Sliders sliders;
};

// gender, size, brightness, breathiness, tension, power, vibrato
constexpr std::array<Preset, PRESET_NAMES.size()> PRESETS{{
    {"Warm male", {0, 0.6, 0.5, 0.08, 0.45, 0.5, 0.5}},
    {"Deep male", {0, 0.95, 0.4, 0.1, 0.5, 0.6, 0.45}},
    {"Bright female", {1, 0.5, 0.65, 0.08, 0.55, 0.7, 0.55}},
    {"Soft female", {1, 0.5, 0.45, 0.3, 0.2, 0.3, 0.45}},
    {"Child", {0.5, 0, 0.7, 0.05, 0.5, 0.4, 0.3}},
    {"Husky", {0.3, 0.5, 0.5, 0.45, 0.6, 0.5, 0.35}},
    {"Robot (custom)", {0.3, 0.5, 0.6, 0, 0.7, 0.5, 0}},
    {"Chipmunk (custom)", {1, 0, 0.8, 0.05, 0.6, 0.5, 0.2}},
    {"Giant (custom)", {0, 1, 0.3, 0.2, 0.4, 0.6, 0.3}},
}};

// Runs at compile time. Lookups search PRESETS, so a name listed only in PRESET_NAMES would
// otherwise find no preset.
constexpr bool preset_names_agree() {
    for (size_t i = 0; i < PRESETS.size(); ++i)
        if (PRESETS[i].name != PRESET_NAMES[i]) return false;
    return true;
}
static_assert(preset_names_agree(), "the preset table and PRESET_NAMES must list the same names in order");

}  // namespace

double VoiceProfile::param(std::string_view key) const { return this->*PARAM_FIELDS[index_of_key(key)]; }

void VoiceProfile::set_param(std::string_view key, double value) { this->*PARAM_FIELDS[index_of_key(key)] = value; }

// An index past the table makes at() throw std::out_of_range, unlike an unknown key, which aborts
// the program.
double VoiceProfile::param_at(size_t index) const { return this->*PARAM_FIELDS.at(index); }

void VoiceProfile::set_param_at(size_t index, double value) { this->*PARAM_FIELDS.at(index) = value; }

VoiceProfile VoiceProfile::clamped() const {
    // The mode decides the outcome: a vibrato_depth of 400 stays 400 in "custom" but becomes 70 in
    // any other mode.
    const bool full = mode == VOICE_MODE_CUSTOM;
    VoiceProfile out = *this;
    for (size_t i = 0; i < VOICE_PARAMS.size(); ++i) {
        const VoiceParamSpec& row = VOICE_PARAMS[i];
        const double lo = full ? row.full_min : row.comfortable_min;
        const double hi = full ? row.full_max : row.comfortable_max;
        // Finiteness has to be tested before the bounds, since NaN compares false with both and
        // would pass through unchanged.
        const double v = this->*PARAM_FIELDS[i];
        // A non-finite value takes the minimum, plus infinity included. A value
        // inside the range, either zero included, is kept bit for bit.
        out.*PARAM_FIELDS[i] = !std::isfinite(v) ? lo : v < lo ? lo : v > hi ? hi : v;
    }
    return out;
}

VoiceProfile Sliders::to_profile(std::string_view name) const {
    const double g = gender, s = size, b = brightness, h = breathiness, t = tension, p = power, v = vibrato;
    VoiceProfile out;
    out.name = std::string(name);
    // Each formula keeps its written order of operations: the results are
    // stored in project and voice files and must match to the last bit.
    out.center_midi = 8 * (0.5 - s) + (12 * g + 50);
    // "Warm male" (gender 0, size 0.6) gives (0.6 * -0.1 + 1) * 1 = 0.94; a smaller size or a
    // higher gender raises the scale.
    out.tract_scale = (0.6 * (0.5 - s) + 1) * (0.17 * g + 1);
    // With tension 0.45 and breathiness 0.08 this is 0 + (0.04 + 1.375) = 1.415: tension lowers
    // the value, breathiness raises it.
    out.rd = 0.25 * g + (0.5 * h + (-1.5 * t + 2.05));
    out.rd_pitch_slope = -0.35;
    out.breathiness = h;
    // Power shifts brightness around its middle: 0.65 with power 0.7 gives 0.68. The sum can leave
    // 0 .. 1 at the ends, so it is limited here.
    out.brightness = numeric::clamp_ignoring_nan(b + 0.15 * (p - 0.5), 0, 1);
    out.singer_formant = numeric::clamp_ignoring_nan(0.05 + 0.55 * p, 0, 1);
    out.vibrato_rate = 5.5;
    // A full slider gives 80, above the comfortable maximum of 70, so clamped() lowers it in a
    // "realism" profile.
    out.vibrato_depth = 80 * v;
    return out;
}

std::optional<Sliders> preset_sliders(std::string_view name) {
    for (const Preset& preset : PRESETS)
        if (preset.name == name) return preset.sliders;
    return std::nullopt;
}

std::optional<VoiceProfile> preset_profile(std::string_view name) {
    std::optional<Sliders> sliders = preset_sliders(name);
    if (!sliders) return std::nullopt;
    VoiceProfile out = sliders->to_profile(name);
    // The overrides hang on these literal names, which the static_assert does not cover; after a
    // rename the preset would silently keep only its slider values.
    if (name == "Robot (custom)") {
        // The mode must change along with the values: clamped() would otherwise raise
        // bandwidth_scale to 0.6, portamento_ms to 10 and vowel_ms to 25.
        out.mode = VOICE_MODE_CUSTOM;
        out.bandwidth_scale = 0.45;
        out.vibrato_depth = 0;
        out.jitter = 0;
        out.shimmer = 0;
        out.drift = 0;
        out.portamento_ms = 0;
        out.vowel_ms = 8;
        out.organic = 0;
    } else if (name == "Giant (custom)") {
        out.mode = VOICE_MODE_CUSTOM;
        out.center_midi = 38;
        // This scale, the vibrato rate and the glide time all lie outside the comfortable ranges,
        // so they too depend on the custom mode.
        out.tract_scale = 0.6;
        out.vibrato_rate = 3;
        out.portamento_ms = 160;
    } else if (name == "Chipmunk (custom)") {
        out.mode = VOICE_MODE_CUSTOM;
        out.center_midi = 74;
        out.tract_scale = 1.9;
    }
    return out;
}

VoiceProfile blend_profiles(const VoiceProfile& a, const VoiceProfile& b, double x,
                            std::optional<std::string_view> name) {
    VoiceProfile out = a;
    // Values 50 in `a` and 62 in `b` with x = 0.25 give 15.5 + 37.5 = 53. An x outside 0 .. 1
    // extrapolates beyond the two voices.
    const double one_minus_x = 1 - x;
    for (size_t i = 0; i < VOICE_PARAMS.size(); ++i)
        out.*PARAM_FIELDS[i] = b.*PARAM_FIELDS[i] * x + a.*PARAM_FIELDS[i] * one_minus_x;
    // One custom parent is enough, so that clamped() does not cut blended values back to the
    // comfortable ranges.
    const bool custom = a.mode == VOICE_MODE_CUSTOM || b.mode == VOICE_MODE_CUSTOM;
    out.mode = custom ? VOICE_MODE_CUSTOM : VOICE_MODE_REALISM;
    out.name = name ? std::string(*name) : fmt::format("{}~{}", a.name, b.name);
    return out;
}
