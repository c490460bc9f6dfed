/*
 * Checks how a project's hand-drawn lanes, expression offsets, note groups and note strengths
 * become the sampled curves that build_track_automation returns. The tests go from the parts to
 * the whole: first the two lookups, lane_value_at in ticks and rendered_pitch_at in seconds, then
 * whole tracks built from small projects, and last the strokes that edit a lane in place. A curve
 * index stands for a time, so index 150 on a 0.01 s grid is 1.5 s, and at 120 bpm one second is
 * 960 ticks. Each test builds its own project or lane, so they share no state and can run in any
 * order.
 */
#include "model/automation.h"

#include <gtest/gtest.h>

#include <cmath>

#include "model/notes_for_tests.h"

namespace {

using namespace model_test;

// A project whose only track has one note ending at `end_seconds` (120 bpm).
Project project_ending_at(double end_seconds) { return with_notes({note_at(0, end_seconds * 960.0)}); }

// Between two close points the value is linear, and outside the lane the nearest point holds for
// 15 ticks, that limit included. A reading further away gives no value, which is different from a
// value of zero.
TEST(ModelAutomation, LaneReading) {
    Lane lane = {{0, 0}, {15, 6}};
    EXPECT_DOUBLE_EQ(*lane_value_at(lane, 7.5), 3.0);
    EXPECT_EQ(*lane_value_at(lane, 15), 6.0);
    EXPECT_EQ(*lane_value_at(lane, 30), 6.0);  // 15 ticks after the last point
    EXPECT_FALSE(lane_value_at(lane, 31).has_value());
    EXPECT_EQ(*lane_value_at(lane, -15), 0.0);  // 15 before the first
    EXPECT_FALSE(lane_value_at(lane, -16).has_value());
    EXPECT_FALSE(lane_value_at({}, 0).has_value());
    // Points 60 ticks apart are not joined, and tick 30 is more than 15 ticks from both, so it has
    // no value. The points 30 ticks apart further down are joined: 10 of 30 ticks on the way from
    // 0 to 3 gives 1.
    Lane gap = {{0, 0}, {60, 6}};
    EXPECT_FALSE(lane_value_at(gap, 30).has_value());
    EXPECT_EQ(*lane_value_at(gap, 0), 0.0);
    Lane run = {{0, 0}, {30, 3}};
    EXPECT_DOUBLE_EQ(*lane_value_at(run, 10), 1.0);
}

TEST(ModelAutomation, RenderedPitchLookup) {
    // The samples of a segment lie 0.002 s apart from its start, so 1.001 s falls halfway between
    // 60 and 61. The second segment has a time range but no samples, and the third has one sample
    // that holds over its whole range.
    RenderedPitchLine line = {{1.0, 1.004, {60.0, 61.0, 62.0}, {}}, {2.0, 3.0, {}, {}}, {4.0, 5.0, {70.0}, {}}};
    EXPECT_FALSE(rendered_pitch_at(line, 0.5).has_value());
    EXPECT_DOUBLE_EQ(*rendered_pitch_at(line, 1.0), 60.0);
    EXPECT_NEAR(*rendered_pitch_at(line, 1.001), 60.5, 1e-9);
    EXPECT_NEAR(*rendered_pitch_at(line, 1.004), 62.0, 1e-9);  // index limited to the last sample
    EXPECT_FALSE(rendered_pitch_at(line, 1.5).has_value());    // after the segment's end
    EXPECT_FALSE(rendered_pitch_at(line, 2.5).has_value());    // no samples
    EXPECT_EQ(*rendered_pitch_at(line, 4.7), 70.0);
    EXPECT_FALSE(rendered_pitch_at(line, std::nan("")).has_value());
    EXPECT_FALSE(rendered_pitch_at({}, 1.0).has_value());
}

// With no lane, offset or strength set the result is empty as a whole, not a set of flat curves.
TEST(ModelAutomation, NoAutomationForAPlainTrack) {
    Project p = project_ending_at(1.0);
    EXPECT_FALSE(build_track_automation(p, 0).has_value());
}

// An offset without a lane is constant over time, so a single point at time 0 carries it and no
// grid is built. Lanes that nothing touches stay absent.
TEST(ModelAutomation, TrackOffsetGivesOnePoint) {
    Project p = project_ending_at(1.0);
    p.tracks[0].expr.loudness_db = -3;
    std::optional<AutoCurves> a = build_track_automation(p, 0);
    ASSERT_TRUE(a.has_value());
    ASSERT_TRUE(a->lane(AutoLane::Loudness).has_value());
    EXPECT_EQ(a->lane(AutoLane::Loudness)->t, std::vector<double>{0.0});
    EXPECT_EQ(a->lane(AutoLane::Loudness)->c, std::vector<double>{-3.0});
    EXPECT_FALSE(a->lane(AutoLane::Pitch) || a->lane(AutoLane::Tension) || a->lane(AutoLane::Breathiness) ||
                 a->lane(AutoLane::Gender) || a->lane(AutoLane::Vibrato) || a->lane(AutoLane::Growl));
}

// Vibrato is a factor: the group's 2 multiplies the track's 0.5 to give 1.0, where adding would
// give 2.5. The group makes the value change over time, so the single point becomes a full grid.
TEST(ModelAutomation, VibratoOffsetAndGroup) {
    Project p = project_ending_at(4.0);
    p.tracks[0].expr.vibrato = 0.5;
    std::optional<AutoCurves> a = build_track_automation(p, 0);
    ASSERT_TRUE(a && a->lane(AutoLane::Vibrato));
    EXPECT_EQ(a->lane(AutoLane::Vibrato)->c, std::vector<double>{0.5});

    // a group whose notes span 1..2 s with vibrato 2
    p.tracks[0].notes.push_back(note_at(960, 960));
    p.tracks[0].notes[0].len = 900;                   // 0 .. 0.9375 s
    p.tracks[0].notes.push_back(note_at(2880, 960));  // to 4 s
    p.tracks[0].notes[1].group = 1;
    p.tracks[0].groups = {{1, "Group 1", Expr{0, 0, 0, 0, 2.0}}};
    a = build_track_automation(p, 0);
    ASSERT_TRUE(a && a->lane(AutoLane::Vibrato));
    const Curve& v = *a->lane(AutoLane::Vibrato);
    // The last note ends at 4 s and the grid runs 2 s past it: 6 s in steps of 0.01 s, plus the
    // point at 0, is 601 points.
    ASSERT_EQ(v.t.size(), 601u);
    EXPECT_DOUBLE_EQ(v.c[150], 1.0);  // 1.5 s, inside the group
    EXPECT_DOUBLE_EQ(v.c[50], 0.5);
    EXPECT_DOUBLE_EQ(v.c[250], 0.5);
    EXPECT_DOUBLE_EQ(v.c[100], 1.0);  // the span's start is inside
    EXPECT_DOUBLE_EQ(v.c[200], 0.5);  // its end is not
}

// Pitch is sampled every 0.005 s and loudness every 0.01 s over the same 6 s, which gives 1201 and
// 601 points. An index therefore means a different time in each lane: pitch index 100 is 0.5 s, or
// 480 ticks from the only point.
TEST(ModelAutomation, GridLengths) {
    Project p = project_ending_at(4.0);
    p.tracks[0].curves.lane(LaneKind::Loudness) = {{0, 1}};
    p.tracks[0].curves.lane(LaneKind::Pitch) = {{0, 10}};
    std::optional<AutoCurves> a = build_track_automation(p, 0);
    ASSERT_TRUE(a && a->lane(AutoLane::Loudness) && a->lane(AutoLane::Pitch));
    EXPECT_EQ(a->lane(AutoLane::Loudness)->t.size(), 601u);
    EXPECT_EQ(a->lane(AutoLane::Pitch)->t.size(), 1201u);
    EXPECT_DOUBLE_EQ(a->lane(AutoLane::Loudness)->t.back(), 6.0);
    EXPECT_DOUBLE_EQ(a->lane(AutoLane::Pitch)->t[1], 0.005);
    EXPECT_EQ(a->lane(AutoLane::Pitch)->c[0], 10.0);
    EXPECT_EQ(a->lane(AutoLane::Pitch)->c[100], 0.0);  // no value far from the point
    EXPECT_EQ(a->lane(AutoLane::Loudness)->c[0], 1.0);
    EXPECT_FALSE(a->lane(AutoLane::Tension).has_value());
}

TEST(ModelAutomation, LanePointsBetweenGridAndOffsets) {
    Project p = project_ending_at(1.0);
    p.tracks[0].curves.lane(LaneKind::Loudness) = {{0, 0}, {15, 6}};
    p.tracks[0].expr.loudness_db = 1.0;
    std::optional<AutoCurves> a = build_track_automation(p, 0);
    ASSERT_TRUE(a && a->lane(AutoLane::Loudness));
    // 0.01 s = 9.6 ticks: 6 * 9.6 / 15 + 1
    EXPECT_NEAR(a->lane(AutoLane::Loudness)->c[1], 6.0 * 9.6 / 15.0 + 1.0, 1e-12);
    // Index 50 is tick 480, far beyond the reach of the last point at tick 15. The lane falls back
    // to neutral there, yet the offset still applies.
    EXPECT_EQ(a->lane(AutoLane::Loudness)->c[50], 1.0);  // neutral plus the track offset
}

// Strength 0.5 becomes 0.5 * 6 = 3 dB of loudness and 0.5 * 0.5 = 0.25 of tension, and leaves
// breathiness absent.
TEST(ModelAutomation, StrengthLiftsLoudness) {
    Project p = Project::new_default();
    p.tracks[0].notes = {note_at(960, 960)};  // 1 .. 2 s
    p.tracks[0].notes[0].style.strength = 0.5;
    std::optional<AutoCurves> a = build_track_automation(p, 0);
    ASSERT_TRUE(a && a->lane(AutoLane::Loudness) && a->lane(AutoLane::Tension));
    const Curve& l = *a->lane(AutoLane::Loudness);
    EXPECT_DOUBLE_EQ(l.c[150], 3.0);  // middle of the note
    // The strength window opens 60 ms ahead of the note, at 0.94 s, with a 30 ms ramp centred on
    // that edge. At the edge the ramp is at one half, so 0.5 * 0.5 * 6 = 1.5; at 0.91 s it has not
    // begun.
    EXPECT_NEAR(l.c[94], 1.5, 1e-9);  // 60 ms before the start
    EXPECT_EQ(l.c[91], 0.0);          // 90 ms before the start
    EXPECT_DOUBLE_EQ(a->lane(AutoLane::Tension)->c[150], 0.25);
    EXPECT_FALSE(a->lane(AutoLane::Breathiness).has_value());
}

TEST(ModelAutomation, StrengthSweepMatchesTheFullSum) {
    // Many overlapping windows: the sweep must give exactly the sum over all.
    Project p = Project::new_default();
    // Notes start 37 ticks apart and last at least 100, so several windows overlap at once. Mixing
    // negative and positive strengths makes the contributions partly cancel.
    for (int i = 0; i < 40; ++i) {
        NoteData n = note_at(i * 37.0, 100.0 + i);
        n.style.strength = (i % 3 == 0 ? -0.3 : 0.2) + i * 0.001;
        p.tracks[0].notes.push_back(n);
    }
    std::optional<AutoCurves> a = build_track_automation(p, 0);
    ASSERT_TRUE(a && a->lane(AutoLane::Loudness));
    const TempoMap tempo = project_tempo_map(p);
    std::vector<NoteStrengthSpan> windows = collect_note_times(p.tracks[0].notes, tempo);
    for (size_t i = 0; i < a->lane(AutoLane::Loudness)->t.size(); ++i) {
        const double t = a->lane(AutoLane::Loudness)->t[i];
        double sum = 0.0;
        for (const NoteStrengthSpan& w : windows) {
            // Rising ramp times strength times falling ramp, each ramp 0.03 s wide and limited to
            // 0..1. The comparison below is exact, so the order of the factors and of the
            // additions matters as well as the formula.
            sum += std::fmin(1.0, std::fmax(0.0, (t - w.start) / 0.03 + 0.5)) * w.strength *
                   std::fmin(1.0, std::fmax(0.0, (w.end - t) / 0.03 + 0.5));
        }
        // The sum is limited to -1..1 before it is scaled to 6 dB, so stacked notes cannot go
        // beyond that range.
        const double expected = std::fmin(1.0, std::fmax(-1.0, sum)) * 6.0;
        ASSERT_EQ(a->lane(AutoLane::Loudness)->c[i], expected) << i;
    }
}

// A NaN that enters a running sum stays in it, which would spoil every later sample. The second
// note, 5 s in, must still reach its full 3 dB at 5.25 s.
TEST(ModelAutomation, NanStrengthDoesNotPoisonTheLane) {
    Project p = Project::new_default();
    p.tracks[0].notes = {note_at(0, 480), note_at(4800, 480)};
    p.tracks[0].notes[0].style.strength = std::nan("");
    p.tracks[0].notes[1].style.strength = 0.5;
    std::optional<AutoCurves> a = build_track_automation(p, 0);
    ASSERT_TRUE(a && a->lane(AutoLane::Loudness));
    for (double c : a->lane(AutoLane::Loudness)->c) ASSERT_TRUE(std::isfinite(c));
    EXPECT_DOUBLE_EQ(a->lane(AutoLane::Loudness)->c[525], 3.0);
}

// The lane holds absolute growl while the curve holds the difference from the voice: 0.3 - 0.1 =
// 0.2. Where the lane has no value, the result is 0, meaning the voice's own growl, and not -0.1.
TEST(ModelAutomation, GrowlIsRelativeToTheVoice) {
    Project p = project_ending_at(1.0);
    p.tracks[0].voice.growl = 0.1;
    p.tracks[0].curves.lane(LaneKind::Growl) = {{0, 0.3}, {15, 0.3}};
    std::optional<AutoCurves> a = build_track_automation(p, 0);
    ASSERT_TRUE(a && a->lane(AutoLane::Growl));
    EXPECT_EQ(a->lane(AutoLane::Growl)->t.size(), 301u);
    EXPECT_NEAR(a->lane(AutoLane::Growl)->c[0], 0.2, 1e-12);
    EXPECT_EQ(a->lane(AutoLane::Growl)->c[100], 0.0);
}

TEST(ModelAutomation, HugeSongIsBounded) {
    Project p = Project::new_default();
    // At this tempo the note would last about 1.25e17 s, so an unlimited grid could not be
    // allocated. The length has to be cut before the points are made.
    p.tempos = {{0, 1e-6}};
    p.tracks[0].notes = {note_at(0, 1e12)};
    p.tracks[0].curves.lane(LaneKind::Loudness) = {{0, 1}};
    std::optional<AutoCurves> a = build_track_automation(p, 0);
    ASSERT_TRUE(a && a->lane(AutoLane::Loudness));
    EXPECT_LE(a->lane(AutoLane::Loudness)->t.size(), static_cast<size_t>(kMaxAutomationSeconds / 0.01) + 2);
}

TEST(ModelAutomation, UnsortedLaneFromAFileReadsSorted) {
    Project p = project_ending_at(1.0);
    p.tracks[0].curves.lane(LaneKind::Loudness) = {{15, 6}, {0, 0}};
    std::optional<AutoCurves> a = build_track_automation(p, 0);
    ASSERT_TRUE(a && a->lane(AutoLane::Loudness));
    EXPECT_NEAR(a->lane(AutoLane::Loudness)->c[1], 6.0 * 9.6 / 15.0, 1e-12);
}

// The stroke runs from right to left and its ends snap to the 15-tick grid: 100 becomes 105 and 40
// becomes 45. Old points from 45 to 105 are replaced, including the off-grid one at 50, while 0
// and 120 survive. Values are read at the snapped tick, so 45 gets (45 - 40) / 60, and 105, past
// the drawn end, holds 1.0.
TEST(ModelAutomation, StraightStroke) {
    Lane lane = {{0, 9}, {45, 9}, {50, 9}, {105, 9}, {120, 9}};
    draw_curve_stroke(lane, 100, 1.0, 40, 0.0);
    ASSERT_EQ(lane.size(), 7u);
    const double ticks[] = {0, 45, 60, 75, 90, 105, 120};
    const double values[] = {9, 5.0 / 60, 20.0 / 60, 35.0 / 60, 50.0 / 60, 1.0, 9};
    for (size_t i = 0; i < lane.size(); ++i) {
        EXPECT_EQ(lane[i].first, ticks[i]);
        EXPECT_NEAR(lane[i].second, values[i], 1e-12) << i;
    }
}

TEST(ModelAutomation, StrokeOfOnePointAndNegativeTicks) {
    Lane lane;
    // Both ends snap to tick 30, and the value of the later end wins.
    draw_curve_stroke(lane, 31, 0.2, 31, 0.7);
    ASSERT_EQ(lane.size(), 1u);
    EXPECT_EQ(lane[0], (LanePoint{30, 0.7}));
    lane.clear();
    // A negative tick is raised to 0 and 10 rounds to 15, so no point lies before the song.
    draw_curve_stroke(lane, -50, 1.0, 10, 2.0);
    ASSERT_EQ(lane.size(), 2u);
    EXPECT_EQ(lane[0].first, 0.0);
    EXPECT_EQ(lane[1].first, 15.0);
    lane.clear();
    draw_curve_stroke(lane, 0, 0, 1e300, 1);  // a broken drag cannot loop for ever
    EXPECT_LE(lane.size(), 1'000'001u);
}

TEST(ModelAutomation, PitchStroke) {
    TempoMap tempo;
    RenderedPitchLine line = {{0.0, 1.0, std::vector<float>(501, 60.0f), {}}};
    Lane lane = {{10, 5.0}, {2000, 1.0}};
    draw_pitch_stroke(lane, line, tempo, 0, 61.5, 20, 61.5);
    ASSERT_EQ(lane.size(), 6u);
    for (size_t i = 0; i < 5; ++i) {
        EXPECT_EQ(lane[i].first, 5.0 * static_cast<double>(i));
        EXPECT_DOUBLE_EQ(lane[i].second, 150.0);
    }
    EXPECT_EQ(lane.back(), (LanePoint{2000, 1.0}));
    draw_pitch_stroke(lane, line, tempo, 0, 80, 0, 80);
    // 80 is 20 semitones above the line, 2000 cents, and is limited to 1200.
    EXPECT_EQ(lane[0].second, 1200.0);
    // no rendered pitch beyond the line: nothing is written there
    Lane empty;
    draw_pitch_stroke(empty, line, tempo, 2000, 61, 2010, 61);
    EXPECT_TRUE(empty.empty());
}

}  // namespace
