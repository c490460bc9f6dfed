// The shell's rules that need no window: texts built every frame, the
// geometry of the tracks panel, the automatic render-thread count, the
// listening gain. The panels call these; tests call them directly.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "model/project.h"

inline constexpr std::string_view kProductWord = "Tessaryn";
// The edition of this program: it takes the feed's "free" release and its
// single-instance names carry the same word.
inline constexpr std::string_view kEditionWord = "Free";
// This program's own version, in semantic-version form (the update notice
// offers only newer releases).
inline constexpr std::string_view kAppVersion = "0.7.2-beta";

// "{* }{name} - Tessaryn Free (beta)".
std::string window_title(bool changed, std::string_view project_name);

// The top bar's song position: "{bar}.{beat}  {mm}:{ss.ss}" for `seconds`
// through the project's tempo map.
std::string position_text(const Project& project, double seconds);

// Notes of all tracks, in "{} notes, 48 kHz, dry output".
std::string render_info_text(const std::vector<TrackData>& tracks);

// The engine version that sings a song made with `offered` when that version
// is not here: the smallest available at or above it, else the largest.
// `available` is never empty (the built-in engine is always there).
uint32_t engine_that_sings(uint32_t offered, std::span<const uint32_t> available);

// Default height of the "tracks" panel, before the user drags it:
// min(0.36 x content height, 48 n + 56) with n the track count taken into
// 1..6, then clamped into 60..600.
float tracks_panel_default_height(float content_height, size_t track_count);
// The n of the panel's id ("tracks{n}").
size_t tracks_panel_rows(size_t track_count);
inline constexpr float kTracksPanelMin = 60.0f;
inline constexpr float kTracksPanelMax = 600.0f;

// Logical processors as the system reports them, none when it cannot tell.
std::optional<size_t> logical_processors();
// Workers that "automatic" runs: processors - 1 within 1..8; 1 when unknown.
uint64_t automatic_render_threads(std::optional<size_t> processors);
// The largest count the Settings page offers: the processors; 2 when unknown.
uint64_t largest_render_threads(std::optional<size_t> processors);

// The interface size shown as a percentage: "{:.0} %" of the factor x 100.
std::string ui_scale_label(float factor);
// The zoom that a stored ui_scale gives: clamped into 0.75..2.0; a value that
// is not a number gives 1.0.
float zoom_for_ui_scale(float ui_scale);

// The listening gain of master_db: 10^(dB/20), with the dB taken as at most
// +40 so that a huge stored value cannot make an infinite gain (silence times
// infinity would play NaN). A value that is not a number gives 1.0.
float listening_gain_for(double master_db);
inline constexpr double kMaxListeningDb = 40.0;
