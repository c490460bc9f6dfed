// What the shell holds of the piano roll and the parameter lane between
// frames: the tools, the snap grids, the roll's view and editing state.
// The roll's gestures and drawing fill these in; the shell creates them, resets
// the editing state on undo, layer changes and new projects, and reads the
// requests the roll leaves for the frame.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "shell/note_command.h"

enum class Tool : uint8_t { Select = 0, Pencil = 1, Eraser = 2, Split = 3 };
enum class EditLayer : uint8_t { Notes = 0, Pitch = 1 };

struct SnapGrid {
    std::string_view label;
    double ticks;  // 0: no snapping
};
inline constexpr std::array<SnapGrid, 5> SNAP_GRIDS = {{
    {"1/4", 480.0},
    {"1/8", 240.0},
    {"1/16", 120.0},
    {"1/32", 60.0},
    {"Off", 0.0},
}};

// The curve shown in the parameter lane.
enum class CurveKind : uint8_t { Pitch = 0, Loudness, Tension, Breathiness, Gender, Vibrato, Growl };

struct RollView {
    double scroll_beats = 0.0;
    double top_row = 79.0;  // MIDI pitch of the top row
    double beats_visible = 16.0;
    double px_per_beat = 72.0;
    double px_per_semitone = 18.0;
    bool follow_armed = true;
    bool follow_playhead = true;      // copy of the setting
    bool wheel_scrolls_time = false;  // copy of the setting
};

// A drag of the roll in progress; its kinds come with the roll's gestures.
struct RollDrag {
    double start_tick = 0.0;
    double start_pitch = 0.0;
};

// The inline lyric or phoneme editor; mode 2 is closed.
struct InlineEditorState {
    uint8_t mode = 2;
    size_t note = 0;
    std::string text;
    bool focus = false;
};

// The cache of the rendered pitch line; filled with the pitch line work.
struct PitchLine {};

struct RollEdit {
    std::optional<RollDrag> drag;
    std::optional<NoteCommand> pending_command;
    std::optional<uint8_t> audition_pitch;  // a key of the keyboard to sound
    InlineEditorState editor;
    std::optional<uint32_t> group_rename;  // id of the group whose name is edited
    std::string group_rename_text;
    std::string default_lyric = "a";  // copy of the setting
    PitchLine pitch_line;
    RollView roll_view;

    // Abandons the drag, the inline editor and the group rename without
    // applying them.
    void reset();
};

// The ticks of a snap grid row.
inline double snap_ticks(size_t snap_index) {
    return SNAP_GRIDS[snap_index < SNAP_GRIDS.size() ? snap_index : 2].ticks;
}
