/*
 * Computes the voice a track is synthesized with, and carries slider changes over to an existing
 * voice. For synthesis, the track's voice is first mixed with its blend partner, then devoicing is
 * set to zero, and the voice modes come last, on top of the mix. The modes are plain data, a list
 * of parameter changes scaled by an amount from 0 to 1. In both jobs tract_scale is treated as a
 * factor and the other parameters as sums.
 */
#include "model/track_voice.h"

#include <cmath>

// Each change is the full effect at amount 1: an addend, except for tract_scale, where it is a
// factor and 1 would mean no change. The names are the keys of a track's voice_modes, so after
// renaming one, amounts stored under the old name are ignored. The table is built on the first
// call and lives until the program ends, so references to it stay valid.
const std::vector<VoiceMode>& voice_modes_table() {
    static const std::vector<VoiceMode> table = {
        {"Powerful",
         "Pressed, ringing, clear consonants",
         {{"rd", -0.35},
          {"singer_formant", 0.35},
          {"brightness", 0.08},
          {"breathiness", -0.05},
          {"consonant_strength", 0.2},
          {"vibrato_depth", 10.0},
          {"attack_ms", -8.0}}},
        {"Soft",
         "Gentle, rounded, slow to start",
         {{"rd", 0.35},
          {"breathiness", 0.1},
          {"brightness", -0.07},
          {"singer_formant", -0.2},
          {"attack_ms", 20.0},
          {"release_ms", 30.0},
          {"consonant_strength", -0.2}}},
        {"Dark",
         "Covered and deep",
         {{"brightness", -0.24}, {"tract_scale", 0.94}, {"singer_formant", -0.2}, {"rd", 0.15}}},
        {"Bright",
         "Open and forward",
         {{"brightness", 0.3}, {"tract_scale", 1.04}, {"singer_formant", 0.3}, {"rd", -0.1}}},
        {"Airy", "A lot of breath", {{"breathiness", 0.28}, {"rd", 0.3}, {"brightness", 0.04}}},
        {"Tense",
         "Squeezed and edgy",
         {{"rd", -0.5}, {"breathiness", -0.04}, {"bandwidth_scale", -0.12}, {"brightness", 0.05}}},
        {"Joyful",
         "Light, quick, smiling",
         {{"brightness", 0.08},
          {"tract_scale", 1.04},
          {"singer_formant", 0.1},
          {"vibrato_rate", 0.5},
          {"portamento_ms", -20.0},
          {"attack_ms", -6.0},
          {"rd", -0.1}}},
        {"Cute",
         "Smaller and sweeter",
         {{"tract_scale", 1.1},
          {"brightness", 0.06},
          {"breathiness", 0.06},
          {"rd", 0.15},
          {"vibrato_depth", -14.0},
          {"portamento_ms", 15.0}}},
        {"Sad",
         "Heavy, breathy, slow slides",
         {{"rd", 0.25},
          {"breathiness", 0.09},
          {"brightness", -0.1},
          {"portamento_ms", 50.0},
          {"vibrato_depth", 12.0},
          {"vibrato_rate", -0.6},
          {"drift", 3.0},
          {"release_ms", 60.0}}},
        {"Cool",
         "Plain and laid back",
         {{"vibrato_depth", -26.0},
          {"vibrato_delay", 0.2},
          {"breathiness", 0.07},
          {"brightness", -0.05},
          {"portamento_ms", 20.0},
          {"consonant_strength", -0.1},
          {"rd", 0.1}}},
        {"Operatic",
         "Wide vibrato, big ring, tall mouth",
         {{"singer_formant", 0.5},
          {"vibrato_depth", 28.0},
          {"vibrato_delay", -0.1},
          {"tract_scale", 0.95},
          {"rd", -0.1},
          {"formant_tuning", 0.3},
          {"brightness", -0.04}}},
        {"Young",
         "Shorter throat, straighter notes",
         {{"tract_scale", 1.08}, {"vibrato_depth", -12.0}, {"brightness", 0.05}}},
        {"Mature",
         "Longer throat, fuller notes",
         {{"tract_scale", 0.92}, {"vibrato_depth", 10.0}, {"brightness", -0.05}, {"rd", 0.1}}},
        {"Rough", "Growls and cracks", {{"growl", 0.5}, {"rd", -0.15}, {"jitter", 3.0}, {"shimmer", 0.3}}},
    };
    return table;
}

// Walks the table, not the map, so modes apply in table order and unknown names in the map have no
// effect.
void apply_voice_modes(VoiceProfile& profile, const std::map<std::string, double>& voice_modes) {
    for (const VoiceMode& mode : voice_modes_table()) {
        auto found = voice_modes.find(std::string(mode.name));
        if (found == voice_modes.end() || std::isnan(found->second)) continue;
        // Amounts outside the range are limited: 1.5 acts as 1, and a negative one becomes 0 and
        // is skipped below.
        const double amount = std::fmin(1.0, std::fmax(0.0, found->second));
        if (!(amount > 0.0)) continue;
        for (const VoiceModeChange& change : mode.changes) {
            // Read afresh for every change, so active modes build on each other: Soft and Airy,
            // both at 1, add 0.1 and then 0.28 to breathiness.
            const double current = profile.param(change.param);
            if (change.param == "tract_scale") {
                // The power scales a factor evenly: 1.1 at amount 0.5 multiplies by about 1.049,
                // and applying that twice gives 1.1 again.
                profile.set_param(change.param, current * std::pow(change.change, amount));
            } else {
                // For example, Powerful at 0.5 changes rd by -0.35 * 0.5 = -0.175.
                profile.set_param(change.param, current + change.change * amount);
            }
        }
    }
}

// Without a blend, or with an amount that is zero, negative or NaN, the track's own voice comes
// back unmixed. Amounts above 1 count as 1, and the track voice's name is the one passed on for
// the mix.
VoiceProfile blended_voice(const TrackData& track) {
    const VoiceProfile voice = track.voice_snapshot();
    if (track.blend && track.blend->amount > 0.0)
        return blend_profiles(voice, track.blend->voice, std::fmin(track.blend->amount, 1.0), voice.name);
    return voice;
}

VoiceProfile TrackData::synthesis_voice() const {
    VoiceProfile result = blended_voice(*this);
    // Set after blending, so a value from either voice is overridden. No mode in the table changes
    // devoicing, so it is still zero when the modes are done.
    result.set_param("devoicing", 0.0);
    apply_voice_modes(result, voice_modes);
    return result;
}

// Applies only the difference between the two slider settings, so whatever `current` holds beyond
// the sliders survives. Parameters not named here are copied unchanged, and equal slider settings
// leave the voice as it was, apart from rounding.
VoiceProfile rebuild_voice_from_sliders(const VoiceProfile& current, const Sliders& old_sliders,
                                        const Sliders& new_sliders) {
    // The names are empty because only the numbers of these two profiles are used.
    const VoiceProfile a = old_sliders.to_profile("");
    const VoiceProfile b = new_sliders.to_profile("");
    VoiceProfile result = current;
    // Scaled by the ratio: current 1.2 with the slider going from 1.0 to 1.1 gives 1.32. The old
    // sliders must give a tract_scale other than zero.
    result.set_param("tract_scale", current.param("tract_scale") * b.param("tract_scale") / a.param("tract_scale"));
    for (std::string_view key : {"center_midi", "rd", "breathiness", "brightness", "singer_formant", "vibrato_depth"}) {
        // Shifted by the difference: current 0.3 with the slider going from 0.1 to 0.2 gives 0.4.
        result.set_param(key, current.param(key) + (b.param(key) - a.param(key)));
    }
    return result;
}
