/*
 * Turns what the user picks in the menu bar, the export button and the update notices into calls
 * on the App. The dialog functions draw and return the choice, which is acted on after they have
 * returned. A menu choice goes from draw_menu_bar into run_menu_command. Wrapper and dialog
 * function share a name and differ in their parameters, so passing a context, flag or update state
 * selects the dialog's overload.
 */
#include "shell/dialog_actions.h"

#include "dialogs/menu_bar.h"
#include "dialogs/notice_buttons.h"
#include "dialogs/toolbar_pieces.h"
#include "model/lyrics.h"
#include "shell/app.h"
#include "shell/export_actions.h"

namespace {

// Opens the inline editor on the one selected note; with no such note the
// menu only closes.
void open_inline_editor(App& app, uint8_t mode) {
    if (app.selected_notes.size() != 1) return;
    const size_t i = *app.selected_notes.begin();
    // The selection holds indices into the current track's notes. Track and note index are both
    // checked, and one out of range leaves the editor as it was.
    if (app.current_track >= app.project.tracks.size()) return;
    const TrackData& track = app.project.tracks[app.current_track];
    if (i >= track.notes.size()) return;
    InlineEditorState& editor = app.roll_edit.editor;
    // Any mode other than kEditorLyric starts from the note's phoneme text.
    editor.text = mode == kEditorLyric ? track.notes[i].lyric : note_phoneme_text(track.notes[i]);
    editor.mode = mode;
    editor.note = i;
    editor.focus = true;
}

// Null when the App holds no update state. The pointer aims into the optional itself, so it must
// not outlive a reset of it.
updates::UpdateState* update_state_of(App& app) { return app.update_state ? &*app.update_state : nullptr; }

}  // namespace

void run_menu_command(App& app, MenuCommand command, ui::Frame& frame) {
    switch (command) {
        case MenuCommand::New:
            // New, Open and Exit can lose unsaved work, so they go through run_or_ask. The frame
            // goes along so that Exit can close the window at once.
            app.run_or_ask(PendingAction::New, &frame);
            break;
        case MenuCommand::Open:
            app.run_or_ask(PendingAction::Open, &frame);
            break;
        case MenuCommand::Save:
            // With false the dialog appears just when the project has no path yet; SaveAs passes
            // true and asks regardless.
            app.save_project(false);
            break;
        case MenuCommand::SaveAs:
            app.save_project(true);
            break;
        case MenuCommand::ImportAudio:
            app.import_audio();
            break;
        case MenuCommand::ExportAudio:
            open_export_dialog(app);
            break;
        case MenuCommand::StartWindow:
            app.start_window_open = true;
            break;
        case MenuCommand::MyVoices:
            app.rescan_voices();
            break;
        case MenuCommand::Settings:
            app.refresh_output_devices();
            break;
        case MenuCommand::Exit:
            app.run_or_ask(PendingAction::Exit, &frame);
            break;
        case MenuCommand::Undo:
            app.undo();
            break;
        case MenuCommand::Redo:
            app.redo();
            break;
        case MenuCommand::Cut:
            app.cut_notes();
            break;
        case MenuCommand::Copy:
            app.copy_notes();
            break;
        case MenuCommand::Paste:
            app.paste_notes();
            break;
        case MenuCommand::SelectAll:
            app.select_all_notes();
            break;
        case MenuCommand::Delete:
            app.delete_notes();
            break;
        case MenuCommand::InsertLyrics:
            app.run_note_command(NoteCommand{NoteCommandTag::InsertLyrics});
            break;
        case MenuCommand::Group:
            app.group_notes();
            break;
        case MenuCommand::Ungroup:
            app.ungroup_notes();
            break;
        case MenuCommand::EditLyric:
            open_inline_editor(app, kEditorLyric);
            break;
        case MenuCommand::EditPhonemes:
            open_inline_editor(app, kEditorPhonemes);
            break;
        case MenuCommand::TogglePlay:
            app.toggle_play();
            break;
        case MenuCommand::GoToStart:
            app.cursor_time = 0.0;
            // App::update compares the cursor from a point after its menu panel, so a jump made
            // before that has to raise the flag itself.
            app.cursor_moved = true;
            break;
        case MenuCommand::About:
            app.about_open = true;
            break;
    }
}

void draw_menu_bar(App& app, ui::Frame& frame) {
    MenuBarContext context;
    context.can_undo = !app.undo_history.undo.empty();
    context.can_redo = !app.undo_history.redo.empty();
    context.notes_selected = !app.selected_notes.empty();
    // The same condition open_inline_editor checks before it touches the editor.
    context.one_note_selected = app.selected_notes.size() == 1;
    context.can_paste = !app.note_clipboard.empty();
    context.playing = app.playback.has_value();
    context.exporting = export_running(app);
    if (std::optional<MenuCommand> command = draw_menu_bar(context, frame)) run_menu_command(app, *command, frame);
}

void draw_export_button(App& app, ui::Frame& frame) {
    if (draw_export_button(export_running(app), frame)) open_export_dialog(app);
}

float app_update_buttons(App& app, const feed::Release& release, ui::Frame& frame) {
    const NoticeButtons row = app_update_buttons(update_state_of(app), release, frame);
    if (row.skip) {
        app.settings.skip_version = release.version;
        app.save_settings();
    }
    return row.left;
}

float engine_update_buttons(App& app, const engines::EngineOffer& offer, ui::Frame& frame) {
    const NoticeButtons row = engine_update_buttons(update_state_of(app), offer, frame);
    if (row.skip) {
        app.settings.skip_engine = offer.engine.version;
        app.save_settings();
    }
    return row.left;
}
