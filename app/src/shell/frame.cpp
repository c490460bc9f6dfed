// One frame of the editor: the close guard, the title, the panels in their
// layout order, what the panel bodies hand back, and the deferred settings
// save. Bodies only record what the user chose; the frame acts on it after
// the body has returned.
#include "ui/frame.h"

#include <imgui.h>

#include <cmath>
#include <utility>
#include <vector>

#include "dialogs/export_dialog.h"
#include "dialogs/unsaved_changes.h"
#include "shell/app.h"
#include "shell/export_actions.h"
#include "shell/main_panels.h"
#include "shell/product.h"
#include "shell/shortcuts.h"
#include "shell/status_line.h"
#include "shell/top_bar.h"
#include "shell/window_steps.h"
#include "ui/panels.h"
#include "widgets/fonts.h"

namespace {

// Step 1: a close request with unsaved changes becomes the Exit question; the
// close is the latest request, so it replaces an action already waiting.
void close_guard(App& app, ui::Frame& frame) {
    if (!frame.close_requested) return;
    if (app.changed && !app.close_allowed) {
        frame.cancel_close();
        app.pending_action = PendingAction::Exit;
    } else {
        app.close_window(frame);
    }
}

// Step 4: the title is sent only when it differs from the last one sent.
void update_title(App& app, ui::Frame& frame) {
    std::string title = window_title(app.changed, app.project_name);
    if (title == app.window_title) return;
    frame.set_title(title);
    app.window_title = std::move(title);
}

bool pointer_button_held() {
    const ImGuiIO& io = ImGui::GetIO();
    for (bool down : io.MouseDown) {
        if (down) return true;
    }
    return false;
}

// Whether the frame brings what may edit the project: a key or text, a
// button down or let go, the wheel, a dropped file or a close request. A
// pointer that only moves edits nothing.
bool input_may_edit(const ui::Frame& frame) {
    const ImGuiIO& io = ImGui::GetIO();
    if (!frame.keys.empty() || !frame.dropped_files.empty() || frame.close_requested) return true;
    if (io.InputQueueCharacters.Size > 0 || io.MouseWheel != 0.0f || io.MouseWheelH != 0.0f) return true;
    for (size_t b = 0; b < std::size(io.MouseDown); ++b) {
        if (io.MouseDown[b] || io.MouseReleased[b]) return true;
    }
    return false;
}

// Step 28: the unsaved-changes question while an action waits.
void settle_pending_action(App& app, ui::Frame& frame) {
    if (!app.pending_action) return;
    std::optional<UnsavedChoice> answer;
    draw_unsaved_changes_dialog(frame, app.project_name, answer);
    if (answer) app.answer_unsaved_changes(*answer, &frame);
}

}  // namespace

