// The loop's timing and the window commands, without a window: repaint
// requests and deadlines on a fake clock, commands recorded in call order.
#include "ui/window.h"

#include <GL/gl.h>
#include <SDL2/SDL.h>
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "ui/headless.h"
#include "ui/schedule.h"
#include "ui/screenshot.h"

TEST(Repaint, DeadlinesOnAFakeClock) {
    auto state = std::make_shared<ui::RepaintState>();
    int64_t now = 0;
    state->clock = [&] { return now; };
    int wakes = 0;
    state->wake = [&] { ++wakes; };
    ui::PaintSchedule schedule(state);
    ui::RepaintHandle handle(state);

    EXPECT_EQ(schedule.wait_ms(now), 0);  // the first frame
    EXPECT_TRUE(schedule.take_due(now));
    EXPECT_EQ(schedule.wait_ms(now), -1);  // nothing to do: sleep until an event
    EXPECT_FALSE(schedule.take_due(now));

    handle.request_after(100);
    EXPECT_EQ(schedule.wait_ms(now), 100);
    now = 50;
    EXPECT_EQ(schedule.wait_ms(now), 50);
    handle.request_after(200);  // later: the deadline stays
    EXPECT_EQ(schedule.wait_ms(now), 50);
    ui::RepaintHandle copy = handle;  // copies share the deadline
    copy.request_after(20);
    EXPECT_EQ(schedule.wait_ms(now), 20);
    now = 69;
    EXPECT_FALSE(schedule.take_due(now));
    now = 70;
    EXPECT_TRUE(schedule.take_due(now));
    EXPECT_EQ(schedule.wait_ms(now), -1);
    EXPECT_EQ(wakes, 0);

    handle.request();
    EXPECT_EQ(wakes, 1);
    EXPECT_EQ(schedule.wait_ms(now), 0);
    EXPECT_TRUE(schedule.take_due(now));
    EXPECT_FALSE(schedule.take_due(now));

    // Input: this frame and two more, so hover settles.
    schedule.input();
    int painted = 0;
    while (schedule.take_due(now)) ++painted;
    EXPECT_EQ(painted, 1 + ui::kFramesAfterInput);

    ui::RepaintHandle none;
    none.request();  // a handle without a loop does nothing
    none.request_after(10);
}

TEST(Repaint, RequestsFromAnotherThread) {
    auto state = std::make_shared<ui::RepaintState>();
    ui::PaintSchedule schedule(state);
    schedule.take_due(0);
    ui::RepaintHandle handle(state);
    std::thread worker([handle] { handle.request(); });
    worker.join();
    EXPECT_TRUE(schedule.take_due(0));
}

TEST(WindowCommands, RecordedInCallOrder) {
    ui::HeadlessWindow w;
    w.request_close();
    w.frame([](ui::Frame& f) {
        EXPECT_TRUE(f.close_requested);
        f.cancel_close();
        EXPECT_FALSE(f.close_requested);
        f.set_title("* untitled - Tessaryn Free (beta)");
        f.restore();
        f.focus();
    });
    w.frame([](ui::Frame& f) {
        EXPECT_TRUE(f.commands.empty());  // a frame starts with none
        f.close();
    });
    ASSERT_EQ(w.commands.size(), 5u);
    EXPECT_TRUE(std::holds_alternative<ui::CancelClose>(w.commands[0]));
    EXPECT_EQ(std::get<ui::SetTitle>(w.commands[1]).title, "* untitled - Tessaryn Free (beta)");
    EXPECT_TRUE(std::holds_alternative<ui::Restore>(w.commands[2]));
    EXPECT_TRUE(std::holds_alternative<ui::Focus>(w.commands[3]));
    EXPECT_TRUE(std::holds_alternative<ui::Close>(w.commands[4]));
}

TEST(WindowOptions, IconIsADarkRoundedSquareWithALightRimAndAnOrangeInitial) {
    ui::Image icon = ui::app_icon();
    ASSERT_EQ(icon.width, 256);
    ASSERT_EQ(icon.height, 256);
    auto at = [&](int x, int y) {
        const unsigned char* p = icon.pixels.data() + (size_t(y) * 256 + x) * 4;
        return ui::Rgba{p[0], p[1], p[2], p[3]};
    };
    EXPECT_EQ(at(0, 0).a, 0);                              // outside the rounded corner
    EXPECT_EQ(at(128, 12), ui::Rgba::rgb(244, 239, 230));  // the rim
    EXPECT_EQ(at(40, 200), ui::Rgba::rgb(30, 31, 34));     // the dark face
    EXPECT_EQ(at(128, 150), ui::Rgba::rgb(255, 106, 61));  // the stem of the T
    EXPECT_EQ(at(70, 78), ui::Rgba::rgb(255, 106, 61));    // its bar
    EXPECT_EQ(at(70, 150), ui::Rgba::rgb(30, 31, 34));     // beside the stem
    EXPECT_FALSE(ui::decode_png("not a png"));
}

TEST(Window, FailsWithATextWithoutADisplay) {
    if (ui::display_available()) GTEST_SKIP() << "a display is there";
    unsetenv("SDL_VIDEODRIVER");
    int updates = 0;
    auto r = ui::run_window(ui::WindowOptions{}, nullptr, [&](ui::Frame& f) {
        ++updates;
        f.close();  // should the window open after all, the test still ends
    });
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "no display to open the window on");
    EXPECT_EQ(updates, 0);
}

