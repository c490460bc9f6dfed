// The main window with the update notice at 12.5 of 100.0 MB above the
// engine notice for an engine the song needs; written as a PNG into the
// build folder.
#include <gtest/gtest.h>

#include <atomic>

#include "app_for_tests.h"
#include "inspector/blocks.h"
#include "shell/app.h"
#include "ui/screenshot.h"

#ifndef TESSARYN_OUTPUT_DIR
#define TESSARYN_OUTPUT_DIR "."
#endif

TEST(ShellScreenshot, UpdateAndEngineNotices) {
    if (!ui::display_available()) GTEST_SKIP() << "no display";
    App app = shell_test::quiet_app();
    app.project.tracks[0].engine_version = 31;
    for (int i = 0; i < 8; ++i)
        app.project.tracks[0].notes.push_back(NoteData::from_lyric("la", i * 480.0, 400.0, 60.0 + i % 5));

    updates::UpdateState state;
    feed::Feed feed;
    feed::Release release;
    release.version = "0.8.0";
    // A first note too long for the strip: it is cut where the buttons begin.
    release.notes = {
        "Faster rendering of long songs, a new breathy voice, steadier vibrato on held notes, "
        "fewer clicks between phrases, a cleaner export of stems for every track in the song and much "
        "more that this strip has no room for",
        "A new breathy voice"};
    release.url = "http://127.0.0.1:1/Tessaryn-0.8.0-setup.exe";
    release.size = 104857600;
    feed.free = release;
    feed::Engine engine;
    engine.version = 31;
    engine.abi = 1;
    engine.url = "http://127.0.0.1:1/tessaryn-engine-v31-abi1.dll";
    engine.notes = {"Clearer consonants"};
    feed.engines = {engine};
    state.held_feed = feed;
    auto [sender, receiver] = updates::make_channel<updates::DownloadResult>();
    state.app_download = updates::AppDownload{std::move(receiver), std::make_shared<std::atomic<uint64_t>>(13107200),
                                              std::make_shared<std::atomic<bool>>(false), 104857600, release};
    app.update_state = std::move(state);

    ControlRects rects;
    set_control_rects(&rects);
    ui::ScreenshotOptions options;
    options.size = ImVec2(1440, 900);
    options.frames = 4;
    options.png = std::string(TESSARYN_OUTPUT_DIR) + "/screenshot_notices.png";
    auto shot = ui::take_screenshot(options, [&](ui::Frame& f) {
        rects.clear();
        app.update(f);
    });
    set_control_rects(nullptr);
    ASSERT_TRUE(shot) << shot.error();

    ASSERT_TRUE(rects.contains("update: 12.5 of 100.0 MB"));
    ASSERT_TRUE(rects.contains("engine: Get it"));
    EXPECT_FALSE(rects.contains("engine: Skip this version"));  // the song needs it
    const ImRect bar = rects.at("update: 12.5 of 100.0 MB");
    EXPECT_LT(bar.Max.y, rects.at("engine: Get it").Min.y);  // the update notice is above

    // Along the bar's top quarter (clear of its text), the accent fill covers one eighth.
    const ui::Image& image = shot->image;
    const int y = static_cast<int>(bar.Min.y + bar.GetHeight() * 0.25f);
    int filled = 0;
    for (int x = static_cast<int>(bar.Min.x); x < static_cast<int>(bar.Max.x); ++x) {
        const size_t i = (static_cast<size_t>(y) * image.width + x) * 4;
        if (image.pixels[i] == 255 && image.pixels[i + 1] == 106 && image.pixels[i + 2] == 61) ++filled;
    }
    EXPECT_NEAR(filled, 220 / 8, 2);

    // Just left of "Downloading", the strip is bare: the long note stops short of the row.
    const ImRect label = rects.at("update: Downloading");
    int text_pixels = 0;
    for (int x = static_cast<int>(label.Min.x) - 6; x < static_cast<int>(label.Min.x) - 1; ++x) {
        for (int yy = static_cast<int>(bar.Min.y); yy < static_cast<int>(bar.Max.y); ++yy) {
            const size_t i = (static_cast<size_t>(yy) * image.width + x) * 4;
            if (image.pixels[i] > 80) ++text_pixels;  // the strip's fill is 42, 44, 49
        }
    }
    EXPECT_EQ(text_pixels, 0);
}
