// The start window (four posts beside three recent projects, one of them
// missing) and the About window over the main window, drawn in the real
// window (under xvfb-run in CI) and written as PNGs into the build folder.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "app_for_tests.h"
#include "shell/app.h"
#include "ui/screenshot.h"
#include "widgets/path_status.h"

#ifndef TESSARYN_OUTPUT_DIR
#define TESSARYN_OUTPUT_DIR "."
#endif

namespace {

size_t count_colour(const ui::Image& image, uint8_t r, uint8_t g, uint8_t b) {
    size_t n = 0;
    const auto& px = image.pixels;
    for (size_t i = 0; i + 3 < px.size(); i += 4)
        if (px[i] == r && px[i + 1] == g && px[i + 2] == b) ++n;
    return n;
}

feed::Post post(std::string title, std::string date, std::vector<std::string> text, std::string link) {
    feed::Post p;
    p.title = std::move(title);
    p.date = std::move(date);
    p.text = std::move(text);
    p.link = std::move(link);
    return p;
}

}  // namespace

TEST(ShellScreenshot, StartWindow) {
    if (!ui::display_available()) GTEST_SKIP() << "no display";
    App app = shell_test::quiet_app();
    app.start_window_open = true;
    app.settings.recent = {"/home/mika/Songs/Winter lights.tessaryn", "/home/mika/Songs/Old demo/first take.ustx",
                           "/home/mika/Downloads/cover.svp"};
    const std::string missing = app.settings.recent[1];
    app.path_status = PathStatusCache([missing](const std::filesystem::path& p) {
        return p.string() == missing ? PathKind::Missing : PathKind::File;
    });
    // The cache has answered before the first frame, as it would a moment
    // after the window opened.
    const std::vector<std::filesystem::path> paths(app.settings.recent.begin(), app.settings.recent.end());
    app.path_status.ask(paths, 0);
    for (int i = 0; i < 500 && app.path_status.looks_done() < paths.size(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    ASSERT_FALSE(app.path_status.exists(missing));

    feed::Feed feed;
    feed.news = {
        post("Engine v21 is out", "2026-12-20",
             {"Smoother vowels and a breathier falsetto. Songs made with v20 keep singing as before."},
             "https://tessaryn.example/news/engine-21"),
        post("Japanese lyrics, faster", "2026-12-02",
             {"Typing kana into the lyric editor no longer waits for the dictionary."}, "http://tessaryn.example/jp"),
        post("Winter song contest", "2026-11-18",
             {"Share a song made with Tessaryn before January 15.", "The three we like best get a custom voice."},
             "https://tessaryn.example/contest"),
        post("Beta 2.3", "2026-11-01", {"Stems export, track colours and a tidier inspector."}, ""),
        post("Not shown", "2026-10-01", {"A fifth post stays out of the window."}, "https://tessaryn.example/5"),
    };
    app.update_state.emplace();
    app.update_state->held_feed = feed;

    ui::ScreenshotOptions options;
    options.size = ImVec2(1440, 900);
    options.frames = 6;
    options.png = std::string(TESSARYN_OUTPUT_DIR) + "/screenshot_start_window.png";
    auto shot = ui::take_screenshot(options, [&](ui::Frame& f) { app.update(f); });
    ASSERT_TRUE(shot) << shot.error();
    EXPECT_TRUE(app.start_window_open);
    EXPECT_GT(count_colour(shot->image, 30, 31, 34), 250000u);     // the window's fill, about 800 x 500
    EXPECT_GT(count_colour(shot->image, 0xff, 0x6a, 0x3d), 300u);  // the wordmark's accent half and the links
}

TEST(ShellScreenshot, About) {
    if (!ui::display_available()) GTEST_SKIP() << "no display";
    App app = shell_test::quiet_app();
    app.about_open = true;
    ui::ScreenshotOptions options;
    options.size = ImVec2(1440, 900);
    options.frames = 4;
    options.png = std::string(TESSARYN_OUTPUT_DIR) + "/screenshot_about.png";
    auto shot = ui::take_screenshot(options, [&](ui::Frame& f) { app.update(f); });
    ASSERT_TRUE(shot) << shot.error();
    EXPECT_TRUE(app.about_open);
    // The header: 520 x 190 of accent, less what its three texts cover.
    const size_t accent = count_colour(shot->image, 0xff, 0x6a, 0x3d);
    EXPECT_GT(accent, 80000u);
    EXPECT_LT(accent, 520u * 190u + 2000u);
    EXPECT_GT(count_colour(shot->image, 0x14, 0x15, 0x17), 1000u);  // the header's dark texts
}
