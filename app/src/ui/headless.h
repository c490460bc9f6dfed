// A window without a window, for tests: an ImGui context with the program's
// fonts (built once per test program), input fed as SDL events through the
// layer's own translation, frames ended with ImGui::Render, window commands
// recorded, and a fake clock.
#pragma once

#include <SDL2/SDL_events.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "ui/driver.h"
#include "ui/frame.h"

namespace ui {

class HeadlessWindow {
public:
    // A window of `size_points` at `zoom`; its size in pixels then stays, as a
    // real window's does when the zoom changes.
    explicit HeadlessWindow(ImVec2 size_points = {1440, 900}, float zoom = 1.0f);
    // With fonts of its own, built from `defs` (zoom tests); otherwise the shared table.
    HeadlessWindow(ImVec2 size_points, float zoom, FontDefinitions defs);

    // The fonts at zoom 1.0, built on first use and kept for the program.
    static std::shared_ptr<FontTable> shared_fonts();

    // Input for the next frame.
    void feed(const SDL_Event& event);
    void move_pointer(float x, float y);  // points
    void press(int button = 1);           // SDL_BUTTON_LEFT = 1
    void release(int button = 1);
    void click(float x, float y, int button = 1);                                 // move, press and release: one frame
    void key(SDL_Keycode key, Uint16 sdl_mods = KMOD_NONE, bool repeat = false);  // down and up
    void key_down(SDL_Keycode key, Uint16 sdl_mods = KMOD_NONE, bool repeat = false);
    void key_up(SDL_Keycode key, Uint16 sdl_mods = KMOD_NONE);
    void text(const std::string& utf8);
    void wheel(float notches_y, float notches_x = 0.0f);
    void request_close();

    // One frame: begin, the update, end. The clock advances by `step_ms`.
    void frame(const std::function<void(Frame&)>& update, int64_t step_ms = 16);
    // The same with begin and end split, for tests that look between them.
    Frame& begin_frame(int64_t step_ms = 16);
    void end_frame();

    // Every window command given so far, in order.
    std::vector<WindowCommand> commands;
    int64_t now_ms = 0;  // the fake clock
    FrameDriver& driver() { return *driver_; }
    ImVec2 size() const { return size_; }
    ImVec2 pixels() const { return pixels_; }
    float pointer_x() const { return pointer_x_; }
    float pointer_y() const { return pointer_y_; }

private:
    ImVec2 size_;
    ImVec2 pixels_;
    float pointer_x_ = 0, pointer_y_ = 0;
    std::shared_ptr<RepaintState> repaint_;
    std::unique_ptr<FrameDriver> driver_;
};

}  // namespace ui
