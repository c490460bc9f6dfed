/*
 * Draws the voice list window and turns clicks into a single request, without changing the voices
 * itself. The dialog lays out the header, then a scrolling list whose rows switch between normal,
 * renaming and delete-confirming by comparing their path with the state the caller passes in.
 * Button groups are measured before they are drawn so that they can end at the right edge. The
 * list's size comes from the frame before: each row reports the width it needs, and the totals are
 * stored in the window's ImGui storage for the next frame.
 */
#include "dialogs/my_voices.h"

#include <fmt/format.h>
#include <imgui.h>
#include <imgui_internal.h>
#include <imgui_stdlib.h>

#include <algorithm>
#include <string_view>

#include "dialogs/dialog_fields.h"
#include "inspector/blocks.h"
#include "ui/modal.h"

namespace {

constexpr float kMinWidth = 520.0f;
constexpr float kListMaxHeight = 420.0f;
constexpr const char* kRenameField = "##rename";

// Replaces the whole request, so fields a kind does not use go back to empty or 0 and nothing is
// left over from an earlier click in the same frame.
void set_request(std::optional<VoicesRequest>& request, VoicesRequest::Kind kind, std::filesystem::path path = {},
                 std::string text = {}, size_t index = 0) {
    request = VoicesRequest{kind, std::move(path), std::move(text), index};
}

// Measures as ImGui::Button does: text after "##" is hidden and does not count, and the padding is
// added on both sides.
float button_width(std::string_view label) {
    return ImGui::CalcTextSize(label.data(), label.data() + label.size(), true).x +
           ImGui::GetStyle().FramePadding.x * 2.0f;
}

float label_width(std::string_view text) { return ImGui::CalcTextSize(text.data(), text.data() + text.size()).x; }

// Moves the layout onto the current line so that a group `width` wide ends
// at the right edge of the content region, never over what is already there.
void start_right_group(float width) {
    // The first SameLine finds where the line's content ends, and the larger value wins. With the
    // right edge at 520 and a group 200 wide it starts at 320, but if the content already reaches
    // 350 it starts at 350 and runs past the edge.
    const float right = ImGui::GetContentRegionMax().x;
    ImGui::SameLine();
    const float at = std::max(ImGui::GetCursorPosX(), right - width);
    ImGui::SameLine(at);
}

// Adds one item spacing between neighbours: widths 40 and 60 with a spacing of 8 give 108. An
// empty list is handled apart because size() - 1 would wrap around.
float group_width(std::initializer_list<float> widths) {
    float total = 0.0f;
    for (float w : widths) total += w;
    return total + ImGui::GetStyle().ItemSpacing.x * static_cast<float>(widths.size() > 0 ? widths.size() - 1 : 0);
}

// Names a control with its row index, such as "voices Use 2", so that equal buttons in different
// rows can be told apart.
std::string row_control(std::string_view what, size_t index) { return fmt::format("voices {} {}", what, index); }

// A label in the accent colour, as wide as its text.
void accent_label(std::string_view text) {
    colored_label(FontFamily::Proportional, ui::kDefaultFontSize, ui::colour(ui::Colour::Accent).packed(), text);
}

// The list's height and width of the last frame, so that the scroll area
// shrinks to its rows and widens for a long row.
struct ListMemory {
    ImGuiID height_key;
    ImGuiID width_key;
};
// The keys depend on the current window's ID stack, so they must be taken before the list's child
// window begins.
ListMemory list_memory() { return {ImGui::GetID("##voices list height"), ImGui::GetID("##voices list width")}; }

// Reset by the list before its first row, raised by each row and read after the last one.
float row_needed_width = 0.0f;  // the widest row of the list being drawn

}  // namespace

// Compares the paths as written and does not ask the file system: "voices//a" equals "voices/a",
// but "voices/./a" does not.
bool is_same_voice_path(const std::filesystem::path& a, const std::filesystem::path& b) { return a == b; }

void my_voices_header_buttons(std::optional<VoicesRequest>& request) {
    const float close_w = button_width("Close");
    const float install_w = button_width("Install from file...");
    // The widths must match the labels and order of the buttons below, or the group no longer ends
    // at the right edge.
    start_right_group(group_width({install_w, close_w}));
    if (ImGui::Button("Install from file...")) set_request(request, VoicesRequest::Kind::InstallFromFile);
    if (ImGui::IsItemHovered()) ImGui::SetTooltip("Add a .tessarynvoice someone shared");
    note_control("voices Install");
    ImGui::SameLine();
    if (ImGui::Button("Close")) set_request(request, VoicesRequest::Kind::Close);
    note_control("voices Close");
}

void my_voices_header(std::optional<VoicesRequest>& request) {
    const float top = ImGui::GetCursorPosY();
    colored_label(FontFamily::Strong, 18.0f, ui::colour(ui::Colour::Text).packed(), "My voices");
    const float title_h = ImGui::GetItemRectSize().y;
    const float after = ImGui::GetCursorPosY();
    // The buttons sit centred on the title's height.
    ImGui::SameLine();
    ImGui::SetCursorPosY(top + std::max(0.0f, (title_h - ImGui::GetFrameHeight()) * 0.5f));
    my_voices_header_buttons(request);
    // Whatever follows starts no higher than it would after the title alone.
    ImGui::SetCursorPosY(std::max(after, ImGui::GetCursorPosY()));
}

