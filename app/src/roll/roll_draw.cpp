// One frame of the piano roll, its steps in order.
#include "roll/roll_draw.h"

#include "base/numeric.h"
#include "roll/inline_editor.h"
#include "roll/menus.h"
#include "roll/pitchline.h"
#include "roll/roll_frame.h"
#include "ui/frame.h"
#include "widgets/widgets.h"

// Gestures run after the painting that records their hit areas, so a note edited by a grid gesture
// shows its new place in the next frame's painting. The view is the exception: zoom, clamps and
// following are settled before anything is painted.
void draw_piano_roll(RollEdit& edit, const ImRect& region, RollInputs& in) {
    RollFrame f(edit, in, region);
    const ImGuiIO& io = ImGui::GetIO();
    f.shift = io.KeyShift;
    // Any one of the three modifiers counts as adding, while `shift` alone also picks the loop
    // drag on the ruler and the phoneme field on F2.
    f.adding = io.KeyShift || io.KeyCtrl || io.KeySuper;
    f.secondary_held = io.MouseDown[1];
    f.primary_went_down = io.MouseClicked[0];
    f.text_focus = io.WantTextInput;
    const RollLayout& l = f.layout;
    RollView& view = edit.roll_view;

    // 2. Zoom and wheel while the pointer is over the roll.
    const ImVec2 mouse = io.MousePos;
    const bool mouse_known = ImGui::IsMousePosValid(&mouse);
    if (mouse_known && region.Contains(mouse) && ImGui::IsWindowHovered(ImGuiHoveredFlags_ChildWindows) && in.frame)
        apply_zoom_and_wheel(view, l, in.frame->zoom_factor, in.frame->scroll_delta,
                             mouse_known ? std::optional<ImVec2>(mouse) : std::nullopt);
    // 3. Clamps and following.
    clamp_view(view, l);
    // The playhead arrives in seconds and the view scrolls in beats, so it goes through the tempo
    // map to ticks and is then divided into beats.
    if (in.playhead) follow_playhead(view, f.tempo.seconds_to_ticks(*in.playhead) / kTicksPerBeat);
    // The coordinates were built before the view moved. Without this refresh, painting and hit
    // tests would use the old scroll and zoom.
    f.refresh_coords();

    ui::DrawListPainter painter = ui::DrawListPainter::current_window(in.frame ? in.frame->fonts : nullptr);
    // 4. Grid and ruler.
    paint_grid(f, painter);
    paint_ruler(f, painter);
    const ui::Response ruler =
        widgets::hover_text(ui::interact("ruler", ImRect(l.gx, l.T, l.gr, l.gy), ui::Sense::ClickAndDrag),
                            "Click to move the play cursor. Shift+drag to mark a loop, right-click to clear it");
    // Runs before the play cursor is painted, so a click on the ruler moves the cursor within the
    // same frame.
    ruler_gestures(f, ruler);
    if (ruler.secondary_clicked) ImGui::OpenPopup("ruler_menu");
    if (ImGui::BeginPopup("ruler_menu")) {
        draw_ruler_context_menu(in.project, in.push_undo, in.edited);
        ImGui::EndPopup();
    }
    paint_play_cursor(f, painter);
    // 5. Keyboard column and corner.
    const ui::Response keys = widgets::hover_text(ui::interact("keys", ImRect(l.L, l.gy, l.gx, l.gb), ui::Sense::Click),
                                                  "Click a key to hear it sung");
    paint_keys(f, painter, keys.hovered ? keys.pointer : std::nullopt);
    key_audition(f, keys);
    painter.set_clip(ImRect(l.L, l.T, l.gx, l.gy));
    painter.rect_filled({l.L, l.T}, {l.gx, l.gy}, 0, ui::colour(ui::Colour::RollRuler));
    // 6. Notes, pitch line and labels.
    std::function<void()> notify;
    if (in.frame) {
        // The handle is copied into the callback because the worker may call it after this frame
        // has ended; capturing `in.frame` would leave a dangling pointer. Without a frame `notify`
        // stays empty.
        ui::RepaintHandle repaint = in.frame->repaint;
        notify = [repaint]() mutable { repaint.request(); };
    }
    // Must come before the notes are painted, since that step also paints the pitch line held in
    // this cache.
    auto_pitch_line(edit.pitch_line, in.project, in.track, notify, in.revision);
    paint_notes(f, painter);
    // 7. The group tabs and the scroll bar lie over the note grid, and the
    // first item registered over a pixel takes the pointer: they come first.
    // The groups are painted here, over the notes, for their tabs' places.
    paint_groups(f, painter);
    // Holds one response per tab, in the order of `f.tabs`. Step 8 pairs the two by index, so the
    // tabs must not change in between.
    std::vector<ui::Response> tab_responses;
    tab_responses.reserve(f.tabs.size());
    for (const GroupTab& tab : f.tabs) {
        // The id follows the group and not its position, so a drag stays with its tab when other
        // tabs appear or vanish.
        const std::string id = "group_tab" + std::to_string(tab.id);
        tab_responses.push_back(ui::interact(id.c_str(), tab.rect, ui::Sense::ClickAndDrag));
        widgets::hover_text(tab_responses.back(), "Drag to move this group, double-click to rename");
    }
    refresh_note_indices(edit.note_indices, in.project, in.revision);
    // The scroll range reaches the latest note end of all tracks, not just the current one. Tracks
    // without a last end are skipped, and with no notes at all it stays 0.
    double end = 0.0;
    for (const NoteIndex& index : edit.note_indices)
        if (index.last_end) end = numeric::max_num(end, *index.last_end);
    const ScrollBar bar = scroll_bar(view, end, l);
    const ui::Response sb = ui::interact("hscroll", bar.hit, ui::Sense::ClickAndDrag);
    // Grid gestures.
    // Tuning strokes erase with a right-drag; the notes' gestures drag with the primary button only.
    const bool tuning = in.pitch_layer && (in.tool == Tool::Pencil || in.tool == Tool::Eraser);
    const ui::Response grid = ui::interact("grid", ImRect(l.gx, l.gy, l.gr, l.gb),
                                           tuning ? ui::Sense::ClickAndDragEitherButton : ui::Sense::ClickAndDrag);
    // With the four tools, `tuning` is the exact opposite of `notes_interactive()`. A secondary
    // click therefore either erases tuning or opens the note menu, never both.
    if (tuning) {
        tuning_strokes(f, grid);
        paint_cents_readout(f, grid, painter);
    } else {
        note_gestures(f, grid, painter);
    }
    // The note menu opens where the gestures just recorded the split point.
    if (grid.secondary_clicked && f.notes_interactive()) ImGui::OpenPopup("note_menu");
    if (ImGui::BeginPopup("note_menu")) {
        std::optional<std::pair<size_t, double>> split_point;
        // Without a note under the click the split point stays empty, though the menu still opens.
        if (edit.menu_target.found) split_point = std::pair(edit.menu_target.note, edit.menu_target.tick);
        const NoteMenuInputs menu{in.project.tracks,      in.track,   in.selection, in.snap_ticks,
                                  in.clipboard_has_notes, split_point};
        // Cleared only while the menu is open, so a command chosen in its last frame is not wiped
        // by the frames that follow.
        edit.pending_command.reset();
        draw_note_context_menu(menu, edit.pending_command);
        ImGui::EndPopup();
    }
    // 8. Groups.
    for (size_t i = 0; i < f.tabs.size(); ++i) group_tab_gestures(f, f.tabs[i], tab_responses[i]);
    if (edit.rename_state != RenameState::Closed) {
        // Points into `f.tabs`, which stays unchanged for the rest of the frame. A group whose tab
        // was not painted has no place for the field, so its rename is dropped unapplied.
        const GroupTab* shown = nullptr;
        for (const GroupTab& tab : f.tabs) {
            if (tab.id == edit.rename_group) shown = &tab;
        }
        if (!shown) {
            edit.rename_state = RenameState::Closed;
        } else if (in.frame) {
            InlineEditOutcome outcome = InlineEditOutcome::Undecided;
            inline_text_editor(*in.frame, "group_edit", shown->rect.Min, edit.rename_text,
                               edit.rename_state == RenameState::OpenFocus, outcome);
            edit.rename_state = RenameState::Open;  // focus is asked for once
            // These come after the state is set to Open, so that Cancel or Apply has the last
            // word; an undecided outcome leaves the field open.
            if (outcome == InlineEditOutcome::Cancel) edit.rename_state = RenameState::Closed;
            if (outcome == InlineEditOutcome::Apply) apply_group_rename(f);
        }
    }
    // 9. Playhead.
    paint_playhead(f, painter);
    // 10. Scroll bar.
    const bool active = sb.hovered || sb.dragged || sb.pressed;
    painter.set_clip(ImRect(l.gx, l.gy, l.gr, l.gb));
    painter.rect_filled(bar.track.Min, bar.track.Max, 3,
                        ui::colour(ui::Colour::RollScrollTrack).at_alpha(active ? 200 : 120));
    painter.rect_filled({bar.x0, bar.track.Min.y}, {bar.x1, bar.track.Max.y}, 3,
                        ui::colour(active ? ui::Colour::RollScrollThumb : ui::Colour::RollScrollThumbIdle));
    // Drag and click change the view after everything is painted, so the scroll is seen in the
    // next frame. Both use the bar geometry from step 7, the same that was drawn.
    if (sb.dragged) scroll_bar_drag(view, bar, sb.drag_delta.x);
    if (sb.clicked && sb.pointer) scroll_bar_click(view, bar, sb.pointer->x);
    // 11. Delete and F2.
    if (in.frame) {
        const bool del = in.frame->key_pressed(SDLK_DELETE) || in.frame->key_pressed(SDLK_BACKSPACE);
        // Typing Backspace in a text field is harmless here: the function returns early while the
        // inline editor is open or a text field has focus.
        if (del) delete_selection(f);
        // Handled before the editor is drawn, so the field appears in this same frame. If the
        // chosen note is not painted, the check below closes the editor again at once.
        if (in.frame->key_pressed(SDLK_F2)) open_editor_for_selection(f, f.shift);
    }
    // 12. The inline editor closes when its note is not painted.
    if (edit.editor.mode != kEditorClosed && !f.note_rect(edit.editor.note)) edit.editor = InlineEditorState{};
    // A lyric field covers its note; a phoneme field hangs under it.
    if (edit.editor.mode != kEditorClosed && in.frame) {
        // The dereference relies on the check above, which has already closed any editor whose
        // note has no rectangle.
        const ImRect r = *f.note_rect(edit.editor.note);
        const uint8_t mode = edit.editor.mode;
        const ImVec2 corner(r.Min.x, mode == kEditorLyric ? r.Min.y : r.Max.y);
        InlineEditOutcome outcome = InlineEditOutcome::Undecided;
        inline_text_editor_with_hint(*in.frame, "note_edit", corner, mode, edit.editor.text, edit.editor.focus,
                                     note_editor_width(mode, r.GetWidth()), outcome);
        if (outcome == InlineEditOutcome::Cancel) edit.editor = InlineEditorState{};
        if (outcome == InlineEditOutcome::Apply) apply_note_editor(f);
    }
}
