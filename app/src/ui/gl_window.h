// The SDL window with its OpenGL 3.3 core context and ImGui's OpenGL3
// renderer, shared by run_window and the screenshot helper.
#pragma once

#include <SDL2/SDL.h>

#include <functional>
#include <memory>

#include "base/result.h"
#include "ui/driver.h"
#include "ui/window.h"

namespace ui {

class GlWindow {
public:
    ~GlWindow();
    // Opens the window and the context; `defs` are the fonts the driver builds.
    Result<void> open(const WindowOptions& options, FontDefinitions defs);

    FrameDriver& driver() { return *driver_; }
    SDL_Window* window() const { return window_; }
    Uint32 wake_event() const { return wake_event_; }

    // Feeds one event; true when it was user input (or a wake).
    void feed(const SDL_Event& event);
    // One frame: input, NewFrame, update, Render, draw; carries out the window
    // commands. Returns true when a frame asked to close.
    bool frame(const std::function<void(Frame&)>& update);
    void swap();
    // The framebuffer as drawn last, top row first.
    Image read_pixels() const;

private:
    void apply_commands(const std::vector<WindowCommand>& commands, bool& close);
    void update_text_input();
    void upload_font_texture();
    void update_cursor();
    SDL_Window* window_ = nullptr;
    SDL_GLContext gl_ = nullptr;
    bool sdl_started_ = false;
    bool renderer_started_ = false;
    bool device_objects_ = false;  // the renderer's shaders and buffers are made
    unsigned font_texture_ = 0;    // the atlas, one 8-bit channel
    std::unique_ptr<FrameDriver> driver_;
    std::shared_ptr<RepaintState> repaint_;
    Uint32 wake_event_ = 0;
    uint64_t last_counter_ = 0;
    bool text_input_on_ = false;
    ImVec2 last_ime_{-1, -1};
    int last_cursor_ = -2;
    SDL_Cursor* cursors_[ImGuiMouseCursor_COUNT] = {};
};

}  // namespace ui
