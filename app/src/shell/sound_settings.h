// The process-wide values that the settings put into force for the player:
// the chosen output device, the listening gain and the render worker count.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "audio/output_devices.h"
#include "model/settings.h"

namespace ui {
class Frame;
}

void apply_sound_settings(const Settings& settings);
// The interface zoom of the window; an equal factor changes nothing.
void set_interface_zoom(ui::Frame& frame, float zoom);
