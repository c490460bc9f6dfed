/*
 * Draws the row of menu titles and the popup under each, and turns a click on a row into a command
 * for the caller. The bar passes each menu's body to a shared popup helper, which runs it only
 * while that popup is open. Rows are buttons that also log themselves for accessibility through a
 * file-wide frame pointer, set only while the bar is being drawn. Enabled states come straight
 * from the context.
 */
#include "dialogs/menu_bar.h"

#include <fmt/format.h>

#include "imgui.h"
#include "ui/frame.h"

namespace {

// The frame of the menu bar being drawn, for the rows' accessibility records.
ui::Frame* menu_frame = nullptr;

// Does nothing while no bar is being drawn, so the menu functions can be called on their own
// without a frame.
void record(ui::AccessRole role, const char* label, bool enabled, bool selected) {
    if (menu_frame) menu_frame->access.nodes.push_back(ui::AccessNode{role, label, enabled, selected});
}

// A plain button filling the popup's width; with `enabled` false it is drawn
// greyed and cannot be clicked. A click closes the whole menu in the same
// frame.
bool item(const char* label, bool enabled = true) {
    ImGui::BeginDisabled(!enabled);
    // A width of -FLT_MIN stretches the button to the right edge of the popup.
    const bool clicked = ImGui::Button(label, ImVec2(-FLT_MIN, 0.0f));
    ImGui::EndDisabled();
    record(ui::AccessRole::Button, label, enabled, false);
    if (clicked) ImGui::CloseCurrentPopup();
    return clicked;
}

// The body runs at once, inside the popup, so it may capture locals by reference. Pushing the
// title as an ID keeps the popups apart, since each one is called "menu".
template <class Body>
void menu(const char* title, Body body) {
    ImGui::PushID(title);
    const ImVec2 at = ImGui::GetCursorScreenPos();
    const float height = ImGui::GetFrameHeight();
    // Read before the click is handled, so the highlight and the logged state show the popup as
    // open from the frame after the click.
    const bool is_open = ImGui::IsPopupOpen("menu");
    // Text width plus padding on both sides: a title 30 wide with a padding of 4 gives 38.
    const ImVec2 size(ImGui::CalcTextSize(title).x + ImGui::GetStyle().FramePadding.x * 2.0f, height);
    if (ImGui::Selectable(title, is_open, ImGuiSelectableFlags_DontClosePopups, size)) {
        ImGui::OpenPopup("menu");
    }
    record(ui::AccessRole::Button, title, true, is_open);
    ImGui::SameLine();
    // Must come before BeginPopup, as it applies to the next window begun. It hangs the popup from
    // the title's lower left corner, whose position was taken before the title moved the cursor.
    ImGui::SetNextWindowPos(ImVec2(at.x, at.y + height));
    // The rows fill the popup's width, so it needs one of its own: wide
    // enough for the longest label with its shortcut.
    ImGui::SetNextWindowSizeConstraints(ImVec2(ImGui::GetFontSize() * 17.0f, 0.0f), ImVec2(FLT_MAX, FLT_MAX));
    if (ImGui::BeginPopup("menu")) {
        body();
        ImGui::EndPopup();
    }
    ImGui::PopID();
}

}  // namespace

// Stays empty unless a row is clicked in this frame.
std::optional<MenuCommand> draw_file_menu(const MenuBarContext& context) {
    std::optional<MenuCommand> command;
    const auto row = [&](const char* label, MenuCommand c, bool enabled = true) {
        if (item(label, enabled)) command = c;
    };
    row("New            Ctrl+N", MenuCommand::New);
    row("Open...        Ctrl+O", MenuCommand::Open);
    row("Save           Ctrl+S", MenuCommand::Save);
    row("Save as...     Ctrl+Shift+S", MenuCommand::SaveAs);
    ImGui::Separator();
    row("Import audio...", MenuCommand::ImportAudio);
    // While an export runs the click only closes the menu.
    if (item("Export audio...  Ctrl+E") && !context.exporting) command = MenuCommand::ExportAudio;
    ImGui::Separator();
    row("Start window", MenuCommand::StartWindow);
    row("My voices...", MenuCommand::MyVoices);
    row("Settings...", MenuCommand::Settings);
    ImGui::Separator();
    row("Exit", MenuCommand::Exit);
    return command;
}

std::optional<MenuCommand> draw_edit_menu(const MenuBarContext& context) {
    std::optional<MenuCommand> command;
    const auto row = [&](const char* label, MenuCommand c, bool enabled = true) {
        if (item(label, enabled)) command = c;
    };
    const bool selected = context.notes_selected;
    const bool one = context.one_note_selected;
    row("Undo           Ctrl+Z", MenuCommand::Undo, context.can_undo);
    row("Redo           Ctrl+Y", MenuCommand::Redo, context.can_redo);
    ImGui::Separator();
    row("Cut            Ctrl+X", MenuCommand::Cut, selected);
    row("Copy           Ctrl+C", MenuCommand::Copy, selected);
    row("Paste          Ctrl+V", MenuCommand::Paste, context.can_paste);
    ImGui::Separator();
    row("Select all     Ctrl+A", MenuCommand::SelectAll);
    row("Delete         Del", MenuCommand::Delete, selected);
    ImGui::Separator();
    // The lyric and grouping rows need any selection, while the two edit rows below need exactly
    // one note.
    row("Insert lyrics...  Ctrl+L", MenuCommand::InsertLyrics, selected);
    row("Group notes    Ctrl+G", MenuCommand::Group, selected);
    row("Ungroup        Ctrl+Shift+G", MenuCommand::Ungroup, selected);
    row("Edit lyric     F2", MenuCommand::EditLyric, one);
    row("Edit phonemes  Shift+F2", MenuCommand::EditPhonemes, one);
    return command;
}

// The label changes with playback but the command does not: both labels report TogglePlay.
std::optional<MenuCommand> draw_transport_menu(const MenuBarContext& context) {
    std::optional<MenuCommand> command;
    // Chosen anew every frame, so an open menu follows the end of the song.
    if (item(context.playing ? "Stop           Space" : "Play           Space")) command = MenuCommand::TogglePlay;
    if (item("Go to start    Home")) command = MenuCommand::GoToStart;
    return command;
}

std::optional<MenuCommand> draw_help_menu() {
    if (item("About Tessaryn")) return MenuCommand::About;
    return std::nullopt;
}

std::optional<MenuCommand> draw_menu_bar(const MenuBarContext& context, ui::Frame& frame) {
    // The rows read this pointer while the menus run below; it is cleared before returning so that
    // it never outlives the frame it points to.
    menu_frame = &frame;
    std::optional<MenuCommand> command;
    // Only a real command is stored, so a later menu without a click cannot erase an earlier
    // menu's command.
    const auto take = [&](std::optional<MenuCommand> c) {
        if (c) command = c;
    };
    menu("File", [&] { take(draw_file_menu(context)); });
    menu("Edit", [&] { take(draw_edit_menu(context)); });
    menu("Transport", [&] { take(draw_transport_menu(context)); });
    menu("Help", [&] { take(draw_help_menu()); });
    menu_frame = nullptr;
    return command;
}
