// What the shell holds and calls of the track list: the song view's state
// and its drawing, which returns what the user asked the frame to do, and the
// song view's pure rules (song length, ruler labels, zoom, follow, scroll).
#pragma once

#include <cmath>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "model/project.h"
#include "player/track_audio.h"
#include "roll/roll_state.h"
#include "tracks/clip.h"
#include "ui/fonts.h"
#include "ui/frame.h"

namespace tracks {

// A vocal row's note overview as it was last painted: its bars after the
// merging. While the track's notes (their index's revision) and the row's
// place and the view's mapping stay, the next frame paints them as they are.
struct OverviewBars {
    struct Bar {
        float x0, x1, y;
        uint32_t colour;
        bool narrow;  // every note bar in it is narrower than 3 points
    };
    uint64_t revision = 0;  // 0: nothing kept
    const NoteData* data = nullptr;
    size_t size = 0;
    double s = 0.0, px = 0.0;
    float x0 = 0.0f, lx = 0.0f, right = 0.0f, top = 0.0f;
    uint32_t colour = 0;
    std::vector<Bar> bars;
};

}  // namespace tracks

struct SongView {
    std::optional<size_t> renaming;             // track whose name is being edited
    std::optional<tracks::ClipDrag> clip_drag;  // the clip gesture in progress
    std::string rename_buffer;
    double scroll_bars = 0.0;   // song position at the timeline's left edge, in bars
    float rows_right = 0.0f;    // right edge of the rows in the previous frame; 0 before the first
    float px_per_bar = 80.0f;   // zoom; at most 400
    bool focus_rename = false;  // the name field takes focus in its next frame
    bool follow = true;         // the view may jump to keep the play cursor visible

    // The renamed track's place in memory when its field opened (see ClipDrag::grabbed).
    const TrackData* renaming_track = nullptr;
    float rows_top = 0.0f;  // top of the first row in the previous frame
    tracks::WaveformCache waveforms;
    std::vector<size_t> overview_notes;                 // the notes near a row's view
    std::vector<tracks::WaveformColumns> clip_columns;  // by row
    std::vector<tracks::OverviewBars> overview_bars;    // by row
};

enum class AddTrackChoice : uint8_t { Vocal, Audio };

// What the frame lends the song view for one frame.
struct TrackPanelContext {
    std::optional<double> playhead;  // seconds, while playback runs
    Project& project;
    const DecodedAudioCache& audio_cache;
    size_t& current_track;
    RollEdit& roll_edit;  // its roll_view: scrolled by seeks
    double& cursor_time;  // the play cursor, seconds
    const std::function<void(const Project&)>& push_undo;
    bool& edited;
    bool& selection_reset;  // the current track changed
    std::optional<std::string> project_path;
    double snap_ticks;
    const ui::FontTable* fonts = nullptr;  // text measuring and the painter's families
    ui::Frame* frame = nullptr;            // the wheel, the zoom and the shell's buttons
    // Whether Open is still decoding the clip under this cache key.
    std::function<bool(const std::string&)> clip_loading;
    // The project's revision: the note indices (roll_edit.note_indices) are
    // kept while it stays. 0: they are built afresh every frame.
    uint64_t revision = 0;
};

std::optional<AddTrackChoice> draw_song_view(SongView& view, TrackPanelContext& context);

namespace tracks {

inline constexpr double kTicksPerBar = 1920.0;

// The x mapping of one frame, after its zoom and scroll.
struct SongFrame {
    float x0 = 0.0f;   // left edge of the timeline
    double s = 0.0;    // scroll_bars
    double px = 80.0;  // px_per_bar
    const TempoMap* tempo = nullptr;

    double x_of_bar(double bar) const { return x0 + (bar - s) * px; }
    double x_of_time(double seconds) const { return x_of_bar(tempo->seconds_to_ticks(seconds) / kTicksPerBar); }
    // The song time under x; never before the song's start.
    double time_at(double x) const;
};

// TempoMap::ticks_to_seconds for positions that mostly grow from one call
// to the next, as the columns of a waveform do: the segment is found by
// walking on from the last one instead of by a search. The same formula on
// the same segment: the same seconds.
class AscendingSeconds {
public:
    explicit AscendingSeconds(const TempoMap& tempo) : tempo_(tempo) {}
    double at(double tick) {
        const std::vector<double>& starts = tempo_.ticks;
        if (std::isnan(tick) || tick < starts[segment_]) return tempo_.ticks_to_seconds(tick);
        while (segment_ + 1 < starts.size() && !(tick < starts[segment_ + 1])) ++segment_;
        return ((tick - starts[segment_]) / tempo_.resolution) * 60.0 / tempo_.bpms[segment_] +
               tempo_.seconds[segment_];
    }

private:
    const TempoMap& tempo_;
    size_t segment_ = 0;
};

// The bars the ruler labels: first, first + step, ... up to last, `count()`
// of them (at most one every 34 points of the view, and two more).
struct RulerBars {
    double first = 0.0;
    double last = 0.0;
    double step = 1.0;
    size_t n = 0;
    size_t count() const { return n; }
    double at(size_t i) const { return first + static_cast<double>(i) * step; }
};

// The cache key of an audio track's clip: its path resolved against the
// project file's folder, as display text.
std::string audio_cache_key(const std::string& audio, const std::optional<std::string>& project_path);

// The song length used for scrolling, in seconds: 1.04 x the latest track end,
// at least 30 s.
double song_length_seconds(const Project& project, const TempoMap& tempo, const DecodedAudioCache& cache,
                           const std::optional<std::string>& project_path);
// The same from the tracks' note indices (one per track, current), without
// walking the notes.
double song_length_seconds(const Project& project, const TempoMap& tempo, const DecodedAudioCache& cache,
                           const std::optional<std::string>& project_path, const std::vector<NoteIndex>& indices);

// The smallest power of two k with k x px_per_bar >= 34 (2^1023 when none is).
double ruler_label_step(double px_per_bar);
RulerBars ruler_bars(double scroll, double visible, double px_per_bar);

// A zoom by `factor` with the pointer `anchor_offset` points right of the
// timeline's left edge: the bar under the pointer stays, the zoom within
// min(80, width / song bars) .. 400.
void zoom_song_view(SongView& view, double factor, double anchor_offset, double width, double song_bars);
// The jump that keeps the cursor (in bars) in view.
void follow_cursor(SongView& view, double cursor_bars, double visible, bool playing, bool follow_setting);
// S within 0 .. song bars - 0.9 visible.
double clamp_song_scroll(double scroll, double song_bars, double visible);
// The roll's scroll after a seek to `beats`: a tenth of its width before the
// cursor when the cursor left its view; the follow flag armed in every case.
void seek_roll_view(RollView& roll, double beats);

struct SongScrollBar {
    bool shown = false;
    double thumb_width = 0.0;
    double travel = 1.0;
    double max_scroll = 0.0;
    double thumb_left = 0.0;  // x
};
SongScrollBar song_scroll_bar(double scroll, double song_bars, double visible, double width, double x0);

}  // namespace tracks
