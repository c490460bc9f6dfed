/*
 * Turns the per-user settings into JSON text and back, and maintains the list of recent projects.
 * Reading runs from the file through a size limit and a UTF-8 check to a table that binds each key
 * to its field; an error on that path gives the default record. Writing builds the whole text in
 * one string, one key at a time, and then hands it over for an atomic replacement of the file. The
 * key table and the writer name the same 14 keys in the same order, so a new setting has to be
 * added to both.
 */
#include "model/settings.h"

#include <array>
#include <charconv>
#include <cmath>
#include <limits>
#include <system_error>

#include "base/files.h"
#include "base/text.h"
#include "model/enum_json.h"

namespace {

using json::field;

// The nearest 32-bit float of a JSON number, overflowing to an infinity the way
// IEEE rounding does (a bare conversion out of range is undefined).
float nearest_f32(double value) {
    constexpr double kMax = std::numeric_limits<float>::max();
    // The step between floats just below the maximum is 2^104, so values less than half of that,
    // 2^103, above it still round back to the maximum. The exact midpoint rounds to infinity,
    // hence the strict comparison below.
    constexpr double kHalfUlpAtMax = 0x1p103;
    const double magnitude = std::fabs(value);
    // NaN compares false with everything and would come out as infinity below, so it is passed
    // through here.
    if (magnitude <= kMax || std::isnan(value)) return static_cast<float>(value);
    // For example 3.4028235e38 lies slightly above the maximum and gives the maximum, while 1e39
    // gives infinity.
    const float big =
        magnitude < kMax + kHalfUlpAtMax ? std::numeric_limits<float>::max() : std::numeric_limits<float>::infinity();
    return value < 0 ? -big : big;
}

// Reads a double and narrows it with nearest_f32, so a huge number is no reading error: 1e39 is
// kept as infinity, and settings_file_text then writes the default scale in its place.
Result<void> read_ui_scale(json::Reader& r, Settings& s) {
    double value = 0.0;
    if (auto status = r.read_f64(value); !status) return status;
    s.ui_scale = nearest_f32(value);
    return {};
}

Result<void> read_new_language(json::Reader& r, Settings& s) { return read_language(r, s.new_language); }

// The position of an entry is the number visit_settings_field returns, so inserting or moving one
// renumbers the keys after it. The two custom entries need their own readers: one narrows to
// float, the other reads a language.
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

// On an error only the message is returned; fields already filled in are dropped with the local
// record.
Result<Settings> parse_settings(std::string_view text) {
    Settings settings;  // absent keys keep these defaults
    if (auto s = json::parse_into(text, settings); !s) return std::unexpected(s.error());
    return settings;
}

Settings read_settings_file(const std::filesystem::path& path) {
    Result<std::string> bytes = files::read_file_capped(path, kMaxSettingsFileBytes);
    // The bytes are checked before parsing, so one invalid sequence anywhere turns the whole file
    // into the default record.
    if (!bytes || !text::is_valid_utf8(*bytes)) return Settings{};
    // A parse error ends in the same defaults as a missing file, and the caller cannot tell the
    // two apart.
    return parse_settings(*bytes).value_or(Settings{});
}

namespace {

// The separator goes before the key, so no comma is left after the last field. Exactly one field
// of an object, the first written, may pass `first` as true.
void begin_pretty_field(std::string& out, bool first, std::string_view key) {
    out += first ? "\n  " : ",\n  ";
    json::append_quoted(out, key);
    out += ": ";
}

template <class U>
void append_unsigned(std::string& out, U value) {
    // The largest 64-bit value has 20 digits, so 24 bytes always suffice and the conversion cannot
    // fail. It writes no terminating zero, which is why the end comes from r.ptr.
    char buf[24];
    auto r = std::to_chars(buf, buf + sizeof buf, value);
    out.append(buf, r.ptr);
}

}  // namespace

void write_pretty_field_opt_string(std::string& out, bool first, std::string_view key,
                                   const std::optional<std::string>& value) {
    begin_pretty_field(out, first, key);
    // None becomes null instead of a left-out key, so the text always holds the full set of keys.
    if (value)
        json::append_quoted(out, *value);
    else
        out += "null";
}

void write_pretty_field_bool(std::string& out, bool first, std::string_view key, bool value) {
    begin_pretty_field(out, first, key);
    out += value ? "true" : "false";
}

void write_pretty_field_string(std::string& out, bool first, std::string_view key, std::string_view value) {
    begin_pretty_field(out, first, key);
    json::append_quoted(out, value);
}

void write_pretty_field_string_list(std::string& out, bool first, std::string_view key,
                                    const std::vector<std::string>& value) {
    begin_pretty_field(out, first, key);
    // An empty list stays on one line as []; otherwise each item gets its own line, indented by
    // four spaces, and the closing bracket lines up with the key.
    if (value.empty()) {
        out += "[]";
        return;
    }
    out += '[';
    for (size_t i = 0; i < value.size(); ++i) {
        out += i == 0 ? "\n    " : ",\n    ";
        json::append_quoted(out, value[i]);
    }
    out += "\n  ]";
}

void write_pretty_field_f32(std::string& out, bool first, std::string_view key, float value) {
    begin_pretty_field(out, first, key);
    json::append_f32(out, value);
}

void write_pretty_field_f64(std::string& out, bool first, std::string_view key, double value) {
    begin_pretty_field(out, first, key);
    json::append_f64(out, value);
}

void write_pretty_field_u32(std::string& out, bool first, std::string_view key, uint32_t value) {
    begin_pretty_field(out, first, key);
    append_unsigned(out, value);
}

void write_pretty_field_u64(std::string& out, bool first, std::string_view key, uint64_t value) {
    begin_pretty_field(out, first, key);
    append_unsigned(out, value);
}

void write_pretty_field_language(std::string& out, bool first, std::string_view key, Language value) {
    begin_pretty_field(out, first, key);
    json::append_quoted(out, language_name(value));
}

// The opening brace is already in `out`, so output_device alone passes true. Keep it the first
// call, or the commas no longer fit.
std::string settings_file_text(const Settings& s) {
    const Settings defaults;
    std::string out = "{";
    write_pretty_field_opt_string(out, true, "output_device", s.output_device);
    write_pretty_field_bool(out, false, "show_start", s.show_start);
    write_pretty_field_string_list(out, false, "recent", s.recent);
    write_pretty_field_f32(out, false, "ui_scale", std::isfinite(s.ui_scale) ? s.ui_scale : defaults.ui_scale);
    write_pretty_field_bool(out, false, "follow_playhead", s.follow_playhead);
    write_pretty_field_bool(out, false, "wheel_scrolls_time", s.wheel_scrolls_time);
    write_pretty_field_string(out, false, "default_lyric", s.default_lyric);
    write_pretty_field_bool(out, false, "check_updates", s.check_updates);
    write_pretty_field_string(out, false, "skip_version", s.skip_version);
    write_pretty_field_u32(out, false, "skip_engine", s.skip_engine);
    write_pretty_field_language(out, false, "new_language", s.new_language);
    write_pretty_field_bool(out, false, "paste_at_cursor", s.paste_at_cursor);
    write_pretty_field_f64(out, false, "master_db", std::isfinite(s.master_db) ? s.master_db : defaults.master_db);
    write_pretty_field_u64(out, false, "render_threads", s.render_threads);
    out += "\n}";
    return out;
}

Result<void> save_settings_file(const Settings& settings, const std::filesystem::path& path) {
    const std::filesystem::path folder = path.parent_path();
    std::error_code ec;
    // A folder that already exists is no error here; `ec` is set only when it could not be
    // created.
    std::filesystem::create_directories(folder, ec);
    if (ec) return fail(folder.string() + ": " + ec.message());
    // The limit is the one read_settings_file uses, so both directions agree on the largest file.
    if (auto saved = files::save_file_atomic(path, settings_file_text(settings), kMaxSettingsFileBytes); !saved)
        return fail(path.string() + ": " + saved.error());
    return {};
}

namespace {

bool equal_ignoring_ascii_case(std::string_view a, std::string_view b) {
    // Equal lengths also make b[i] valid for every index of the loop.
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        // Only A to Z are folded; bytes of non-ASCII letters must match exactly, so É and é count
        // as different.
        auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
        if (lower(a[i]) != lower(b[i])) return false;
    }
    return true;
}

}  // namespace

void add_recent_project(std::vector<std::string>& recent, const std::filesystem::path& path) {
    // The entry ends up in the settings file, which read_settings_file rejects as a whole if it
    // holds invalid UTF-8.
    std::string entry = text::to_valid_utf8(path.string());
    // Old copies go before the insertion, as the new entry would match itself. With "C:/a" and
    // "C:/b" in the list, adding "c:/B" gives "c:/B", "C:/a": the new spelling wins.
    std::erase_if(recent, [&](const std::string& old) { return equal_ignoring_ascii_case(old, entry); });
    recent.insert(recent.begin(), std::move(entry));
    if (recent.size() > kMaxRecentProjects) recent.resize(kMaxRecentProjects);
}
