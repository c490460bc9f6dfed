/*
 * Stands in for a window by building the SDL events a real one would receive and passing them to
 * the frame driver's input translator. The input methods only queue: nothing reaches ImGui until a
 * frame begins, so input must be fed before the frame meant to see it. Positions are given in
 * points and sent in pixels, as SDL would report them. begin_frame() moves the fake clock and
 * starts the driver's frame, and end_frame() finishes it and appends its window commands to the
 * running list.
 */
#include "ui/headless.h"

#include <cmath>
#include <cstring>
#include <mutex>

namespace ui {

// The table is built once even if several threads ask at the same time, and every later call
// shares it. Both objects are static because the table keeps reading the font bytes held by the
// definitions.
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

// The pixel size is fixed here from the clamped zoom. If clamp_zoom leaves 1.25 as it is, 1440 by
// 900 points become 1800 by 1125 pixels.
HeadlessWindow::HeadlessWindow(ImVec2 size_points, float zoom)
    : size_(size_points), pixels_(size_points.x * clamp_zoom(zoom), size_points.y * clamp_zoom(zoom)) {
    repaint_ = std::make_shared<RepaintState>();
    // The clock captures this object's address, so the window must stay where it is for as long as
    // the repaint state can be asked for the time.
    repaint_->clock = [this] { return now_ms; };
    driver_ = std::make_unique<FrameDriver>(shared_fonts(), FontDefinitions{}, repaint_);
    driver_->set_zoom(zoom);
}

HeadlessWindow::HeadlessWindow(ImVec2 size_points, float zoom, FontDefinitions defs)
    : size_(size_points), pixels_(size_points.x * clamp_zoom(zoom), size_points.y * clamp_zoom(zoom)) {
    repaint_ = std::make_shared<RepaintState>();
    repaint_->clock = [this] { return now_ms; };
    // No shared table is passed here, so these definitions are the driver's source of fonts.
    driver_ = std::make_unique<FrameDriver>(nullptr, std::move(defs), repaint_);
    driver_->set_zoom(zoom);
}

void HeadlessWindow::feed(const SDL_Event& event) { driver_->input().feed(event); }

// The position is remembered in points for later presses and sent in whole pixels, so it can shift
// a little: 10.3 points at zoom 1.5 is 15.45, sent as 15, which the translator divides back to 10.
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

// Uses the position of the last move_pointer(). A motion event given straight to feed() does not
// update it, so a press after one puts the pointer back at the stored place.
void HeadlessWindow::press(int button) { feed(button_event(true, button, pointer_x_, pointer_y_, driver_->zoom())); }
void HeadlessWindow::release(int button) { feed(button_event(false, button, pointer_x_, pointer_y_, driver_->zoom())); }
// Press and release land in the same frame, so the translator holds the release back. A widget
// that reacts to the release needs one more frame to see it.
void HeadlessWindow::click(float x, float y, int button) {
    move_pointer(x, y);
    press(button);
    release(button);
}

// SDL's key-to-scancode table is filled by SDL_Init; tests run without it.
static SDL_Scancode scancode_of(SDL_Keycode key) {
    // Letters run in the same order in both numberings, so the distance from the first one carries
    // over: SDLK_c is two past SDLK_a and gives SDL_SCANCODE_C.
    if (key >= SDLK_a && key <= SDLK_z) return static_cast<SDL_Scancode>(SDL_SCANCODE_A + (key - SDLK_a));
    if (key >= SDLK_1 && key <= SDLK_9) return static_cast<SDL_Scancode>(SDL_SCANCODE_1 + (key - SDLK_1));
    // Zero comes before 1 among the keycodes but after 9 among the scancodes, so it cannot share
    // the digit range.
    if (key == SDLK_0) return SDL_SCANCODE_0;
    if (key >= SDLK_F1 && key <= SDLK_F12) return static_cast<SDL_Scancode>(SDL_SCANCODE_F1 + (key - SDLK_F1));
    switch (key) {
        case SDLK_RETURN:
            return SDL_SCANCODE_RETURN;
        case SDLK_ESCAPE:
            return SDL_SCANCODE_ESCAPE;
        case SDLK_BACKSPACE:
            return SDL_SCANCODE_BACKSPACE;
        case SDLK_TAB:
            return SDL_SCANCODE_TAB;
        case SDLK_SPACE:
            return SDL_SCANCODE_SPACE;
        case SDLK_DELETE:
            return SDL_SCANCODE_DELETE;
        case SDLK_LEFT:
            return SDL_SCANCODE_LEFT;
        case SDLK_RIGHT:
            return SDL_SCANCODE_RIGHT;
        case SDLK_UP:
            return SDL_SCANCODE_UP;
        case SDLK_DOWN:
            return SDL_SCANCODE_DOWN;
        case SDLK_HOME:
            return SDL_SCANCODE_HOME;
        case SDLK_END:
            return SDL_SCANCODE_END;
        case SDLK_KP_ENTER:
            return SDL_SCANCODE_KP_ENTER;
        case SDLK_LSHIFT:
            return SDL_SCANCODE_LSHIFT;
        case SDLK_LCTRL:
            return SDL_SCANCODE_LCTRL;
        case SDLK_LALT:
            return SDL_SCANCODE_LALT;
        default:
            return SDL_GetScancodeFromKey(key);
    }
}

// ImGui's modifier flags come from `sdl_mods` alone: pressing SDLK_LSHIFT without KMOD_LSHIFT
// leaves Shift off.
void HeadlessWindow::key_down(SDL_Keycode key, Uint16 sdl_mods, bool repeat) {
    SDL_Event e{};
    e.type = SDL_KEYDOWN;
    e.key.keysym.sym = key;
    e.key.keysym.scancode = scancode_of(key);
    e.key.keysym.mod = sdl_mods;
    e.key.repeat = repeat ? 1 : 0;
    e.key.state = SDL_PRESSED;
    feed(e);
}
void HeadlessWindow::key_up(SDL_Keycode key, Uint16 sdl_mods) {
    SDL_Event e{};
    e.type = SDL_KEYUP;
    e.key.keysym.sym = key;
    e.key.keysym.scancode = scancode_of(key);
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
    // SDL's text field has a fixed size and needs a closing zero. Longer text is cut at that byte
    // count, even inside a UTF-8 character, so it has to be sent in several calls.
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
    // The translator reads the precise fields. The whole-number ones drop the fraction, so half a
    // notch is 0 here.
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
    // The clock moves first, so the driver and the repaint clock see the same time during the
    // frame.
    now_ms += step_ms;
    return driver_->begin_frame(pixels_, pixels_, static_cast<float>(step_ms) / 1000.0f, now_ms);
}

void HeadlessWindow::end_frame() {
    driver_->end_frame();
    // Copied after the driver has ended the frame. The list is not emptied here, so commands of
    // earlier frames stay in front.
    for (auto& c : driver_->frame().commands) commands.push_back(c);
}

void HeadlessWindow::frame(const std::function<void(Frame&)>& update, int64_t step_ms) {
    Frame& f = begin_frame(step_ms);
    // An empty function is allowed and gives a frame that only takes in the input.
    if (update) update(f);
    end_frame();
}

}  // namespace ui
