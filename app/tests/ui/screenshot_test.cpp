// The real window under a display (Xvfb in CI): panels, fonts, Japanese text
// and a modal drawn through OpenGL, read back and written as a PNG.
#include "ui/screenshot.h"

#include <gtest/gtest.h>

#include "ui/modal.h"
#include "ui/painter.h"
#include "ui/panels.h"
#include "ui/style.h"

#ifndef TESSARYN_OUTPUT_DIR
// Renders a sample layout in a real window and checks single pixels of the image read back.
// take_screenshot() runs the given body for its frames and returns either an image or an error, so
// the tests assert success before they touch the image. The body draws panels, fonts and
// optionally a modal, and the pixel positions checked later follow from the panel sizes set there.
// Without a display the tests skip themselves. The PNG files go to the directory named here, which
// the build may override.
#define TESSARYN_OUTPUT_DIR "."
#endif

namespace {

// Four bytes per pixel, row after row: (120, 276) in an image 1000 wide starts at byte (276 x 1000
// + 120) x 4 = 1104480. The position must lie inside the image, as nothing here checks it.
ui::Rgba pixel(const ui::Image& image, int x, int y) {
    const unsigned char* p = image.pixels.data() + (size_t(y) * image.width + x) * 4;
    return ui::Rgba{p[0], p[1], p[2], p[3]};
}

// Panels cut their space from what the earlier ones left, so reordering these calls moves the
// pixels the tests look at. The central area takes the rest and has to come last, and the modal is
// drawn after the panels it covers.
void layout(ui::Frame& f, bool modal) {
    ui::Panels panels(f);
    panels.top(ui::PanelSpec::content_sized("toolbar", {{6, 6}, ui::Rgba::rgb(32, 33, 36), true}), [&](const ImRect&) {
        // Must be matched by a PopFont before the panel ends, or the font would leak into what
        // follows.
        ImGui::PushFont(f.font(ui::FontFamily::Logo, 15));
        ImGui::TextUnformatted("TESSARYN");
        ImGui::PopFont();
    });
    panels.bottom(ui::PanelSpec::content_sized("status", {{8, 3}, ui::Rgba::rgb(20, 21, 23), false}),
                  [&](const ImRect&) { ImGui::TextUnformatted("Status: ready"); });
    // Cut before the inspector, so it sits at the right edge: x from 956 to 1000 in a window 1000
    // wide.
    panels.right(ui::PanelSpec::exact_size("tabstrip", 44, {{0, 0}, ui::Rgba::rgb(20, 21, 23), true}),
                 [&](const ImRect&) {});
    panels.right(
        ui::PanelSpec::resizable_size("inspector", 300, 250, 460, {{12, 12}, ui::Rgba::rgb(30, 31, 34), false}),
        [&](const ImRect&) {
            ImGui::PushFont(f.font(ui::FontFamily::Strong, 17));
            ImGui::TextUnformatted("Voice");
            ImGui::PopFont();
            ImGui::TextUnformatted("Lyrics: \xe3\x81\x82\xe3\x81\x84\xe3\x81\x86 \xe6\xad\x8c");  // あいう 歌
            ImGui::PushFont(f.font(ui::FontFamily::Monospace, 13));
            ImGui::TextUnformatted("00:02.50  120.00");
            ImGui::PopFont();
            ImGui::Button("Export audio");
        });
    panels.top(ui::PanelSpec::resizable_size("tracks", 200, 60, 600, {{6, 4}, ui::Rgba::rgb(28, 29, 32), true}),
               [&](const ImRect&) {});
    panels.central("roll", [&](const ImRect& r) {
        ui::DrawListPainter painter = ui::DrawListPainter::current_window(f.fonts);
        // The central area starts at the left edge, so the bar covers x from 40 to 200, with the
        // checked x of 120 in its middle.
        painter.rect_filled(ImVec2(r.Min.x + 40, r.Min.y + 40), ImVec2(r.Min.x + 200, r.Min.y + 58), 3,
                            ui::colour(ui::Colour::Accent));
        ImVec2 path[] = {{r.Min.x + 40, r.Min.y + 100}, {r.Min.x + 400, r.Min.y + 100}};
        painter.dashed(path, 6, 4, ui::Stroke{1.5f, ui::colour(ui::Colour::Text)});
    });
    if (modal) {
        // The result is ignored, so the modal stays up in whichever frame is captured.
        f.modals->begin("question", f);
        ImGui::TextUnformatted("Unsaved changes");
        ImGui::Button("Save");
        f.modals->end();
    }
}

}  // namespace

