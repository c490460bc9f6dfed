// One sound output device as the Settings page offers it: the identifier
// that settings.json stores and the name the user sees.
#pragma once

#include "audio/host.h"

using OutputDeviceEntry = audio::OutputDeviceEntry;
