/*
 * Feeds hand-built responses to note_gestures and delete_selection and checks what they do to the
 * notes, selection, undo list and status text. A drag takes at least two frames: one that starts
 * it with the pointer at the press origin, then one or more with the pointer elsewhere. Each
 * RollFrame only sees the notes as they were when it was built, so what a drag must remember
 * between frames lives in the rig's edit state. Distances follow the default view, where 480 ticks
 * are 72 points wide and a semitone is 18 points high, so 1 point is 6.67 ticks.
 */
#include <gtest/gtest.h>

#include "roll_fixture.h"

namespace {

// The origin stays the same for the whole drag while the pointer moves, and started may be true on
// the first frame only. A second start would begin a new gesture and could push another undo
// entry.
ui::Response press_drag(ImVec2 origin, ImVec2 pointer, bool started) {
    ui::Response r;
    r.hovered = true;
    r.pressed = true;
    r.dragged = true;
    r.drag_started = started;
    r.press_origin = origin;
    r.pointer = pointer;
    return r;
}

ui::Response click(ImVec2 at) {
    ui::Response r;
    r.hovered = true;
    r.clicked = true;
    r.pointer = at;
    return r;
}

// Drags from `from` to `to` in one frame after the start frame.
void drag(RollRig& r, ImVec2 from, ImVec2 to) {
    ui::RecordingPainter p;
    {
        RollFrame f = r.frame(p);
        note_gestures(f, press_drag(from, from, true), p);
    }
    // Built anew after the start frame, because that frame may already have changed the notes, as
    // the pencil and the eraser do, and the note rectangles must match them.
    RollFrame f = r.frame(p);
    note_gestures(f, press_drag(from, to, false), p);
}

TEST(RollGestures, MoveSnapsTheDistance) {
    struct Case {
        double offset, moved;
    };
    // The distance is rounded to whole steps, not the resulting position. With a step of 240 the
    // turning point is 120 ticks: 110 rounds to 0 and 130 rounds to 240.
    for (const Case c : {Case{110, 0}, Case{130, 240}}) {
        RollRig r;
        r.in.snap_ticks = 240;
        r.add(960, 480);
        r.add(1920, 480);
        r.add(2880, 480);
        r.selection = {0, 1, 2};
        ui::RecordingPainter p;
        RollFrame f0 = r.frame(p);
        // Tick 1200 is the middle of the first note (960 to 1440), far from its edges, so the drag
        // moves the notes instead of resizing one.
        const ImVec2 from = r.at(f0, 1200, 60);
        const ImVec2 to(from.x + static_cast<float>(c.offset / 480 * 72), from.y);
        drag(r, from, to);
        EXPECT_EQ(r.project.tracks[0].notes[0].tick, 960 + c.moved);
        EXPECT_EQ(r.project.tracks[0].notes[2].tick, 2880 + c.moved);
        EXPECT_EQ(r.undo.size(), 1u);  // the drag start pushes once, moved or not
    }
}

// Time is limited for the group, pitch for each note. The drag asks for -960 ticks, but the first
// note can only go back 480, so both move by 480 and keep their spacing: 1440 becomes 960, not
// 480. Five semitones up takes 100 to 105, while 105 would reach 110 and stops at 108.
TEST(RollGestures, MoveClampsAtZeroAndPitchEach) {
    RollRig r;
    r.in.snap_ticks = 480;
    r.add(480, 480, 100);
    r.add(1440, 480, 105);
    // Raises the view so that pitches 100 and 105 are on screen; the rig's usual top row is 72.
    r.edit.roll_view.top_pitch = 108;
    r.selection = {0, 1};
    ui::RecordingPainter p;
    RollFrame f0 = r.frame(p);
    const ImVec2 from = r.at(f0, 700, 100);
    drag(r, from, ImVec2(from.x - 2 * 72, from.y - 5 * 18));
    EXPECT_EQ(r.project.tracks[0].notes[0].tick, 0);
    EXPECT_EQ(r.project.tracks[0].notes[1].tick, 960);
    EXPECT_EQ(r.project.tracks[0].notes[0].pitch, 105);
    EXPECT_EQ(r.project.tracks[0].notes[1].pitch, 108);
}

// A note 12 points wide has no edge zones, so pressing next to its end moves it. At 120 ticks, 18
// points, the end can be grabbed. The shortest length is one snap step, or 30 ticks when snapping
// is off.
TEST(RollGestures, EdgeZonesAndMinimumLength) {
    struct Case {
        double len, snap;
        bool resizes;
        double min_len;
    };
    // 72 px per beat: 80 ticks is 12 points, 81 ticks a little more.
    const Case cases[] = {{80, 0, false, 30}, {120, 0, true, 30}, {480, 120, true, 120}};
    for (const Case& c : cases) {
        RollRig r;
        r.in.snap_ticks = c.snap;
        r.add(960, c.len);
        ui::RecordingPainter p;
        RollFrame f0 = r.frame(p);
        const ImRect rect = f0.note_rects[0].second;
        const ImVec2 from(rect.Max.x - 1, rect.GetCenter().y);
        // 500 points to the left is about 3333 ticks, far past the start of each note, so a resize
        // must end at the minimum length and never turn negative.
        drag(r, from, ImVec2(from.x - 500, from.y));
        const NoteData& n = r.project.tracks[0].notes[0];
        if (c.resizes) {
            EXPECT_EQ(n.tick, 960) << c.len;
            EXPECT_EQ(n.len, c.min_len) << c.len;
        } else {
            EXPECT_EQ(n.len, c.len);
            EXPECT_LT(n.tick, 960);  // moved instead
        }
    }
}

// The end stays at tick 960 in both directions. Dragged far right, the start stops one step before
// it, at 840. Dragged far left, it stops at 0 and the length grows to 960.
TEST(RollGestures, ResizeStartKeepsEndAndStopsAtZero) {
    RollRig r;
    r.in.snap_ticks = 120;
    r.add(480, 480);
    ui::RecordingPainter p;
    RollFrame f0 = r.frame(p);
    const ImRect rect = f0.note_rects[0].second;
    const ImVec2 from(rect.Min.x + 1, rect.GetCenter().y);
    drag(r, from, ImVec2(from.x + 1000, from.y));
    EXPECT_EQ(r.project.tracks[0].notes[0].tick, 840);
    EXPECT_EQ(r.project.tracks[0].notes[0].len, 120);
    // A second rig, since the first one's note has already been resized.
    RollRig s;
    s.in.snap_ticks = 120;
    s.add(480, 480);
    RollFrame g0 = s.frame(p);
    const ImVec2 from2(g0.note_rects[0].second.Min.x + 1, g0.note_rects[0].second.GetCenter().y);
    drag(s, from2, ImVec2(from2.x - 1000, from2.y));
    EXPECT_EQ(s.project.tracks[0].notes[0].tick, 0);
    EXPECT_EQ(s.project.tracks[0].notes[0].len, 960);
}

TEST(RollGestures, PencilClickAndDrag) {
    RollRig r;
    r.in.tool = Tool::Pencil;
    r.in.snap_ticks = 480;
    ui::RecordingPainter p;
    {
        RollFrame f = r.frame(p);
        note_gestures(f, click(r.at(f, 700, 64)), p);
    }
    ASSERT_EQ(r.project.tracks[0].notes.size(), 1u);
    // Tick 700 lies in the step from 480 to 960, and a click draws a note of exactly one step
    // there.
    EXPECT_EQ(r.project.tracks[0].notes[0].tick, 480);
    EXPECT_EQ(r.project.tracks[0].notes[0].len, 480);
    EXPECT_EQ(r.project.tracks[0].notes[0].pitch, 64);
    EXPECT_EQ(r.selection, std::set<size_t>{0});
    EXPECT_EQ(r.undo.size(), 1u);
    // A drag stretches the new note, never below one step.
    RollRig d;
    d.in.tool = Tool::Pencil;
    d.in.snap_ticks = 480;
    RollFrame f0 = d.frame(p);
    const ImVec2 from = d.at(f0, 700, 64);
    // 100 points left is about 667 ticks, which puts the pointer before the note's start; the
    // length still stays at one step.
    drag(d, from, ImVec2(from.x - 100, from.y));
    EXPECT_EQ(d.project.tracks[0].notes[0].len, 480);
    drag(d, from, ImVec2(d.at(f0, 1900, 64)));
    EXPECT_EQ(d.project.tracks[0].notes.size(), 1u);  // the second drag starts on the note: it moves it
}

TEST(RollGestures, ClicksSelectToggleAndClear) {
    RollRig r;
    r.add(0, 480);
    r.add(960, 480);
    ui::RecordingPainter p;
    // One frame serves all four clicks, since selecting changes no note and the rectangles stay
    // valid.
    RollFrame f = r.frame(p);
    note_gestures(f, click(r.at(f, 240, 60)), p);
    EXPECT_EQ(r.selection, std::set<size_t>{0});
    // With adding set, a click toggles its note and leaves the others alone; without it, a click
    // replaces the selection or, on empty space, clears it.
    f.adding = true;
    note_gestures(f, click(r.at(f, 1200, 60)), p);
    EXPECT_EQ(r.selection, (std::set<size_t>{0, 1}));
    note_gestures(f, click(r.at(f, 240, 60)), p);
    EXPECT_EQ(r.selection, std::set<size_t>{1});
    f.adding = false;
    note_gestures(f, click(r.at(f, 3000, 60)), p);
    EXPECT_TRUE(r.selection.empty());
    // Selecting is not an edit, so no click here may push an undo entry.
    EXPECT_TRUE(r.undo.empty());
}

TEST(RollGestures, ShiftBoxSelectKeepsOld) {
    RollRig r;
    r.add(0, 480);
    r.add(960, 480);
    r.add(1920, 480);
    r.selection = {2};
    ui::RecordingPainter p;
    RollFrame f0 = r.frame(p);
    // The press is at about tick 399 in row 66, above the notes, so it starts a box and not a
    // move. The box runs to tick 1000 and pitch 58 and covers only parts of the first two notes,
    // so touching a note is enough to select it.
    const ImVec2 from(f0.coords.x(-1) + 60, r.at(f0, 0, 66).y);
    const ImVec2 to = r.at(f0, 1000, 58);
    {
        RollFrame f = r.frame(p);
        f.adding = true;
        note_gestures(f, press_drag(from, from, true), p);
    }
    RollFrame f = r.frame(p);
    // Set again because the flag belongs to the frame and this frame is a new one.
    f.adding = true;
    note_gestures(f, press_drag(from, to, false), p);
    EXPECT_EQ(r.selection, (std::set<size_t>{0, 1, 2}));
}

TEST(RollGestures, EraserDragOneNotePerFrame) {
    RollRig r;
    r.in.tool = Tool::Eraser;
    r.add(0, 480);
    r.add(480, 480);
    r.add(960, 480);
    ui::RecordingPainter p;
    RollFrame f0 = r.frame(p);
    const ImVec2 a = r.at(f0, 100, 60);
    {
        RollFrame f = r.frame(p);
        note_gestures(f, press_drag(a, a, true), p);
    }
    // The start frame already erases the note under the press and pushes the stroke's single undo
    // entry.
    EXPECT_EQ(r.project.tracks[0].notes.size(), 2u);
    EXPECT_EQ(r.undo.size(), 1u);
    for (double t : {500.0, 1000.0}) {
        // A fresh frame for each step: erasing shifts the indices of the notes behind, so old
        // rectangles would point at the wrong notes.
        RollFrame f = r.frame(p);
        note_gestures(f, press_drag(a, r.at(f, t, 60), false), p);
    }
    EXPECT_TRUE(r.project.tracks[0].notes.empty());
    EXPECT_EQ(r.undo.size(), 1u);
}

TEST(RollGestures, SplitRefusedSaysWhy) {
    RollRig r;
    r.in.tool = Tool::Split;
    r.in.snap_ticks = 480;
    r.add(0, 480);
    ui::RecordingPainter p;
    RollFrame f = r.frame(p);
    note_gestures(f, click(r.at(f, 100, 60)), p);  // snaps to 0: an edge
    EXPECT_EQ(r.status, "Click inside a note, away from its edges, to split it there");
    EXPECT_TRUE(r.undo.empty());
    // The frame built earlier sees the new step because it reads the rig's inputs and holds no
    // copy of the step. Tick 250 now snaps to 240, inside the note; with the old step it would
    // land on an edge again.
    r.in.snap_ticks = 120;
    note_gestures(f, click(r.at(f, 250, 60)), p);
    EXPECT_EQ(r.project.tracks[0].notes.size(), 2u);
    EXPECT_EQ(r.undo.size(), 1u);
}

TEST(RollGestures, DeleteWithEmptySelectionPushesNothing) {
    RollRig r;
    r.add(0, 480);
    ui::RecordingPainter p;
    RollFrame f = r.frame(p);
    delete_selection(f);
    EXPECT_TRUE(r.undo.empty());
    // Index 7 does not exist, as there is one note. A stale index must be skipped, while note 0 is
    // still deleted with one undo entry.
    r.selection = {0, 7};
    delete_selection(f);
    EXPECT_TRUE(r.project.tracks[0].notes.empty());
    EXPECT_EQ(r.undo.size(), 1u);
}

}  // namespace
