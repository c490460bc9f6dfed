/*
 * Describes the main window's panels and runs the bodies drawn in them. The spec functions only
 * put together an id, size limits and a frame. The body functions take the App, pack its fields
 * into the context or input struct that an editor expects, and call that editor. Bodies that edit
 * the project hand over an undo hook bound to the App's history along with the caller's `edited`
 * flag, and requests from the editors are returned to the caller untouched.
 */
#include "shell/main_panels.h"

#include <imgui.h>

#include "dialogs/menu_bar.h"
#include "inspector/blocks.h"
#include "roll/roll_draw.h"
#include "shell/app.h"
#include "shell/dialog_actions.h"
#include "shell/settings_page.h"
#include "shell/settings_store.h"
#include "shell/top_bar.h"
#include "updates/update_state.h"

namespace {

ui::PanelFrame panel_frame(float margin_x, float margin_y, ui::Rgba fill, bool outline) {
    return ui::PanelFrame{ImVec2(margin_x, margin_y), fill, outline};
}

}  // namespace

ui::PanelSpec menu_panel_spec() {
    return ui::PanelSpec::content_sized("menu", panel_frame(2, 2, ui::colour(ui::Colour::EdgeBar), false));
}

ui::PanelSpec toolbar_panel_spec() {
    return ui::PanelSpec::content_sized("toolbar", panel_frame(6, 6, ui::colour(ui::Colour::ToolbarPanel), true));
}

ui::PanelSpec notice_panel_spec(const std::string& id) {
    return ui::PanelSpec::content_sized(id, panel_frame(10, 6, ui::colour(ui::Colour::NoticePanel), true));
}

ui::PanelSpec status_panel_spec() {
    return ui::PanelSpec::content_sized("status", panel_frame(8, 3, ui::colour(ui::Colour::EdgeBar), false));
}

ui::PanelSpec tabstrip_panel_spec() {
    return ui::PanelSpec::exact_size("tabstrip", 44.0f, panel_frame(0, 0, ui::colour(ui::Colour::EdgeBar), true));
}

ui::PanelSpec inspector_panel_spec() {
    // Default width 300, draggable between 250 and 460.
    return ui::PanelSpec::resizable_size("inspector", 300.0f, 250.0f, 460.0f,
                                         panel_frame(12, 12, ui::colour(ui::Colour::WindowBackground), false));
}

// A project without tracks still gets one row, and nine tracks count as six.
size_t tracks_panel_rows(size_t track_count) { return std::clamp<size_t>(track_count, 1, 6); }

float tracks_panel_default_height(float content_height, size_t track_count) {
    const float n = static_cast<float>(tracks_panel_rows(track_count));
    // With 3 tracks and a content height of 800 the rows want 48 * 3 + 56 = 200, less than 0.36 *
    // 800 = 288, so the panel opens at 200. At a content height of 100 the share is 36 and the
    // clamp lifts it to 60. Six rows want 344 at most, so the upper bound of 600 matters only for
    // dragging.
    const float wanted = std::min(0.36f * content_height, 48.0f * n + 56.0f);
    return std::clamp(wanted, kTracksPanelMin, kTracksPanelMax);
}

ui::PanelSpec tracks_panel_spec(size_t track_count, float content_height) {
    // The row count is part of the id, so going from two tracks to three gives a panel with
    // another id and another default height. A seventh track changes neither.
    return ui::PanelSpec::resizable_size("tracks" + std::to_string(tracks_panel_rows(track_count)),
                                         tracks_panel_default_height(content_height, track_count), kTracksPanelMin,
                                         kTracksPanelMax, panel_frame(6, 4, ui::colour(ui::Colour::TracksPanel), true));
}

ui::PanelSpec lane_panel_spec() {
    return ui::PanelSpec::resizable_size("lane", 120.0f, 70.0f, 320.0f,
                                         panel_frame(4, 3, ui::colour(ui::Colour::LanePanel), true));
}

std::function<void(const Project&)> undo_push_callback(App& app) {
    // Holds a reference to the App's history, not a copy, so the callback must not outlive the
    // App.
    return [&history = app.undo_history](const Project& project) { history.push(project); };
}

void menu_panel(App& app, ui::Frame& frame) {
    // The menu bar: a row across the panel, one control high, the menus
    // from its left end.
    const ImVec2 start = ImGui::GetCursorScreenPos();
    // At least 24 units plus the touch padding, even when the font makes a control lower than
    // that.
    const float height = std::max(ImGui::GetFrameHeight(), ImGui::GetStyle().TouchExtraPadding.y + 24.0f);
    ImGui::BeginGroup();
    draw_menu_bar(app, frame);
    ImGui::EndGroup();
    // Back to the start of the row, so that the Dummy lies over the menus instead of adding a
    // second row below them. It claims the full remaining width and the fixed height, however
    // little room the menus took.
    ImGui::SetCursorScreenPos(start);
    ImGui::Dummy(ImVec2(ImGui::GetContentRegionAvail().x, height));
}

