// The Settings page: the form over the Settings record, drawn in the
// inspector panel. It edits the record in place and raises `changed` when a
// control changed a value; its caller applies the settings and marks them for
// saving. It never saves, applies or lists devices itself.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string_view>

#include "audio/output_devices.h"
#include "model/settings.h"

struct SettingsPageInputs {
    std::span<const OutputDeviceEntry> devices;
    std::optional<size_t> processors;  // logical processors, none when unknown
    std::string_view feed_host;        // named in the hover text of the updates check box
};

void settings_page(Settings& settings, const SettingsPageInputs& inputs, bool& changed);

// The closed text of the "out_dev" drop-down.
std::string output_device_face(const std::optional<std::string>& output_device,
                               std::span<const OutputDeviceEntry> devices);
