// interact(): responses from injected input.
#include <gtest/gtest.h>

#include "ui/headless.h"

namespace {

// Drives ui::interact() on one fixed rectangle with injected pointer input and checks the response
// it returns in each phase of a gesture. Input is queued on the headless window, and the next
// frame draws the region and yields its response. Tests run a frame before any pointer input,
// because ImGui finds the window under the pointer from the windows of the frame before. A queued
// click needs two frames: the first reports the press, the second the release and the click. Flags
// such as clicked and drag_started hold for a single frame.
const ImRect kRect(ImVec2(100, 100), ImVec2(200, 150));

// One window with one region in it. Tests set the sense and the enabled flag before the first
// frame; the defaults give an enabled region that takes clicks and drags.
struct Harness {
    ui::HeadlessWindow window;
    ui::Response last;
    ui::Sense sense = ui::Sense::ClickAndDrag;
    bool enabled = true;

    // Spends the queued input on one frame and returns a copy of the response, so a test can
    // compare frames while last moves on.
    ui::Response frame() {
        window.frame([&](ui::Frame&) {
            ImGui::SetNextWindowPos(ImVec2(0, 0));
            ImGui::SetNextWindowSize(ImVec2(400, 300));
            ImGui::Begin("area", nullptr, ImGuiWindowFlags_NoDecoration);
            last = ui::interact("target", kRect, sense, enabled);
            ImGui::End();
        });
        return last;
    }
};

}  // namespace

TEST(Interact, HoverAndClick) {
    Harness h;
    h.frame();
    h.window.move_pointer(150, 120);
    ui::Response r = h.frame();
    EXPECT_TRUE(r.hovered);
    ASSERT_TRUE(r.pointer);
    EXPECT_FLOAT_EQ(r.pointer->x, 150.0f);
    EXPECT_FALSE(r.clicked);
    h.window.click(150, 120);
    r = h.frame();  // the press
    EXPECT_TRUE(r.pressed);
    ASSERT_TRUE(r.press_origin);
    EXPECT_FLOAT_EQ(r.press_origin->y, 120.0f);
    EXPECT_FALSE(r.clicked);
    r = h.frame();  // the release
    EXPECT_TRUE(r.clicked);
    EXPECT_FALSE(r.pressed);
    r = h.frame();
    EXPECT_FALSE(r.clicked);
    // Outside the rectangle, which ends at (200, 150), so the region reports neither hover nor a
    // pointer position.
    h.window.move_pointer(300, 250);
    r = h.frame();
    EXPECT_FALSE(r.hovered);
    EXPECT_FALSE(r.pointer);
}

TEST(Interact, DoubleTripleAndSecondaryClicks) {
    Harness h;
    h.frame();
    int doubles = 0, triples = 0, clicks = 0;
    for (int i = 0; i < 3; ++i) {
        h.window.click(120, 110);
        // Adds up both frames of each click, so a flag that stayed on for a second frame would be
        // counted twice.
        for (int f = 0; f < 2; ++f) {
            ui::Response r = h.frame();
            doubles += r.double_clicked;
            triples += r.triple_clicked;
            clicks += r.clicked;
        }
    }
    EXPECT_EQ(clicks, 3);
    // The second click counts as a click and a double, the third as a click and a triple but not
    // as another double: 3 clicks, 1 double, 1 triple.
    EXPECT_EQ(doubles, 1);
    EXPECT_EQ(triples, 1);

    h.window.now_ms += 2000;  // far from the last click
    h.window.click(120, 110, SDL_BUTTON_RIGHT);
    h.frame();
    ui::Response r = h.frame();
    EXPECT_TRUE(r.secondary_clicked);
    EXPECT_FALSE(r.clicked);
}

TEST(Interact, DragStartHoldStopWithDeltas) {
    Harness h;
    h.frame();
    h.window.move_pointer(110, 110);
    h.window.press();
    ui::Response r = h.frame();
    EXPECT_TRUE(r.pressed);
    EXPECT_FALSE(r.dragged);
    h.window.move_pointer(130, 112);
    r = h.frame();
    EXPECT_TRUE(r.dragged);
    EXPECT_TRUE(r.drag_started);
    // The first delta runs from the press point: 130 - 110 = 20 and 112 - 110 = 2.
    EXPECT_FLOAT_EQ(r.drag_delta.x, 20.0f);
    EXPECT_FLOAT_EQ(r.drag_delta.y, 2.0f);
    h.window.move_pointer(135, 112);  // beyond the rectangle's hover does not matter while held
    r = h.frame();
    EXPECT_TRUE(r.dragged);
    EXPECT_FALSE(r.drag_started);
    // Later deltas cover one frame only: 135 - 130 = 5, not the 25 since the press. The press
    // origin stays at 110 throughout.
    EXPECT_FLOAT_EQ(r.drag_delta.x, 5.0f);
    ASSERT_TRUE(r.press_origin);
    EXPECT_FLOAT_EQ(r.press_origin->x, 110.0f);
    h.window.release();
    r = h.frame();
    EXPECT_TRUE(r.drag_stopped);
    EXPECT_FALSE(r.dragged);
    EXPECT_FALSE(r.clicked);  // a drag is no click
    r = h.frame();
    EXPECT_FALSE(r.drag_stopped);
}

