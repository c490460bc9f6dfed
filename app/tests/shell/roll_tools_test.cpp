/*
 * Drives the roll's other tools by hand-built responses: loop and cursor on the ruler, sounding a
 * key, drawing and erasing pitch tuning, the cents readout, the note editor and group renaming.
 * Flags such as shift and primary_went_down are set on the frame directly, in place of real input.
 * What must last between calls, such as the loop anchor, the open editor and the rename text, is
 * in the rig's edit. Most tests also count undo entries, since an edit should push one and a
 * refused or empty one none.
 */
#include <gtest/gtest.h>

#include "roll_fixture.h"

namespace {

// The last frame of a drag reports drag_stopped with dragged already false, so the code under test
// must not look for the end among the dragged frames.
ui::Response ruler_at(ImVec2 origin, ImVec2 pointer, bool started, bool stopped = false) {
    ui::Response r;
    r.hovered = true;
    r.dragged = !stopped;
    r.drag_started = started;
    r.drag_stopped = stopped;
    r.press_origin = origin;
    r.pointer = pointer;
    return r;
}

TEST(RollTools, LoopDragSwapsAndClearsAtAnchor) {
    RollRig r;
    r.in.snap_ticks = 480;
    ui::RecordingPainter p;
    RollFrame f = r.frame(p);
    // Shift turns a ruler drag into a loop drag.
    f.shift = true;
    const float y = 10;
    const ImVec2 b2(f.coords.x(960), y), b5(f.coords.x(2400), y), b0(f.coords.x(0), y);
    // The start sets the anchor at tick 960 and pushes the undo entry, but a loop without length
    // is not stored.
    ruler_gestures(f, ruler_at(b2, b2, true));
    EXPECT_EQ(r.undo.size(), 1u);
    EXPECT_FALSE(r.project.loop_range);
    ruler_gestures(f, ruler_at(b2, b5, false));
    EXPECT_EQ(r.project.loop_range, (std::pair<double, double>{960, 2400}));
    // The pointer is now left of the anchor, so the ends are swapped to keep the smaller tick
    // first.
    ruler_gestures(f, ruler_at(b2, b0, false));
    EXPECT_EQ(r.project.loop_range, (std::pair<double, double>{0, 960}));
    // 10 points are about 67 ticks, which snap back to the anchor. The range would be empty, so
    // the loop is cleared, but the drag goes on and can set it again.
    ruler_gestures(f, ruler_at(b2, ImVec2(b2.x + 10, y), false));
    EXPECT_FALSE(r.project.loop_range);
    ruler_gestures(f, ruler_at(b2, b5, false));
    EXPECT_TRUE(r.project.loop_range);
    ruler_gestures(f, ruler_at(b2, b5, false, true));
    // The anchor must go when the drag stops, or the next drag would measure from the old one.
    EXPECT_FALSE(r.edit.loop_anchor);
    EXPECT_EQ(r.undo.size(), 1u);
}

TEST(RollTools, PlainRulerClickIsNotSnapped) {
    RollRig r;
    r.in.snap_ticks = 480;
    ui::RecordingPainter p;
    RollFrame f = r.frame(p);
    ui::Response c;
    c.hovered = true;
    c.clicked = true;
    // Snapped to 480, the cursor would be at 0.5 seconds; the unsnapped tick 700 gives about
    // 0.729.
    c.pointer = ImVec2(f.coords.x(700), 10);
    ruler_gestures(f, c);
    EXPECT_NEAR(r.cursor, 700.0 / 960.0, 1e-6);  // 120 bpm: 960 ticks a second
}

TEST(RollTools, KeyAuditionOncePerPress) {
    RollRig r;
    ui::RecordingPainter p;
    RollFrame f = r.frame(p);
    ui::Response keys;
    keys.hovered = true;
    // Half of an 18-point row below the row's top, the middle of key 60.
    keys.pointer = ImVec2(20, f.coords.y(60) + 9);
    f.primary_went_down = true;
    key_audition(f, keys);
    EXPECT_EQ(r.edit.audition_pitch, 60);
    // Cleared by hand so that the next check shows whether holding the button sets it again.
    r.edit.audition_pitch.reset();
    f.primary_went_down = false;  // held, not pressed again
    key_audition(f, keys);
    EXPECT_FALSE(r.edit.audition_pitch);
}

TEST(RollTools, ErasingStrokeRemovesWithMargin) {
    RollRig r;
    r.in.pitch_layer = true;
    r.in.tool = Tool::Eraser;
    Lane& curve = r.project.tracks[0].curves.lane(LaneKind::Pitch);
    // The stroke runs from 100 to 200 with a margin of 7.5 ticks, so 92.5 and 207.5 lie exactly on
    // its bounds and go too.
    for (double t : {90.0, 92.5, 150.0, 207.5, 210.0}) curve.emplace_back(t, 10);
    ui::RecordingPainter p;
    RollFrame f = r.frame(p);
    ui::Response s;
    // Start and movement come in one response, so the stroke must cover everything from the press
    // origin to the pointer in this single frame, not only the pointer's own tick.
    s.hovered = true;
    s.drag_started = true;
    s.dragged = true;
    s.press_origin = ImVec2(f.coords.x(100), 300);
    s.pointer = ImVec2(f.coords.x(200), 300);
    tuning_strokes(f, s);
    ASSERT_EQ(r.project.tracks[0].curves.lane(LaneKind::Pitch).size(), 2u);
    EXPECT_EQ(r.project.tracks[0].curves.lane(LaneKind::Pitch)[0].first, 90.0);
    EXPECT_EQ(r.project.tracks[0].curves.lane(LaneKind::Pitch)[1].first, 210.0);
    EXPECT_EQ(r.undo.size(), 1u);
}

TEST(RollTools, DrawingStrokeOutsideTheLineStoresNothing) {
    RollRig r;
    r.in.pitch_layer = true;
    r.in.tool = Tool::Pencil;
    ui::RecordingPainter p;
    RollFrame f = r.frame(p);  // no notes: no line
    ui::Response s;
    s.hovered = true;
    s.drag_started = true;
    s.dragged = true;
    s.press_origin = ImVec2(f.coords.x(100), 300);
    s.pointer = ImVec2(f.coords.x(400), 300);
    // With no pitch line under the stroke there is nothing to tune, so no point may be stored.
    tuning_strokes(f, s);
    EXPECT_TRUE(r.project.tracks[0].curves.lane(LaneKind::Pitch).empty());
    EXPECT_EQ(r.undo.size(), 1u);  // the start pushes all the same
}

TEST(RollTools, CentsReadout) {
    RollRig r;
    r.in.pitch_layer = true;
    r.in.tool = Tool::Pencil;
    r.add(0, 960, 60);
    ui::RecordingPainter p;
    RollFrame f = r.frame(p);
    ui::Response h;
    h.hovered = true;
    // 18 points are a semitone, or 100 cents, so a quarter row is 25 cents. It is subtracted
    // because y grows downwards and a higher pitch lies further up.
    h.pointer = ImVec2(f.coords.x(300), f.coords.y(60) + 9 - 18 * 0.25f);
    // A separate painter, as the first already holds the painted notes and the readout has to be
    // the only shape counted.
    ui::RecordingPainter q;
    paint_cents_readout(f, h, q);
    ASSERT_EQ(q.shapes.size(), 1u);
    EXPECT_EQ(std::get<ui::Text>(q.shapes[0]).text, "+25 cents");
}

TEST(RollTools, F2OpensSmallestSelectedAndPhonemeFailureSays) {
    RollRig r;
    for (int i = 0; i < 8; ++i) r.add(i * 480, 480);
    // With several notes selected, the editor opens on the one with the lowest index, here 3.
    r.selection = {3, 7};
    ui::RecordingPainter p;
    RollFrame f = r.frame(p);
    open_editor_for_selection(f, false);
    EXPECT_EQ(r.edit.editor.mode, kEditorLyric);
    EXPECT_EQ(r.edit.editor.note, 3u);
    EXPECT_TRUE(r.edit.editor.focus);
    // Spaces around the text are trimmed before it becomes the lyric.
    r.edit.editor.text = "  lo  ";
    apply_note_editor(f);
    EXPECT_EQ(r.project.tracks[0].notes[3].lyric, "lo");
    EXPECT_EQ(r.edit.editor.mode, kEditorClosed);
    EXPECT_EQ(r.undo.size(), 1u);
    open_editor_for_selection(f, true);
    EXPECT_EQ(r.edit.editor.mode, kEditorPhonemes);
    r.edit.editor.text = "k k";
    apply_note_editor(f);
    // Only the beginning of the message is checked, so the reason after it may be worded freely.
    // The undo count stays at 1 because a refused text must not push.
    EXPECT_EQ(r.status.rfind("Phonemes not changed: ", 0), 0u) << r.status;
    EXPECT_EQ(r.undo.size(), 1u);
}

TEST(RollTools, GroupRenameTrims) {
    RollRig r;
    // The group's id is 4 but its index is 0, so the rename has to find it by id.
    r.project.tracks[0].groups.push_back(Group{4, "verse", {}});
    // The reference from add is used at once, since another add may move the notes in memory.
    r.add(0, 480).group = 4;
    ui::RecordingPainter p;
    RollFrame f = r.frame(p);
    r.edit.rename_group = 4;
    r.edit.rename_state = RenameState::Open;
    // A name of spaces only is empty once trimmed, so the old name stays and nothing is pushed.
    r.edit.rename_text = "   ";
    apply_group_rename(f);
    EXPECT_EQ(r.project.tracks[0].groups[0].name, "verse");
    EXPECT_TRUE(r.undo.empty());
    r.edit.rename_text = "  chorus ";
    apply_group_rename(f);
    EXPECT_EQ(r.project.tracks[0].groups[0].name, "chorus");
    EXPECT_EQ(r.undo.size(), 1u);
}

}  // namespace
