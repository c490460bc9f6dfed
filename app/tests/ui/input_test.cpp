// Input translation: key presses, consumption, Enter and Escape, wheel rules,
// text, the zoom on pointer positions, and clicks that fit within one frame.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "imgui_internal.h"
#include "ui/headless.h"

namespace {

// Feeds synthetic input to a headless window and checks what the next frame sees. Events queue up
// on the window through calls such as key(), wheel(), text() or feed(), and frame() then hands the
// translated result to a body as a ui::Frame, beside ImGui's own input state. Input must therefore
// be queued before the frame that should see it, and most checks sit inside the body. Presses,
// scroll and close requests last for one frame, while held keys carry over to later ones. The
// helper here opens a fixed window at the origin and leaves the matching ImGui::End() to its
// caller.
void begin_test_window() {
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImVec2(400, 300));
    ImGui::Begin("test", nullptr, ImGuiWindowFlags_NoDecoration);
}

}  // namespace

TEST(Keys, PressesArriveBySdlKeycodeWithModifiersAndRepeats) {
    ui::HeadlessWindow w;
    w.key(SDLK_F2);
    w.key(SDLK_a, KMOD_LCTRL);
    w.key(SDLK_7);
    // Held down and never released, so the empty second frame also shows that a held key adds no
    // presses by itself.
    w.key_down(SDLK_RIGHT, KMOD_NONE, true);
    w.key(SDLK_z, KMOD_LCTRL | KMOD_LSHIFT);
    w.frame([](ui::Frame& f) {
        // Five inputs give five entries, since releases add none. The assertion leaves the body
        // early if the count is off, before the entries are indexed.
        ASSERT_EQ(f.keys.size(), 5u);
        EXPECT_EQ(f.keys[0].key, SDLK_F2);
        EXPECT_EQ(f.keys[0].mods, ui::ModNone);
        EXPECT_FALSE(f.keys[0].repeat);
        EXPECT_EQ(f.keys[1].key, SDLK_a);
        EXPECT_EQ(f.keys[1].mods, ui::ModCtrl);
        EXPECT_EQ(f.keys[2].key, SDLK_7);
        EXPECT_EQ(f.keys[3].key, SDLK_RIGHT);
        EXPECT_TRUE(f.keys[3].repeat);
        EXPECT_EQ(f.keys[4].mods, ui::ModCtrl | ui::ModShift);
    });
    // Presses belong to their frame only.
    w.frame([](ui::Frame& f) { EXPECT_TRUE(f.keys.empty()); });
}

TEST(Keys, ConsumeTakesAPressOnceAndMatchesModifiersExactly) {
    ui::HeadlessWindow w;
    w.key(SDLK_s, KMOD_LCTRL);
    w.key(SDLK_s, KMOD_LCTRL, true);
    w.key(SDLK_s, KMOD_LCTRL | KMOD_LSHIFT);
    w.frame([](ui::Frame& f) {
        EXPECT_FALSE(f.consume(SDLK_s));  // no press of plain S
        // One call takes the press and its repeat together, which is why the same call fails right
        // after. The Ctrl+Shift press has other modifiers and stays for its own call.
        EXPECT_TRUE(f.consume(SDLK_s, ui::ModCtrl));
        EXPECT_FALSE(f.consume(SDLK_s, ui::ModCtrl));  // taken, repeat included
        EXPECT_TRUE(f.consume(SDLK_s, ui::ModCtrl | ui::ModShift));
        // Looks at the key alone: it ignores both the modifiers and the consumed mark.
        EXPECT_TRUE(f.key_pressed(SDLK_s));  // still seen as pressed
        for (const ui::KeyEvent& k : f.keys) EXPECT_TRUE(k.consumed);
    });
}

TEST(Keys, EnterAndEscapeInOneFrameAreBothPressed) {
    ui::HeadlessWindow w;
    struct Case {
        const char* name;
        std::function<void(ui::HeadlessWindow&)> input;
        bool enter, escape;
    };
    // The cases share one window and run in this order. The second shows that presses do not
    // linger, and the last depends on the one before it, which leaves Escape down without a
    // release.
    std::vector<Case> cases = {
        {"both", [](auto& w) { w.key(SDLK_RETURN), w.key(SDLK_ESCAPE); }, true, true},
        {"none", [](auto&) {}, false, false},
        {"keypad enter", [](auto& w) { w.key(SDLK_KP_ENTER); }, true, false},
        {"escape repeat", [](auto& w) { w.key_down(SDLK_ESCAPE, KMOD_NONE, true); }, false, true},
        {"escape held from the last frame", [](auto&) {}, false, false},
    };
    for (auto& c : cases) {
        c.input(w);
        w.frame([&](ui::Frame& f) {
            auto [enter, escape] = f.enter_escape_pressed();
            EXPECT_EQ(enter, c.enter) << c.name;
            EXPECT_EQ(escape, c.escape) << c.name;
        });
    }
}

TEST(Keys, KeyboardNavigationIsOff) {
    ui::HeadlessWindow w;
    // With this flag set, ImGui would use keys such as the arrows to move its own focus.
    w.frame([](ui::Frame&) { EXPECT_EQ(ImGui::GetIO().ConfigFlags & ImGuiConfigFlags_NavEnableKeyboard, 0); });
}

