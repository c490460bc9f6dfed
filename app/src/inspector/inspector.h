// The inspector's frame: the vertical tab strip that picks the page, the
// scroll area that hosts it, and the page choice.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <variant>

#include "model/project.h"

namespace ui {
class Frame;
}

enum class InspectorTab : uint8_t { Voice = 0, Note = 1, Expression = 2, Tuning = 3, Settings = 4 };

struct PhonemeDraft {
    size_t track = 0;
    size_t note = 0;
    std::string text;
    // The note as it was when the typing began: when an undo or a delete
    // leaves another note at the index, the draft ends unwritten.
    NoteData was;
};

// The inspector's own fields, kept in the App.
struct InspectorState {
    InspectorTab inspector_tab = InspectorTab::Voice;
    bool expr_edit_group = false;
    std::optional<PhonemeDraft> phoneme_draft;
};

// What the Voice page asks the frame to do after drawing.
struct InspectorRequest {
    enum class Kind : uint8_t { PreviewVoice, SaveAsMyVoice, RefreshMyVoices, UseVoice };
    Kind kind = Kind::PreviewVoice;
    std::filesystem::path path;  // UseVoice: the library voice file
};

struct LibraryVoice;

// What the frame lends the inspector for one frame.
struct InspectorContext {
    Project& project;
    const std::set<size_t>& selection;
    const std::function<void(const Project&)>& push_undo;
    bool& edited;
    std::string& status;
    std::span<const LibraryVoice> library;
    size_t track;
    ui::Frame* frame = nullptr;  // the frame being drawn, for its icons and accessibility; none in some tests
};

// Draws the strip; true exactly when the Settings tab became active in this
// call (it was not before and is after).
bool inspector_tabs(ui::Frame& frame, InspectorState& state);
// One tab cell 46 high across the strip; a click makes `tab` current.
void inspector_tab_button(ui::Frame& frame, InspectorState& state, InspectorTab tab, uint8_t icon_kind,
                          const char* hover_text);

// The scroll-bar style and background colours shared by every panel scroll
// area; pushed and popped around it.
void push_panel_scroll_style();
void pop_panel_scroll_style();

// Scroll area with the page of the current tab.
std::optional<InspectorRequest> inspector_scroll(InspectorState& state, InspectorContext& context);
std::optional<InspectorRequest> draw_inspector(InspectorState& state, InspectorContext& context);
