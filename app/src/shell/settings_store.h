// Where the settings file lives and how the App reads it.
#pragma once

#include <filesystem>
#include <optional>
#include <vector>

#include "audio/output_devices.h"
#include "model/settings.h"

struct AppServices;

// %APPDATA%/Tessaryn/settings.json (the roaming folder of the platform).
std::optional<std::filesystem::path> settings_path();
// The settings of the file, or the defaults when there is none or it is bad.
Settings load_settings(const std::optional<std::filesystem::path>& path);
// The device list of the services; empty when it cannot be had.
std::vector<OutputDeviceEntry> current_output_devices(const AppServices& services);
// The host's devices as entries, in the host's order; devices without an
// entry are skipped.
std::vector<OutputDeviceEntry> collect_output_device_names(const audio::AudioHost& host,
                                                           const std::vector<audio::AudioDevice>& devices);
// The output devices of a host; none when it cannot list them.
std::optional<std::vector<OutputDeviceEntry>> list_output_devices(audio::AudioHost& host);