TEST(Wheel, NotchesScrollPointsShiftTurnsItCtrlZooms) {
    ui::HeadlessWindow w;
    w.wheel(1.0f);
    w.frame([](ui::Frame& f) {
        EXPECT_FLOAT_EQ(f.scroll_delta.y, ui::kWheelPoints);
        EXPECT_FLOAT_EQ(f.scroll_delta.x, 0.0f);
        EXPECT_FLOAT_EQ(f.zoom_factor, 1.0f);
    });
    w.wheel(0.5f);  // a precise (touchpad) half notch
    w.frame([](ui::Frame& f) { EXPECT_FLOAT_EQ(f.scroll_delta.y, 0.5f * ui::kWheelPoints); });
    w.key_down(SDLK_LSHIFT, KMOD_LSHIFT);
    w.wheel(-2.0f);
    w.frame([](ui::Frame& f) {
        EXPECT_FLOAT_EQ(f.scroll_delta.x, -2.0f * ui::kWheelPoints);
        EXPECT_FLOAT_EQ(f.scroll_delta.y, 0.0f);
    });
    // Shift is released before Ctrl goes down, so that the next wheel event carries Ctrl alone.
    w.key_up(SDLK_LSHIFT, KMOD_NONE);
    w.key_down(SDLK_LCTRL, KMOD_LCTRL);
    w.wheel(2.0f);
    w.frame([](ui::Frame& f) {
        // The factor is the zoom step raised to the number of notches, here 2.
        EXPECT_NEAR(f.zoom_factor, ui::kZoomStep * ui::kZoomStep, 1e-5);
        EXPECT_FLOAT_EQ(f.scroll_delta.y, 0.0f);
        EXPECT_FLOAT_EQ(ImGui::GetIO().MouseWheel, 0.0f);  // ImGui's areas do not scroll either
    });
    // Ctrl is still down. The factor covers one frame only: a notch back gives 1 / kZoomStep, not
    // the earlier square divided by the step.
    w.wheel(-1.0f);
    w.frame([](ui::Frame& f) { EXPECT_NEAR(f.zoom_factor, 1.0f / ui::kZoomStep, 1e-5); });
}

TEST(Text, CommittedInputMethodTextReachesAField) {
    ui::HeadlessWindow w;
    char buffer[64] = "";
    bool wanted_text = false;
    auto body = [&](bool focus) {
        // The flag is captured by value because the parameter is gone once the outer call returns;
        // the buffer and the result stay shared by reference.
        return [&, focus](ui::Frame&) {
            begin_test_window();
            if (focus) ImGui::SetKeyboardFocusHere();
            ImGui::InputText("##lyric", buffer, sizeof buffer);
            ImGui::End();
            // Gathered over the frames, as ImGui raises this flag only in the frame after a field
            // has asked for text.
            wanted_text = wanted_text || ImGui::GetIO().WantTextInput;
        };
    };
    w.frame(body(true));
    // The focus request takes effect a frame later, so the field is not ready for text until this
    // frame has run.
    w.frame(body(false));
    w.text("\xe3\x81\x8b\xe3\x81\xaa\xe6\xad\x8c");  // かな歌, committed at once
    w.frame(body(false));
    w.frame(body(false));
    EXPECT_STREQ(buffer, "\xe3\x81\x8b\xe3\x81\xaa\xe6\xad\x8c");
    EXPECT_TRUE(wanted_text);
    // Backspace pressed and released within one frame still deletes.
    w.key(SDLK_BACKSPACE);
    w.frame(body(false));
    w.frame(body(false));
    // One Backspace removes a whole character, three bytes in UTF-8, leaving six of the nine.
    EXPECT_STREQ(buffer, "\xe3\x81\x8b\xe3\x81\xaa");
}

TEST(Pointer, PositionsAreInPointsAtTheZoom) {
    ui::HeadlessWindow w({720, 450}, 2.0f);
    SDL_Event e{};
    e.type = SDL_MOUSEMOTION;
    e.motion.x = 200;
    e.motion.y = 100;
    w.feed(e);
    w.frame([](ui::Frame& f) {
        // The event is in pixels: 200 / 2.0 = 100 and 100 / 2.0 = 50. The display size stays at
        // the 720 points given to the window.
        EXPECT_FLOAT_EQ(ImGui::GetIO().MousePos.x, 100.0f);
        EXPECT_FLOAT_EQ(ImGui::GetIO().MousePos.y, 50.0f);
        EXPECT_FLOAT_EQ(ImGui::GetIO().DisplaySize.x, 720.0f);
        EXPECT_FLOAT_EQ(f.zoom(), 2.0f);
    });
}

TEST(Window, CloseRequestsAndDroppedFilesArriveWithTheFrame) {
    ui::HeadlessWindow w;
    w.request_close();
    SDL_Event drop{};
    drop.type = SDL_DROPFILE;
    const char* path = "/tmp/song.ustx";
    // SDL expects the handler of a drop event to release the name with SDL_free, so it has to come
    // from SDL's allocator and not be a literal. The extra byte holds the terminator.
    drop.drop.file = static_cast<char*>(SDL_malloc(std::strlen(path) + 1));
    std::strcpy(drop.drop.file, path);
    w.feed(drop);
    w.frame([](ui::Frame& f) {
        EXPECT_TRUE(f.close_requested);
        ASSERT_EQ(f.dropped_files.size(), 1u);
        EXPECT_EQ(f.dropped_files[0], "/tmp/song.ustx");
    });
    w.frame([](ui::Frame& f) { EXPECT_FALSE(f.close_requested); });
    SDL_Event quit{};
    quit.type = SDL_QUIT;
    // A quit event sets the same flag as a close request to the window.
    w.feed(quit);
    w.frame([](ui::Frame& f) { EXPECT_TRUE(f.close_requested); });
}
