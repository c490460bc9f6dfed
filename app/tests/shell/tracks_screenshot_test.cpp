// The main window with five tracks in the song view: three vocal tracks with
// notes (one with its own colour, one muted, one soloed), an audio clip of a
// generated tone burst and an audio track whose file is missing, under the
// add-track buttons and the song ruler, above the song's scroll bar; written
// as a PNG into the build folder.
#include <gtest/gtest.h>

#include <cmath>

#include "app_for_tests.h"
#include "five_tracks.h"
#include "shell/app.h"
#include "ui/screenshot.h"

#ifndef TESSARYN_OUTPUT_DIR
#define TESSARYN_OUTPUT_DIR "."
#endif

TEST(ShellScreenshot, TrackRows) {
    if (!ui::display_available()) GTEST_SKIP() << "no display";
    App app = shell_test::quiet_app();
    shell_test::five_tracks(app);
    app.project.tracks[2].volume_db = -6.0;
    app.project.tracks[2].pan = -0.35;
    app.current_track = 0;
    ui::ScreenshotOptions options;
    options.size = ImVec2(1440, 900);
    options.frames = 4;
    options.png = std::string(TESSARYN_OUTPUT_DIR) + "/screenshot_tracks.png";
    auto shot = ui::take_screenshot(options, [&](ui::Frame& f) { app.update(f); });
    ASSERT_TRUE(shot) << shot.error();
    auto count = [&](uint8_t r, uint8_t g, uint8_t b) {
        size_t n = 0;
        const auto& px = shot->image.pixels;
        for (size_t i = 0; i + 3 < px.size(); i += 4)
            if (px[i] == r && px[i + 1] == g && px[i + 2] == b) ++n;
        return n;
    };
    EXPECT_GT(count(0x7b, 0x9c, 0xf0), 18u * 40u);  // track 2's own colour strip
    EXPECT_GT(count(0x8b, 0x8f, 0x97), 18u * 40u);  // the audio tracks' grey strips
    EXPECT_GT(count(0x24, 0x26, 0x2a), 1000u);      // the clip box
    EXPECT_GT(count(0x5a, 0x2d, 0x22), 100u);       // the mute toggle on
    EXPECT_GT(count(0x5a, 0x4a, 0x1c), 100u);       // the solo toggle on
    EXPECT_GT(count(0x7c, 0x80, 0x88), 2000u);      // the tone's waveform
    EXPECT_GT(count(0x4a, 0x4d, 0x54), 8u * 6u);    // the ruler's bar ticks and the scroll thumb
    EXPECT_GT(count(0xff, 0x6a, 0x3d), 50u);        // "audio file missing: ..." and the cursor line
}
