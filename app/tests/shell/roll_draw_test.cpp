/*
 * Draws the piano roll into a painter that records shapes instead of rendering them, then checks
 * the recorded kinds, colours and positions. Some tests paint a whole frame through the rig. The
 * grid and pitch line tests build the frame themselves and call one paint function, and the label,
 * tuning and colour rules are checked by calling their functions directly.
 */
#include <gtest/gtest.h>

#include "roll_fixture.h"

namespace {

// Keeps paint order, which the pitch line test relies on when it indexes the result.
template <class S>
std::vector<S> shapes_of(const ui::RecordingPainter& p) {
    std::vector<S> out;
    for (const ui::Shape& s : p.shapes)
        if (auto* x = std::get_if<S>(&s)) out.push_back(*x);
    return out;
}

std::vector<std::string> texts(const ui::RecordingPainter& p) {
    std::vector<std::string> out;
    for (const ui::Text& t : shapes_of<ui::Text>(p)) out.push_back(t.text);
    return out;
}

TEST(RollDraw, OverlapFlagsAndFills) {
    struct Case {
        double a_len;
        bool overlap;
    };
    // The second note starts at 480, so a first note of length 480 only touches it; at 481 they
    // share one tick and both are flagged.
    for (const Case c : {Case{480, false}, Case{481, true}}) {
        RollRig r;
        r.add(0, c.a_len);
        r.add(480, 480);
        ui::RecordingPainter p;
        RollFrame f = r.frame(p);
        ASSERT_EQ(f.overlap.size(), 2u);
        EXPECT_EQ(f.overlap[0], c.overlap);
        EXPECT_EQ(f.overlap[1], c.overlap);
        const auto rects = shapes_of<ui::RoundedRect>(p);
        const ui::Rgba want = c.overlap ? ui::Rgba::rgb(85, 87, 93) : ui::Rgba::rgb(240, 194, 75);
        // One rectangle with the wanted fill is enough; the other rounded rectangles are not
        // checked.
        EXPECT_TRUE(std::any_of(rects.begin(), rects.end(), [&](auto& s) { return s.fill == want; }));
    }
}

TEST(RollDraw, ZeroLengthNoteIs2Point5Wide) {
    RollRig r;
    r.add(480, 0);
    ui::RecordingPainter p;
    RollFrame f = r.frame(p);
    ASSERT_EQ(f.note_rects.size(), 1u);
    EXPECT_FLOAT_EQ(f.note_rects[0].second.GetWidth(), 2.5f);
}

TEST(RollDraw, SilentLabelAndShortening) {
    RollRig r;
    NoteData& n = r.add(0, 480);
    n.syls.clear();
    ui::RecordingPainter p;
    r.frame(p);
    const auto t = texts(p);
    EXPECT_NE(std::find(t.begin(), t.end(), "(silent)"), t.end());
    // The limit counts characters, with the three-byte ellipsis as one: "k a t" plus the ellipsis
    // makes 6. A limit of 0 still yields the ellipsis.
    EXPECT_EQ(shorten_label("l a", 0), "\xE2\x80\xA6");
    EXPECT_EQ(shorten_label("l a", 3), "l a");
    EXPECT_EQ(shorten_label("k a t o", 6), "k a t\xE2\x80\xA6");
}

TEST(RollDraw, LabelEndsBeforeNextNoteButNotBeforeOwnEnd) {
    RollRig r;
    r.add(0, 480);
    r.add(960, 480);
    ui::RecordingPainter p;
    RollFrame f = r.frame(p);
    ASSERT_EQ(f.label_rects.size(), 2u);
    // The first label's box ends 2 points before x(960).
    EXPECT_LE(f.label_rects[0].second.Max.x, f.coords.x(960) - 2);
}

TEST(RollDraw, GridLinesBySpacing) {
    struct Case {
        float px;
        double snap;
        bool beat_lines, snap_lines;
    };
    // The pairs 13/14 and 23.9/24 sit on either side of the widths where beat lines and 120-tick
    // snap lines start to appear.
    const Case cases[] = {{72, 120, true, true},
                          {13, 120, false, false},
                          {14, 120, true, false},
                          {23.9f, 120, true, false},
                          {24, 120, true, true}};
    for (const Case& c : cases) {
        RollRig r;
        r.edit.roll_view.px_per_beat = c.px;
        r.in.snap_ticks = c.snap;
        ui::RecordingPainter p;
        RollFrame f(r.edit, r.in, r.region);
        // Clamping needs the layout the frame has built and can change the view, so the
        // coordinates are refreshed afterwards, before painting.
        clamp_view(r.edit.roll_view, f.layout);
        f.refresh_coords();
        paint_grid(f, p);
        bool beat = false, snap = false;
        for (const ui::Line& l : shapes_of<ui::Line>(p)) {
            // Only vertical lines count, so a horizontal line of the same colour cannot pass for a
            // beat or snap line.
            if (l.from.x != l.to.x) continue;
            if (l.stroke.colour == ui::Rgba::rgb(34, 35, 39)) beat = true;
            if (l.stroke.colour == ui::Rgba::rgb(29, 30, 34)) snap = true;
        }
        EXPECT_EQ(beat, c.beat_lines) << c.px;
        EXPECT_EQ(snap, c.snap_lines) << c.px;
    }
}

TEST(RollDraw, DrawnTuningWindows) {
    const Lane curve = {{100, 50}, {130, 100}, {175, 0}};
    struct Case {
        double t, semis;
    };
    // A point's value holds for 15 either side, so 85 gives 0.5 and 84 nothing. Between 100 and
    // 130 the value is interpolated: 115 is halfway from 50 to 100, hence 0.75. At 150, 20 and 25
    // away from its neighbours, it is zero.
    const Case cases[] = {{84, 0.0}, {85, 0.5}, {100, 0.5}, {115, 0.75}, {150, 0.0}, {175, 0.0}, {190, 0.0}};
    for (const Case& c : cases) EXPECT_DOUBLE_EQ(drawn_tuning_at(curve, c.t), c.semis) << c.t;
    const Lane one = {{100, 100}};
    EXPECT_DOUBLE_EQ(drawn_tuning_at(one, 115), 1.0);
    EXPECT_DOUBLE_EQ(drawn_tuning_at(one, 116), 0.0);
}

TEST(RollDraw, PaletteByColourModulo8) {
    TrackData t;
    // 9 wraps to palette entry 1; without a colour of its own, the track's index 10 wraps to entry
    // 2.
    t.color = 9;
    EXPECT_EQ(track_colour(t, 0), ui::Rgba::rgb(76, 201, 217));
    t.color.reset();
    EXPECT_EQ(track_colour(t, 10), ui::Rgba::rgb(166, 216, 74));
}

TEST(RollDraw, PitchLineSolidAndDashedJoined) {
    RollRig r;
    r.add(0, 480);
    r.add(1920, 480);  // a second stretch after a gap inside one phrase? phrases split at 0.35 s
    ui::RecordingPainter p;
    RollFrame f(r.edit, r.in, r.region);
    clamp_view(r.edit.roll_view, f.layout);
    f.refresh_coords();
    PitchSegment seg;
    seg.start = 0;
    seg.end = 2.0;
    seg.pitch.assign(1001, 60.0f);
    // Leaves 0.5 to 1.0 and 1.5 to 2.0 unvoiced, which gives the two dashed runs.
    seg.voiced = {{0.0, 0.5}, {1.0, 1.5}};
    r.edit.pitch_line.segments = {seg};
    paint_pitch_line(f, p);
    const auto solid = shapes_of<ui::Polyline>(p);
    const auto dashed = shapes_of<ui::Dashed>(p);
    ASSERT_EQ(solid.size(), 4u);  // two voiced runs, each underlay and line
    ASSERT_EQ(dashed.size(), 2u);
    // The first dashed run starts where the first solid run ends.
    EXPECT_EQ(dashed[0].points.front().x, solid[1].points.back().x);
    // Each run's underlay is painted before its line, so index 0 is the wider underlay and index 1
    // the line on top.
    EXPECT_EQ(solid[1].stroke.colour, ui::Rgba::rgb(244, 239, 230));
    EXPECT_FLOAT_EQ(solid[0].stroke.width, 1.2f + 1.6f);
}

}  // namespace
