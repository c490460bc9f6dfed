// The export window over the main window, as PNGs in the build folder: with
// Stems chosen and one file that would be replaced, and while its export
// runs ("Rendering 2/3: ...").
#include <gtest/gtest.h>

#include <fstream>

#include "export_dialog_fixture.h"
#include "ui/screenshot.h"

#ifndef TESSARYN_OUTPUT_DIR
#define TESSARYN_OUTPUT_DIR "."
#endif

namespace {

// The App with three tracks and an export folder (no headless window: the
// screenshot makes its own).
struct ShotApp {
    App app = shell_test::quiet_app();
    export_test::TempFolder folder;
    ShotApp() {
        const TrackData like = app.project.tracks.at(0);
        app.project.tracks = {export_test::vocal_track(like, "Lead"),
                              export_test::vocal_track(like, "Mid", -6.5, -0.35),
                              export_test::vocal_track(like, "Pad")};
    }
};

size_t count_colour(const ui::Screenshot& shot, uint8_t r, uint8_t g, uint8_t b, int tolerance = 0) {
    size_t n = 0;
    const auto& px = shot.image.pixels;
    for (size_t i = 0; i + 3 < px.size(); i += 4)
        if (std::abs(px[i] - r) <= tolerance && std::abs(px[i + 1] - g) <= tolerance &&
            std::abs(px[i + 2] - b) <= tolerance)
            ++n;
    return n;
}

// Runs the screenshot's frames; before each, the path-status worker has
// answered what the frame before asked, so the last frame shows the answers.
Result<ui::Screenshot> shoot(App& app, const std::string& name) {
    ui::ScreenshotOptions options;
    options.size = ImVec2(1440, 900);
    options.frames = 5;
    options.png = std::string(TESSARYN_OUTPUT_DIR) + "/" + name;
    return ui::take_screenshot(options, [&](ui::Frame& f) {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (app.path_status.busy() && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        app.update(f);
    });
}

TEST(ShellScreenshot, ExportDialogStemsWithAReplacedFile) {
    if (!ui::display_available()) GTEST_SKIP() << "no display";
    ShotApp h;
    h.app.project.tracks[2].mute = true;
    std::ofstream(h.folder.path / "song_Mid.wav") << "old";
    open_export_dialog(h.app);
    h.app.export_dialog.folder = h.folder.path.string();
    h.app.export_dialog.file_name = "song";
    h.app.export_dialog.destination = ExportDestination::Stems;
    auto shot = shoot(h.app, "screenshot_export_dialog.png");
    ASSERT_TRUE(shot) << shot.error();
    EXPECT_GT(count_colour(*shot, 0xff, 0x6a, 0x3d, 8), 500u);  // the Export button's fill and the marked row
    EXPECT_GT(count_colour(*shot, 0x1e, 0x1f, 0x22), 100000u);  // the window's fill
}

TEST(ShellScreenshot, ExportDialogWhileRendering) {
    if (!ui::display_available()) GTEST_SKIP() << "no display";
    ShotApp h;
    open_export_dialog(h.app);
    h.app.export_dialog.folder = h.folder.path.string();
    h.app.export_dialog.file_name = "song";
    h.app.export_dialog.destination = ExportDestination::Stems;
    auto [sender, receiver] = make_export_channel();
    h.app.export_dialog.progress_rx.emplace(std::move(receiver));
    h.app.export_dialog.progress_text = "Starting...";
    sender.send({true, "Rendering 2/3: song_Mid.wav"});
    auto shot = shoot(h.app, "screenshot_export_running.png");
    ASSERT_TRUE(shot) << shot.error();
    EXPECT_EQ(h.app.export_dialog.progress_text, "Rendering 2/3: song_Mid.wav");
    EXPECT_TRUE(h.app.export_dialog.open);
    EXPECT_GT(count_colour(*shot, 0xff, 0x6a, 0x3d, 8), 20u);  // the spinner
}

}  // namespace
