// The shell's window-free rules: title, position text, note count, the engine
// that sings instead, the tracks panel's default height, render-thread counts,
// interface size and listening gain; and the undo history.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "dialogs/settings_rules.h"
#include "model/engine_versions.h"
#include "shell/main_panels.h"
#include "shell/product.h"
#include "shell/song_texts.h"
#include "shell/sound_settings.h"
#include "shell/undo.h"

namespace {

TEST(ShellRules, WindowTitle) {
    EXPECT_EQ(window_title(false, "untitled"), "untitled - Tessaryn Free (beta)");
    EXPECT_EQ(window_title(true, "song"), "* song - Tessaryn Free (beta)");
}

TEST(ShellRules, PositionText) {
    // The text is bar.beat, counted from 1, then minutes and seconds. At 120 BPM 61.25 s is 122.5
    // beats: 30 full bars of four and 2.5 beats more, so bar 31, beat 3, with the half beat
    // dropped.
    Project p = Project::new_default();
    EXPECT_EQ(position_text(p, 0.0), "1.1  00:00.00");
    EXPECT_EQ(position_text(p, 2.5), "2.2  00:02.50");  // 5 beats at 120 BPM
    EXPECT_EQ(position_text(p, 61.25), "31.3  01:01.25");
    p.tempos[0].bpm = 60.0;
    EXPECT_EQ(position_text(p, 4.0), "2.1  00:04.00");
    // A position that is not a number shows the start rather than garbage.
    EXPECT_EQ(position_text(p, std::numeric_limits<double>::quiet_NaN()).substr(0, 3), "1.1");
}

TEST(ShellRules, RenderInfoCountsEveryNote) {
    Project p = Project::new_default();
    EXPECT_EQ(render_info_text(p.tracks), "0 notes, 48 kHz, dry output");
    p.tracks.resize(3, p.tracks[0]);
    // The counts are 3, 0 and 12. The audio track added below brings no notes, so the total stays
    // 15.
    p.tracks[0].notes.resize(3);
    p.tracks[2].notes.resize(12);
    p.tracks.push_back(TrackData::new_named("Audio", "a.wav"));
    EXPECT_EQ(render_info_text(p.tracks), "15 notes, 48 kHz, dry output");
}

TEST(ShellRules, EngineThatSings) {
    // An engine in the list sings itself. One that is missing falls to 25, whether it is older
    // (22) or newer (30), even though 20 is nearer to 22.
    const uint32_t both[] = {25, 20};
    EXPECT_EQ(engine_that_sings(22, both), 25u);
    EXPECT_EQ(engine_that_sings(30, both), 25u);
    EXPECT_EQ(engine_that_sings(20, both), 20u);
    const uint32_t builtin[] = {20};
    EXPECT_EQ(engine_that_sings(22, builtin), 20u);
}

TEST(ShellRules, TracksPanelGeometry) {
    struct Case {
        size_t tracks;
        float content;
        float height;
        size_t rows;
    };
    // One row gives 104 and six give 344, so each further row adds 48. The height also stays
    // within 0.36 of the content height, but not below 60: 100 gives 36 and is raised to 60. The
    // row count depends on the tracks alone, which is why it stays 6 in the 180-high case.
    const Case cases[] = {
        {0, 1000.0f, 104.0f, 1},  // no track: as for one
        {1, 1000.0f, 104.0f, 1},  {6, 1000.0f, 344.0f, 6},
        {10, 1000.0f, 344.0f, 6}, {6, 500.0f, 180.0f, 6},  // 0.36 x 500
        {1, 100.0f, 60.0f, 1},                             // at least 60
        {10, 3000.0f, 344.0f, 6},
    };
    for (const Case& c : cases) {
        EXPECT_FLOAT_EQ(tracks_panel_default_height(c.content, c.tracks), c.height) << c.tracks << " " << c.content;
        EXPECT_EQ(tracks_panel_rows(c.tracks), c.rows);
    }
}

TEST(ShellRules, RenderThreadCounts) {
    // Four processors leave one free and sixteen give eight threads. One processor still gets one
    // thread. An unknown count is automatic 1, yet allows a choice of up to 2.
    EXPECT_EQ(automatic_render_threads(16), 8u);
    EXPECT_EQ(largest_render_threads(16), 16u);
    EXPECT_EQ(automatic_render_threads(4), 3u);
    EXPECT_EQ(automatic_render_threads(1), 1u);
    EXPECT_EQ(largest_render_threads(1), 1u);
    EXPECT_EQ(automatic_render_threads(std::nullopt), 1u);
    EXPECT_EQ(largest_render_threads(std::nullopt), 2u);
}

TEST(ShellRules, InterfaceSize) {
    EXPECT_EQ(ui_scale_label(1.1f), "110 %");
    EXPECT_EQ(ui_scale_label(1.25f), "125 %");
    // The percentage is a whole number, so 133.3 loses its fraction. The zoom below is held
    // between 0.75 and 2, and a value that is not a number becomes 1.
    EXPECT_EQ(ui_scale_label(1.333f), "133 %");
    EXPECT_EQ(ui_scale_label(0.9f), "90 %");
    EXPECT_EQ(zoom_for_ui_scale(3.0f), 2.0f);
    EXPECT_EQ(zoom_for_ui_scale(0.5f), 0.75f);
    EXPECT_EQ(zoom_for_ui_scale(1.1f), 1.1f);
    EXPECT_EQ(zoom_for_ui_scale(std::numeric_limits<float>::quiet_NaN()), 1.0f);
}

TEST(ShellRules, ListeningGain) {
    EXPECT_EQ(listening_gain_for(0.0), 1.0f);
    // The gain is 10 to the power of dB / 20: -24 gives 10^-1.2, about 0.063, and the +40 limit
    // gives exactly 100.
    EXPECT_NEAR(listening_gain_for(-24.0), 0.0631, 0.00005);
    EXPECT_NEAR(listening_gain_for(6.0), 1.995, 0.0005);
    // A huge stored value is heard as +40 dB, never as an infinite gain.
    EXPECT_FLOAT_EQ(listening_gain_for(1e300), 100.0f);
    EXPECT_TRUE(std::isfinite(listening_gain_for(std::numeric_limits<double>::infinity())));
    EXPECT_EQ(listening_gain_for(-std::numeric_limits<double>::infinity()), 0.0f);
    // NaN compares false with both ends of a range, so limiting alone would not catch it; it has
    // to come out as unchanged volume.
    EXPECT_EQ(listening_gain_for(std::numeric_limits<double>::quiet_NaN()), 1.0f);
}

// Uses the key shift as a mark, so a test can tell which project a history step holds.
Project tagged(int i) {
    Project p = Project::new_default();
    p.key_shift = i;
    return p;
}

TEST(UndoHistory, KeepsExactlyTwoHundred) {
    UndoHistory h;
    // Marks 0 to 200 make 201 pushes. The oldest, 0, falls out at the front, which leaves 1 to
    // 200.
    for (int i = 0; i < 201; ++i) h.push(tagged(i));
    ASSERT_EQ(h.undo.size(), 200u);
    EXPECT_EQ(h.undo.front().project().key_shift, 1);
    EXPECT_EQ(h.undo.back().project().key_shift, 200);
}

TEST(UndoHistory, PushEmptiesRedo) {
    UndoHistory h;
    h.push(tagged(1));
    // The redo step is put in by hand, so the test needs no real undo. The next push must drop it,
    // since it no longer follows from the new state.
    h.redo.push_back(make_undo_step(tagged(2), nullptr));
    h.push(tagged(3));
    EXPECT_TRUE(h.redo.empty());
    EXPECT_EQ(h.undo.size(), 2u);
}

// The index is first limited to the last track, then moved to a vocal track if it landed on audio.
// With no vocal track the answer is still 0, so a caller cannot take 0 as proof that a vocal
// track, or a track at all, is there.
TEST(UndoHistory, CurrentTrackRepair) {
    Project p = Project::new_default();
    EXPECT_EQ(repair_current_track(p, 5), 0u);
    p.tracks.push_back(TrackData::new_default("Track 2"));
    p.tracks.push_back(TrackData::new_named("Audio", "a.wav"));
    EXPECT_EQ(repair_current_track(p, 9), 0u);  // clamped onto the audio track: the first vocal one
    EXPECT_EQ(repair_current_track(p, 1), 1u);
    Project audio_only;
    audio_only.tracks.push_back(TrackData::new_named("Audio", "a.wav"));
    EXPECT_EQ(repair_current_track(audio_only, 0), 0u);
    EXPECT_EQ(repair_current_track(Project{}, 3), 0u);
}

}  // namespace
