// The main window with the Settings page open, drawn in the real window
// (under xvfb-run in CI) and written as a PNG into the build folder.
#include <gtest/gtest.h>

#include "shell/app.h"
#include "ui/screenshot.h"

#ifndef TESSARYN_OUTPUT_DIR
#define TESSARYN_OUTPUT_DIR "."
#endif

TEST(ShellScreenshot, SettingsPage) {
    if (!ui::display_available()) GTEST_SKIP() << "no display";
    AppServices services;
    services.settings_path = [] { return std::optional<std::filesystem::path>(); };
    services.list_output_devices = [] { return std::optional(std::vector<OutputDeviceEntry>{{"sdl:Desk", "Desk"}}); };
    services.processors = [] { return std::optional<size_t>(16); };
    App app = make_app(std::move(services));
    app.start_window_open = false;  // the page, not the start window over it
    app.settings.skip_engine = 25;
    app.settings.recent = {"/songs/a.tessaryn"};
    app.settings.output_device = "sdl:Desk";
    app.refresh_output_devices();
    ui::ScreenshotOptions options;
    options.size = ImVec2(1440, 1000);
    options.frames = 4;
    options.png = std::string(TESSARYN_OUTPUT_DIR) + "/screenshot_settings.png";
    auto shot = ui::take_screenshot(options, [&](ui::Frame& f) { app.update(f); });
    ASSERT_TRUE(shot) << shot.error();
    EXPECT_EQ(shot->image.width, 1440);
    // The inspector's fill beside the tab strip, under the page.
    const auto& px = shot->image.pixels;
    const size_t at = (static_cast<size_t>(900) * shot->image.width + (1440 - 44 - 20)) * 4;
    EXPECT_EQ(px[at], 30);
    EXPECT_EQ(px[at + 1], 31);
    EXPECT_EQ(px[at + 2], 34);
}
