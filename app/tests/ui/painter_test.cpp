// Colours and painters: the alpha rules, skipped transparent shapes, dashes,
// and the draw list painter.
#include "ui/painter.h"

#include <gtest/gtest.h>

#include "ui/headless.h"

// Checks colour arithmetic, the filtering of invisible shapes, dash splitting and painting into an
// ImGui window. The recording painter keeps the shapes it accepts in a list, so the tests can
// inspect them without drawing; the draw list painter is judged by the vertices and the clip it
// leaves in ImGui's draw list. Both skip a fully transparent shape before it adds anything.
TEST(Rgba, AtAlphaAndScaled) {
    ui::Rgba c = ui::Rgba::rgb(255, 106, 61);
    EXPECT_EQ(c.at_alpha(100), (ui::Rgba{255, 106, 61, 100}));
    struct Case {
        uint8_t alpha;
        float k;
        uint8_t want;
    };
    // Half values round up (255 x 0.5 = 127.5 gives 128, 3 x 0.5 = 1.5 gives 2), and results
    // outside 0 to 255 are clamped: 200 x 2 gives 255, 200 x -1 gives 0.
    for (Case t : {Case{255, 0.5f, 128}, Case{100, 0.5f, 50}, Case{255, 0.0f, 0}, Case{255, 1.0f, 255},
                   Case{3, 0.5f, 2}, Case{200, 2.0f, 255}, Case{200, -1.0f, 0}}) {
        ui::Rgba s = c.at_alpha(t.alpha).scaled(t.k);
        EXPECT_EQ(s.a, t.want) << int(t.alpha) << " x " << t.k;
        EXPECT_EQ(s.r, 255);  // the colour stays
        EXPECT_EQ(s.g, 106);
        EXPECT_EQ(s.b, 61);
    }
    // NaN ends as alpha 0, so the colour becomes invisible.
    EXPECT_EQ(c.scaled(std::nanf("")).a, 0);
    EXPECT_EQ(c.packed(), IM_COL32(255, 106, 61, 255));
}

TEST(Painter, FullyTransparentShapesAreSkipped) {
    ui::RecordingPainter p;
    p.rect_filled({0, 0}, {10, 10}, 3, ui::Rgba::transparent());
    p.line({0, 0}, {10, 10}, ui::Stroke{1.0f, ui::Rgba::rgb(1, 2, 3).scaled(0.0f)});
    p.circle_outline({0, 0}, 4, ui::Stroke{0.0f, ui::Rgba::rgb(1, 2, 3)});  // no width
    p.text({0, 0}, ui::FontFamily::Proportional, 14, ui::Rgba::rgb(1, 2, 3), "");
    EXPECT_TRUE(p.shapes.empty());
    auto index = p.add(ui::Line{{0, 0}, {1, 1}, {1.0f, ui::Rgba::rgb(1, 2, 3)}});
    ASSERT_TRUE(index);
    // add() returns the index of the stored shape; the four skipped shapes above used up none.
    EXPECT_EQ(*index, 0u);
    EXPECT_FALSE(p.add(ui::FilledEllipse{{0, 0}, {3, 2}, ui::Rgba{9, 9, 9, 0}}));
    // Alpha 1 is enough to be kept. The index is 1 because the rejected ellipse before it left no
    // gap.
    EXPECT_EQ(*p.add(ui::FilledEllipse{{0, 0}, {3, 2}, ui::Rgba{9, 9, 9, 1}}), 1u);
}

TEST(Painter, DashesFollowThePathAcrossCorners) {
    ImVec2 straight[] = {{0, 0}, {20, 0}};
    auto s = ui::dash_segments(straight, 4, 4);
    // A dash of 4 and a gap of 4 over 20 points give 0 to 4, 8 to 12 and 16 to 20.
    ASSERT_EQ(s.size(), 3u);
    EXPECT_FLOAT_EQ(s[1].first.x, 8);
    EXPECT_FLOAT_EQ(s[1].second.x, 12);
    EXPECT_FLOAT_EQ(s[2].second.x, 20);
    ImVec2 corner[] = {{0, 0}, {6, 0}, {6, 6}};
    auto c = ui::dash_segments(corner, 4, 2);
    // The path is 12 long, so the dashes cover 0 to 4 and 6 to 10, and the next would start at the
    // very end. The second begins at the corner, (6, 0), and runs down to (6, 4).
    ASSERT_EQ(c.size(), 2u);
    EXPECT_FLOAT_EQ(c[1].first.x, 6);
    EXPECT_FLOAT_EQ(c[1].first.y, 0);
    EXPECT_FLOAT_EQ(c[1].second.y, 4);
    EXPECT_TRUE(ui::dash_segments(corner, 0, 2).empty());  // no dash length: nothing
}

TEST(Painter, DrawListPainterAddsToTheWindowWithinItsClip) {
    ui::HeadlessWindow w({400, 300});
    w.frame([&](ui::Frame& f) {
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(ImVec2(200, 200));
        ImGui::Begin("paint", nullptr, ImGuiWindowFlags_NoDecoration);
        ImDrawList* list = ImGui::GetWindowDrawList();
        ui::DrawListPainter painter(list, ImRect(10, 10, 50, 50), f.fonts);
        int before = list->VtxBuffer.Size;
        painter.rect_filled({0, 0}, {100, 100}, 0, ui::Rgba::transparent());
        EXPECT_EQ(list->VtxBuffer.Size, before);
        painter.rect_filled({0, 0}, {100, 100}, 0, ui::Rgba::rgb(255, 0, 0));
        EXPECT_GT(list->VtxBuffer.Size, before);
        // The shape's command carries the painter's clip.
        const ImDrawCmd& cmd =
            list->CmdBuffer.back().ElemCount ? list->CmdBuffer.back() : list->CmdBuffer[list->CmdBuffer.Size - 2];
        // In ClipRect, x and z are the left and right edges, so the clip stays at 10 to 50
        // although the rectangle is 100 wide. The command is picked with care because ImGui can
        // leave an empty one at the end of the list.
        EXPECT_FLOAT_EQ(cmd.ClipRect.x, 10);
        EXPECT_FLOAT_EQ(cmd.ClipRect.z, 50);
        int text_before = list->VtxBuffer.Size;
        painter.text({12, 12}, ui::FontFamily::Monospace, 13, ui::Rgba::rgb(230, 230, 227), "120.00");
        EXPECT_GT(list->VtxBuffer.Size, text_before);
        ImGui::End();
    });
}
