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

// The listening gain of master_db: 10^(dB/20), with the dB taken as at most
// +40 so that a huge stored value cannot make an infinite gain (silence times
// infinity would play NaN). A value that is not a number gives 1.0.
float listening_gain_for(double master_db);
inline constexpr double kMaxListeningDb = 40.0;
