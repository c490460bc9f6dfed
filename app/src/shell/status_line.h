// The status line at the bottom of the window and the two notices under the
// toolbar (a newer engine, a newer program).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "model/project.h"

struct App;

void status_panel(const std::vector<TrackData>& tracks, const std::string& status_text);
void status_line(const std::vector<TrackData>& tracks, const std::string& status_text);
void render_info_label(const std::vector<TrackData>& tracks);

// The engine notice's heading.
std::string engine_notice_heading(bool needed, uint32_t offered);
