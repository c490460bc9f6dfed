// The main window with a five-track fixture and the inspector on the Voice
// page of a shaped voice (" (changed)"), its four sections open: written as
// PNGs into the build folder, the page's top and, scrolled, its bottom.
#include <gtest/gtest.h>

#include <cmath>

#include "app_for_tests.h"
#include "five_tracks.h"
#include "model/track_voice.h"
#include "shell/app.h"
#include "ui/screenshot.h"

#ifndef TESSARYN_OUTPUT_DIR
#define TESSARYN_OUTPUT_DIR "."
#endif

namespace {

// The first track's voice: Bright female shaped by the Gender slider, a
// blend, two voice modes, a stored growl past the human range, the old
// engine and a release that is not installed.
void shaped_voice(TrackData& track) {
    const Sliders old_sliders = *track.sliders;
    Sliders sliders = old_sliders;
    sliders.gender = 0.8;
    track.voice = rebuild_voice_from_sliders(track.voice, old_sliders, sliders);
    track.sliders = sliders;
    track.voice.growl = 1.2;
    track.blend = Blend{"Husky", *preset_profile("Husky"), 0.35};
    track.voice_modes = {{"Dark", 0.4}, {"Airy", 0.65}};
    track.engine = EngineKind::Formant;
    track.engine_version = 21;
}

size_t count_colour(const ui::Screenshot& shot, uint8_t r, uint8_t g, uint8_t b) {
    size_t n = 0;
    const auto& px = shot.image.pixels;
    for (size_t i = 0; i + 3 < px.size(); i += 4)
        if (px[i] == r && px[i + 1] == g && px[i + 2] == b) ++n;
    return n;
}

TEST(ShellScreenshot, VoicePage) {
    if (!ui::display_available()) GTEST_SKIP() << "no display";
    for (int part = 0; part < 2; ++part) {
        App app = shell_test::quiet_app();
        shell_test::five_tracks(app);
        shaped_voice(app.project.tracks[0]);
        app.current_track = 0;
        app.inspector_state.inspector_tab = InspectorTab::Voice;
        ui::ScreenshotOptions options;
        options.size = ImVec2(1440, 1000);
        options.frames = 6;
        if (part == 1) {
            // The wheel over the inspector, before the later frames.
            SDL_Event move{};
            move.type = SDL_MOUSEMOTION;
            move.motion.x = 1440 - 200;
            move.motion.y = 600;
            SDL_Event wheel{};
            wheel.type = SDL_MOUSEWHEEL;
            wheel.wheel.y = -30;
            wheel.wheel.preciseY = -30.0f;
            options.input[1] = {move};
            options.input[2] = {wheel};
        }
        options.png = std::string(TESSARYN_OUTPUT_DIR) +
                      (part == 0 ? "/screenshot_voice_page.png" : "/screenshot_voice_page_bottom.png");
        auto shot = ui::take_screenshot(options, [&](ui::Frame& f) { app.update(f); });
        ASSERT_TRUE(shot) << shot.error();
        // Nothing drawing the page edits the project.
        EXPECT_FALSE(app.changed);
        EXPECT_GT(count_colour(*shot, 0x34, 0x36, 0x3b), 2000u);  // slider grooves
        EXPECT_GT(count_colour(*shot, 0xf4, 0xef, 0xe6), 200u);   // slider handles
        EXPECT_GT(count_colour(*shot, 0xb8, 0xb9, 0xb5), 300u);   // slider fills
    }
}

}  // namespace
