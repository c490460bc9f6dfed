// Panels: layout order, frames, content-sized heights, splitters remembered per id.
#include "ui/panels.h"

#include <gtest/gtest.h>

#include "ui/headless.h"

namespace {

struct Layout {
    ImRect toolbar, status, tabstrip, inspector, tracks, lane, central;
};

const ui::PanelFrame kFrame{{6, 6}, ui::Rgba::rgb(32, 33, 36), true};

Layout lay_out(ui::Frame& f, const std::string& inspector_id = "inspector") {
    Layout l;
    ui::Panels p(f);
    l.toolbar = p.top(ui::PanelSpec::content_sized("toolbar", kFrame), [](const ImRect&) {
        ImGui::TextUnformatted("one line");
        ImGui::TextUnformatted("two lines");
    });
    l.status = p.bottom(ui::PanelSpec::content_sized("status", {{8, 3}, ui::Rgba::rgb(20, 21, 23), false}),
                        [](const ImRect&) {});
    l.tabstrip = p.right(ui::PanelSpec::exact_size("tabstrip", 44, kFrame), [](const ImRect&) {});
    l.inspector = p.right(ui::PanelSpec::resizable_size(inspector_id, 300, 250, 460, kFrame), [](const ImRect&) {});
    l.tracks = p.top(ui::PanelSpec::resizable_size("tracks1", 104, 60, 600, kFrame), [](const ImRect&) {});
    // The central area cuts its own bottom panel, then the rest.
    l.lane = p.bottom(ui::PanelSpec::resizable_size("lane", 120, 70, 320, kFrame), [](const ImRect&) {});
    l.central = p.central("roll", [](const ImRect&) {});
    return l;
}

}  // namespace

TEST(Panels, CutInLayoutOrder) {
    ui::HeadlessWindow w({1440, 900});
    Layout l;
    w.frame([&](ui::Frame& f) { l = lay_out(f); });
    // First frame: content-sized panels take the least height.
    EXPECT_FLOAT_EQ(l.toolbar.GetHeight(), ui::kMinContentPanel);
    w.frame([&](ui::Frame& f) { l = lay_out(f); });
    float line = ImGui::GetTextLineHeight();
    float spacing = ImGui::GetStyle().ItemSpacing.y;
    EXPECT_FLOAT_EQ(l.toolbar.GetHeight(), 2 * line + spacing + 12);  // last frame's content + margins
    EXPECT_FLOAT_EQ(l.toolbar.Min.y, 0);
    EXPECT_FLOAT_EQ(l.status.Max.y, 900);
    EXPECT_FLOAT_EQ(l.status.GetHeight(), ui::kMinContentPanel);  // empty: at least 20
    EXPECT_FLOAT_EQ(l.tabstrip.Max.x, 1440);
    EXPECT_FLOAT_EQ(l.tabstrip.GetWidth(), 44);
    EXPECT_FLOAT_EQ(l.tabstrip.Min.y, l.toolbar.Max.y);
    EXPECT_FLOAT_EQ(l.tabstrip.Max.y, l.status.Min.y);
    EXPECT_FLOAT_EQ(l.inspector.Max.x, 1396);
    EXPECT_FLOAT_EQ(l.inspector.GetWidth(), 300);
    EXPECT_FLOAT_EQ(l.tracks.Min.x, 0);
    EXPECT_FLOAT_EQ(l.tracks.Max.x, 1096);
    EXPECT_FLOAT_EQ(l.tracks.Min.y, l.toolbar.Max.y);
    EXPECT_FLOAT_EQ(l.tracks.GetHeight(), 104);
    EXPECT_FLOAT_EQ(l.lane.Max.y, l.status.Min.y);
    EXPECT_FLOAT_EQ(l.lane.GetHeight(), 120);
    EXPECT_FLOAT_EQ(l.central.Min.y, l.tracks.Max.y);
    EXPECT_FLOAT_EQ(l.central.Max.y, l.lane.Min.y);
    EXPECT_FLOAT_EQ(l.central.Max.x, 1096);
}

TEST(Panels, SplitterDragIsClampedAndRememberedPerId) {
    ui::HeadlessWindow w({1440, 900});
    Layout l;
    auto frame = [&](const std::string& id = "inspector") { w.frame([&](ui::Frame& f) { l = lay_out(f, id); }); };
    frame();
    frame();
    float edge = l.inspector.Min.x;
    w.move_pointer(edge + 3, 400);
    frame();
    w.press();
    frame();
    w.move_pointer(edge + 3 - 50, 400);  // 50 to the left: wider
    frame();
    w.release();
    frame();
    EXPECT_FLOAT_EQ(l.inspector.GetWidth(), 350);
    // Far beyond the range: held at the maximum.
    edge = l.inspector.Min.x;
    w.move_pointer(edge + 3, 400);
    frame();
    w.press();
    frame();
    w.move_pointer(edge - 600, 400);
    frame();
    w.release();
    frame();
    EXPECT_FLOAT_EQ(l.inspector.GetWidth(), 460);
    // Another id starts from its default; coming back finds the dragged size.
    frame("inspector-other");
    EXPECT_FLOAT_EQ(l.inspector.GetWidth(), 300);
    frame();
    EXPECT_FLOAT_EQ(l.inspector.GetWidth(), 460);

    // The lane's splitter is on its top edge: dragging up makes it taller, down to its minimum.
    float top = l.lane.Min.y;
    w.move_pointer(500, top + 2);
    frame();
    w.press();
    frame();
    w.move_pointer(500, top + 400);
    frame();
    w.release();
    frame();
    EXPECT_FLOAT_EQ(l.lane.GetHeight(), 70);
}
