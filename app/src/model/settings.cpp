#include "model/settings.h"

#include <array>
#include <cmath>
#include <limits>

#include "base/files.h"
#include "base/text.h"
#include "model/enum_json.h"

namespace {

using json::field;

// The nearest 32-bit float of a JSON number, overflowing to an infinity the way
// IEEE rounding does (a bare conversion out of range is undefined).
float nearest_f32(double value) {
    constexpr double kMax = std::numeric_limits<float>::max();
    constexpr double kHalfUlpAtMax = 0x1p103;
    const double magnitude = std::fabs(value);
    if (magnitude <= kMax || std::isnan(value)) return static_cast<float>(value);
    const float big =
        magnitude < kMax + kHalfUlpAtMax ? std::numeric_limits<float>::max() : std::numeric_limits<float>::infinity();
    return value < 0 ? -big : big;
}

Result<void> read_ui_scale(json::Reader& r, Settings& s) {
    double value = 0.0;
    if (auto status = r.read_f64(value); !status) return status;
    s.ui_scale = nearest_f32(value);
    return {};
}

Result<void> read_new_language(json::Reader& r, Settings& s) { return read_language(r, s.new_language); }

constexpr json::Field<Settings> kSettingsFields[] = {
    field<&Settings::output_device>("output_device"),
    field<&Settings::show_start>("show_start"),
    field<&Settings::recent>("recent"),
    json::custom_field<Settings>("ui_scale", json::defaulted, read_ui_scale),
    field<&Settings::follow_playhead>("follow_playhead"),
    field<&Settings::wheel_scrolls_time>("wheel_scrolls_time"),
    field<&Settings::default_lyric>("default_lyric"),
    field<&Settings::check_updates>("check_updates"),
    field<&Settings::skip_version>("skip_version"),
    field<&Settings::skip_engine>("skip_engine"),
    json::custom_field<Settings>("new_language", json::defaulted, read_new_language),
    field<&Settings::paste_at_cursor>("paste_at_cursor"),
    field<&Settings::master_db>("master_db"),
    field<&Settings::render_threads>("render_threads"),
};

}  // namespace

size_t visit_settings_field(std::string_view key) {
    for (size_t i = 0; i < std::size(kSettingsFields); ++i) {
        if (kSettingsFields[i].key == key) return i;
    }
    return std::size(kSettingsFields);
}

Result<void> read_json(json::Reader& r, Settings& out) {
    return json::read_record(r, out, "Settings", kSettingsFields);
}

Result<Settings> parse_settings(std::string_view text) {
    Settings settings;  // absent keys keep these defaults
    if (auto s = json::parse_into(text, settings); !s) return std::unexpected(s.error());
    return settings;
}

Settings read_settings_file(const std::filesystem::path& path) {
    Result<std::string> bytes = files::read_file_capped(path, kMaxSettingsFileBytes);
    if (!bytes || !text::is_valid_utf8(*bytes)) return Settings{};
    return parse_settings(*bytes).value_or(Settings{});
}
