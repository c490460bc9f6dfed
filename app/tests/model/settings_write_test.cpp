// The settings file as written: the exact bytes, the recent-projects rule and
// the save into a folder that may not exist yet.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <fstream>
#include <limits>
#include <sstream>

#include "model/settings.h"

namespace {

constexpr const char* kDefaultFile =
    "{\n"
    "  \"output_device\": null,\n"
    "  \"show_start\": true,\n"
    "  \"recent\": [],\n"
    "  \"ui_scale\": 1.0,\n"
    "  \"follow_playhead\": true,\n"
    "  \"wheel_scrolls_time\": false,\n"
    "  \"default_lyric\": \"a\",\n"
    "  \"check_updates\": true,\n"
    "  \"skip_version\": \"\",\n"
    "  \"skip_engine\": 0,\n"
    "  \"new_language\": \"English\",\n"
    "  \"paste_at_cursor\": true,\n"
    "  \"master_db\": 0.0,\n"
    "  \"render_threads\": 0\n"
    "}";

TEST(SettingsFile, DefaultsByteForByte) { EXPECT_EQ(settings_file_text(Settings{}), kDefaultFile); }

TEST(SettingsFile, EveryKindOfValueByteForByte) {
    Settings s;
    s.output_device = "sdl:USB \"Desk\" Speakers";
    s.show_start = false;
    s.recent = {"/home/a/b.tessaryn", "C:\\Songs\\c.tessaryn"};
    s.ui_scale = 1.1f;
    s.default_lyric = "la\tla";
    s.skip_version = "1.4.0";
    s.skip_engine = 25;
    s.new_language = Language::Japanese;
    s.paste_at_cursor = false;
    s.master_db = -6.5;
    s.render_threads = 18446744073709551615u;
    EXPECT_EQ(settings_file_text(s),
              "{\n"
              "  \"output_device\": \"sdl:USB \\\"Desk\\\" Speakers\",\n"
              "  \"show_start\": false,\n"
              "  \"recent\": [\n"
              "    \"/home/a/b.tessaryn\",\n"
              "    \"C:\\\\Songs\\\\c.tessaryn\"\n"
              "  ],\n"
              "  \"ui_scale\": 1.1,\n"
              "  \"follow_playhead\": true,\n"
              "  \"wheel_scrolls_time\": false,\n"
              "  \"default_lyric\": \"la\\tla\",\n"
              "  \"check_updates\": true,\n"
              "  \"skip_version\": \"1.4.0\",\n"
              "  \"skip_engine\": 25,\n"
              "  \"new_language\": \"Japanese\",\n"
              "  \"paste_at_cursor\": false,\n"
              "  \"master_db\": -6.5,\n"
              "  \"render_threads\": 18446744073709551615\n"
              "}");
    // What is written reads back as the same record.
    EXPECT_EQ(parse_settings(settings_file_text(s)).value(), s);
}

TEST(SettingsFile, NonFiniteNumbersAreWrittenAsTheirDefaults) {
    // 1e39 in the file reads as an infinite ui_scale; writing null would make
    // the next start refuse the file and lose every other setting.
    Settings s = parse_settings(R"({"ui_scale":1e39,"show_start":false})").value();
    ASSERT_TRUE(std::isinf(s.ui_scale));
    s.master_db = std::numeric_limits<double>::quiet_NaN();
    const std::string text = settings_file_text(s);
    EXPECT_NE(text.find("\"ui_scale\": 1.0,"), std::string::npos);
    EXPECT_NE(text.find("\"master_db\": 0.0,"), std::string::npos);
    // The one null left is the output device's "system default".
    EXPECT_EQ(text.find("null"), text.rfind("null"));
    Result<Settings> back = parse_settings(text);
    ASSERT_TRUE(back.has_value()) << back.error();
    EXPECT_FALSE(back->show_start);
}

TEST(SettingsFile, RecentListRule) {
    std::vector<std::string> recent = {"/s/One.tessaryn", "/s/two.tessaryn", "/s/\xc3\x84.tessaryn"};
    add_recent_project(recent, "/S/ONE.tessaryn");
    EXPECT_EQ(recent, (std::vector<std::string>{"/S/ONE.tessaryn", "/s/two.tessaryn", "/s/\xc3\x84.tessaryn"}));
    // Only ASCII letters fold: A-umlaut and a-umlaut stay two entries.
    add_recent_project(recent, "/s/\xc3\xa4.tessaryn");
    EXPECT_EQ(recent.size(), 4u);
    EXPECT_EQ(recent[0], "/s/\xc3\xa4.tessaryn");
    // A list longer than 10 keeps its length until a path is added.
    std::vector<std::string> twelve;
    for (int i = 0; i < 12; ++i) twelve.push_back("/p/" + std::to_string(i));
    Settings s;
    s.recent = twelve;
    EXPECT_EQ(parse_settings(settings_file_text(s))->recent.size(), 12u);
    add_recent_project(twelve, "/p/new");
    ASSERT_EQ(twelve.size(), 10u);
    EXPECT_EQ(twelve[0], "/p/new");
    EXPECT_EQ(twelve[9], "/p/8");
    // A path that is not UTF-8 is stored with U+FFFD in place of the bad byte.
    add_recent_project(twelve, std::filesystem::path("/p/\xff"));
    EXPECT_EQ(twelve[0], "/p/\xef\xbf\xbd");
}

TEST(SettingsFile, SaveCreatesTheFolderAndReplacesTheFile) {
    const std::filesystem::path root =
        std::filesystem::temp_directory_path() / ("tessaryn_settings_save_" + std::to_string(::getpid()));
    std::filesystem::remove_all(root);
    const std::filesystem::path file = root / "Tessaryn" / "settings.json";
    Settings s;
    s.skip_engine = 7;
    ASSERT_TRUE(save_settings_file(s, file).has_value());
    EXPECT_EQ(read_settings_file(file), s);
    s.skip_engine = 8;
    ASSERT_TRUE(save_settings_file(s, file).has_value());
    std::ifstream in(file, std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    EXPECT_EQ(bytes.str(), settings_file_text(s));
    // Only the file itself is left in the folder (no temporary beside it).
    size_t entries = 0;
    for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(root / "Tessaryn")) ++entries;
    EXPECT_EQ(entries, 1u);
    // A folder that cannot be made: the error names it.
    std::ofstream(root / "blocker") << "x";
    Result<void> failed = save_settings_file(s, root / "blocker" / "Tessaryn" / "settings.json");
    ASSERT_FALSE(failed.has_value());
    EXPECT_EQ(failed.error().rfind((root / "blocker" / "Tessaryn").string() + ": ", 0), 0u) << failed.error();
    std::filesystem::remove_all(root);
}

}  // namespace