void my_voice_row_buttons(size_t index, const LibraryVoice& voice, bool confirming,
                          std::optional<VoicesRequest>& request) {
    // The question takes the place of the five normal buttons until the caller's delete_confirm no
    // longer names this voice.
    if (confirming) {
        start_right_group(group_width({label_width("Delete for good?"), button_width("Delete"), button_width("Keep")}));
        ImGui::AlignTextToFramePadding();
        accent_label("Delete for good?");
        ImGui::SameLine();
        ImGui::PushStyleColor(ImGuiCol_Text, ui::colour(ui::Colour::Accent).packed());
        // Delete sends the row index, which is only meaningful for the list drawn in this frame.
        if (ImGui::Button("Delete")) set_request(request, VoicesRequest::Kind::Delete, {}, {}, index);
        ImGui::PopStyleColor();
        note_control(row_control("Delete", index));
        ImGui::SameLine();
        // AskDelete without a path ends the question.
        if (ImGui::Button("Keep")) set_request(request, VoicesRequest::Kind::AskDelete);
        note_control(row_control("Keep", index));
        return;
    }
    // Small buttons: the frame's side padding stays, its height does not.
    start_right_group(group_width({button_width("Use"), button_width("Rename"), button_width("Duplicate"),
                                   button_width("Export..."), button_width("Delete")}));
    if (ImGui::SmallButton("Use")) set_request(request, VoicesRequest::Kind::Use, voice.path);
    if (ImGui::IsItemHovered()) ImGui::SetTooltip("Put this voice on the track you are editing");
    note_control(row_control("Use", index));
    ImGui::SameLine();
    // Sends the current name along, so the field can open with it as its text.
    if (ImGui::SmallButton("Rename")) set_request(request, VoicesRequest::Kind::StartRename, voice.path, voice.name);
    note_control(row_control("Rename", index));
    ImGui::SameLine();
    if (ImGui::SmallButton("Duplicate")) set_request(request, VoicesRequest::Kind::Duplicate, {}, {}, index);
    note_control(row_control("Duplicate", index));
    ImGui::SameLine();
    if (ImGui::SmallButton("Export...")) set_request(request, VoicesRequest::Kind::Export, {}, {}, index);
    if (ImGui::IsItemHovered()) ImGui::SetTooltip("Save a copy as a .tessarynvoice file to share");
    note_control(row_control("Export", index));
    ImGui::SameLine();
    // Only asks: the path marks this row, and the voice goes on to Delete through the confirming
    // branch above.
    if (ImGui::SmallButton("Delete")) set_request(request, VoicesRequest::Kind::AskDelete, voice.path);
    note_control(row_control("Delete", index));
}

void my_voice_row(size_t index, const LibraryVoice& voice, std::optional<VoiceRename>& rename,
                  const std::optional<std::filesystem::path>& delete_confirm, std::optional<VoicesRequest>& request) {
    // Buttons and fields have the same labels in every row, so the index keeps their ImGui IDs
    // apart.
    ImGui::PushID(static_cast<int>(index));
    const float row_left = ImGui::GetCursorPosX();
    // Renaming and confirming are tested separately, so a row can show the name field on the left
    // and the delete question on the right.
    const bool renaming = rename && is_same_voice_path(rename->path, voice.path);
    const bool confirming = delete_confirm && is_same_voice_path(*delete_confirm, voice.path);
    if (renaming) {
        ImGui::SetNextItemWidth(220.0f);
        dialog_fields::keep_keyboard_focus(kRenameField);
        // Typing goes straight into the caller's state, which is why CommitRename carries neither
        // path nor text. The check below must follow directly, as it asks about the last item
        // drawn. Leaving the field by a click elsewhere does not commit.
        ImGui::InputText(kRenameField, &rename->text);
        // Enter takes the keyboard from the field: that is the commit.
        if (ImGui::IsItemDeactivated() && (ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Enter), false) ||
                                           ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_KeyPadEnter), false)))
            set_request(request, VoicesRequest::Kind::CommitRename);
        note_control(row_control("field", index));
        ImGui::SameLine();
        // The "##commit" suffix keeps this ID apart from the row's own Rename button, which is
        // still drawn on the right.
        if (ImGui::Button("Rename##commit")) set_request(request, VoicesRequest::Kind::CommitRename);
        note_control(row_control("Commit", index));
        ImGui::SameLine();
        // StartRename with an empty path ends renaming.
        if (ImGui::Button("Cancel##rename")) set_request(request, VoicesRequest::Kind::StartRename);
        note_control(row_control("Cancel", index));
    } else {
        ImGui::AlignTextToFramePadding();
        colored_label(FontFamily::Strong, ui::kDefaultFontSize, ui::colour(ui::Colour::Text).packed(), voice.name);
        note_control(row_control("name", index));
        if (voice.file.base) {
            ImGui::SameLine();
            colored_label(FontFamily::Proportional, 12.0f, ui::colour(ui::Colour::MutedText).packed(),
                          fmt::format("from {}", *voice.file.base));
            note_control(row_control("base", index));
        }
    }
    // Turns the last item's right edge from screen to window coordinates and measures it from the
    // row's start. With the window at 100, no scroll, an edge at 348 and a row start of 8, the
    // left part is 240 wide.
    const float left_width = ImGui::GetItemRectMax().x - ImGui::GetWindowPos().x + ImGui::GetScrollX() - row_left;
    const float right_width =
        confirming ? group_width({label_width("Delete for good?"), button_width("Delete"), button_width("Keep")})
                   : group_width({button_width("Use"), button_width("Rename"), button_width("Duplicate"),
                                  button_width("Export..."), button_width("Delete")});
    // Leaves at least two item spacings between the parts: 240 on the left, 300 on the right and a
    // spacing of 8 need 556.
    row_needed_width = std::max(row_needed_width, left_width + ImGui::GetStyle().ItemSpacing.x * 2.0f + right_width);
    my_voice_row_buttons(index, voice, confirming, request);
    ImGui::PopID();
}

