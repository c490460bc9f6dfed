/*
 * Checks the automation lane below the roll without a window: value texts, drawing and erasing
 * through lane_edits, reading a curve at a tick, and painting. lane_edits keeps the last point of
 * a stroke in the caller's `stroke`, so the calls of one drag must share that variable. Curves are
 * lists of tick and value pairs in tick order.
 */
#include <gtest/gtest.h>

#include "roll/lane.h"

namespace {

// Pitch is shown in whole cents, so 12.4 becomes +12, and zero loudness still carries a plus sign.
// Vibrato is a factor, which is why its neutral value is 1 and not 0.
TEST(RollLane, KindTableAndTexts) {
    EXPECT_EQ(lane_value_text(LaneKind::Pitch, 12.4), "+12 cents");
    EXPECT_EQ(lane_value_text(LaneKind::Pitch, -50), "-50 cents");
    EXPECT_EQ(lane_value_text(LaneKind::Loudness, 0), "+0.0 dB");
    EXPECT_EQ(lane_value_text(LaneKind::Vibrato, 1), "1.00x");
    EXPECT_EQ(lane_value_text(LaneKind::Tension, 0.5), "+0.50");
    EXPECT_EQ(lane_info(LaneKind::Vibrato).neutral, 1.0);
    EXPECT_EQ(lane_info(LaneKind::Growl).minimum, 0.0);
}

// The geometry keeps a pointer to the kind's info, so lane_info has to return a reference to
// storage that outlives the call.
LaneGeometry geometry(LaneKind kind) { return LaneGeometry{0, 0, 1000, 112, 56, 0.0, 72.0, &lane_info(kind)}; }

ui::Response drag_to(ImVec2 origin, ImVec2 pointer, bool started) {
    ui::Response r;
    r.hovered = true;
    r.dragged = true;
    r.drag_started = started;
    r.press_origin = origin;
    r.pointer = pointer;
    return r;
}

TEST(RollLane, StrokesClampAndStartAtZero) {
    Project p = Project::new_default();
    std::optional<std::pair<double, double>> stroke;
    int pushes = 0;
    std::function<void(const Project&)> push = [&](const Project&) { ++pushes; };
    bool edited = false;
    const LaneGeometry g = geometry(LaneKind::Loudness);
    // The pointer is outside the range both ways: x 10 is stored at tick 0 and the height above
    // the lane at 12.0, the top value. The first frame alone stores a point and pushes the undo
    // entry.
    lane_edits(drag_to({10, -50}, {10, -50}, true), false, g, stroke, LaneKind::Loudness, p, 0, Tool::Pencil, push,
               edited);
    ASSERT_FALSE(p.tracks[0].curves.lane(LaneKind::Loudness).empty());
    EXPECT_EQ(p.tracks[0].curves.lane(LaneKind::Loudness).front().first, 0.0);
    EXPECT_EQ(p.tracks[0].curves.lane(LaneKind::Loudness).front().second, 12.0);
    EXPECT_EQ(pushes, 1);
    lane_edits(drag_to({10, -50}, {g.x(90), -50}, false), false, g, stroke, LaneKind::Loudness, p, 0, Tool::Pencil,
               push, edited);
    // Points are stored on a 15-tick grid, wherever the pointer was sampled.
    for (const auto& [t, v] : p.tracks[0].curves.lane(LaneKind::Loudness)) {
        EXPECT_GE(t, 0.0);
        EXPECT_EQ(std::fmod(t, 15.0), 0.0);
    }
    EXPECT_EQ(pushes, 1);
    // A right click on an empty curve records an undo entry.
    ui::Response rc;
    rc.hovered = true;
    rc.secondary_clicked = true;
    rc.pointer = ImVec2(500, 50);
    lane_edits(rc, false, g, stroke, LaneKind::Gender, p, 0, Tool::Pencil, push, edited);
    EXPECT_EQ(pushes, 2);
}

TEST(RollLane, EraseMarginAndValueReadout) {
    Lane c = {{0, 1}, {15, 2}, {30, 3}, {100, 4}};
    // Halfway between the points at 0 and 15, so halfway between their values 1 and 2.
    EXPECT_EQ(lane_curve_value(c, 7.5), 1.5);
    EXPECT_FALSE(lane_curve_value(c, 60));  // 70 ticks apart: not drawn
    // Past the last point its value holds for 15 ticks more: 115 still answers 4.0, 116 answers
    // nothing.
    EXPECT_EQ(lane_curve_value(c, 115), 4.0);
    EXPECT_FALSE(lane_curve_value(c, 116));
    EXPECT_FALSE(lane_curve_value({}, 0));
    Project p = Project::new_default();
    // Erasing from 100 to 200 reaches 7.5 ticks further on both sides, bounds included. 92.5 and
    // 207.5 are therefore removed, while 90 and 210 remain.
    p.tracks[0].curves.lane(LaneKind::Tension) = {{90, 0.1}, {92.5, 0.1}, {150, 0.1}, {207.5, 0.1}, {210, 0.1}};
    // Puts the stroke in progress at tick 100, so the single call below continues it and needs no
    // start frame.
    std::optional<std::pair<double, double>> stroke = std::pair{100.0, 0.0};
    std::function<void(const Project&)> push = [](const Project&) {};
    bool edited = false;
    const LaneGeometry g = geometry(LaneKind::Tension);
    ui::Response r = drag_to({0, 0}, {g.x(200), 50}, false);
    lane_edits(r, false, g, stroke, LaneKind::Tension, p, 0, Tool::Eraser, push, edited);
    ASSERT_EQ(p.tracks[0].curves.lane(LaneKind::Tension).size(), 2u);
    EXPECT_TRUE(edited);
}

TEST(RollLane, RunsSplitPast30TicksAndLoneDot) {
    Project p = Project::new_default();
    // The gaps of 70 and 100 ticks break the curve into three runs: 0 to 30, the lone point at
    // 100, and 200 to 215. Runs with several points become lines; a lone point has no line and
    // gets a dot.
    p.tracks[0].curves.lane(LaneKind::Pitch) = {{0, 0}, {15, 10}, {30, 20}, {100, 5}, {200, 0}, {215, 0}};
    ui::RecordingPainter painter;
    paint_lane(painter, geometry(LaneKind::Pitch), p, 0, LaneKind::Pitch, std::nullopt);
    int lines = 0, dots = 0;
    for (const ui::Shape& s : painter.shapes) {
        // Counts by the curve's colour, so that other lines painted in the lane do not matter.
        if (auto* l = std::get_if<ui::Polyline>(&s); l && l->stroke.colour == ui::Rgba::rgb(255, 138, 102)) ++lines;
        if (auto* c = std::get_if<ui::Circle>(&s); c && c->radius == 2.0f) ++dots;
    }
    EXPECT_EQ(lines, 2);
    EXPECT_EQ(dots, 1);
}

}  // namespace
