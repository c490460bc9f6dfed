// The lists of the Settings page's four drop-downs. Each edits one setting in
// place and raises `changed` only when the choice really changes it.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "audio/output_devices.h"
#include "model/settings.h"

void output_device_choices(std::optional<std::string>& output_device, std::span<const OutputDeviceEntry> devices,
                           bool& changed);
void language_choices(Language& new_language, bool& changed);
void ui_scale_choices(float& ui_scale, bool& changed);
// "Automatic ({automatic})" for 0, then 1 .. largest.
void render_thread_choices(uint64_t& render_threads, uint64_t automatic, uint64_t largest, bool& changed);

inline constexpr float kUiScaleChoices[] = {0.9f, 1.0f, 1.1f, 1.25f, 1.5f};
