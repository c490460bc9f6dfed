// Every icon and the icon buttons in each state, drawn in the real window
// (under xvfb-run in CI) and written as a PNG into the build folder.
#include <gtest/gtest.h>

#include "ui/screenshot.h"
#include "widgets/widgets.h"

#ifndef TESSARYN_OUTPUT_DIR
// The build normally passes the folder in; without it the PNG lands in the working directory.
#define TESSARYN_OUTPUT_DIR "."
#endif

TEST(IconScreenshot, AllIconsAndButtonStates) {
    if (!ui::display_available()) GTEST_SKIP() << "no display";
    ui::ScreenshotOptions options;
    options.size = ImVec2(760, 200);
    // Sizes and positions are in points, and the zoom turns each point into two pixels: 760 by 200
    // points becomes an image 1520 pixels wide, as checked below.
    options.zoom = 2.0f;
    options.png = std::string(TESSARYN_OUTPUT_DIR) + "/screenshot_icons.png";
    auto shot = ui::take_screenshot(options, [](ui::Frame& f) {
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(ImGui::GetIO().DisplaySize);
        ImGui::Begin("icons", nullptr, ImGuiWindowFlags_NoDecoration);
        ui::DrawListPainter painter = ui::DrawListPainter::current_window(f.fonts);
        // Icons sit 40 points apart, starting at x = 24. With 18 kinds the last centre is at 24 +
        // 40 * 17 = 704, still inside the 760-point window; a row of 19 would end at 744, and a
        // twentieth would fall outside.
        for (int k = 0; k < widgets::kIconKindCount; ++k)
            widgets::paint_icon(painter, static_cast<widgets::IconKind>(k), 24.0f + 40.0f * k, 30.0f,
                                ui::Rgba::rgb(230, 230, 227));
        // The pixel check at the end counts from this corner, so moving the first button means
        // moving the sampled point too.
        ImGui::SetCursorScreenPos(ImVec2(12, 70));
        widgets::icon_button(f, widgets::IconKind::Pencil, 30, 28, widgets::IconButtonState::Selected, true, "Pencil",
                             "");
        ImGui::SameLine();
        widgets::icon_button(f, widgets::IconKind::Notes, 30, 28, widgets::IconButtonState::On, true, "Notes", "");
        ImGui::SameLine();
        widgets::icon_button(f, widgets::IconKind::Play, 30, 28, widgets::IconButtonState::Normal, true, "Play", "");
        ImGui::SameLine();
        widgets::icon_button(f, widgets::IconKind::Loop, 30, 28, widgets::IconButtonState::Normal, false, "Loop", "");
        ImGui::SameLine();
        widgets::icon_text_button(f, widgets::IconKind::Export, "Export audio", true);
        ImGui::SameLine();
        widgets::icon_text_button(f, widgets::IconKind::AddAudio, "Add audio track", false);
        ImGui::End();
    });
    ASSERT_TRUE(shot) << shot.error();
    const ui::Image& img = shot->image;
    ASSERT_EQ(img.width, 1520);
    // The Selected button's accent fill, at (12 + 2, 70 + 2) points.
    const unsigned char* p = img.pixels.data() + (size_t(72 * 2) * img.width + 14 * 2) * 4;
    // Point (14, 72) is pixel (28, 144), so the offset is (144 * 1520 + 28) * 4 bytes, four for
    // each RGBA pixel.
    EXPECT_EQ(ui::Rgba(p[0], p[1], p[2], p[3]), ui::Rgba::rgb(255, 106, 61));
}
