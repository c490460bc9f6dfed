/*
 * Wraps ImGui calls for text entry, keyboard focus and an emphasised button; what has to last
 * between frames, the frame of the last focus request, sits in the window's ImGui storage.
 */
#include "dialogs/dialog_fields.h"

#include <imgui_internal.h>
#include <imgui_stdlib.h>

#include "inspector/blocks.h"
#include "widgets/widgets.h"

namespace dialog_fields {

bool multiline_with_hint(const char* id, std::string& text, float width, int rows, std::string_view hint) {
    const ImGuiStyle& style = ImGui::GetStyle();
    const float height = ImGui::GetTextLineHeight() * static_cast<float>(rows) + style.FramePadding.y * 2.0f;
    const bool edited = ImGui::InputTextMultiline(id, &text, ImVec2(width, height));
    if (text.empty()) {
        // Painted over the finished field where typed text would start, so the hint never becomes
        // part of `text`.
        const ImVec2 at(ImGui::GetItemRectMin().x + style.FramePadding.x,
                        ImGui::GetItemRectMin().y + style.FramePadding.y);
        ImGui::GetWindowDrawList()->AddText(at, ui::colour(ui::Colour::MutedText).packed(), hint.data(),
                                            hint.data() + hint.size());
    }
    return edited;
}

void keep_keyboard_focus(const char* id) {
    if (ImGui::IsAnyMouseDown()) return;
    const ImGuiID field = ImGui::GetID(id);
    if (ImGui::GetActiveID() == field) return;
    // A request takes effect in the next frame; asked again before then, a
    // field that has just taken the keyboard would start over and drop it.
    ImGuiStorage* storage = ImGui::GetStateStorage();
    // Seeded with the field's id, so two fields in one window keep separate request times.
    const ImGuiID asked_key = ImHashStr("##focus asked", 0, field);
    const int frame = ImGui::GetFrameCount();
    // A request in frame 100 blocks frame 101, and 102 may ask again. The default of -10 lets a
    // field that has never asked do so at once.
    if (frame - storage->GetInt(asked_key, -10) <= 1) return;
    storage->SetInt(asked_key, frame);
    ImGui::SetKeyboardFocusHere();
}

bool strong_button(std::string_view label, bool enabled) {
    ImGui::PushStyleColor(ImGuiCol_Text, ui::colour(ui::Colour::Highlight).packed());
    const bool clicked = widgets::button_enabled(label, enabled).clicked;
    ImGui::PopStyleColor();
    return clicked;
}

}  // namespace dialog_fields
