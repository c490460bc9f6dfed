// The test user over a small window of its own: named controls found by their
// records, drags with modifiers held, the wheel, keys with modifiers, the
// double click, and running frames until the window is idle.
#include "test_user.h"

#include <gtest/gtest.h>

#include "imgui.h"

namespace {

using shell_test::Button;
using shell_test::TestUser;

// A window with one button "Go" and, beside it, a region that reports what it sees.
struct Board {
    ui::HeadlessWindow window{ImVec2(600, 400)};
    int go_clicks = 0;
    int region_clicks = 0, region_double = 0, region_secondary = 0;
    ImVec2 dragged{0, 0};
    bool shift_at_drag_start = false;
    int drags_started = 0, drags_stopped = 0;
    ImVec2 scrolled{0, 0};
    int ctrl_s = 0, plain_s = 0;
    std::string typed;
    int repaints_wanted = 0;  // the update asks for this many more frames
    TestUser user{window, [this](ui::Frame& f) { update(f); }};

    void update(ui::Frame& f) {
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(ImVec2(600, 400));
        ImGui::Begin("board", nullptr, ImGuiWindowFlags_NoDecoration);
        ImGui::SetCursorScreenPos(ImVec2(20, 20));
        if (ImGui::Button("Go", ImVec2(80, 30))) ++go_clicks;
        f.access.nodes.push_back(ui::AccessNode{ui::AccessRole::Button, "Go", true, false});
        const ui::Response r = ui::interact("region", ImRect(100, 100, 500, 350), ui::Sense::ClickAndDrag);
        if (r.clicked) ++region_clicks;
        if (r.double_clicked) ++region_double;
        if (r.secondary_clicked) ++region_secondary;
        if (r.drag_started) {
            ++drags_started;
            shift_at_drag_start = ImGui::GetIO().KeyShift;
        }
        if (r.dragged) dragged = ImVec2(dragged.x + r.drag_delta.x, dragged.y + r.drag_delta.y);
        if (r.drag_stopped) ++drags_stopped;
        scrolled = ImVec2(scrolled.x + f.scroll_delta.x, scrolled.y + f.scroll_delta.y);
        if (f.consume(SDLK_s, ui::ModCtrl)) ++ctrl_s;
        if (f.consume(SDLK_s)) ++plain_s;
        for (ImWchar c : ImGui::GetIO().InputQueueCharacters) typed.push_back(static_cast<char>(c));
        if (repaints_wanted > 0) {
            --repaints_wanted;
            f.repaint.request();
        }
        ImGui::End();
    }
};

TEST(TestUser, ClicksANamedControlWhereItsRecordSaysItStands) {
    Board b;
    ASSERT_TRUE(b.user.settle());
    const std::optional<ui::AccessNode> go = b.user.find("Go");
    ASSERT_TRUE(go);
    EXPECT_FLOAT_EQ(go->rect.Min.x, 20.0f);
    EXPECT_FLOAT_EQ(go->rect.GetWidth(), 80.0f);
    b.user.click("Go");
    EXPECT_EQ(b.go_clicks, 1);
    EXPECT_EQ(b.region_clicks, 0);
    EXPECT_FALSE(b.user.find("Nothing"));
}

TEST(TestUser, DragsWithTheModifierHeldAndTheWholeDistance) {
    Board b;
    b.user.settle();
    b.user.drag({150, 150}, {350, 250}, Button::Left, ui::ModShift);
    EXPECT_EQ(b.drags_started, 1);
    EXPECT_EQ(b.drags_stopped, 1);
    EXPECT_TRUE(b.shift_at_drag_start);
    EXPECT_FLOAT_EQ(b.dragged.x, 200.0f);
    EXPECT_FLOAT_EQ(b.dragged.y, 100.0f);
    EXPECT_EQ(b.region_clicks, 0);  // a drag is no click
    EXPECT_FALSE(ImGui::GetIO().KeyShift);
}

TEST(TestUser, ClicksDoubleClicksAndRightClicks) {
    Board b;
    b.user.settle();
    b.user.click({200, 200});
    EXPECT_EQ(b.region_clicks, 1);
    b.user.click({200, 200}, Button::Right);
    EXPECT_EQ(b.region_secondary, 1);
    b.user.wait(1000);  // far from the first click
    b.user.double_click({300, 200});
    EXPECT_EQ(b.region_double, 1);
}

TEST(TestUser, WheelKeysAndText) {
    Board b;
    b.user.settle();
    b.user.wheel({200, 200}, 1.0f);
    EXPECT_FLOAT_EQ(b.scrolled.y, ui::kWheelPoints);
    b.user.wheel({200, 200}, 1.0f, 0.0f, ui::ModShift);  // Shift turns it horizontal
    EXPECT_FLOAT_EQ(b.scrolled.x, ui::kWheelPoints);
    b.user.key(SDLK_s, ui::ModCtrl);
    EXPECT_EQ(b.ctrl_s, 1);
    EXPECT_EQ(b.plain_s, 0);
    b.user.key(SDLK_s);
    EXPECT_EQ(b.plain_s, 1);
    EXPECT_EQ(b.ctrl_s, 1);
    b.user.type("la");
    EXPECT_EQ(b.typed, "la");
}

TEST(TestUser, SettlesWhenTheWindowAsksForNoMoreFrames) {
    Board b;
    b.user.settle();
    const int before = b.user.frames_run();
    b.repaints_wanted = 5;
    b.user.frame();  // the first request
    ASSERT_TRUE(b.user.settle());
    EXPECT_EQ(b.user.frames_run() - before, 6);
    EXPECT_EQ(b.user.take_repaint_requests(), 5);
    // A window that asks for every frame never goes idle.
    b.repaints_wanted = 1000;
    b.user.frame();
    EXPECT_FALSE(b.user.settle(50));
}

}  // namespace
