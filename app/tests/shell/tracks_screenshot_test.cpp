// The main window with five tracks in the song view: three vocal tracks with
// notes (one with its own colour, one muted, one soloed), an audio clip of a
// generated tone burst and an audio track whose file is missing, under the
// add-track buttons and the song ruler, above the song's scroll bar; written
// as a PNG into the build folder.
#include <gtest/gtest.h>

#include <cmath>

#include "app_for_tests.h"
#include "shell/app.h"
#include "ui/screenshot.h"

#ifndef TESSARYN_OUTPUT_DIR
#define TESSARYN_OUTPUT_DIR "."
#endif

TEST(ShellScreenshot, TrackRows) {
    if (!ui::display_available()) GTEST_SKIP() << "no display";
    App app = shell_test::quiet_app();
    TrackData vocal = app.project.tracks[0];
    app.project.tracks.clear();
    for (int t = 0; t < 3; ++t) {
        TrackData track = vocal;
        track.name = "Vocal " + std::to_string(t + 1);
        for (int i = 0; i < 24; ++i)
            track.notes.push_back(NoteData::from_lyric("la", i * 480.0 + t * 240.0, 400.0, 60.0 + (i * (t + 3)) % 9));
        app.project.tracks.push_back(std::move(track));
    }
    app.project.tracks[1].color = 4;
    app.project.tracks[1].mute = true;
    app.project.tracks[2].solo = true;
    app.project.tracks[2].volume_db = -6.0;
    app.project.tracks[2].pan = -0.35;
    TrackData tone = vocal;
    tone.notes.clear();
    tone.name = "Tone";
    tone.audio = "/fixtures/tone_burst.wav";
    tone.span.at = 1920;
    std::vector<float> samples(48000 * 4 * 2, 0.0f);
    for (size_t f = 0; f < 48000 * 4; ++f) {
        const double env = (f / 24000) % 2 == 0 ? 0.8 : 0.1;  // half-second bursts
        const float v = static_cast<float>(env * std::sin(2.0 * M_PI * 440.0 * f / 48000.0));
        samples[2 * f] = samples[2 * f + 1] = v;
    }
    app.audio_cache[resolve_audio_path(*tone.audio, std::nullopt).string()] =
        std::make_shared<audio::DecodedAudio>(audio::DecodedAudio::from_samples(std::move(samples)));
    app.project.tracks.push_back(tone);
    TrackData missing = tone;
    missing.name = "Missing";
    missing.audio = "/fixtures/not_here.wav";
    app.project.tracks.push_back(missing);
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
