/*
 * Draws one frame of a modal text window and reports how it was answered. The caller owns both the
 * text and the answer, so the field edits the text in place and nothing is kept here between
 * frames. The syllable count is taken anew each frame and feeds both the label and the Insert
 * button, so the two agree.
 */
#include "dialogs/insert_lyrics.h"

#include <fmt/format.h>
#include <imgui.h>

#include "dialogs/dialog_fields.h"
#include "inspector/blocks.h"
#include "roll/noteops.h"
#include "ui/modal.h"

namespace {
constexpr const char* kFieldId = "##insert_lyrics_text";
}

std::string lyric_count_label(size_t n) { return fmt::format("{} lyric{}", n, n == 1 ? "" : "s"); }

void insert_lyrics_buttons(size_t count, std::optional<InsertLyricsAnswer>& answer) {
    if (dialog_fields::strong_button("Insert", count > 0)) answer = InsertLyricsAnswer::Insert;
    note_control("lyrics Insert");
    ImGui::SameLine();
    if (ImGui::Button("Cancel")) answer = InsertLyricsAnswer::Cancel;
    note_control("lyrics Cancel");
}

bool draw_insert_lyrics_dialog(ui::Frame& frame, std::string& text, std::optional<InsertLyricsAnswer>& answer) {
    if (!frame.modals) return false;
    const ui::ModalResult modal = frame.modals->begin("insert_lyrics", frame);
    // A zero-height item 440 wide sets the least content width; the next line takes back the item
    // spacing it added, so the title keeps its place.
    ImGui::Dummy(ImVec2(440, 0));
    ImGui::SetCursorPosY(ImGui::GetCursorPosY() - ImGui::GetStyle().ItemSpacing.y);
    colored_label(FontFamily::Strong, 18.0f, ui::colour(ui::Colour::Text).packed(), "Insert lyrics");
    add_space(6);
    colored_label(FontFamily::Proportional, 12.0f, ui::colour(ui::Colour::MutedText).packed(),
                  "Lyrics, separated by spaces");
    dialog_fields::keep_keyboard_focus(kFieldId);
    dialog_fields::multiline_with_hint(kFieldId, text, 420, 3, "twin kle twin kle lit tle star");
    note_control("lyrics field");
    // Counted after the field is drawn, so text typed this frame already counts for the label and
    // the button.
    const size_t count = noteops::split_lyric_syllables(text).size();
    colored_label(FontFamily::Proportional, 12.0f, ui::colour(ui::Colour::MutedText).packed(),
                  lyric_count_label(count));
    note_control("lyrics count");
    add_space(6);
    insert_lyrics_buttons(count, answer);
    frame.modals->end();
    return modal.dismissed;
}
