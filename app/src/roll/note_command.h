// An edit command on the selected notes of the current track, chosen in the
// roll's context menu and carried out by the frame after the roll has drawn.
#pragma once

#include <cstddef>
#include <cstdint>

enum class NoteCommandTag : uint8_t {
    Split = 0,
    Merge,
    InsertLyrics,
    ShiftLyrics,
    Transpose,
    SnapToGrid,
    ResetDrawnPitch,
    ResetNoteSettings,
    ResetPhonemes,
    Copy,
    Cut,
    Paste,
    Delete,
    SelectAll,
    Group,
    Ungroup,
};

struct NoteCommand {
    NoteCommandTag tag = NoteCommandTag::Merge;
    size_t note = 0;         // Split
    double tick = 0.0;       // Split
    bool forward = true;     // ShiftLyrics
    double semitones = 0.0;  // Transpose
};
