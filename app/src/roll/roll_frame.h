// One frame of the piano roll: what its steps share. `draw_piano_roll` builds
// it; painting records the hit areas into it; the gestures read them. Tests
// build one by hand and drive the steps with their own responses.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "import/tempo.h"
#include "roll/roll_draw.h"
#include "roll/view.h"
#include "ui/colour.h"
#include "ui/frame.h"
#include "ui/painter.h"
#include "ui/style.h"

struct GroupTab {
    ImRect rect;
    uint32_t id = 0;
    std::string name;
};

struct RollFrame {
    RollEdit& edit;
    RollInputs& in;
    RollLayout layout;
    RollCoords coords;
    TempoMap tempo;
    std::string new_lyric;
    std::vector<bool> overlap;  // of the current track's notes
    std::vector<std::pair<size_t, ImRect>> note_rects;
    std::vector<std::pair<size_t, ImRect>> label_rects;
    std::vector<GroupTab> tabs;
    bool adding = false;             // Shift or Ctrl held
    bool shift = false;              // Shift held
    bool secondary_held = false;     // the secondary button is down
    bool primary_went_down = false;  // the primary button went down this frame
    bool text_focus = false;         // a text field has keyboard focus

    RollFrame(RollEdit& e, RollInputs& i, const ImRect& region);

    TrackData* track() { return in.track < in.project.tracks.size() ? &in.project.tracks[in.track] : nullptr; }
    bool notes_interactive() const { return !in.pitch_layer || in.tool == Tool::Select || in.tool == Tool::Split; }
    void refresh_coords() { coords = RollCoords(layout, edit.roll_view); }
    void edit_push() { in.push_undo(in.project); }

    // The note under a point, topmost first.
    std::optional<size_t> note_at(ImVec2 p) const;
    std::optional<ImRect> note_rect(size_t note) const;
    bool on_label(ImVec2 p) const;
    std::optional<size_t> label_at(ImVec2 p) const;
};

// The palette of tracks: by the track's colour index, else its position.
ui::Rgba track_colour(const TrackData& track, size_t index);

// Painting (roll/draw.cpp), in frame order.
void paint_grid(RollFrame& f, ui::Painter& p);
void paint_ruler(RollFrame& f, ui::Painter& p);
void paint_play_cursor(RollFrame& f, ui::Painter& p);
void paint_keys(RollFrame& f, ui::Painter& p, std::optional<ImVec2> hover);
void paint_notes(RollFrame& f, ui::Painter& p);  // other tracks, current notes, pitch line, labels
void paint_pitch_line(RollFrame& f, ui::Painter& p);
void paint_groups(RollFrame& f, ui::Painter& p);
void paint_playhead(RollFrame& f, ui::Painter& p);

// The drawn tuning in semitones at a tick, from a track's pitch curve.
double drawn_tuning_at(const Lane& curve, double tick);
// The phoneme text shortened word by word to `max_chars`.
std::string shorten_label(const std::string& text, int64_t max_chars);
// Width of a text in a font family at a size.
ImVec2 text_size(const ui::FontTable* fonts, ui::FontFamily family, float size, const std::string& text);

// Note gestures (roll/gestures.cpp): steps 1 to 7 of the grid.
void note_gestures(RollFrame& f, const ui::Response& grid, ui::Painter& p);
// The Delete key; F2 and Shift+F2 (roll/tools.cpp).
void delete_selection(RollFrame& f);
void open_editor_for_selection(RollFrame& f, bool phonemes);

// Ruler, keys, tuning strokes, group tabs, lyric editor (roll/tools.cpp).
void ruler_gestures(RollFrame& f, const ui::Response& ruler);
void key_audition(RollFrame& f, const ui::Response& keys);
void tuning_strokes(RollFrame& f, const ui::Response& grid);
void paint_cents_readout(RollFrame& f, const ui::Response& grid, ui::Painter& p);
void open_editor_at(RollFrame& f, ImVec2 p);
void group_tab_gestures(RollFrame& f, const GroupTab& tab, const ui::Response& response);
// Applies the lyric or phoneme text of the editor; closes it.
void apply_note_editor(RollFrame& f);
// Applies the group rename; closes it.
void apply_group_rename(RollFrame& f);
