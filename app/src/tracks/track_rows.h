// The track rows: per track its header (colour strip, number, name and
// detail, volume and pan knobs, mute and solo) and its timeline (bar grid and
// a miniature of the notes, or the audio clip), the play cursor over all rows
// and the seek area; and the rows' pure rules: colours, the current track
// after a deletion or a move, the name field's outcome.
#pragma once

#include <cstddef>
#include <optional>
#include <string>

#include "imgui.h"
#include "model/project.h"
#include "tracks/song_view.h"
#include "ui/colour.h"

namespace tracks {

inline constexpr float kRowHeight = 48.0f;
inline constexpr float kHeaderWidth = 268.0f;

// The accent: the palette by `color` mod 8 (else the index mod 8) for a
// vocal track, grey for an audio track.
ui::Rgba track_accent(const TrackData& track, size_t index);

// The current track after track k was deleted from `project` (already removed).
size_t current_after_delete(const Project& project, size_t current, size_t k);
// The current track after tracks k and k2 were swapped.
size_t current_after_swap(size_t current, size_t k, size_t k2);

// The line under a track's name: the voice of a vocal track; for an audio
// track "audio, {}" with its file name, "audio, {} (loading)" while Open still
// decodes it (in the same grey), or "audio file missing: {}" in orange.
struct TrackDetail {
    std::string text;
    ui::Rgba colour;
};
TrackDetail track_detail(const TrackData& track, bool clip_cached, bool clip_loading);

// The name to store from the field's text: trimmed, none when blank or same.
std::optional<std::string> rename_result(const std::string& buffer, const std::string& name);

// The song view's play cursor jump: the cursor to the song time under x, the
// piano roll scrolled to show it.
void seek_to_pointer(TrackPanelContext& ctx, const SongFrame& song, float x);

// The rows, inside the song view's scroll area.
void draw_track_list(SongView& view, TrackPanelContext& ctx, const RulerBars& bars, const SongFrame& song);

// ---- the audio clip strip (clip.cpp)

// The track's decoded clip from the cache, or none (a vocal track, or a file
// that is missing or still loading).
const audio::DecodedAudioHandle* cached_clip(const TrackPanelContext& ctx, const TrackData& track);

// Where a decoded clip lies on the song.
ClipPlace clip_place(const TrackData& track, const audio::DecodedAudio& audio, const SongFrame& song);
// The clip box and its waveform in the row at `top`; `lx` and `right` are the
// rows area's edges. `kept` holds the row's columns from frame to frame.
void draw_clip(ImDrawList* list, const TrackData& track, const audio::DecodedAudioHandle& audio,
               WaveformRanges const& ranges, const SongFrame& song, float lx, float right, float top,
               WaveformColumns& kept);
// The move and trim gestures of every audio track's clip, then the end of a
// gesture.
void clip_gestures(SongView& view, TrackPanelContext& ctx, const SongFrame& song, float lx, float right,
                   float rows_top);

}  // namespace tracks