TEST(Screenshot, WindowWithPanelsFontsAndAModal) {
    if (!ui::display_available()) GTEST_SKIP() << "no display";
    for (bool modal : {false, true}) {
        ui::ScreenshotOptions options;
        options.size = ImVec2(1000, 620);
        // A name of its own for each pass, or the second would overwrite the first.
        options.png = std::string(TESSARYN_OUTPUT_DIR) + (modal ? "/screenshot_modal.png" : "/screenshot_panels.png");
        auto shot = ui::take_screenshot(options, [&](ui::Frame& f) { layout(f, modal); });
        ASSERT_TRUE(shot) << shot.error();
        const ui::Image& img = shot->image;
        // Points and pixels are the same here, as the zoom is left at its default.
        ASSERT_EQ(img.width, 1000);
        ASSERT_EQ(img.height, 620);
        ASSERT_TRUE(std::filesystem::exists(options.png));
        // The tab strip's fill at the right edge, and the accent bar painted in the central area.
        ui::Rgba strip = pixel(img, 1000 - 20, 300);
        ui::Rgba accent = pixel(img, 120, 276);
        if (!modal) {
            EXPECT_EQ(strip, ui::Rgba::rgb(20, 21, 23));
            EXPECT_EQ(accent, ui::colour(ui::Colour::Accent));
        } else {
            // Dimmed: black at alpha 100 over everything below the modal.
            EXPECT_EQ(strip, ui::Rgba::rgb(12, 13, 14));
            // Black at alpha 100 leaves 155/255 of what is below, so a full red of 255 becomes
            // 155. In the same way the strip's 20, 21, 23 become 12, 13, 14.
            EXPECT_EQ(accent.r, 155);
        }
    }
}

TEST(Screenshot, ZoomDoublesThePixels) {
    if (!ui::display_available()) GTEST_SKIP() << "no display";
    ui::ScreenshotOptions options;
    options.size = ImVec2(500, 310);
    options.zoom = 2.0f;
    options.png = std::string(TESSARYN_OUTPUT_DIR) + "/screenshot_zoom2.png";
    auto shot = ui::take_screenshot(options, [&](ui::Frame& f) { layout(f, false); });
    ASSERT_TRUE(shot) << shot.error();
    // 500 points x 2 = 1000 pixels. The strip then spans 912 to 1000, and x = 920 would miss it if
    // its width had stayed at 44 pixels, which begin at 956.
    EXPECT_EQ(shot->image.width, 1000);
    // The 44-point tab strip is 88 pixels wide.
    EXPECT_EQ(pixel(shot->image, 1000 - 80, 300), ui::Rgba::rgb(20, 21, 23));
}

TEST(Screenshot, InjectedInputReachesTheFrames) {
    if (!ui::display_available()) GTEST_SKIP() << "no display";
    ui::ScreenshotOptions options;
    options.size = ImVec2(200, 100);
    // More than one frame, because ImGui finds the window under the pointer from the frame before;
    // the hover cannot be relied on in the first.
    options.frames = 3;
    SDL_Event move{};
    move.type = SDL_MOUSEMOTION;
    move.motion.x = 50;  // pixels; zoom 1
    move.motion.y = 50;
    options.input[0] = {move};
    // Overwritten in each frame, so it ends up with the state of the last one.
    bool hovered_last = false;
    auto shot = ui::take_screenshot(options, [&](ui::Frame& f) {
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(ImVec2(200, 100));
        ImGui::Begin("hover", nullptr, ImGuiWindowFlags_NoDecoration);
        ImRect r(20, 20, 80, 80);
        ui::Response resp = ui::interact("spot", r, ui::Sense::Click);
        ui::DrawListPainter painter = ui::DrawListPainter::current_window(f.fonts);
        // Paints the hover state into the image, red or blue, so the pixel check shows that the
        // captured frame had already seen the pointer. interact() must run first to supply the
        // state for this same frame.
        painter.rect_filled(r.Min, r.Max, 0, resp.hovered ? ui::Rgba::rgb(255, 0, 0) : ui::Rgba::rgb(0, 0, 255));
        hovered_last = resp.hovered;
        ImGui::End();
    });
    ASSERT_TRUE(shot) << shot.error();
    EXPECT_TRUE(hovered_last);
    EXPECT_EQ(pixel(shot->image, 50, 50), ui::Rgba::rgb(255, 0, 0));
}
