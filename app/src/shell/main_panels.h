// The main window's panels: their ids, sides, sizes and frames, and the
// bodies that the frame runs in them.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>

#include "inspector/inspector.h"
#include "tracks/song_view.h"
#include "ui/panels.h"

struct App;

// The panel specs of the layout table.
ui::PanelSpec menu_panel_spec();
ui::PanelSpec toolbar_panel_spec();
ui::PanelSpec notice_panel_spec(const std::string& id);  // "update", "engine_update"
ui::PanelSpec status_panel_spec();
ui::PanelSpec tabstrip_panel_spec();
ui::PanelSpec inspector_panel_spec();
// Default height of the "tracks" panel, before the user drags it:
// min(0.36 x content height, 48 n + 56) with n the track count taken into
// 1..6, then clamped into 60..600.
float tracks_panel_default_height(float content_height, size_t track_count);
// The n of the panel's id ("tracks{n}").
size_t tracks_panel_rows(size_t track_count);
inline constexpr float kTracksPanelMin = 60.0f;
inline constexpr float kTracksPanelMax = 600.0f;

// "tracks{n}" with n the track count taken into 1..6.
ui::PanelSpec tracks_panel_spec(size_t track_count, float content_height);
ui::PanelSpec lane_panel_spec();

// The undo hook the editors receive: pushes exactly the project it is given.
std::function<void(const Project&)> undo_push_callback(App& app);

void menu_panel(App& app, ui::Frame& frame);
void toolbar_panel(App& app, ui::Frame& frame);
// Runs the tab strip; rebuilds the device list when the Settings tab was just chosen.
void tabstrip_panel(App& app, ui::Frame& frame);
// The Settings page with its scroll area; applies the settings and marks them
// for saving when a control changed them.
void settings_panel(App& app, ui::Frame& frame);
std::optional<InspectorRequest> inspector_panel(App& app, bool& edited, ui::Frame* frame = nullptr);
std::optional<AddTrackChoice> tracks_panel(App& app, std::optional<double> playhead, bool& edited,
                                           bool& selection_reset, ui::Frame& frame);
void central_area(App& app, ui::Panels& panels, std::optional<double> playhead, bool& edited, const ui::Frame* frame);

// The host of the feed service, named in the Settings page's hover text.
std::string feed_host();
