// What the shell holds of the piano roll and the parameter lane between
// frames: the tools, the snap grids, the roll's view and editing state.
// The roll's gestures and drawing fill these in; the shell creates them, resets
// the editing state on undo, layer changes and new projects, and reads the
// requests the roll leaves for the frame.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "imgui.h"
#include "model/automation.h"
#include "model/note_index.h"
#include "model/project.h"
#include "roll/note_command.h"
#include "synth/engine.h"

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

struct RollView {
    double scroll_beats = 0.0;
    double top_pitch = 79.0;  // MIDI pitch of the top row
    double visible_beats = 16.0;
    float px_per_beat = 72.0f;
    float px_per_semitone = 18.0f;
    bool follow_armed = true;
    bool follow_playhead = true;      // copy of the setting
    bool wheel_scrolls_time = false;  // copy of the setting
};

// A note moved by a drag, with where it was when the drag began.
struct MovedNote {
    size_t note = 0;
    double tick = 0.0;
    double pitch = 0.0;
};

struct DragMove {
    std::vector<MovedNote> notes;
    ImVec2 origin{0, 0};
};
struct DragResizeEnd {
    ImVec2 origin{0, 0};
    size_t note = 0;
    double len = 0.0;
};
struct DragResizeStart {
    NoteData copy;
    ImVec2 origin{0, 0};
    size_t note = 0;
};
struct DragDrawNote {
    size_t note = 0;
    double start = 0.0;
};
struct DragBoxSelect {
    ImVec2 origin{0, 0};
};
struct DragErase {};

// A drag of the roll in progress (no drag: the optional in RollEdit is empty).
struct RollDrag {
    std::variant<DragMove, DragResizeEnd, DragResizeStart, DragDrawNote, DragBoxSelect, DragErase> kind;
};

// The inline lyric or phoneme editor; mode 0 lyric, 1 phonemes, 2 closed.
struct InlineEditorState {
    uint8_t mode = 2;
    size_t note = 0;
    std::string text;
    bool focus = false;
};
inline constexpr uint8_t kEditorLyric = 0;
inline constexpr uint8_t kEditorPhonemes = 1;
inline constexpr uint8_t kEditorClosed = 2;

// The note and grid position under the last secondary click of the roll.
struct MenuTarget {
    bool found = false;
    size_t note = 0;
    double tick = 0.0;
};

enum class RenameState : uint8_t { Closed, OpenFocus, Open };

// One phrase of the rendered pitch line: the model's segment, values rounded
// to 32-bit floats, with its voiced stretches.
using PitchSegment = RenderedPitchSegment;

class PitchWorker;  // roll/pitchline.cpp

// The cache of the rendered pitch line of one track. Recomputing it asks the
// engine for every phrase; that runs on one worker thread (latest request
// wins) unless `inline_requests` is set, so the frame never waits for it.
struct PitchLine {
    std::vector<PitchSegment> segments;
    std::optional<std::vector<EngineNote>> notes;
    size_t track = 0;
    double portamento_ms = 0.0;
    double pitch_offset = 0.0;
    uint32_t engine_version = 0;

    bool inline_requests = false;
    // What the current or pending line was built from, so that an unchanged
    // track is recognised without building its engine notes again.
    struct Source {
        size_t track = 0;
        TrackData data;
        std::vector<TempoPoint> tempos;
        int32_t key_shift = 0;
        double pitch_shift = 0.0;
        std::vector<uint32_t> versions;
        // The project revision and the live note list it was last found
        // equal to (see auto_pitch_line).
        uint64_t revision = 0;
        const NoteData* notes_data = nullptr;
        size_t notes_size = 0;
    };
    std::optional<Source> source;
    // The keys of the request posted to the worker and not yet answered.
    struct Keys {
        std::vector<EngineNote> notes;
        size_t track = 0;
        double portamento_ms = 0.0;
        double pitch_offset = 0.0;
        uint32_t engine_version = 0;
    };
    std::optional<Keys> pending;
    std::vector<EngineNote> scratch;  // this frame's engine notes
    uint64_t posted = 0;              // requests posted so far
    uint64_t installed = 0;           // the request whose line `segments` holds
    std::shared_ptr<PitchWorker> worker;
};

struct RollEdit {
    std::optional<RollDrag> drag;
    MenuTarget menu_target;
    std::optional<NoteCommand> pending_command;
    std::optional<std::pair<double, double>> stroke_point;  // tick, fractional pitch
    std::optional<double> loop_anchor;
    std::optional<uint8_t> audition_pitch;  // a key of the keyboard to sound
    std::optional<std::vector<MovedNote>> group_drag;
    ImVec2 group_drag_origin{0, 0};
    uint32_t rename_group = 0;
    std::string rename_text;
    RenameState rename_state = RenameState::Closed;
    InlineEditorState editor;
    std::string default_lyric = "a";  // copy of the setting
    PitchLine pitch_line;
    RollView roll_view;
    // One per track, kept between frames (see RollInputs::revision).
    std::vector<NoteIndex> note_indices;
    std::vector<size_t> notes_near;  // this frame's notes near the grid

    // Abandons the drag, the strokes, the inline editor and the group rename
    // without applying them.
    void reset();
};

// The ticks of a snap grid row.
inline double snap_ticks(size_t snap_index) {
    return SNAP_GRIDS[snap_index < SNAP_GRIDS.size() ? snap_index : 2].ticks;
}
