/*
 * Checks how JSON text becomes a Settings record, with a default-built Settings{} as the yardstick
 * throughout. Most tests call parse_settings directly and compare the whole record, or the start
 * of the error text, so a field that changes by accident shows up too. The last test goes through
 * read_settings_file, which has no error to report: a file it can't accept gives the default
 * record. The tests share no state, and only that last one touches the disk.
 */
#include "model/settings.h"

#include <gtest/gtest.h>

#include <fstream>

namespace {

TEST(ModelSettings, EmptyObjectIsTheDefaultRecord) {
    Result<Settings> s = parse_settings("{}");
    ASSERT_TRUE(s.has_value());
    EXPECT_EQ(*s, Settings{});
    // The comparison above would still hold if a default changed in the struct itself, so the
    // values are pinned one by one here.
    EXPECT_FALSE(s->output_device.has_value());
    EXPECT_TRUE(s->show_start);
    EXPECT_TRUE(s->recent.empty());
    EXPECT_EQ(s->ui_scale, 1.0f);
    EXPECT_TRUE(s->follow_playhead);
    EXPECT_FALSE(s->wheel_scrolls_time);
    EXPECT_EQ(s->default_lyric, "a");
    EXPECT_TRUE(s->check_updates);
    EXPECT_EQ(s->skip_version, "");
    EXPECT_EQ(s->skip_engine, 0u);
    EXPECT_EQ(s->new_language, Language::English);
    EXPECT_TRUE(s->paste_at_cursor);
    EXPECT_EQ(s->master_db, 0.0);
    EXPECT_EQ(s->render_threads, 0u);
}

TEST(ModelSettings, OneKeyChangesOneField) {
    Settings expected;
    expected.wheel_scrolls_time = true;
    EXPECT_EQ(*parse_settings(R"({"wheel_scrolls_time":true})"), expected);
    // Starts again from the defaults, so that the wheel_scrolls_time set above doesn't leak into
    // the second comparison.
    expected = Settings{};
    expected.output_device = "hw:1";
    expected.recent = {"/b.tessaryn", "/a.tessaryn"};
    expected.ui_scale = 1.25f;
    expected.new_language = Language::Japanese;
    expected.render_threads = 1000;
    expected.master_db = -6.0;
    expected.default_lyric = "";
    expected.skip_engine = 4294967295u;
    // An unknown key is skipped along with its nested value, an integer such as -6 is accepted for
    // a floating-point field, and 4294967295 is the largest value a u32 holds.
    EXPECT_EQ(*parse_settings(R"({"output_device":"hw:1","recent":["/b.tessaryn","/a.tessaryn"],"ui_scale":1.25,
        "new_language":"Japanese","render_threads":1000,"master_db":-6,"default_lyric":"","skip_engine":4294967295,
        "later_setting":{"x":[1,[2]]}})"),
              expected);
}

TEST(ModelSettings, NullOnlyForTheOutputDevice) {
    EXPECT_FALSE(parse_settings(R"({"output_device":null})")->output_device.has_value());
    // The column is that of the last character read: in {"ui_scale":null} the null takes columns
    // 13 to 16.
    EXPECT_EQ(parse_settings(R"({"ui_scale":null})").error(), "invalid type: null, expected f64 at line 1 column 16");
    EXPECT_FALSE(parse_settings(R"({"default_lyric":null})").has_value());
}

TEST(ModelSettings, RefusedValues) {
    struct Case {
        const char* text;
        const char* message;
    };
    // The last row holds 15 elements for 14 fields, so the record is complete after the fourteenth
    // and the extra 0 counts as trailing characters. 4294967296 is one above the u32 limit.
    const Case cases[] = {
        {R"({"show_start":true,"show_start":true})", "duplicate field `show_start`"},
        {R"({"render_threads":-1})", "invalid value: integer `-1`, expected u64"},
        {R"({"render_threads":2.5})", "invalid type: floating point `2.5`, expected u64"},
        {R"({"skip_engine":4294967296})", "invalid value: integer `4294967296`, expected u32"},
        {R"({"new_language":"japanese"})", "unknown variant `japanese`, expected one of `Auto`, `English`, `Japanese`"},
        {R"({"recent":null})", "invalid type: null, expected a sequence"},
        {R"({"ui_scale":"big"})", "invalid type: string \"big\", expected f64"},
        {R"({} x)", "trailing characters"},
        {R"(7)", "invalid type: integer `7`, expected struct Settings"},
        {R"([null,false,[],1,true,false,"a",true,"",0,"English",true,0,0,0])", "trailing characters"},
    };
    for (const Case& c : cases) {
        Result<Settings> s = parse_settings(c.text);
        ASSERT_FALSE(s.has_value()) << c.text;
        // Only as many characters as the expected message has are compared, because the position
        // that follows differs from case to case.
        EXPECT_EQ(s.error().substr(0, std::string_view(c.message).size()), c.message) << s.error();
        EXPECT_NE(s.error().find(" at line 1 column "), std::string::npos) << s.error();
    }
}

