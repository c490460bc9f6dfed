/*
 * Draws small undecorated ImGui windows pinned to a corner, each holding one text field, and turns
 * keys and focus into an outcome. Both editors open their window with begin_area and run the text
 * through field, which writes the caller's outcome only when something was decided. The caller
 * must therefore set it beforehand.
 */
#include "roll/inline_editor.h"

#include <imgui_stdlib.h>

#include <algorithm>

#include "ui/frame.h"
#include "ui/style.h"
#include "widgets/fonts.h"

namespace {

// ImGui needs End after Begin even when this returns false, so the callers call End outside their
// if.
bool begin_area(const char* area_id, ImVec2 corner) {
    ImGui::SetNextWindowPos(corner, ImGuiCond_Always);
    constexpr ImGuiWindowFlags flags = ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_AlwaysAutoResize |
                                       ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoSavedSettings |
                                       ImGuiWindowFlags_NoFocusOnAppearing;
    return ImGui::Begin(area_id, nullptr, flags);
}

// The field and its outcome; `focus` asks for the keyboard focus this frame.
void field(const ui::Frame& frame, std::string& text, bool focus, float width, InlineEditOutcome& outcome) {
    // Applies to the next widget, so it has to come before InputText.
    if (focus) ImGui::SetKeyboardFocusHere();
    ImGui::SetNextItemWidth(width);
    ImGui::InputText("##text", &text);
    const auto [enter, escape] = frame.enter_escape_pressed();
    // Refers to the last item, so nothing may be submitted between it and the field.
    const bool focus_lost = ImGui::IsItemDeactivated();
    const InlineEditOutcome decided = decide_inline_outcome(escape, enter, focus_lost);
    if (decided != InlineEditOutcome::Undecided) outcome = decided;
}

}  // namespace

float note_editor_width(uint8_t mode, float note_width) {
    return std::max(note_width, mode == 1 ? kPhonemeFieldMinWidth : kLyricFieldMinWidth);
}

InlineEditOutcome decide_inline_outcome(bool escape, bool enter, bool focus_lost) {
    // Escape also takes the focus from the field, so testing focus loss first would turn a cancel
    // into an apply.
    if (escape) return InlineEditOutcome::Cancel;
    if (enter || focus_lost) return InlineEditOutcome::Apply;
    return InlineEditOutcome::Undecided;
}

ImRect inline_text_editor_with_hint(const ui::Frame& frame, const char* area_id, ImVec2 corner, uint8_t mode,
                                    std::string& text, bool& focus, float width, InlineEditOutcome& outcome) {
    ImRect rect;
    if (begin_area(area_id, corner)) {
        {
            FontScope font(mode == 1 ? FontFamily::Monospace : FontFamily::Strong, mode == 1 ? 12.0f : 13.0f);
            field(frame, text, focus, width, outcome);
        }
        // Cleared only once the field was submitted, so the request outlives a frame in which
        // Begin returned false.
        focus = false;
        FontScope hint(FontFamily::Proportional, 11.0f);
        ImGui::PushStyleColor(ImGuiCol_Text, ui::colour(ui::Colour::DimText).packed());
        ImGui::TextUnformatted("Enter applies, Esc cancels");
        ImGui::PopStyleColor();
        // Read before End, while the area is still the current window.
        rect = ImGui::GetCurrentWindow()->Rect();
    }
    ImGui::End();
    return rect;
}

ImRect inline_text_editor(const ui::Frame& frame, const char* area_id, ImVec2 corner, std::string& text,
                          bool focus_request, InlineEditOutcome& outcome) {
    ImRect rect;
    if (begin_area(area_id, corner)) {
        FontScope font(FontFamily::Strong, 12.0f);
        field(frame, text, focus_request, kGroupFieldWidth, outcome);
        rect = ImGui::GetCurrentWindow()->Rect();
    }
    ImGui::End();
    return rect;
}
