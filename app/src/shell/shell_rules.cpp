/*
 * Small rules and texts for the shell, each worked out from its arguments or, for the processor
 * count, from the system. None of them keeps state, so they can be called in any order. The
 * processor count feeds the two thread limits, and each of those handles an unknown count itself.
 */
#include "shell/shell_rules.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <thread>

#include "base/numeric.h"

std::string window_title(bool changed, std::string_view project_name) {
    return fmt::format("{}{} - {} {} (beta)", changed ? "* " : "", project_name, kProductWord, kEditionWord);
}

std::string position_text(const Project& project, double seconds) {
    const TempoMap map = project_tempo_map(project);
    const double ticks = map.seconds_to_ticks(seconds);
    const double beats = ticks / kProjectResolution;
    // Bars are always four beats long here, and both numbers count from 1. At 5.5 beats the text
    // shows bar 2, beat 2.
    const int64_t bar = numeric::saturate_cast<int64_t>(std::floor(beats * 0.25)) + 1;
    const int64_t beat = numeric::saturate_cast<int64_t>(std::floor(std::fmod(beats, 4.0))) + 1;
    const int64_t minutes = numeric::saturate_cast<int64_t>(std::floor(seconds / 60.0));
    const double within = std::fmod(seconds, 60.0);
    // 65.25 seconds become "01:05.25".
    return fmt::format("{}.{}  {:02}:{:05.2f}", bar, beat, minutes, within);
}

std::string render_info_text(const std::vector<TrackData>& tracks) {
    size_t notes = 0;
    for (const TrackData& t : tracks) notes += t.notes.size();
    return fmt::format("{} notes, 48 kHz, dry output", notes);
}

uint32_t engine_that_sings(uint32_t offered, std::span<const uint32_t> available) {
    std::optional<uint32_t> smallest_above;
    uint32_t largest = kBuiltinEngineVersion;
    bool any = false;
    for (uint32_t v : available) {
        // The first version replaces the built-in one even when it is smaller; the built-in one is
        // the answer only for an empty list.
        if (!any || v > largest) largest = v;
        any = true;
        if (v >= offered && (!smallest_above || v < *smallest_above)) smallest_above = v;
    }
    // With 1, 2, 5 and 7 available, an offered 3 gives 5, and an offered 9 falls back to 7.
    return smallest_above.value_or(largest);
}

size_t tracks_panel_rows(size_t track_count) { return std::clamp<size_t>(track_count, 1, 6); }

float tracks_panel_default_height(float content_height, size_t track_count) {
    const float n = static_cast<float>(tracks_panel_rows(track_count));
    // Two tracks in a height of 1000 want 152, below the share of 360; the limits then apply.
    const float wanted = std::min(0.36f * content_height, 48.0f * n + 56.0f);
    return std::clamp(wanted, kTracksPanelMin, kTracksPanelMax);
}

std::optional<size_t> logical_processors() {
    // Zero is the library's answer for an unknown count.
    const unsigned n = std::thread::hardware_concurrency();
    if (n == 0) return std::nullopt;
    return n;
}

uint64_t automatic_render_threads(std::optional<size_t> processors) {
    // One processor is left free, up to 8 threads: 8 give 7, 16 give 8. This test also keeps the
    // subtraction from reaching zero or wrapping.
    if (!processors || *processors < 2) return 1;
    return std::min<uint64_t>(*processors - 1, 8);
}

uint64_t largest_render_threads(std::optional<size_t> processors) { return processors ? *processors : 2; }

std::string ui_scale_label(float factor) { return fmt::format("{:.0f} %", static_cast<double>(factor) * 100.0); }

float zoom_for_ui_scale(float ui_scale) {
    // `std::clamp` would let a NaN through, so it is caught first.
    if (std::isnan(ui_scale)) return 1.0f;
    return std::clamp(ui_scale, 0.75f, 2.0f);
}

float listening_gain_for(double master_db) {
    if (std::isnan(master_db)) return 1.0f;
    const double db = std::min(master_db, kMaxListeningDb);
    // 0 dB gives a gain of 1, and -20 dB gives 0.1.
    return static_cast<float>(std::pow(10.0, db / 20.0));
}