TEST(Window, RunsUntilAFrameClosesAndWakesOnARequestFromAnotherThread) {
    if (!ui::display_available()) GTEST_SKIP() << "no display";
    ui::WindowOptions options;
    options.title = "untitled - Tessaryn Free (beta)";
    options.inner_size = ImVec2(640, 400);
    options.min_inner_size = ImVec2(320, 200);
    options.maximized = false;
    options.icon = ui::app_icon();
    int created = 0, frames = 0;
    ui::RepaintHandle handle;
    std::thread worker;
    bool had_fonts = false;
    auto r = ui::run_window(
        options,
        [&](ui::CreateContext& c) {
            ++created;
            handle = c.repaint;
            c.zoom = 1.25f;
            had_fonts = c.fonts.fonts.count("barlow") == 1;
        },
        [&](ui::Frame& f) {
            ++frames;
            EXPECT_FLOAT_EQ(f.zoom(), 1.25f);
            if (frames == 2) {
                EXPECT_STREQ(ImGui::GetClipboardText(), "Tessaryn: 3 copied notes");
            }
            if (frames == 1) {
                ImGui::SetClipboardText("Tessaryn: 3 copied notes");  // through SDL's clipboard
                f.set_title("* untitled - Tessaryn Free (beta)");
                // A worker's request wakes the sleeping loop.
                worker = std::thread([handle] {
                    std::this_thread::sleep_for(std::chrono::milliseconds(30));
                    handle.request();
                });
            }
            if (frames >= 8)
                f.close();
            else if (frames > 1)
                f.repaint.request_after(1);
        });
    if (worker.joinable()) worker.join();
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(created, 1);
    EXPECT_TRUE(had_fonts);
    EXPECT_EQ(frames, 8);
}

// A later start's hand-off restores and focuses the window: restoring brings
// a minimised window back and leaves a maximized one maximized. The window's
// class names the program.
TEST(Window, RestoreLeavesAMaximizedWindowMaximized) {
    if (!ui::display_available()) GTEST_SKIP() << "no display";
    ui::WindowOptions options;
    options.title = "untitled - Tessaryn Free (beta)";
    options.inner_size = ImVec2(640, 400);
    options.min_inner_size = ImVec2(320, 200);
    options.maximized = true;
    int frames = 0;
    Uint32 before = 0, after = 0;
    auto r = ui::run_window(options, nullptr, [&](ui::Frame& f) {
        SDL_Window* window = SDL_GL_GetCurrentWindow();
        ASSERT_NE(window, nullptr);
        ++frames;
        if (frames == 1) {
            before = SDL_GetWindowFlags(window);
            f.restore();
            f.focus();
        }
        if (frames == 3) {
            after = SDL_GetWindowFlags(window);
            f.close();
        } else {
            f.repaint.request();
        }
    });
    ASSERT_TRUE(r) << r.error();
    ASSERT_TRUE(before & SDL_WINDOW_MAXIMIZED) << "the window did not start maximized";
    EXPECT_TRUE(after & SDL_WINDOW_MAXIMIZED);
    EXPECT_FALSE(after & SDL_WINDOW_MINIMIZED);
}

// Once the atlas is on the GPU its pixels on our side are freed; a new zoom
// builds and uploads them again (the fonts then have the new size) and frees
// them once more.
TEST(Window, FreesTheAtlasPixelsAfterUploadAndRebuildsThemOnZoom) {
    if (!ui::display_available()) GTEST_SKIP() << "no display";
    ui::WindowOptions options;
    options.inner_size = ImVec2(640, 400);
    options.maximized = false;
    int frames = 0;
    std::vector<bool> freed;
    std::vector<GLint> formats;
    float font_size_after_zoom = 0.0f;
    auto r = ui::run_window(options, nullptr, [&](ui::Frame& f) {
        ++frames;
        const ImFontAtlas* atlas = ImGui::GetIO().Fonts;
        freed.push_back(atlas->TexPixelsAlpha8 == nullptr && atlas->TexPixelsRGBA32 == nullptr);
        if (frames == 2 || frames == 5) {
            // On the GPU as one 8-bit channel, a quarter of RGBA's memory.
            GLint format = 0, last = 0;
            glGetIntegerv(GL_TEXTURE_BINDING_2D, &last);
            glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(reinterpret_cast<intptr_t>(atlas->TexID)));
            glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_INTERNAL_FORMAT, &format);
            glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(last));
            formats.push_back(format);
        }
        if (frames == 3) f.set_zoom(1.5f);
        if (frames == 5) font_size_after_zoom = f.fonts->default_font()->FontSize;
        if (frames >= 6)
            f.close();
        else
            f.repaint.request_after(1);
    });
    ASSERT_TRUE(r) << r.error();
    ASSERT_EQ(freed.size(), 6u);
    // Held while the first frame uploads them and the frame after the zoom
    // rebuilds them; freed after each.
    EXPECT_EQ(freed, (std::vector<bool>{false, true, true, false, true, true}));
    EXPECT_FLOAT_EQ(font_size_after_zoom, 14.0f * 1.5f);
    EXPECT_EQ(formats, (std::vector<GLint>{GL_R8, GL_R8}));
}