void my_voices_list(const std::vector<LibraryVoice>& voices, std::optional<VoiceRename>& rename,
                    const std::optional<std::filesystem::path>& delete_confirm, std::optional<VoicesRequest>& request) {
    const ListMemory memory = list_memory();
    // Taken from the parent window, like the keys; the pointer is used again after EndChild to
    // write the new sizes back.
    ImGuiStorage* storage = ImGui::GetStateStorage();
    // Before the first frame of a list its height is a guess: two lines a row.
    const float guess = static_cast<float>(voices.size()) * ImGui::GetFrameHeightWithSpacing() * 2.0f;
    // Short lists shrink to their rows and long ones scroll. With a row step of 23, three voices
    // are guessed at 138, while ten would give 460 and are held at 420.
    const float height = std::min(kListMaxHeight, storage->GetFloat(memory.height_key, guess));
    const float width = std::max(kMinWidth, storage->GetFloat(memory.width_key, kMinWidth));
    if (voices.empty()) return;
    // ImGui reads a child height of 0 as "fill the remaining space", so the height is kept at 1 or
    // more.
    ImGui::BeginChild("##voices list", ImVec2(width, std::max(height, 1.0f)), false);
    row_needed_width = 0.0f;
    for (size_t i = 0; i < voices.size(); ++i) {
        const LibraryVoice& voice = voices[i];
        my_voice_row(i, voice, rename, delete_confirm, request);
        if (!voice.file.description.empty()) {
            colored_label(FontFamily::Proportional, 12.0f, ui::colour(ui::Colour::MutedText).packed(),
                          voice.file.description);
            note_control(row_control("description", i));
        }
        ImGui::Separator();
    }
    // The cursor already includes the scroll offset, so this is the full height of the rows
    // wherever the list is scrolled. The spacing after the last separator is taken off.
    const float content = ImGui::GetCursorPosY() - ImGui::GetStyle().ItemSpacing.y;
    // A visible scrollbar takes its width from the rows, so it is added to what they need. This
    // has to be read before EndChild, while the list is still the current window.
    const float scrollbar = ImGui::GetCurrentWindow()->ScrollbarY ? ImGui::GetStyle().ScrollbarSize : 0.0f;
    const float needed = row_needed_width + scrollbar;
    ImGui::EndChild();
    // Used by the next frame, so a longer row or a new description changes the size one frame
    // later.
    storage->SetFloat(memory.height_key, content);
    storage->SetFloat(memory.width_key, needed);
}

bool draw_my_voices_dialog(ui::Frame& frame, const std::vector<LibraryVoice>& voices,
                           std::optional<VoiceRename>& rename,
                           const std::optional<std::filesystem::path>& delete_confirm,
                           std::optional<VoicesRequest>& request) {
    // Without a modal host nothing is drawn and the request is left untouched.
    if (!frame.modals) return false;
    const ui::ModalResult modal = frame.modals->begin("my_voices", frame);
    // Holds the window at its least width even when the list is empty; the line below takes back
    // the spacing this item added.
    ImGui::Dummy(ImVec2(kMinWidth, 0));
    ImGui::SetCursorPosY(ImGui::GetCursorPosY() - ImGui::GetStyle().ItemSpacing.y);
    my_voices_header(request);
    ImGui::Separator();
    if (voices.empty()) {
        // Wrapped at the window's least width, so the window does not grow for it.
        ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + kMinWidth);
        ImGui::PushStyleColor(ImGuiCol_Text, ui::colour(ui::Colour::MutedText).packed());
        ImGui::TextWrapped(
            "No voices yet. Shape a voice in the Voice tab and press Save as my voice, or double-click a "
            ".tessarynvoice file.");
        ImGui::PopStyleColor();
        ImGui::PopTextWrapPos();
        note_control("voices empty");
    }
    my_voices_list(voices, rename, delete_confirm, request);
    frame.modals->end();
    return modal.dismissed;
}
