/*
 * Turns a time in seconds and the note counts into display text. The time goes through the tempo
 * map to ticks and then to beats.
 */
#include "shell/song_texts.h"

#include <fmt/format.h>

#include <cmath>

#include "base/numeric.h"

std::string position_text(const Project& project, double seconds) {
    const TempoMap map = project_tempo_map(project);
    const double ticks = map.seconds_to_ticks(seconds);
    const double beats = ticks / kProjectResolution;
    // Bars are taken as four beats long and count from 1: 9.5 beats give bar 3, beat 2.
    const int64_t bar = numeric::saturate_cast<int64_t>(std::floor(beats * 0.25)) + 1;
    const int64_t beat = numeric::saturate_cast<int64_t>(std::floor(std::fmod(beats, 4.0))) + 1;
    const int64_t minutes = numeric::saturate_cast<int64_t>(std::floor(seconds / 60.0));
    const double within = std::fmod(seconds, 60.0);
    return fmt::format("{}.{}  {:02}:{:05.2f}", bar, beat, minutes, within);
}

std::string render_info_text(const std::vector<TrackData>& tracks) {
    size_t notes = 0;
    for (const TrackData& t : tracks) notes += t.notes.size();
    return fmt::format("{} notes, 48 kHz, dry output", notes);
}
