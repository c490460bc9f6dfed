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

// The whole settings.json text: all 14 keys in field order, two-space
// indentation, no line break after the closing brace. A ui_scale or master_db
// that is not finite is written as that key's default: null would make the
// reader refuse the file, and every other setting would be lost with it.
std::string settings_file_text(const Settings& settings);
// Creates the file's folder (with its parents), then replaces the file in one
// piece. Failures: "{folder}: {error}" or "{file}: {error}".
Result<void> save_settings_file(const Settings& settings, const std::filesystem::path& path);
// Puts the path first in `recent`, drops entries equal to it when ASCII
// letters are compared without case, and keeps at most 10.
void add_recent_project(std::vector<std::string>& recent, const std::filesystem::path& path);
inline constexpr size_t kMaxRecentProjects = 10;

// One key and its value inside an object written with two-space indentation
// (one level deep): a line break before the first key, a comma and a line
// break before the others. `first` tells which.
void write_pretty_field_opt_string(std::string& out, bool first, std::string_view key,
                                   const std::optional<std::string>& value);
void write_pretty_field_bool(std::string& out, bool first, std::string_view key, bool value);
void write_pretty_field_string(std::string& out, bool first, std::string_view key, std::string_view value);
void write_pretty_field_string_list(std::string& out, bool first, std::string_view key,
                                    const std::vector<std::string>& value);
void write_pretty_field_f32(std::string& out, bool first, std::string_view key, float value);
void write_pretty_field_f64(std::string& out, bool first, std::string_view key, double value);
void write_pretty_field_u32(std::string& out, bool first, std::string_view key, uint32_t value);
void write_pretty_field_u64(std::string& out, bool first, std::string_view key, uint64_t value);
void write_pretty_field_language(std::string& out, bool first, std::string_view key, Language value);
