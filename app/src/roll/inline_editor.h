// The bodies of the roll's two floating one-line editors: the note editor
// (a lyric or the phoneme text of one note, with a hint line) and the
// group-name editor. The roll places the area and carries out the outcome.
#pragma once

#include <cstdint>
#include <string>

#include "imgui.h"
#include "imgui_internal.h"

namespace ui {
class Frame;
}

enum class InlineEditOutcome : uint8_t { Cancel = 0, Apply = 1, Undecided = 2 };

inline constexpr float kLyricFieldMinWidth = 90.0f;
inline constexpr float kPhonemeFieldMinWidth = 140.0f;
inline constexpr float kGroupFieldWidth = 140.0f;

// The width the roll gives the note editor's field: the note's drawn width,
// at least 90 points for a lyric (mode 0) and 140 for phonemes (mode 1).
float note_editor_width(uint8_t mode, float note_width);

// The outcome of one frame: Escape cancels (even with Enter in the same
// frame), else Enter or a focus loss applies, else nothing is decided.
InlineEditOutcome decide_inline_outcome(bool escape, bool enter, bool focus_lost);

// The note editor in a fixed floating area `area_id` at `corner`: a field in
// strong 13 pt (lyric) or monospace 12 pt (phonemes) of `width`, focus taken
// once while `focus` is set (then cleared), the hint line under it. Writes
// `outcome` when the user decided this frame. Returns the area's rectangle.
ImRect inline_text_editor_with_hint(const ui::Frame& frame, const char* area_id, ImVec2 corner, uint8_t mode,
                                    std::string& text, bool& focus, float width, InlineEditOutcome& outcome);

// The group-name editor: strong 12 pt, 140 points wide, focus asked for while
// `focus_request` is set (the caller clears its own flag), no hint line.
ImRect inline_text_editor(const ui::Frame& frame, const char* area_id, ImVec2 corner, std::string& text,
                          bool focus_request, InlineEditOutcome& outcome);
