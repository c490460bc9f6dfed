// The Expression page's parts that do not need a window.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <set>

#include "model/project.h"

// The neutral expression: every lane's offset at the lane's neutral value
// (loudness, tension, breathiness and gender 0, vibrato 1).
bool expr_is_neutral(const Expr& expr);

// The index in `track.groups` of the group whose row the Expression page
// shows: every selected note (the existing ones, at least one) has the first
// selected note's group, and the track has a group of that id. None hides
// the row.
std::optional<size_t> selected_group_index(const TrackData& track, const std::set<size_t>& selection);
