// The roll as a user drives it through the whole App: the scroll bar and the
// group tabs take the pointer over the note grid beneath them, and a
// right-drag across the lane erases every point it crosses.
#include <gtest/gtest.h>

#include "app_for_tests.h"
#include "imgui_internal.h"
#include "roll/view.h"
#include "test_user.h"

namespace {

using shell_test::Button;
using shell_test::note_at;

// The members depend on their order: `app` refers into `fixture`, and `user` is built on `window`
// with a callback that updates `app`. The callback holds `this`, so the object must stay where it
// was built. The helpers compute rects and coordinates afresh from the current state at each call,
// so tests take them only after the frames that show their changes.
struct UserApp {
    shell_test::AppWithHost fixture;
    App& app = fixture.app;
    ui::HeadlessWindow window;
    shell_test::TestUser user{window, [this](ui::Frame& f) { app.update(f); }};

    UserApp() { app.roll_edit.pitch_line.inline_requests = true; }
    TrackData& track() { return fixture.track(); }
    // The roll fills its panel's window.
    RollLayout layout() const {
        // The panel's window exists only once a frame has drawn it, so tests settle before they
        // ask for the layout. A missing window fails the test and gives an empty rect instead of a
        // null access.
        ImGuiWindow* w = ImGui::FindWindowByName("roll");
        EXPECT_NE(w, nullptr);
        return roll_layout(w ? w->Rect() : ImRect());
    }
    ScrollBar bar() const { return scroll_bar(app.roll_edit.roll_view, app.project, layout()); }
    RollCoords coords() const { return RollCoords(layout(), app.roll_edit.roll_view); }
    // A long song, so that the scroll bar's thumb is a part of its track.
    void long_song() {
        track().notes.clear();
        for (int i = 0; i < 64; ++i) track().notes.push_back(note_at(i * 960.0, 480, 60 + i % 5));
        ASSERT_TRUE(user.settle());
    }
};

class RollScrollBar : public ::testing::TestWithParam<Tool> {};

TEST_P(RollScrollBar, DraggingTheThumbMovesTheViewWithThePointerAndMakesNoNote) {
    UserApp u;
    u.app.tool = GetParam();
    u.long_song();
    const size_t notes = u.track().notes.size();
    const size_t undo = u.app.undo_history.undo.size();
    const ScrollBar bar = u.bar();
    ASSERT_GT(bar.track.GetWidth(), 200.0f);
    ASSERT_LT(bar.x1 - bar.x0, bar.track.GetWidth() / 2);
    const double before = u.app.roll_edit.roll_view.scroll_beats;
    const float y = bar.track.GetCenter().y;
    const float x = (bar.x0 + bar.x1) / 2;
    u.user.drag({x, y}, {x + 120, y});
    const double moved = u.app.roll_edit.roll_view.scroll_beats - before;
    // The track's width stands for the whole length in beats, so the pointer's share of the width
    // is the view's share of the length: 120 pixels on a track of 1200 move it by a tenth of
    // `total`.
    EXPECT_NEAR(moved, bar.total * 120.0 / bar.track.GetWidth(), 1e-6);
    EXPECT_EQ(u.track().notes.size(), notes);
    EXPECT_EQ(u.app.undo_history.undo.size(), undo);
    EXPECT_TRUE(u.app.selected_notes.empty());
    EXPECT_FALSE(u.app.roll_edit.drag);
}

TEST_P(RollScrollBar, AClickOnTheTrackCentresTheViewThere) {
    UserApp u;
    u.app.tool = GetParam();
    u.long_song();
    const size_t notes = u.track().notes.size();
    const ScrollBar bar = u.bar();
    const float x = bar.track.Min.x + bar.track.GetWidth() * 0.75f;
    // The click must fall to the right of the thumb, since a press on the thumb itself would start
    // a drag.
    ASSERT_GT(x, bar.x1);
    u.user.click({x, bar.track.GetCenter().y});
    const RollView& view = u.app.roll_edit.roll_view;
    const double centre = view.scroll_beats + view.visible_beats / 2;
    EXPECT_NEAR(centre, bar.total * 0.75, 0.05 * bar.total);
    EXPECT_EQ(u.track().notes.size(), notes);
    EXPECT_TRUE(u.app.selected_notes.empty());
}

INSTANTIATE_TEST_SUITE_P(Tools, RollScrollBar, ::testing::Values(Tool::Pencil, Tool::Select),
                         [](const auto& info) { return info.param == Tool::Pencil ? "Pencil" : "Arrow"; });

// A group of three notes at 960, 1440 and 1920, pitches 64 to 66.
struct GroupedApp : UserApp {
    GroupedApp() {
        track().notes = {note_at(960, 480, 64), note_at(1440, 480, 66), note_at(1920, 480, 65)};
        track().group_notes({0, 1, 2});
        EXPECT_TRUE(user.settle());
    }
    // A point inside the group's tab, which stands above its box.
    ImVec2 tab_point() const {
        const RollCoords c = coords();
        const RollLayout l = layout();
        // The box reaches 3 pixels past its highest note, 66, and the tab stands 17 pixels tall
        // above it, held below the grid's top. With `c.y(66)` at 100 the tab starts at 80 and the
        // point is at 88.
        const float top = std::max(l.gy, c.y(66) - 3 - 17);
        return {c.x(960) - 3 + 5, top + 8};
    }
};

TEST(RollGroupTab, ADragMovesTheGroupAndMakesNoNote) {
    GroupedApp u;
    u.app.tool = Tool::Pencil;
    const ImVec2 from = u.tab_point();
    const float beat = u.app.roll_edit.roll_view.px_per_beat;
    // Two beats to the right are 2 * 480 = 960 ticks, and the level drag leaves the pitches alone.
    // With the pencil, a press that fell through to the grid could add a note, which the count
    // rules out.
    u.user.drag(from, {from.x + 2 * beat, from.y});
    ASSERT_EQ(u.track().notes.size(), 3u);
    EXPECT_DOUBLE_EQ(u.track().notes[0].tick, 960 + 960);
    EXPECT_DOUBLE_EQ(u.track().notes[2].tick, 1920 + 960);
    EXPECT_EQ(u.track().notes[1].pitch, 66);
    EXPECT_FALSE(u.app.roll_edit.group_drag);
}

TEST(RollGroupTab, ADoubleClickRenamesTheGroup) {
    GroupedApp u;
    u.app.tool = Tool::Select;
    u.user.double_click(u.tab_point());
    EXPECT_NE(u.app.roll_edit.rename_state, RenameState::Closed);
    u.user.key(SDLK_a, ui::ModCtrl);
    u.user.type("Chorus");
    u.user.key(SDLK_RETURN);
    ASSERT_EQ(u.track().groups.size(), 1u);
    EXPECT_EQ(u.track().groups[0].name, "Chorus");
    EXPECT_EQ(u.track().notes.size(), 3u);
    EXPECT_EQ(u.app.roll_edit.rename_state, RenameState::Closed);
}

// A curve of points every 15 ticks from 0 to 3840.
Lane full_curve() {
    Lane curve;
    // 3840 / 15 = 256 steps give 257 points. Every tick is a whole number, so the sum is exact and
    // the last point is at 3840.0, which the check of the curve's end relies on.
    for (double t = 0; t <= 3840; t += 15) curve.emplace_back(t, 0.0);
    return curve;
}

// Whether `curve` keeps points at both ends and none between `lo` and `hi`.
void expect_erased_between(const Lane& curve, double lo, double hi) {
    EXPECT_FALSE(curve.empty());
    size_t inside = 0;
    // Both bounds are left out: a point at exactly 960 or 2880 may stay or go with the rounding to
    // pixels, while one at 975 must be gone.
    for (const LanePoint& p : curve)
        if (p.first > lo && p.first < hi) ++inside;
    EXPECT_EQ(inside, 0u) << "points left under the stroke";
    EXPECT_EQ(curve.front().first, 0.0);
    EXPECT_EQ(curve.back().first, 3840.0);
}

TEST(LaneStroke, ARightDragErasesEveryPointItCrosses) {
    UserApp u;
    u.app.lane_kind = LaneKind::Loudness;
    u.track().curves.lane(LaneKind::Loudness) = full_curve();
    ASSERT_TRUE(u.user.settle());
    const size_t undo = u.app.undo_history.undo.size();
    ImGuiWindow* lane = ImGui::FindWindowByName("lane");
    ASSERT_NE(lane, nullptr);
    const RollView& view = u.app.roll_edit.roll_view;
    const float s = lane->Pos.x + 4 + 56;  // the plot starts after the label column
    // Goes from tick to beat to pixels: with no scroll and 100 pixels a beat, tick 960 is beat 2,
    // 200 pixels right of `s`.
    auto x = [&](double tick) { return static_cast<float>(s + (tick / 480 - view.scroll_beats) * view.px_per_beat); };
    const float y = lane->Pos.y + lane->Size.y - 30;
    u.user.drag({x(960), y}, {x(2880), y}, Button::Right);
    expect_erased_between(u.track().curves.lane(LaneKind::Loudness), 960, 2880);
    EXPECT_EQ(u.app.undo_history.undo.size(), undo + 1);  // one stroke, one entry
    EXPECT_FALSE(u.app.lane_stroke);
}

TEST(TuningStroke, ARightDragWithThePencilErasesTheDrawnTuning) {
    UserApp u;
    u.app.tool = Tool::Pencil;
    u.app.edit_layer = EditLayer::Pitch;
    u.track().notes = {note_at(0, 3840, 60)};
    u.track().curves.lane(LaneKind::Pitch) = full_curve();
    ASSERT_TRUE(u.user.settle());
    const RollCoords c = u.coords();
    const float y = c.y(60) + 9;
    u.user.drag({c.x(960), y}, {c.x(2880), y}, Button::Right);
    expect_erased_between(u.track().curves.lane(LaneKind::Pitch), 960, 2880);
    EXPECT_EQ(u.track().notes.size(), 1u);
    // With these two flags ImGui ignores the name and reports a popup of any kind at any level, so
    // the right-drag over the note must leave no menu open at all.
    EXPECT_FALSE(ImGui::IsPopupOpen("note_menu", ImGuiPopupFlags_AnyPopupId | ImGuiPopupFlags_AnyPopupLevel));
}

TEST(PanelSplitter, TheLanesTopEdgeResizesItOverItsTabs) {
    UserApp u;
    ASSERT_TRUE(u.user.settle());
    ImGuiWindow* lane = ImGui::FindWindowByName("lane");
    ASSERT_NE(lane, nullptr);
    const float height = lane->Size.y;
    // Over the Loudness tab, within the splitter's strip.
    const ImVec2 edge(lane->Pos.x + 100, lane->Pos.y + 4);
    // Pulling the top edge up by 60 pixels makes the panel 60 taller, and the press within the
    // Loudness tab must not pick that tab.
    u.user.drag(edge, {edge.x, edge.y - 60});
    lane = ImGui::FindWindowByName("lane");
    EXPECT_FLOAT_EQ(lane->Size.y, height + 60);
    EXPECT_EQ(u.app.lane_kind, LaneKind::Pitch);
}

}  // namespace
