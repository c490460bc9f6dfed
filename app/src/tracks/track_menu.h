// The track context menu: rename, colour (vocal tracks), move up and down,
// delete. It changes nothing itself; the rows apply its request.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "model/project.h"

namespace tracks {

struct TrackMenuCommand {
    size_t track = 0;
    std::string command;  // "rename", "up", "down", "delete"
};

struct TrackColourChoice {
    size_t track = 0;
    std::optional<uint8_t> color;  // none: by track number
};

struct TrackMenuItem {
    std::string label;  // "" for the separator, "Colour" for the submenu
    bool enabled = true;
    std::string command;
    std::string disabled_hover;
};

// The menu's items for track i, top to bottom.
std::vector<TrackMenuItem> track_menu_items(size_t i, const std::vector<TrackData>& tracks);

void draw_track_context_menu(std::optional<TrackMenuCommand>& command, size_t i, const std::vector<TrackData>& tracks,
                             std::optional<TrackColourChoice>& colour);

// Whether the choice names an existing track and differs from its colour.
bool colour_choice_differs(const Project& project, const TrackColourChoice& choice);

}  // namespace tracks
