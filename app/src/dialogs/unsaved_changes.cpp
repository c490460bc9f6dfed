/*
 * Draws the modal question and writes the clicked button into `answer`. Frames without a click
 * leave `answer` as it was, so the caller has to empty it before asking. Without a modal host
 * nothing is drawn.
 */
#include "dialogs/unsaved_changes.h"

#include <fmt/format.h>
#include <imgui.h>

#include "inspector/blocks.h"
#include "ui/modal.h"

void unsaved_changes_buttons(std::optional<UnsavedChoice>& answer) {
    if (ImGui::Button("Save")) answer = UnsavedChoice::Save;
    ImGui::SameLine();
    if (ImGui::Button("Don't save")) answer = UnsavedChoice::DontSave;
    ImGui::SameLine();
    if (ImGui::Button("Cancel")) answer = UnsavedChoice::Cancel;
}

void draw_unsaved_changes_dialog(ui::Frame& frame, const std::string& project_name,
                                 std::optional<UnsavedChoice>& answer) {
    if (!frame.modals) return;
    // A dismissal (Escape, the backdrop) is no answer.
    frame.modals->begin("unsaved_changes", frame);
    colored_label(FontFamily::Strong, 18.0f, ui::colour(ui::Colour::Text).packed(), "Unsaved changes");
    // The name goes through TextUnformatted, so a % in it is printed as it stands.
    ImGui::TextUnformatted(fmt::format("\"{}\" has changes that are not saved.", project_name).c_str());
    ImGui::Dummy(ImVec2(0, 8));
    unsaved_changes_buttons(answer);
    frame.modals->end();
}