TEST(ModelSettings, ArrayForm) {
    Settings expected;
    expected.show_start = false;
    // Elements fill the fields in file order: null goes to output_device and false to show_start.
    // Fields past the end of the array keep their defaults.
    EXPECT_EQ(*parse_settings("[null,false]"), expected);
    EXPECT_EQ(*parse_settings("[]"), Settings{});
}

TEST(ModelSettings, HugeUiScaleSaturatesToInfinity) {
    // 1e300 fits a double but not a float, whose largest value is about 3.4e38, so narrowing it
    // gives infinity with the sign kept.
    EXPECT_EQ(parse_settings(R"({"ui_scale":1e300})")->ui_scale, std::numeric_limits<float>::infinity());
    EXPECT_EQ(parse_settings(R"({"ui_scale":-1e300})")->ui_scale, -std::numeric_limits<float>::infinity());
    EXPECT_EQ(parse_settings(R"({"ui_scale":0.1})")->ui_scale, 0.1f);
}

TEST(ModelSettings, FieldNumbers) {
    // A field's number is its place in the file order, 0 to 13; 14 stands for every name that
    // isn't a field. Matching is case-sensitive, so "Render_threads" gives 14.
    EXPECT_EQ(visit_settings_field("output_device"), 0u);
    EXPECT_EQ(visit_settings_field("new_language"), 10u);
    EXPECT_EQ(visit_settings_field("render_threads"), 13u);
    EXPECT_EQ(visit_settings_field("Render_threads"), 14u);
    EXPECT_EQ(visit_settings_field(""), 14u);
}

TEST(ModelSettings, UnreadableFilesGiveDefaults) {
    const std::filesystem::path dir = std::filesystem::temp_directory_path() / "tessaryn_settings_test";
    std::filesystem::create_directories(dir);
    EXPECT_EQ(read_settings_file(dir / "missing.json"), Settings{});
    const struct {
        const char* name;
        std::string bytes;
    } files[] = {{"bad_value.json", R"({"ui_scale":"x","show_start":false})"},
                 {"not_utf8.json", "{\"default_lyric\":\"\xff\"}"}};
    // bad_value.json also holds a valid show_start of false. Getting plain defaults back shows
    // that one bad value discards the whole file, not just its own field.
    for (const auto& f : files) {
        // The temporary stream is closed at the end of this statement, so the bytes are on file
        // before the next line reads them.
        std::ofstream(dir / f.name, std::ios::binary) << f.bytes;
        EXPECT_EQ(read_settings_file(dir / f.name), Settings{}) << f.name;
    }
    // The counterpart to the refused files: a reader that returned defaults for everything would
    // pass the checks above but not this one.
    std::ofstream(dir / "good.json", std::ios::binary) << "{\n  \"show_start\": false\n}\n";
    EXPECT_FALSE(read_settings_file(dir / "good.json").show_start);
    // The JSON reader skips an unknown key's string without looking at its
    // bytes, so only the file's own UTF-8 check keeps this file out.
    const std::string skipped_bad_byte = "{\"later_setting\":\"\xff\",\"show_start\":false}";
    ASSERT_TRUE(parse_settings(skipped_bad_byte).has_value());
    EXPECT_FALSE(parse_settings(skipped_bad_byte)->show_start);
    std::ofstream(dir / "skipped_not_utf8.json", std::ios::binary) << skipped_bad_byte;
    EXPECT_EQ(read_settings_file(dir / "skipped_not_utf8.json"), Settings{});
    std::filesystem::remove_all(dir);
}

}  // namespace
