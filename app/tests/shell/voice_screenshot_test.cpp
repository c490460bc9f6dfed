// The voice windows over the main window, written as PNGs into the build
// folder: My voices with three voices (one being renamed, one asking "Delete
// for good?", one shaped from "Warm male" with a description), and Save as my
// voice warning that its name replaces a voice of the library (and without
// the warning), and Insert lyrics counting "7 lyrics".
#include <gtest/gtest.h>
#include <unistd.h>

#include "app_for_tests.h"
#include "shell/app.h"
#include "ui/screenshot.h"

#ifndef TESSARYN_OUTPUT_DIR
#define TESSARYN_OUTPUT_DIR "."
#endif

namespace fs = std::filesystem;

namespace {

class ShellScreenshotVoices : public ::testing::Test {
protected:
    void SetUp() override {
        char tmpl[] = "/tmp/tessaryn-voiceshot-XXXXXX";
        root_ = fs::path(mkdtemp(tmpl));
        setenv("APPDATA", (root_ / "appdata").c_str(), 1);
    }
    void TearDown() override {
        std::error_code ec;
        fs::remove_all(root_, ec);
    }
    static fs::path add_voice(const std::string& name, const std::string& description,
                              std::optional<std::string> base) {
        VoiceProfile p = base ? *preset_profile(*base) : VoiceProfile::default_profile();
        auto written =
            voice_library::save_new_voice(VoiceFile::create(p, std::nullopt, "", description).with_base(base), name);
        EXPECT_TRUE(written) << written.error();
        return written.value_or(fs::path());
    }
    // Pixels near a colour (text is drawn smoothed, so few are exact).
    static size_t near(const ui::Image& image, uint8_t r, uint8_t g, uint8_t b, int within) {
        size_t n = 0;
        const auto& px = image.pixels;
        for (size_t i = 0; i + 3 < px.size(); i += 4) {
            if (std::abs(px[i] - r) <= within && std::abs(px[i + 1] - g) <= within && std::abs(px[i + 2] - b) <= within)
                ++n;
        }
        return n;
    }
    // Orange-red pixels: the accent, also where smoothed text mixes it with
    // the dark fill.
    static size_t accent_like(const ui::Image& image) {
        size_t n = 0;
        const auto& px = image.pixels;
        for (size_t i = 0; i + 3 < px.size(); i += 4) {
            const int r = px[i], g = px[i + 1], b = px[i + 2];
            if (r > 110 && r > g + 45 && r > b + 60) ++n;
        }
        return n;
    }
    fs::path root_;
};

TEST_F(ShellScreenshotVoices, MyVoicesInEveryRowLook) {
    if (!ui::display_available()) GTEST_SKIP() << "no display";
    add_voice("Alto", "A warm, low voice for slow ballads", "Warm male");
    const fs::path bright = add_voice("Bright", "", std::nullopt);
    const fs::path mika = add_voice("Mika", "", std::nullopt);
    App app = shell_test::quiet_app();
    app.rescan_voices();
    ASSERT_EQ(app.library_voices.size(), 3u);
    app.voice_rename = VoiceRename{bright, "Bright star"};
    app.voice_delete_confirm = mika;
    ui::ScreenshotOptions options;
    options.frames = 6;
    options.png = std::string(TESSARYN_OUTPUT_DIR) + "/screenshot_my_voices.png";
    auto shot = ui::take_screenshot(options, [&](ui::Frame& f) { app.update(f); });
    ASSERT_TRUE(shot) << shot.error();
    EXPECT_TRUE(app.my_voices_open);
    EXPECT_GT(near(shot->image, 30, 31, 34, 0), 520u * 150u);  // the window's fill
    EXPECT_GT(near(shot->image, 0xff, 0x6a, 0x3d, 40), 30u);   // "Delete for good?" and its Delete
}

TEST_F(ShellScreenshotVoices, SaveAsMyVoiceWithItsReplaceWarning) {
    if (!ui::display_available()) GTEST_SKIP() << "no display";
    add_voice("Mika", "Soft and breathy", std::nullopt);
    App app = shell_test::quiet_app();
    app.rescan_voices();
    app.my_voices_open = false;
    auto shoot = [&](const std::string& name, const std::string& png) {
        app.save_voice_dialog = SaveVoiceDialog{name, "Soft and breathy, for the quiet verses"};
        ui::ScreenshotOptions options;
        options.frames = 5;
        options.png = std::string(TESSARYN_OUTPUT_DIR) + "/" + png;
        auto shot = ui::take_screenshot(options, [&](ui::Frame& f) { app.update(f); });
        EXPECT_TRUE(shot) << shot.error();
        EXPECT_TRUE(app.save_voice_dialog);
        return shot ? shot->image : ui::Image{};
    };
    const ui::Image warned = shoot("mika ", "screenshot_save_my_voice.png");
    const ui::Image plain = shoot("Mika 2", "screenshot_save_my_voice_new_name.png");
    EXPECT_GT(near(warned, 30, 31, 34, 0), 380u * 150u);  // the window's fill
    // "This replaces your voice "mika"." in the accent: only with the taken name.
    EXPECT_GT(accent_like(warned), accent_like(plain) + 100) << accent_like(warned) << " " << accent_like(plain);
}

TEST_F(ShellScreenshotVoices, InsertLyricsWithItsCount) {
    if (!ui::display_available()) GTEST_SKIP() << "no display";
    App app = shell_test::quiet_app();
    app.insert_lyrics_dialog = "twin kle twin kle\n\xE3\x81\x8D\xE3\x82\x83\xE3\x82\x8A\xE3\x83\xBC";
    ui::ScreenshotOptions options;
    options.frames = 5;
    options.png = std::string(TESSARYN_OUTPUT_DIR) + "/screenshot_insert_lyrics.png";
    auto shot = ui::take_screenshot(options, [&](ui::Frame& f) { app.update(f); });
    ASSERT_TRUE(shot) << shot.error();
    EXPECT_TRUE(app.insert_lyrics_dialog);
    EXPECT_GT(near(shot->image, 30, 31, 34, 0), 440u * 120u);
}

}  // namespace
