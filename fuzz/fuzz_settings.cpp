// Fuzz target: the settings reader on any text. A failure carries its place;
// white space around the text changes nothing; a record that was read holds
// the default of every key its object leaves out.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz_check.h"
#include "model/settings.h"

namespace {

// Field i of `a` equals field i of `b`, in the keys' order.
bool same_field(const Settings& a, const Settings& b, size_t i) {
    switch (i) {
        case 0:
            return a.output_device == b.output_device;
        case 1:
            return a.show_start == b.show_start;
        case 2:
            return a.recent == b.recent;
        case 3:
            return a.ui_scale == b.ui_scale;
        case 4:
            return a.follow_playhead == b.follow_playhead;
        case 5:
            return a.wheel_scrolls_time == b.wheel_scrolls_time;
        case 6:
            return a.default_lyric == b.default_lyric;
        case 7:
            return a.check_updates == b.check_updates;
        case 8:
            return a.skip_version == b.skip_version;
        case 9:
            return a.skip_engine == b.skip_engine;
        case 10:
            return a.new_language == b.new_language;
        case 11:
            return a.paste_at_cursor == b.paste_at_cursor;
        case 12:
            return a.master_db == b.master_db;
        default:
            return a.render_threads == b.render_threads;
    }
}

constexpr std::string_view KEYS[] = {"output_device",   "show_start",         "recent",        "ui_scale",
                                     "follow_playhead", "wheel_scrolls_time", "default_lyric", "check_updates",
                                     "skip_version",    "skip_engine",        "new_language",  "paste_at_cursor",
                                     "master_db",       "render_threads"};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    const Result<Settings> settings = parse_settings(text);
    if (!settings) fuzz_require_place(settings.error());
    const std::string padded = " \n\t" + std::string(text) + "\r\n ";
    const Result<Settings> again = parse_settings(padded);
    fuzz_require(settings.has_value() == again.has_value(), "white space around the text changes nothing");
    if (!settings) return 0;
    fuzz_require(*settings == *again, "white space around the text gives the same record");

    // Where the text is an object, every key it leaves out keeps its default.
    const Result<json::Value> plain = json::parse_value(text);
    if (!plain || plain->kind != json::Value::Kind::object) return 0;
    const Settings defaults;
    for (size_t i = 0; i < std::size(KEYS); ++i) {
        fuzz_require(visit_settings_field(KEYS[i]) == i, "the keys are numbered in their order");
        if (plain->find(KEYS[i]) == nullptr)
            fuzz_require(same_field(*settings, defaults, i), "an absent key keeps its default");
    }
    return 0;
}
