// Track voice: the profile a track sings with (voice, blend, voice modes), the
// voice-mode table, and the voice rebuild after a slider move that keeps the
// parameters the user edited by hand.
#pragma once

#include <array>
#include <map>
#include <string>
#include <string_view>

#include "model/project.h"

// One parameter change of a voice mode: `tract_scale` changes are factors, all
// others are added.
struct VoiceModeChange {
    std::string_view param;
    double change;
};

struct VoiceMode {
    std::string_view name;
    std::string_view description;
    std::vector<VoiceModeChange> changes;
};

// The 14 voice modes in their fixed order.
const std::vector<VoiceMode>& voice_modes_table();

// The track's voice with its blend baked in: blended toward the blend voice
// when a blend above 0 is set (the amount limited to 1), under the voice's
// own name; else the voice as it is. What the track sings before devoicing
// and the voice modes are applied.
VoiceProfile blended_voice(const TrackData& track);

// Applies the track's voice modes to `profile`: each mode's amount limited to
// 0..1 (NaN counts as absent) scales its changes; unknown names have no effect.
void apply_voice_modes(VoiceProfile& profile, const std::map<std::string, double>& voice_modes);

// The voice after the sliders moved from `old_sliders` to `new_sliders`: the
// seven parameters the sliders drive shift by the change in the slider profile,
// every other parameter (and the name and mode) stays.
VoiceProfile rebuild_voice_from_sliders(const VoiceProfile& current, const Sliders& old_sliders,
                                        const Sliders& new_sliders);
