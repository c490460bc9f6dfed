// The main window with the inspector's Note page of one selected note: its
// facts, its phoneme text and the Duration and Strength rows of its
// phonemes, one of them moved off 100 %; written as a PNG into the build
// folder.
#include <gtest/gtest.h>

#include "app_for_tests.h"
#include "model/lyrics.h"
#include "shell/app.h"
#include "ui/screenshot.h"

#ifndef TESSARYN_OUTPUT_DIR
#define TESSARYN_OUTPUT_DIR "."
#endif

TEST(ShellScreenshot, NotePage) {
    if (!ui::display_available()) GTEST_SKIP() << "no display";
    App app = shell_test::quiet_app();
    TrackData& track = app.project.tracks[0];
    track.name = "Lead";
    const char* lyrics[] = {"twin", "kle", "star", "how", "I", "won", "der"};
    for (int i = 0; i < 7; ++i)
        track.notes.push_back(NoteData::from_lyric(lyrics[i], i * 480.0, 440.0, 64.0 + (i * 5) % 7));
    NoteData& star = track.notes[2];
    ASSERT_GE(list_syllable_phonemes(star).size(), 3u);
    star.set_syllable_adjust(0, 0, 1.5, 1.0);  // the first consonant longer
    star.set_syllable_adjust(1, 0, 1.0, 0.6);  // the vowel softer
    star.style.glide_in_ms = 80;
    app.selected_notes = {2};
    app.current_track = 0;
    app.inspector_state.inspector_tab = InspectorTab::Note;
    const Project before = app.project;
    ui::ScreenshotOptions options;
    options.size = ImVec2(1440, 900);
    options.frames = 4;
    options.png = std::string(TESSARYN_OUTPUT_DIR) + "/screenshot_note_page.png";
    auto shot = ui::take_screenshot(options, [&](ui::Frame& f) { app.update(f); });
    ASSERT_TRUE(shot) << shot.error();
    // Drawing the page changes nothing.
    EXPECT_TRUE(app.project.tracks == before.tracks);
    EXPECT_FALSE(app.changed);
    EXPECT_TRUE(app.undo_history.undo.empty());
    auto count = [&](uint8_t r, uint8_t g, uint8_t b) {
        size_t n = 0;
        const auto& px = shot->image.pixels;
        for (size_t i = 0; i + 3 < px.size(); i += 4)
            if (px[i] == r && px[i + 1] == g && px[i + 2] == b) ++n;
        return n;
    };
    EXPECT_GT(count(0x34, 0x36, 0x3b), 400u);  // the rows' grooves
    EXPECT_GT(count(0xb8, 0xb9, 0xb5), 60u);   // the fills of the moved rows and sliders
    EXPECT_GT(count(0xf4, 0xef, 0xe6), 200u);  // the handles
}
