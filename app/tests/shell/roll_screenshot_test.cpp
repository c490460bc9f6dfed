// The main window with a 16-note song in the roll: lyrics, the rendered pitch
// line (solid over the notes, dashed in the gaps) and a drawn loudness curve
// in the lane, in the real window (under xvfb-run in CI), written as a PNG
// into the build folder.
#include <gtest/gtest.h>

#include "app_for_tests.h"
#include "model/automation.h"
#include "model/lyrics.h"
#include "roll/view.h"
#include "shell/app.h"
#include "ui/screenshot.h"

#ifndef TESSARYN_OUTPUT_DIR
#define TESSARYN_OUTPUT_DIR "."
#endif

TEST(ShellScreenshot, PianoRoll) {
    if (!ui::display_available()) GTEST_SKIP() << "no display";
    App app = shell_test::quiet_app();
    TrackData& track = app.project.tracks[0];
    const char* lyrics[] = {"twin", "kle", "twin", "kle",  "lit", "tle", "star", "how",
                            "i",    "won", "der",  "what", "you", "are", "up",   "a"};
    const double pitches[] = {60, 60, 67, 67, 69, 69, 67, 65, 65, 64, 64, 62, 62, 60, 67, 65};
    for (int i = 0; i < 16; ++i) {
        // Every fourth note leaves a short rest, where the line is dashed.
        const double tick = i * 480.0 + (i / 4) * 120.0;
        track.notes.push_back(NoteData::from_lyric(lyrics[i], tick, i % 4 == 3 ? 400.0 : 480.0, pitches[i]));
        track.notes.back().syls = lyric_to_syllables(lyrics[i], track.language);
    }
    draw_curve_stroke(track.curves.lane(LaneKind::Loudness), 0, -6, 1920, 6);
    draw_curve_stroke(track.curves.lane(LaneKind::Loudness), 1920, 6, 3840, -3);
    app.lane_kind = LaneKind::Loudness;
    app.selected_notes = {5};
    app.roll_edit.pitch_line.inline_requests = true;
    fit_roll_to_notes(app.roll_edit, app.project, 0);
    ui::ScreenshotOptions options;
    options.size = ImVec2(1440, 900);
    options.frames = 4;
    options.png = std::string(TESSARYN_OUTPUT_DIR) + "/screenshot_roll.png";
    auto shot = ui::take_screenshot(options, [&](ui::Frame& f) { app.update(f); });
    ASSERT_TRUE(shot) << shot.error();
    ASSERT_FALSE(app.roll_edit.pitch_line.segments.empty());
    // Notes in the track colour, the pitch line's colour, the lane curve's.
    auto count = [&](uint8_t r, uint8_t g, uint8_t b) {
        size_t n = 0;
        const auto& px = shot->image.pixels;
        for (size_t i = 0; i + 3 < px.size(); i += 4)
            if (px[i] == r && px[i + 1] == g && px[i + 2] == b) ++n;
        return n;
    };
    EXPECT_GT(count(240, 194, 75), 2000u);
    EXPECT_GT(count(244, 239, 230), 50u);
    EXPECT_GT(count(255, 138, 102), 50u);
}
