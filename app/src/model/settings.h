// The per-user settings record and its reader.
//
// Every key is optional: an absent key takes its default, so an old or partly
// written settings file still gives a complete record. A file that cannot be
// read at all (missing, too large, not UTF-8, any reading error) gives the
// default record as a whole; the reader never keeps half of a bad file.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.h"
#include "model/project.h"

struct Settings {
    std::optional<std::string> output_device;  // device identifier; none = system default
    bool show_start = true;
    std::vector<std::string> recent;  // newest first
    float ui_scale = 1.0f;
    bool follow_playhead = true;
    bool wheel_scrolls_time = false;
    std::string default_lyric = "a";
    bool check_updates = true;
    std::string skip_version;
    uint32_t skip_engine = 0;  // 0 = none
    Language new_language = Language::English;
    bool paste_at_cursor = true;
    double master_db = 0.0;
    uint64_t render_threads = 0;  // 0 = automatic

    bool operator==(const Settings&) const = default;
};

// Largest settings file read.
inline constexpr size_t kMaxSettingsFileBytes = size_t{4} << 20;

// The field number of a settings key (0 "output_device" .. 13 "render_threads"),
// 14 for any other text; exact comparison.
size_t visit_settings_field(std::string_view key);

Result<void> read_json(json::Reader& r, Settings& out);
// Reads a whole settings text; only white space may follow the object.
Result<Settings> parse_settings(std::string_view text);
// The settings of a file, or the default record when it cannot be read.
Settings read_settings_file(const std::filesystem::path& path);
