// The song's texts that the top bar and the status line build every frame.
#pragma once

#include <string>
#include <vector>

#include "model/project.h"

// The top bar's song position: "{bar}.{beat}  {mm}:{ss.ss}" for `seconds`
// through the project's tempo map.
std::string position_text(const Project& project, double seconds);

// Notes of all tracks, in "{} notes, 48 kHz, dry output".
std::string render_info_text(const std::vector<TrackData>& tracks);
