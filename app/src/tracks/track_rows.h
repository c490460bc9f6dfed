// The track rows' pure rules: colours, the current track after a deletion or
// a move, and the name field's outcome.
#pragma once

#include <cstddef>
#include <optional>
#include <string>

#include "model/project.h"
#include "ui/colour.h"

namespace tracks {

inline constexpr float kRowHeight = 48.0f;
inline constexpr float kHeaderWidth = 268.0f;

// The accent: the palette by `color` mod 8 (else the index mod 8) for a
// vocal track, grey for an audio track.
ui::Rgba track_accent(const TrackData& track, size_t index);

// The current track after track k of `tracks_before` tracks was deleted from
// `project` (already removed).
size_t current_after_delete(const Project& project, size_t current, size_t k);
// The current track after tracks k and k2 were swapped.
size_t current_after_swap(size_t current, size_t k, size_t k2);

// The name to store from the field's text: trimmed, none when blank or same.
std::optional<std::string> rename_result(const std::string& buffer, const std::string& name);

}  // namespace tracks
