// What the stored settings mean and what the Settings page offers for them:
// the automatic render-thread count and its range, and the interface size.
// The Settings page and the settings in force call these; tests call them
// directly.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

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
