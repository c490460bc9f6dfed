/*
 * Draws the modal that asks for a voice's name and description, and reports the answer through
 * `choice`. Typed text goes straight into the caller's dialog object, while the buttons and the
 * Enter key only set the choice; dismissal is reported separately by the return value. Save is
 * possible by either way only when the name holds more than white space.
 */
#include "dialogs/save_my_voice.h"

#include <fmt/format.h>
#include <imgui.h>
#include <imgui_stdlib.h>

#include "base/text.h"
#include "dialogs/dialog_fields.h"
#include "inspector/blocks.h"
#include "ui/modal.h"

namespace {
constexpr float kFieldWidth = 360.0f;

bool blank(std::string_view name) { return text::trim_white_space(name).empty(); }
}  // namespace

// `choice` is written only on a click, so in other frames it keeps what the caller put there.
void save_voice_buttons(std::string_view name, bool name_taken, std::optional<SaveVoiceChoice>& choice) {
    if (dialog_fields::strong_button(name_taken ? "Replace" : "Save", !blank(name))) choice = SaveVoiceChoice::Save;
    note_control("save voice Save");
    ImGui::SameLine();
    if (ImGui::Button("Cancel")) choice = SaveVoiceChoice::Cancel;
    note_control("save voice Cancel");
}

bool draw_save_voice_dialog(ui::Frame& frame, SaveVoiceDialog& dialog, bool name_taken,
                            std::optional<SaveVoiceChoice>& choice) {
    if (!frame.modals) return false;
    const ui::ModalResult modal = frame.modals->begin("save_my_voice", frame);
    const bool appearing = ImGui::IsWindowAppearing();
    ImGui::Dummy(ImVec2(380, 0));
    // The empty Dummy only sets the window's least width; this takes back the line spacing that
    // follows it.
    ImGui::SetCursorPosY(ImGui::GetCursorPosY() - ImGui::GetStyle().ItemSpacing.y);
    colored_label(FontFamily::Strong, 18.0f, ui::colour(ui::Colour::Text).packed(), "Save as my voice");
    colored_label(FontFamily::Proportional, 12.0f, ui::colour(ui::Colour::MutedText).packed(),
                  "It goes into My voices, and this track uses it from now on.");
    add_space(8);
    colored_label(FontFamily::Proportional, ui::kDefaultFontSize, ui::colour(ui::Colour::MutedText).packed(), "Name");
    // The name is what the window is for: it has the keyboard when it opens.
    if (appearing) ImGui::SetKeyboardFocusHere();
    ImGui::SetNextItemWidth(kFieldWidth);
    ImGui::InputTextWithHint("##voice_name", "For example: Mika", &dialog.name);
    note_control("save voice name");
    // The field also loses the focus by a click elsewhere, so Enter is tested as well. The check
    // must follow the field, as ImGui answers for the last item drawn.
    if (ImGui::IsItemDeactivated() && frame.enter_escape_pressed().first && !blank(dialog.name))
        choice = SaveVoiceChoice::Save;
    colored_label(FontFamily::Proportional, ui::kDefaultFontSize, ui::colour(ui::Colour::MutedText).packed(),
                  "Description (optional)");
    dialog_fields::multiline_with_hint("##voice_description", dialog.description, kFieldWidth, 2,
                                       "What it sounds like, what it is for");
    note_control("save voice description");
    if (name_taken) {
        // Shows the name trimmed, which is the form compared with the library.
        colored_label(FontFamily::Proportional, 12.0f, ui::colour(ui::Colour::Accent).packed(),
                      fmt::format("This replaces your voice \"{}\".", text::trim_white_space(dialog.name)));
        note_control("save voice warning");
    }
    add_space(8);
    save_voice_buttons(dialog.name, name_taken, choice);
    frame.modals->end();
    return modal.dismissed;
}
