/*
 * Turns processor counts and the stored interface size into usable values, with a fallback for
 * each unknown.
 */
#include "dialogs/settings_rules.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <thread>

std::optional<size_t> logical_processors() {
    const unsigned n = std::thread::hardware_concurrency();
    if (n == 0) return std::nullopt;
    return n;
}

uint64_t automatic_render_threads(std::optional<size_t> processors) {
    if (!processors || *processors < 2) return 1;
    // One processor stays free: 4 give 3 workers, 16 give 8.
    return std::min<uint64_t>(*processors - 1, 8);
}

uint64_t largest_render_threads(std::optional<size_t> processors) { return processors ? *processors : 2; }

std::string ui_scale_label(float factor) { return fmt::format("{:.0f} %", static_cast<double>(factor) * 100.0); }

float zoom_for_ui_scale(float ui_scale) {
    // Tested first, because clamp's comparisons are false for NaN and would let it through.
    if (std::isnan(ui_scale)) return 1.0f;
    return std::clamp(ui_scale, 0.75f, 2.0f);
}
