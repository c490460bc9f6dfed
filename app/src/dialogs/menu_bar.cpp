#include "dialogs/menu_bar.h"

#include <fmt/format.h>

#include "imgui.h"
#include "model/lyrics.h"
#include "shell/app.h"
#include "shell/export_actions.h"
#include "ui/frame.h"

namespace {

// The frame of the menu bar being drawn, for the rows' accessibility records.
ui::Frame* menu_frame = nullptr;

void record(ui::AccessRole role, const char* label, bool enabled, bool selected) {
    if (menu_frame) menu_frame->access.nodes.push_back(ui::AccessNode{role, label, enabled, selected});
}

// A plain button filling the popup's width; with `enabled` false it is drawn
// greyed and cannot be clicked. A click closes the whole menu in the same
// frame.
bool item(const char* label, bool enabled = true) {
    ImGui::BeginDisabled(!enabled);
    const bool clicked = ImGui::Button(label, ImVec2(-FLT_MIN, 0.0f));
    ImGui::EndDisabled();
    record(ui::AccessRole::Button, label, enabled, false);
    if (clicked) ImGui::CloseCurrentPopup();
    return clicked;
}

// A file action that would discard unsaved work waits for the question.
void file_action(App& app, PendingAction action, ui::Frame& frame) {
    if (app.changed) {
        app.pending_action = action;
    } else {
        app.run_action(action, &frame);
    }
}

// Opens the inline editor on the one selected note; with no such note the
// menu only closes.
void open_inline_editor(App& app, uint8_t mode) {
    if (app.selected_notes.size() != 1) return;
    const size_t i = *app.selected_notes.begin();
    if (app.current_track >= app.project.tracks.size()) return;
    const TrackData& track = app.project.tracks[app.current_track];
    if (i >= track.notes.size()) return;
    InlineEditorState& editor = app.roll_edit.editor;
    editor.text = mode == kEditorLyric ? track.notes[i].lyric : note_phoneme_text(track.notes[i]);
    editor.mode = mode;
    editor.note = i;
    editor.focus = true;
}

template <class Body>
void menu(const char* title, Body body) {
    ImGui::PushID(title);
    const ImVec2 at = ImGui::GetCursorScreenPos();
    const float height = ImGui::GetFrameHeight();
    const bool is_open = ImGui::IsPopupOpen("menu");
    const ImVec2 size(ImGui::CalcTextSize(title).x + ImGui::GetStyle().FramePadding.x * 2.0f, height);
    if (ImGui::Selectable(title, is_open, ImGuiSelectableFlags_DontClosePopups, size)) {
        ImGui::OpenPopup("menu");
    }
    record(ui::AccessRole::Button, title, true, is_open);
    ImGui::SameLine();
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

void draw_file_menu(App& app, ui::Frame& frame) {
    if (item("New            Ctrl+N")) file_action(app, PendingAction::New, frame);
    if (item("Open...        Ctrl+O")) file_action(app, PendingAction::Open, frame);
    if (item("Save           Ctrl+S")) app.save_project(false);
    if (item("Save as...     Ctrl+Shift+S")) app.save_project(true);
    ImGui::Separator();
    if (item("Import audio...")) app.import_audio();
    // While an export runs the click only closes the menu.
    if (item("Export audio...  Ctrl+E") && !export_running(app)) open_export_dialog(app);
    ImGui::Separator();
    if (item("Start window")) app.start_window_open = true;
    if (item("My voices...")) app.rescan_voices();
    if (item("Settings...")) app.refresh_output_devices();
    ImGui::Separator();
    if (item("Exit")) file_action(app, PendingAction::Exit, frame);
}

void draw_edit_menu(App& app) {
    const bool selected = !app.selected_notes.empty();
    const bool one = app.selected_notes.size() == 1;
    if (item("Undo           Ctrl+Z", !app.undo_history.undo.empty())) app.undo();
    if (item("Redo           Ctrl+Y", !app.undo_history.redo.empty())) app.redo();
    ImGui::Separator();
    if (item("Cut            Ctrl+X", selected)) app.cut_notes();
    if (item("Copy           Ctrl+C", selected)) app.copy_notes();
    if (item("Paste          Ctrl+V", !app.note_clipboard.empty())) app.paste_notes();
    ImGui::Separator();
    if (item("Select all     Ctrl+A")) {
        app.selected_notes.clear();
        if (app.current_track < app.project.tracks.size()) {
            const size_t n = app.project.tracks[app.current_track].notes.size();
            for (size_t i = 0; i < n; ++i) app.selected_notes.insert(i);
        }
    }
    if (item("Delete         Del", selected)) app.delete_notes();
    ImGui::Separator();
    if (item("Insert lyrics...  Ctrl+L", selected)) app.run_note_command(NoteCommand{NoteCommandTag::InsertLyrics});
    if (item("Group notes    Ctrl+G", selected)) app.group_notes();
    if (item("Ungroup        Ctrl+Shift+G", selected)) app.ungroup_notes();
    if (item("Edit lyric     F2", one)) open_inline_editor(app, kEditorLyric);
    if (item("Edit phonemes  Shift+F2", one)) open_inline_editor(app, kEditorPhonemes);
}

void draw_transport_menu(App& app) {
    // Chosen anew every frame, so an open menu follows the end of the song.
    if (item(app.playback ? "Stop           Space" : "Play           Space")) app.toggle_play();
    if (item("Go to start    Home")) {
        app.cursor_time = 0.0;
        app.cursor_moved = true;
    }
}

void draw_help_menu(bool& about_open) {
    if (item("About Tessaryn")) about_open = true;
}

void draw_menu_bar(App& app, ui::Frame& frame) {
    menu_frame = &frame;
    menu("File", [&] { draw_file_menu(app, frame); });
    menu("Edit", [&] { draw_edit_menu(app); });
    menu("Transport", [&] { draw_transport_menu(app); });
    menu("Help", [&] { draw_help_menu(app.about_open); });
    menu_frame = nullptr;
}
