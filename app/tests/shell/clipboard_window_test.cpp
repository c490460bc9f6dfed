// Copied notes put their notice on the system clipboard: a real window (under
// xvfb-run in CI), the App's frame, and the text read back through SDL.
#include <SDL2/SDL_clipboard.h>
#include <gtest/gtest.h>

#include "app_for_tests.h"
#include "ui/screenshot.h"

#ifndef TESSARYN_OUTPUT_DIR
#define TESSARYN_OUTPUT_DIR "."
#endif

TEST(ClipboardWindow, CopiedNotesNoticeReachesTheSystemClipboard) {
    if (!ui::display_available()) GTEST_SKIP() << "no display";
    shell_test::AppWithHost t;
    t.track().notes = {shell_test::note_at(0, 480), shell_test::note_at(480, 480), shell_test::note_at(960, 480)};
    // Indices into the notes: the first and third are selected, hence the count of 2 in the
    // expected notice.
    t.app.selected_notes = {0, 2};
    ui::ScreenshotOptions options;
    options.size = ImVec2(1000, 700);
    // Frame 0 copies and updates, frame 1 reads the clipboard back after its own update, and frame
    // 2 only updates.
    options.frames = 3;
    options.png = std::string(TESSARYN_OUTPUT_DIR) + "/screenshot_clipboard.png";
    int frame = 0;
    std::string read_back;
    // Starts true so that the final check fails if frame 1 never runs.
    bool pending_after = true;
    auto shot = ui::take_screenshot(options, [&](ui::Frame& f) {
        if (frame == 0) {
            // Known other text goes in first, so a notice left by an earlier run cannot make the
            // test pass.
            SDL_SetClipboardText("something else");
            ASSERT_TRUE(t.app.copy_notes());
        }
        t.app.update(f);
        if (frame == 1) {
            pending_after = t.app.clipboard_text_pending;
            char* text = SDL_GetClipboardText();
            read_back = text ? text : "";
            // SDL allocates the returned text, so it is copied and then released with SDL_free.
            SDL_free(text);
        }
        ++frame;
    });
    ASSERT_TRUE(shot) << shot.error();
    EXPECT_EQ(read_back, "Tessaryn: 2 copied notes");
    EXPECT_FALSE(pending_after);
}
