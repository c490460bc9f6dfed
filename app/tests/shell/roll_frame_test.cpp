// The roll inside the real frame: gestures from ImGui input through the GUI
// layer's translation, headless.
#include <gtest/gtest.h>

#include "app_for_tests.h"
#include "model/project_file.h"
#include "shell/app.h"
#include "ui/headless.h"

namespace {

App test_app() {
    App app = shell_test::quiet_app();
    app.roll_edit.pitch_line.inline_requests = true;
    return app;
}

// Track 1 stays empty and track 2 is filled to the limit, so the count that matters is that of the
// whole project: one drawn note would be the 1,000,001st, although its own track has none.
TEST(RollFrame, PencilDrawsNoNoteBeyondWhatAProjectFileHolds) {
    App app = test_app();
    // A second track holds all the notes a project file may hold.
    app.project.tracks.push_back(TrackData::new_default("Track 2"));
    // resize fills the track with default-made notes, which are enough here because only their
    // number counts.
    app.project.tracks[1].notes.resize(kMaxProjectNotes);
    // Few frames: each one of so large a song takes a while.
    ui::HeadlessWindow window;
    auto frame = [&](ui::Frame& f) { app.update(f); };
    for (int i = 0; i < 3; ++i) window.frame(frame);
    ASSERT_EQ(app.tool, Tool::Pencil);
    window.click(500, 500);
    window.frame(frame);
    window.frame(frame);
    EXPECT_TRUE(app.project.tracks[0].notes.empty());
    EXPECT_EQ(app.status_text,
              "Not drawn: the project would have 1,000,001 notes, and a project holds at most 1,000,000");
    // Cleared so that the second check cannot pass on the text the click left behind.
    app.status_text.clear();
    // A drag with the pencil draws no note either.
    window.move_pointer(600, 450);
    window.press();
    window.frame(frame);
    window.move_pointer(700, 450);
    window.frame(frame);
    window.release();
    window.frame(frame);
    EXPECT_TRUE(app.project.tracks[0].notes.empty());
    EXPECT_EQ(app.status_text,
              "Not drawn: the project would have 1,000,001 notes, and a project holds at most 1,000,000");
    // Neither refusal leaves an undo entry or marks the project as changed, so refusing has to
    // come before the push.
    EXPECT_TRUE(app.undo_history.undo.empty());
    EXPECT_FALSE(app.changed);
}

TEST(RollFrame, PencilClickDrawsANoteAndF2EditsItsLyric) {
    App app = test_app();
    ui::HeadlessWindow window;
    auto frame = [&](ui::Frame& f) { app.update(f); };
    for (int i = 0; i < 3; ++i) window.frame(frame);
    ASSERT_EQ(app.tool, Tool::Pencil);
    window.click(500, 500);
    window.frame(frame);
    window.frame(frame);
    ASSERT_EQ(app.project.tracks[0].notes.size(), 1u);
    EXPECT_TRUE(app.changed);
    EXPECT_EQ(app.selected_notes, std::set<size_t>{0});
    EXPECT_EQ(app.undo_history.undo.size(), 1u);
    const double tick = app.project.tracks[0].notes[0].tick;
    EXPECT_EQ(std::fmod(tick, 120.0), 0.0);  // on the 1/16 grid
    // The pointer leaves the new note before F2, so the editor has to open from the selection and
    // not from what lies under the pointer.
    window.move_pointer(900, 300);
    window.key(SDLK_F2);
    window.frame(frame);
    EXPECT_EQ(app.roll_edit.editor.mode, 0);
    // Frames run between opening the editor and typing, so that the text field can be drawn and
    // take the keyboard focus first.
    for (int i = 0; i < 2; ++i) window.frame(frame);
    window.text("lo");
    window.frame(frame);
    EXPECT_EQ(app.roll_edit.editor.mode, 0);
    // Looks for the typed letters inside the text rather than for an exact match, so the test does
    // not depend on whether typing replaces the old lyric.
    EXPECT_NE(app.roll_edit.editor.text.find("lo"), std::string::npos) << app.roll_edit.editor.text;
    window.key(SDLK_RETURN);
    window.frame(frame);
    window.frame(frame);
    EXPECT_EQ(app.roll_edit.editor.mode, 2);
    EXPECT_NE(app.project.tracks[0].notes[0].lyric.find("lo"), std::string::npos)
        << app.project.tracks[0].notes[0].lyric;
    // Can be checked without waiting because test_app turns on inline requests: the line is
    // computed during the frame and not by the worker.
    EXPECT_FALSE(app.roll_edit.pitch_line.segments.empty());
}

}  // namespace
