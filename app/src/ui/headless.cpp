#include "ui/headless.h"

#include <cmath>
#include <cstring>
#include <mutex>

namespace ui {

std::shared_ptr<FontTable> HeadlessWindow::shared_fonts() {
    static std::shared_ptr<FontTable> table;
    static FontDefinitions defs;  // the table reads its bytes in place
    static std::once_flag once;
    std::call_once(once, [] {
        defs = app_font_definitions();
        table = std::make_shared<FontTable>();
        table->build(defs, 1.0f);
    });
    return table;
}

HeadlessWindow::HeadlessWindow(ImVec2 size_points, float zoom) : size_(size_points) {
    repaint_ = std::make_shared<RepaintState>();
    repaint_->clock = [this] { return now_ms; };
    driver_ = std::make_unique<FrameDriver>(shared_fonts(), FontDefinitions{}, repaint_);
    driver_->set_zoom(zoom);
}

HeadlessWindow::HeadlessWindow(ImVec2 size_points, float zoom, FontDefinitions defs) : size_(size_points) {
    repaint_ = std::make_shared<RepaintState>();
    repaint_->clock = [this] { return now_ms; };
    driver_ = std::make_unique<FrameDriver>(nullptr, std::move(defs), repaint_);
    driver_->set_zoom(zoom);
}

void HeadlessWindow::feed(const SDL_Event& event) { driver_->input().feed(event); }

void HeadlessWindow::move_pointer(float x, float y) {
    pointer_x_ = x;
    pointer_y_ = y;
    SDL_Event e{};
    e.type = SDL_MOUSEMOTION;
    float z = driver_->zoom();
    e.motion.x = static_cast<int>(std::lround(x * z));
    e.motion.y = static_cast<int>(std::lround(y * z));
    feed(e);
}

static SDL_Event button_event(bool down, int button, float x, float y, float zoom) {
    SDL_Event e{};
    e.type = down ? SDL_MOUSEBUTTONDOWN : SDL_MOUSEBUTTONUP;
    e.button.button = static_cast<Uint8>(button);
    e.button.state = down ? SDL_PRESSED : SDL_RELEASED;
    e.button.x = static_cast<int>(std::lround(x * zoom));
    e.button.y = static_cast<int>(std::lround(y * zoom));
    return e;
}

void HeadlessWindow::press(int button) { feed(button_event(true, button, pointer_x_, pointer_y_, driver_->zoom())); }
void HeadlessWindow::release(int button) { feed(button_event(false, button, pointer_x_, pointer_y_, driver_->zoom())); }
void HeadlessWindow::click(float x, float y, int button) {
    move_pointer(x, y);
    press(button);
    release(button);
}

void HeadlessWindow::key_down(SDL_Keycode key, Uint16 sdl_mods, bool repeat) {
    SDL_Event e{};
    e.type = SDL_KEYDOWN;
    e.key.keysym.sym = key;
    e.key.keysym.scancode = SDL_GetScancodeFromKey(key);
    e.key.keysym.mod = sdl_mods;
    e.key.repeat = repeat ? 1 : 0;
    e.key.state = SDL_PRESSED;
    feed(e);
}
void HeadlessWindow::key_up(SDL_Keycode key, Uint16 sdl_mods) {
    SDL_Event e{};
    e.type = SDL_KEYUP;
    e.key.keysym.sym = key;
    e.key.keysym.scancode = SDL_GetScancodeFromKey(key);
    e.key.keysym.mod = sdl_mods;
    e.key.state = SDL_RELEASED;
    feed(e);
}
void HeadlessWindow::key(SDL_Keycode key, Uint16 sdl_mods, bool repeat) {
    key_down(key, sdl_mods, repeat);
    key_up(key, sdl_mods);
}
void HeadlessWindow::text(const std::string& utf8) {
    SDL_Event e{};
    e.type = SDL_TEXTINPUT;
    size_t n = std::min(utf8.size(), sizeof(e.text.text) - 1);
    std::memcpy(e.text.text, utf8.data(), n);
    e.text.text[n] = 0;
    feed(e);
}
void HeadlessWindow::wheel(float notches_y, float notches_x) {
    SDL_Event e{};
    e.type = SDL_MOUSEWHEEL;
    e.wheel.preciseY = notches_y;
    e.wheel.preciseX = notches_x;
    e.wheel.y = static_cast<Sint32>(notches_y);
    e.wheel.x = static_cast<Sint32>(notches_x);
    e.wheel.direction = SDL_MOUSEWHEEL_NORMAL;
    feed(e);
}
void HeadlessWindow::request_close() {
    SDL_Event e{};
    e.type = SDL_WINDOWEVENT;
    e.window.event = SDL_WINDOWEVENT_CLOSE;
    feed(e);
}

Frame& HeadlessWindow::begin_frame(int64_t step_ms) {
    now_ms += step_ms;
    float z = driver_->zoom();
    ImVec2 pixels(size_.x * z, size_.y * z);
    return driver_->begin_frame(pixels, pixels, static_cast<float>(step_ms) / 1000.0f, now_ms);
}

void HeadlessWindow::end_frame() {
    driver_->end_frame();
    for (auto& c : driver_->frame().commands) commands.push_back(c);
}

void HeadlessWindow::frame(const std::function<void(Frame&)>& update, int64_t step_ms) {
    Frame& f = begin_frame(step_ms);
    if (update) update(f);
    end_frame();
}

}  // namespace ui