void App::update(ui::Frame& frame) {
    set_current_fonts(frame.fonts);
    repaint = frame.repaint;
    // A click on a number field (without moving) turns it into a text field.
    ImGui::GetIO().ConfigDragClickToInputText = true;
    // The content-sized panels take their height from the frame before; the
    // first frames are drawn again at once so that they settle without input.
    if (frames_drawn < kSettleFrames) {
        ++frames_drawn;
        frame.repaint.request();
    }
    // What the frame derives is stamped with the revision: it moves on before
    // the panels when the input may edit, after a panel that edited, and at
    // the end of a frame that may have edited, so the next frame sees the
    // edit. Worker results that change the project come with a repaint and
    // move it on too.
    const bool may_edit = input_may_edit(frame) || frames_drawn < kSettleFrames;
    if (may_edit) ++project_revision;
    close_guard(*this, frame);
    // Steps 2 and 3: finished previews and playbacks end; while either plays,
    // every frame asks for the next so that the playhead moves.
    if (end_finished_playback()) frame.repaint.request();
    // The clip worker asks for a frame after each clip; the frame that takes
    // one asks for another, since the panels before it were drawn without it.
    // While it decodes the frame also looks again every 100 ms.
    if (poll_clip_loading()) {
        ++project_revision;  // a clip's length lengthens the song
        frame.repaint.request();
    } else if (clip_loading)
        frame.repaint.request_after(100);
    update_title(*this, frame);
    run_shortcuts(*this, frame);
    // Step 6, 8: the audio import's result; the files dropped on the window.
    // The worker asks for a frame when its result waits; while it decodes the
    // frame looks again every 100 ms as well.
    const bool importing = audio_import.has_value();
    if (take_audio_import()) frame.repaint.request_after(100);
    if (importing) ++project_revision;  // the imported track comes in here
    // Step 7: a later start's file; the window comes forward first.
    // The title was set before these steps: a file opened here shows its name
    // in the next frame, which is asked for at once (the window may be idle).
    for (const instance::InboxMessage& message : inbox_receiver.take()) {
        ++project_revision;
        frame.restore();
        frame.focus();
        if (message.path) open_dropped_file(*message.path);
        frame.repaint.request();
    }
    // Links and folders whose opener failed after it started.
    if (opener_failures_step(*this)) frame.repaint.request();
    for (const std::string& dropped : frame.dropped_files) {
        if (!dropped.empty()) open_dropped_file(dropped);
        frame.repaint.request();
    }
    clipboard_text_step(*this, [](const char* text) { ImGui::SetClipboardText(text); });

    // While a modal window is open the panels below it hear no key and no
    // wheel (its backdrop already keeps the pointer from them): they are held
    // back from the panels and handed to the modals, which are drawn after.
    const bool modal_open = modal_window_open(*this);
    std::vector<ui::KeyEvent> held_keys;
    const ImVec2 held_scroll = frame.scroll_delta;
    const float held_zoom = frame.zoom_factor;
    if (modal_open) {
        held_keys = std::exchange(frame.keys, {});
        frame.scroll_delta = ImVec2(0, 0);
        frame.zoom_factor = 1.0f;
    }
    ui::Panels panels(frame);
    panels.top(menu_panel_spec(), [&](const ImRect&) { menu_panel(*this, frame); });
    panels.top(toolbar_panel_spec(), [&](const ImRect&) { toolbar_panel(*this, frame); });
    poll_updates(frame);
    if (auto notice = update_notice_due()) {
        panels.top(notice_panel_spec("update"), [&](const ImRect&) { update_notice(*this, *notice, frame); });
    }
    if (auto offer = engine_offer()) {
        panels.top(notice_panel_spec("engine_update"), [&](const ImRect&) { engine_notice(*this, *offer, frame); });
    }
    panels.bottom(status_panel_spec(), [&](const ImRect&) { status_panel(project.tracks, status_text); });
    panels.right(tabstrip_panel_spec(), [&](const ImRect&) { tabstrip_panel(*this, frame); });
    bool inspector_edited = false;
    std::optional<InspectorRequest> inspector_request;
    panels.right(inspector_panel_spec(), [&](const ImRect&) {
        if (inspector_state.inspector_tab == InspectorTab::Settings)
            settings_panel(*this, frame);
        else
            inspector_request = inspector_panel(*this, inspector_edited, &frame);
    });
    if (inspector_edited) {
        changed = true;
        ++project_revision;
    }
    run_inspector_request(inspector_request);

    const std::optional<double> playhead = current_playhead();
    const double cursor_before = cursor_time;

    bool tracks_edited = false;
    bool selection_reset = false;
    std::optional<AddTrackChoice> track_request;
    const float content_height = frame.screen_rect().GetHeight();
    panels.top(tracks_panel_spec(project.tracks.size(), content_height), [&](const ImRect&) {
        track_request = tracks_panel(*this, playhead, tracks_edited, selection_reset, frame);
    });
    if (tracks_edited) {
        changed = true;
        ++project_revision;
    }
    if (selection_reset) {
        selected_notes.clear();
        roll_edit.reset();
    }
    if (track_request == AddTrackChoice::Vocal) add_vocal_track();
    if (track_request == AddTrackChoice::Audio) import_audio();

    bool central_edited = false;
    central_area(*this, panels, playhead, central_edited, &frame);
    if (central_edited) {
        changed = true;
        ++project_revision;
    }
    if (modal_open) {
        frame.keys = std::move(held_keys);
        frame.scroll_delta = held_scroll;
        frame.zoom_factor = held_zoom;
    }

    // Steps 23 and 24: the key the roll's keyboard sounded, the command its menu chose.
    if (std::optional<uint8_t> pitch = roll_edit.audition_pitch) {
        roll_edit.audition_pitch.reset();
        audition_key(*pitch);
    }
    if (std::optional<NoteCommand> command = roll_edit.pending_command) {
        roll_edit.pending_command.reset();
        run_note_command(*command);
    }

    // Step 25: a cursor that is not a number counts as moved.
    if (!(cursor_time == cursor_before)) cursor_moved = true;
    restart_playback_after_edits();

    // Step 27: the export window while it is open or its export runs.
    if (std::optional<std::string> exported = show_export_dialog(*this, frame)) status_text = std::move(*exported);
    settle_pending_action(*this, frame);
    start_window_step(*this, frame);
    voice_dialog_steps(frame);
    if (settings_changed && !pointer_button_held()) {
        settings_changed = false;
        save_settings();
    }
    about_step(*this, frame);
    if (may_edit || inspector_edited || tracks_edited || central_edited) ++project_revision;
}
