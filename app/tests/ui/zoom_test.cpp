// The interface zoom: an equal factor does nothing; a new one takes effect at
// the next frame, rebuilds the atlas there and repaints; limits 0.75..2.0.
#include <gtest/gtest.h>

#include "ui/headless.h"
#include "ui/schedule.h"

TEST(Zoom, EqualFactorDoesNothing) {
    ui::HeadlessWindow w({800, 600});
    auto state = w.driver().repaint_state();
    w.frame([](ui::Frame& f) {
        f.set_zoom(1.0f);
        EXPECT_FALSE(f.requested_zoom());
    });
    EXPECT_EQ(state->requests.load(), 0);
    w.frame([](ui::Frame& f) { EXPECT_FLOAT_EQ(f.zoom(), 1.0f); });
}

TEST(Zoom, NewFactorRebuildsTheAtlasAtTheNextFrameAndRepaints) {
    ui::FontDefinitions defs = ui::app_font_definitions();
    defs.fonts.erase("jp");  // smaller and quicker; the Japanese budget has its own test
    for (auto& [family, keys] : defs.families) std::erase(keys, "jp");
    ui::HeadlessWindow w({800, 600}, 1.0f, std::move(defs));
    auto state = w.driver().repaint_state();
    w.frame([](ui::Frame&) {});
    ASSERT_EQ(w.driver().atlas_build_seconds.size(), 1u);
    w.frame([](ui::Frame& f) {
        f.set_zoom(1.5f);
        f.set_zoom(1.5f);                 // asked twice in a frame: one request
        EXPECT_FLOAT_EQ(f.zoom(), 1.0f);  // still this frame's
        EXPECT_FLOAT_EQ(ImGui::GetIO().DisplaySize.x, 800.0f);
    });
    EXPECT_EQ(state->requests.load(), 1);
    w.frame([](ui::Frame& f) {
        EXPECT_FLOAT_EQ(f.zoom(), 1.5f);
        ImGuiIO& io = ImGui::GetIO();
        EXPECT_NEAR(io.DisplaySize.x, 800.0f / 1.5f, 1e-3);  // layout in points: pixels / zoom
        EXPECT_FLOAT_EQ(io.DisplayFramebufferScale.x, 1.5f);
        EXPECT_NEAR(io.FontGlobalScale, 1.0f / 1.5f, 1e-6);
        EXPECT_FLOAT_EQ(f.fonts->get(ui::FontFamily::Proportional, 14)->FontSize, 21.0f);
        // The text measures its size in points whatever the zoom.
        EXPECT_NEAR(ImGui::GetFontSize(), 14.0f, 1e-4);
    });
    EXPECT_EQ(w.driver().atlas_build_seconds.size(), 2u);
    w.frame([](ui::Frame& f) {
        f.set_zoom(9.0f);  // held at 2.0
        EXPECT_FLOAT_EQ(*f.requested_zoom(), 2.0f);
    });
    w.frame([](ui::Frame& f) {
        EXPECT_FLOAT_EQ(f.zoom(), 2.0f);
        f.set_zoom(0.1f);
        EXPECT_FLOAT_EQ(*f.requested_zoom(), 0.75f);
    });
    EXPECT_FLOAT_EQ(ui::clamp_zoom(std::nanf("")), 1.0f);
}
