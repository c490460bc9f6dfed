// Play, Stop, the loop switch and the previews on an App through the real
// player and the fake sound host: where a loop playback starts, the refusals,
// Space during a voice preview or a key audition, and the preview pitches.
#include "shell/transport.h"

#include <gtest/gtest.h>

#include "app_for_tests.h"
#include "model/engine_notes.h"
#include "shell/preview.h"
#include "shell/shortcuts.h"

namespace {

using shell_test::AppWithHost;
using shell_test::note_at;

void press_space(App& app) {
    std::vector<ui::KeyEvent> keys = {{SDLK_SPACE, ui::ModNone}};
    run_shortcuts(app, keys, false);
}

TEST(Transport, LoopStartTable) {
    // Loop from 1 s to 2.5 s (960 to 2400 ticks at 120 bpm).
    struct Case {
        double cursor, from, start;
        const char* what;
    };
    const Case cases[] = {{1.5, 1.0, 1.5, "inside"},
                          {0.5, 1.0, 1.0, "before"},
                          {3.0, 1.0, 1.0, "after"},
                          {2.5, 1.0, 1.0, "at the end"},
                          {1.0, 1.0, 1.0, "at the start"}};
    for (const Case& c : cases) {
        EXPECT_EQ(loop_play_start(1.0, 2.5, c.cursor), c.start) << c.what;
        AppWithHost t;
        t.track().notes = {note_at(0, 4800)};
        t.app.project.loop_range = std::pair(960.0, 2400.0);
        t.app.looping = true;
        t.app.cursor_time = c.cursor;
        t.app.toggle_play();
        ASSERT_TRUE(t.app.playback) << c.what << ": " << t.app.status_text;
        EXPECT_EQ(t.app.status_text, "Playing");
        EXPECT_EQ(t.app.playback->from, c.from) << c.what;
        EXPECT_TRUE(t.app.playback->buffer->looping);
        // The first block of sound is taken at the start position (it may wait
        // there, silent, until the render catches up).
        ASSERT_NE(t.host->last_stream(), nullptr);
        t.host->last_stream()->pull_f32(1);
        EXPECT_NEAR(playback_position(*t.app.playback), c.start, 1.5 / 48000.0) << c.what;
        ASSERT_TRUE(t.app.played_project);
        EXPECT_TRUE(same_song(*t.app.played_project, t.app.project));
    }
}

TEST(Transport, LoopSwitch) {
    AppWithHost t;
    t.track().notes = {note_at(0, 4800)};
    t.app.looping = true;  // set before the loop range was cleared
    t.app.toggle_loop();
    EXPECT_EQ(t.app.status_text, "Mark a loop first: Shift+drag on the ruler above the piano roll");
    EXPECT_FALSE(t.app.looping);

    // Looping set but no range: Play plays from the cursor without looping.
    t.app.looping = true;
    t.app.cursor_time = 0.5;
    t.app.toggle_play();
    ASSERT_TRUE(t.app.playback);
    EXPECT_FALSE(t.app.playback->buffer->looping);
    EXPECT_EQ(t.app.playback->from, 0.5);

    // Switching the loop on while playing outside it jumps to the loop start.
    t.app.looping = false;
    t.app.project.loop_range = std::pair(1920.0, 2880.0);
    t.app.toggle_loop();
    EXPECT_EQ(t.app.status_text, "Loop on");
    ASSERT_TRUE(t.app.playback);
    EXPECT_TRUE(t.app.playback->buffer->looping);
    EXPECT_EQ(t.app.playback->from, 2.0);
    t.app.toggle_loop();
    EXPECT_EQ(t.app.status_text, "Loop off");
    EXPECT_FALSE(t.app.playback->buffer->looping);
    EXPECT_EQ(t.app.playback->from, 2.0);  // the same song time, no wrap
}

TEST(Transport, StopAndRefusal) {
    AppWithHost t;
    t.track().notes = {note_at(0, 960)};
    t.app.cursor_time = 0.25;
    t.app.toggle_play();
    ASSERT_TRUE(t.app.playback);
    t.app.restart_timer = std::chrono::steady_clock::now();
    t.app.toggle_play();
    EXPECT_EQ(t.app.status_text, "Stopped");
    EXPECT_FALSE(t.app.playback);
    EXPECT_FALSE(t.app.played_project);
    EXPECT_FALSE(t.app.restart_timer);
    EXPECT_EQ(t.app.cursor_time, 0.25);  // the next Play starts at the cursor again

    // Nothing after the cursor: the player's text, the transport stopped.
    t.app.cursor_time = 10.0;
    t.app.toggle_play();
    EXPECT_EQ(t.app.status_text, "Nothing to play from here");
    EXPECT_FALSE(t.app.playback);

    t.host->devices.clear();
    t.app.cursor_time = 0.0;
    EXPECT_FALSE(t.app.play_from(0.0));
    EXPECT_EQ(t.app.status_text, "No sound output device found");
}

TEST(Transport, EditsWhilePlayingRestartAfterTheyPause) {
    AppWithHost t;
    t.track().notes = {note_at(0, 9600)};
    ASSERT_TRUE(t.app.play_from(0.0));
    const RenderBuffer* first = t.app.playback->buffer.get();
    t.track().notes[0].pitch = 62;
    t.app.restart_playback_after_edits();
    ASSERT_TRUE(t.app.restart_timer);
    EXPECT_EQ(t.app.playback->buffer.get(), first);  // still the old render
    EXPECT_EQ(t.app.played_project->tracks[0].notes[0].pitch, 62.0);
    *t.app.restart_timer -= std::chrono::milliseconds(260);
    t.app.restart_playback_after_edits();
    EXPECT_NE(t.app.playback->buffer.get(), first);
    EXPECT_FALSE(t.app.restart_timer);
}

TEST(Preview, PitchesOfThePreviewAndTheAudition) {
    Project p = Project::new_default();
    TrackData& tr = p.tracks[0];
    for (double pitch : {65.0, 60.0, 64.0, 62.0}) tr.notes.push_back(note_at(tr.notes.size() * 480.0, 480, pitch));
    EXPECT_EQ(voice_preview_pitch(tr), 64.0);
    EXPECT_EQ(audition_centre(p, 0), 63.0);
    tr.notes.clear();
    tr.voice.center_midi = 57.6;
    EXPECT_EQ(voice_preview_pitch(tr), 58.0);
    EXPECT_EQ(audition_centre(p, 0), 57.6);
    // The audition reads the engine pitches: the key shift counts.
    tr.notes = {note_at(0, 480, 60)};
    p.key_shift = 2;
    EXPECT_EQ(audition_centre(p, 0), build_track_engine_notes(p, 0)[0].pitch);
}

TEST(Preview, PhraseByLanguage) {
    TrackData tr = TrackData::new_default("T");
    tr.language = Language::English;
    std::vector<NoteData> en = voice_preview_notes(tr, 60);
    ASSERT_EQ(en.size(), 5u);
    const char* lyrics[] = {"la", "lee", "loo", "lay", "low"};
    const double pitches[] = {60, 62, 64, 62, 60};
    for (size_t i = 0; i < 5; ++i) {
        EXPECT_EQ(en[i].lyric, lyrics[i]);
        EXPECT_EQ(en[i].pitch, pitches[i]);
        EXPECT_EQ(en[i].tick, 384.0 * static_cast<double>(i));
        EXPECT_EQ(en[i].len, i == 4 ? 768.0 : 384.0);
    }
    tr.language = Language::Auto;
    EXPECT_EQ(voice_preview_notes(tr, 60)[2].lyric, "ru");
    tr.language = Language::Japanese;
    EXPECT_EQ(voice_preview_notes(tr, 60)[4].lyric, "ro");

    tr.volume_db = -6;
    tr.mute = true;
    tr.curves.lane(LaneKind::Loudness) = {{0, 1}};
    tr.groups = {Group{1, "G", {}}};
    Project p = preview_project(tr, {audition_note(tr, 67, "a")});
    ASSERT_EQ(p.tracks.size(), 1u);
    EXPECT_EQ(p.tracks[0].volume_db, 0.0);
    EXPECT_FALSE(p.tracks[0].mute);
    EXPECT_TRUE(p.tracks[0].curves.lane(LaneKind::Loudness).empty());
    EXPECT_TRUE(p.tracks[0].groups.empty());
    ASSERT_EQ(p.tracks[0].notes.size(), 1u);
    EXPECT_EQ(p.tracks[0].notes[0].len, 600.0);
    EXPECT_EQ(p.tracks[0].notes[0].pitch, 67.0);
}

TEST(Preview, SpaceStopsOnlyAVoicePreview) {
    AppWithHost t;
    t.track().notes = {note_at(0, 4800)};
    ASSERT_TRUE(t.app.play_from(0.0));
    t.app.preview_voice();
    EXPECT_FALSE(t.app.playback);  // the song stops for a voice preview
    ASSERT_TRUE(t.app.preview_playback);
    EXPECT_TRUE(t.app.preview_playing);
    EXPECT_EQ(t.app.status_text, "Previewing " + t.track().voice.name);
    press_space(t.app);
    EXPECT_EQ(t.app.status_text, "Stopped");
    EXPECT_FALSE(t.app.preview_playback);
    EXPECT_FALSE(t.app.playback);  // and does not start

    // A key audition leaves the song playing; Space then stops the song...
    ASSERT_TRUE(t.app.play_from(0.0));
    t.app.status_text = "kept";
    t.app.audition_key(67);
    EXPECT_TRUE(t.app.playback);
    ASSERT_TRUE(t.app.preview_playback);
    EXPECT_FALSE(t.app.preview_playing);
    EXPECT_EQ(t.app.status_text, "kept");
    press_space(t.app);
    EXPECT_FALSE(t.app.playback);
    // ...and while stopped, starts it.
    t.app.audition_key(67);
    press_space(t.app);
    EXPECT_TRUE(t.app.playback);
    EXPECT_EQ(t.app.status_text, "Playing");
}

TEST(Preview, AFailedPreviewKeepsTheRunningOne) {
    AppWithHost t;
    t.track().notes = {note_at(0, 480)};
    t.app.preview_voice();
    ASSERT_TRUE(t.app.preview_playback);
    const RenderBuffer* running = t.app.preview_playback->buffer.get();
    t.host->build_error = "the device is busy";
    t.app.preview_voice();
    EXPECT_NE(t.app.status_text.find("busy"), std::string::npos) << t.app.status_text;
    ASSERT_TRUE(t.app.preview_playback);
    EXPECT_EQ(t.app.preview_playback->buffer.get(), running);
}

}  // namespace
