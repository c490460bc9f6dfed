// What the shell holds and calls of the track list: the song view's state
// and its drawing, which returns what the user asked the frame to do.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>

#include "model/project.h"
#include "player/track_audio.h"
#include "roll/roll_state.h"
#include "tracks/clip.h"
#include "ui/fonts.h"

struct SongView {
    double scroll_bars = 0.0;
    double rows_right = 0.0;
    double px_per_bar = 80.0;
    bool follow = true;
    bool fit = true;
    std::optional<size_t> renaming;  // track whose name is being edited
    std::string edit_text;
    bool focus_rename = false;                  // the name field takes focus in its first frame
    std::optional<tracks::ClipDrag> clip_drag;  // the clip gesture in progress
};

enum class TrackListRequest : uint8_t { AddVocalTrack, ImportAudio };

// What the frame lends the song view for one frame.
struct TrackPanelContext {
    std::optional<double> playhead;
    Project& project;
    const DecodedAudioCache& audio_cache;
    size_t& current_track;
    RollEdit& roll_edit;
    double& cursor_time;
    const std::function<void(const Project&)>& push_undo;
    bool& edited;
    bool& selection_reset;
    std::optional<std::string> project_path;
    double snap_ticks;
    const ui::FontTable* fonts = nullptr;  // text measuring and the painter's families
};

std::optional<TrackListRequest> draw_song_view(SongView& view, TrackPanelContext& context);