void toolbar_panel(App& app, ui::Frame& frame) { top_bar(app, frame); }

void tabstrip_panel(App& app, ui::Frame& frame) {
    // settings_panel reads the device list stored here and does not query the devices itself.
    if (inspector_tabs(frame, app.inspector_state)) app.output_devices = current_output_devices(app.services);
}

void settings_panel(App& app, ui::Frame& frame) {
    bool changed = false;
    push_panel_scroll_style();
    // ImGui wants EndChild even when BeginChild returns false, so it stands outside the `if`, as
    // does the pop that matches the style push.
    if (ImGui::BeginChild("inspector_scroll", ImVec2(0, 0), false, ImGuiWindowFlags_None)) {
        const std::string host = feed_host();
        // The `processors` callback may be unset; the page then gets no value for it.
        const SettingsPageInputs inputs{app.output_devices,
                                        app.services.processors ? app.services.processors() : std::nullopt, host};
        settings_page(app.settings, inputs, changed);
    }
    ImGui::EndChild();
    pop_panel_scroll_style();
    // Applied only after the child window is closed and the style popped, so apply_settings runs
    // outside the scroll area.
    if (changed) {
        app.apply_settings(&frame);
        app.settings_changed = true;
    }
}

std::optional<InspectorRequest> inspector_panel(App& app, bool& edited, ui::Frame* frame) {
    const std::function<void(const Project&)> push = undo_push_callback(app);
    InspectorContext context{app.project,        app.selected_notes, push, edited, app.status_text,
                             app.library_voices, app.current_track};
    context.frame = frame;
    return inspector_scroll(app.inspector_state, context);
}

std::optional<AddTrackChoice> tracks_panel(App& app, std::optional<double> playhead, bool& edited,
                                           bool& selection_reset, ui::Frame& frame) {
    const std::function<void(const Project&)> push = undo_push_callback(app);
    std::optional<std::string> path;
    if (app.project_path) path = app.project_path->string();
    // The values are matched by position. `edited` and `selection_reset` are both bool, so
    // swapping them would still compile.
    TrackPanelContext context{playhead,
                              app.project,
                              app.audio_cache,
                              app.current_track,
                              app.roll_edit,
                              app.cursor_time,
                              push,
                              edited,
                              selection_reset,
                              path,
                              snap_ticks(app.snap_index),
                              frame.fonts,
                              &frame,
                              [&app](const std::string& key) { return app.clip_is_loading(key); },
                              app.project_revision};
    return draw_song_view(app.song_view, context);
}

void central_area(App& app, ui::Panels& panels, std::optional<double> playhead, bool& edited, const ui::Frame* frame) {
    // Both panel bodies below capture this local and the arguments by reference, so they are valid
    // only while this call runs.
    const std::function<void(const Project&)> push = undo_push_callback(app);
    panels.bottom(lane_panel_spec(), [&](const ImRect& region) {
        LaneInputs lane{app.project,       app.roll_edit, push,  edited,
                        app.current_track, app.tool,      frame, app.project_revision};
        draw_lane(app.lane_stroke, app.lane_kind, region, lane);
    });
    panels.central("roll", [&](const ImRect& region) {
        RollInputs inputs{playhead,
                          app.project,
                          app.selected_notes,
                          app.cursor_time,
                          push,
                          app.status_text,
                          edited,
                          app.current_track,
                          snap_ticks(app.snap_index),
                          app.edit_layer == EditLayer::Pitch,
                          !app.note_clipboard.empty(),
                          app.tool,
                          frame,
                          app.project_revision};
        draw_piano_roll(app.roll_edit, region, inputs);
    });
}

std::string feed_host() {
    // "https://{host}/v1/feed.json": the part between the scheme and the path.
    const std::string address = updates::built_in_feed_address();
    // For an "https" address "://" is found at index 5, so the host starts at 8 and runs up to the
    // next slash. Without a scheme it starts at 0, and without a slash after it the rest of the
    // string is taken.
    const size_t start = address.find("://");
    const size_t from = start == std::string::npos ? 0 : start + 3;
    const size_t end = address.find('/', from);
    return address.substr(from, end == std::string::npos ? std::string::npos : end - from);
}