TEST(Interact, ClickSenseNeverDrags) {
    Harness h;
    h.sense = ui::Sense::Click;
    h.frame();
    h.window.move_pointer(110, 110);
    h.window.press();
    h.frame();
    // Moves 40 points with the button held, still inside the rectangle. A region that senses drags
    // would turn this into one and lose the click.
    h.window.move_pointer(150, 110);
    ui::Response r = h.frame();
    EXPECT_FALSE(r.dragged);
    h.window.release();
    r = h.frame();
    EXPECT_TRUE(r.clicked);
}

TEST(Interact, DisabledRegionOnlyHovers) {
    Harness h;
    h.enabled = false;
    h.frame();
    h.window.click(150, 120);
    ui::Response pressed = h.frame();
    ui::Response released = h.frame();
    // Both frames are checked because a press and a click would show up in different ones.
    for (const ui::Response& r : {pressed, released}) {
        EXPECT_TRUE(r.hovered);
        EXPECT_FALSE(r.enabled);
        EXPECT_FALSE(r.pressed);
        EXPECT_FALSE(r.clicked);
        EXPECT_FALSE(r.dragged);
        EXPECT_FALSE(r.has_focus);
    }
}

TEST(Interact, InsideADisabledAreaTheRegionIsDisabled) {
    ui::HeadlessWindow w;
    ui::Response r;
    auto run = [&] {
        w.frame([&](ui::Frame&) {
            ImGui::SetNextWindowPos(ImVec2(0, 0));
            ImGui::SetNextWindowSize(ImVec2(400, 300));
            ImGui::Begin("area", nullptr, ImGuiWindowFlags_NoDecoration);
            ImGui::BeginDisabled(true);
            // Passes true for enabled, so only the surrounding disabled area can turn the region
            // off.
            r = ui::interact("inside", kRect, ui::Sense::Click, true);
            ImGui::EndDisabled();
            ImGui::End();
        });
    };
    run();
    w.click(150, 120);
    run();
    // The release frame, where an enabled region would report the click. The checks below see only
    // this last response.
    run();
    EXPECT_FALSE(r.enabled);
    EXPECT_TRUE(r.hovered);  // hover texts still show
    EXPECT_FALSE(r.clicked);
}

// A secondary-button drag: only a region sensing either button's drags reports
// it (marked as the secondary's), and its release is then no secondary click;
// the other senses see a secondary click at the release, as before.
TEST(Interact, SecondaryDragsOnlyWhereSensed) {
    for (ui::Sense sense : {ui::Sense::ClickAndDragEitherButton, ui::Sense::ClickAndDrag}) {
        const bool either = sense == ui::Sense::ClickAndDragEitherButton;
        Harness h;
        h.sense = sense;
        h.frame();
        h.window.move_pointer(110, 120);
        h.frame();
        h.window.press(3);  // SDL_BUTTON_RIGHT
        h.frame();
        int started = 0, dragged = 0, stopped = 0, secondary_clicks = 0;
        float dx = 0;
        // Turns false at the first drag or stop not marked as secondary. It stays true for the
        // sense that reports no such drag.
        bool all_secondary = true;
        // Tallies flags over the frames, as each may show in one frame only and the frame that
        // passes the drag threshold is not fixed here.
        auto look = [&](const ui::Response& r) {
            started += r.drag_started;
            dragged += r.dragged;
            stopped += r.drag_stopped;
            secondary_clicks += r.secondary_clicked;
            if (r.dragged) dx += r.drag_delta.x;
            if ((r.dragged || r.drag_stopped) && !r.secondary_drag) all_secondary = false;
        };
        // Seven moves of 10 points take the pointer from 110 to 180.
        for (int x = 120; x <= 180; x += 10) {
            h.window.move_pointer(static_cast<float>(x), 120);
            look(h.frame());
        }
        h.window.release(3);
        look(h.frame());
        // One more frame, to catch a stop or a click reported twice.
        look(h.frame());
        EXPECT_EQ(started, either ? 1 : 0);
        EXPECT_EQ(stopped, either ? 1 : 0);
        EXPECT_EQ(dragged > 0, either);
        EXPECT_TRUE(all_secondary);
        EXPECT_EQ(secondary_clicks, either ? 0 : 1);
        // The drag reports the movement from where it passed the threshold.
        if (either) {
            // The pointer travels 70 points in all; the lower bound leaves room for the part
            // before the threshold.
            EXPECT_GT(dx, 40.0f);
        }
        EXPECT_FALSE(h.last.clicked);
    }
}
