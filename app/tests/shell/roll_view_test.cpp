/*
 * Checks the arithmetic of the roll view without drawing it: fitting to notes, zoom, wheel,
 * follow, scroll bar and grid lines. The zoom, wheel and scroll-bar tests pass a plain RollView
 * and one fixed 1056 by 622 layout to free functions, while the fit works on a project built in a
 * RollRig. Steps inside a test build on each other, because the same view carries its scroll,
 * pitch and follow flag from call to call.
 */
#include <gtest/gtest.h>

#include "roll_fixture.h"

namespace {

TEST(RollView, FitTable) {
    struct Case {
        std::vector<std::pair<double, double>> notes;  // tick, len
        float px;
        double scroll;
    };
    // With 480 ticks to a beat, a 60-tick note at 192 px per beat is 24 px wide. The 30-tick note
    // would need 384 for that width but gets 240. A first note at beat 10.7 starts the view at
    // beat 9, and one at 0.5 leaves it at 0, not before the song.
    const Case cases[] = {
        {{}, 72.0f, 0.0},
        {{{0, 480}}, 72.0f, 0.0},
        {{{0, 60}, {60, 60}}, 192.0f, 0.0},
        {{{0, 30}}, 240.0f, 0.0},
        {{{240, 480}}, 72.0f, 0.0},         // beat 0.5
        {{{10.7 * 480, 480}}, 72.0f, 9.0},  // beat 10.7
    };
    for (const Case& c : cases) {
        RollRig r;
        for (auto [t, l] : c.notes) r.add(t, l);
        r.edit.roll_view.top_pitch = 70;
        fit_roll_to_notes(r.edit, r.project, 0);
        EXPECT_EQ(r.edit.roll_view.px_per_beat, c.px);
        EXPECT_EQ(r.edit.roll_view.scroll_beats, c.scroll);
        if (c.notes.empty()) {
            EXPECT_EQ(r.edit.roll_view.top_pitch, 70);
        }
    }
    // A very high note puts the top row at 108, the same upper limit clamp_view keeps.
    RollRig r;
    r.add(0, 480, 100);
    fit_roll_to_notes(r.edit, r.project, 0);
    EXPECT_EQ(r.edit.roll_view.top_pitch, 108);
}

TEST(RollView, ZoomKeepsAnchorAndStopsAtBounds) {
    RollView v;
    const RollLayout l = roll_layout(ImRect(0, 0, 1056, 622));
    v.scroll_beats = 2;
    const RollCoords before(l, v);
    const double tick = 3 * 480;
    const float ax = before.x(tick);
    // Beat 3 lies under the pointer, one beat right of the scroll position, and must stay there
    // while the scale changes around it.
    apply_zoom_and_wheel(v, l, 1.5f, {0, 0}, ImVec2(ax, 100));
    EXPECT_NEAR(RollCoords(l, v).tick_at(ax), tick, 1e-6);
    EXPECT_FALSE(v.follow_armed);
    apply_zoom_and_wheel(v, l, 100.0f, {0, 0}, ImVec2(ax, 100));
    EXPECT_EQ(v.px_per_beat, 400.0f);
    apply_zoom_and_wheel(v, l, 0.0001f, {0, 0}, ImVec2(ax, 100));
    EXPECT_EQ(v.px_per_beat, 8.0f);
}

TEST(RollView, WheelAndFollowRules) {
    const RollLayout l = roll_layout(ImRect(0, 0, 1056, 622));
    RollView v;
    apply_zoom_and_wheel(v, l, 1.0f, {0, 36}, std::nullopt);  // plain wheel: pitch
    EXPECT_EQ(v.top_pitch, 81);
    EXPECT_TRUE(v.follow_armed);
    v.wheel_scrolls_time = true;
    // 72 px at 72 px per beat is one beat of scroll. Moving in time disarms following; the pitch
    // wheel above did not.
    apply_zoom_and_wheel(v, l, 1.0f, {0, -72}, std::nullopt);  // now moves in time
    EXPECT_EQ(v.scroll_beats, 1.0);
    EXPECT_FALSE(v.follow_armed);
    // Row clamps.
    v.top_pitch = 500;
    clamp_view(v, l);
    EXPECT_EQ(v.top_pitch, 108);
    v.top_pitch = -5;
    clamp_view(v, l);
    // The rows fill 600 px at 18 px each, so 33.33 fit and the lowest top pitch is 44.33.
    EXPECT_NEAR(v.top_pitch, 12 + (622 - 22) / 18.0 - 1, 1e-4);
    // Follow: no jump until the playhead was seen inside.
    v.scroll_beats = 0;
    v.follow_armed = false;
    follow_playhead(v, 40.0);
    EXPECT_EQ(v.scroll_beats, 0);
    follow_playhead(v, 5.0);
    EXPECT_TRUE(v.follow_armed);
    follow_playhead(v, 40.0);
    EXPECT_EQ(v.scroll_beats, 40.0);
}

TEST(RollView, ThumbAtLeast16AndInsideTrack) {
    const RollLayout l = roll_layout(ImRect(0, 0, 1056, 622));
    Project p = Project::new_default();
    // One note some 20,800 beats out would shrink a proportional thumb far below 16 px.
    p.tracks[0].notes.push_back(NoteData::from_lyric("a", 1e7, 480, 60));
    RollView v;
    clamp_view(v, l);
    ScrollBar b = scroll_bar(v, p, l);
    EXPECT_GE(b.x1 - b.x0, 16.0f);
    v.scroll_beats = 1e7 / 480 + 7.99;
    b = scroll_bar(v, p, l);
    EXPECT_LE(b.x1, b.track.Max.x);
}

TEST(RollView, GridLoopsStayBoundedForFarNotes) {
    // At 1e300 adding 16 does not change the double, so there are no usable line numbers to loop
    // over.
    auto r = grid_range(1e300, 1e300 + 16, 1.0, 1000);
    EXPECT_FALSE(r.has_value());
    r = grid_range(0, 16, 0.25, 1000);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->first, 0);
    EXPECT_EQ(r->second, 64);
    r = grid_range(0, 1e12, 1.0, 1000);
    ASSERT_TRUE(r);
    EXPECT_LE(r->second - r->first, 1002);
}

}  // namespace
