// The inspector's Voice page: the voice popup with its " (changed)" mark, the
// preview, save and library buttons, the lyric language, the engine and its
// release, the range mode with its notice, and the four sections (Voice modes,
// Shape, Articulation, Blend). Every edit pushes one undo snapshot, changes the
// current track in place and marks the project changed; what needs the shell
// comes back as an InspectorRequest.
//
// The pure steps are declared here too, so that the rules they carry can be
// checked without drawing.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "inspector/inspector.h"
#include "model/project.h"

struct LibraryVoice;

// The page. Draws into the current window; the request of the frame or none.
std::optional<InspectorRequest> draw_voice_inspector(InspectorContext& context);

// ---- the title and its " (changed)" mark

// The profile the track's voice is compared with: the preset of that name when
// the track has no voice_base, else (or for a name that is no preset) the
// first library voice whose display name is exactly the voice's name.
std::optional<VoiceProfile> voice_reference(const TrackData& track, std::span<const LibraryVoice> library);
// True when the track has a blend, or its voice differs from the reference in
// name, mode or any parameter (exact comparison; a NaN counts as different).
bool voice_marked_changed(const TrackData& track, std::span<const LibraryVoice> library);
// The popup's face: the voice's name, with " (changed)" when marked.
std::string voice_title(const TrackData& track, std::span<const LibraryVoice> library);

// ---- engine release

// The face of the release combo for a track at `track_version`, or none when
// the section is hidden (the list holds only the track's own version).
std::optional<std::string> engine_release_face(std::span<const uint32_t> versions, uint32_t track_version);

// ---- the notice past the human range

// The sliders the page shows: the track's, else the defaults.
Sliders shown_sliders(const TrackData& track);
// True when a slider lies outside 0..1 or one of the five articulation
// parameters outside its comfortable range.
bool past_human_range(const TrackData& track);

// ---- Shape

struct ShapeRow {
    std::string_view label;
    std::string_view left;
    std::string_view right;
    double Sliders::*slider;
};
extern const std::array<ShapeRow, 7> SHAPE_ROWS;
// The slider move of one Shape row: the voice moved by the change the new
// sliders make, and the new sliders stored.
void apply_shape_move(TrackData& track, const Sliders& shown, double Sliders::*slider, double value);

// ---- Articulation and Blend

struct ArticulationRow {
    std::string_view label;
    std::string_view key;
};
extern const std::array<ArticulationRow, 5> ARTICULATION_ROWS;

// The comfortable range of a parameter of VOICE_PARAMS, or its full range.
// A key outside the table is a programming error and stops the program.
std::pair<double, double> voice_param_spec(std::string_view key, bool full);

void voice_param_sliders(InspectorContext& context, const TrackData& shown);

// The blend popup's pick: "Off" removes the blend; a preset name sets it to
// that preset's profile, keeping the amount the track had (0.5 without one).
void apply_blend_pick(TrackData& track, std::string_view pick);
// The popup's lines: "Off", then the nine presets; the line picked this frame.
std::optional<std::string_view> blend_target_choices(const TrackData& shown);
void draw_voice_blend(InspectorContext& context, const TrackData& shown);

// ---- Voice modes

struct VoiceModeEdit {
    enum class Kind : uint8_t { Remove, Set };
    std::string name;
    Kind kind = Kind::Set;
    double amount = 0.0;
};
void apply_voice_mode_edit(TrackData& track, const VoiceModeEdit& edit);
void draw_voice_modes(InspectorContext& context);
