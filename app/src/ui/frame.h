// The frame: what one pass of the window loop hands the program. Everything
// but RepaintHandle is main-thread.
//
//   ui::run_window(options, create, update)      ui/window.h
//   ui::HeadlessWindow                           ui/headless.h (tests: no window, no GPU)
//
// A frame carries the frame's key presses (`keys`, `consume`,
// `enter_escape_pressed`), the wheel in points and the Ctrl+wheel zoom factor,
// the close request, the window commands the program gives (recorded, carried
// out after the frame), repaint requests, the interface zoom, the font table,
// accessibility records and the memory of panels and modals.
#pragma once

#include <SDL2/SDL_keycode.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "imgui.h"
#include "imgui_internal.h"
#include "ui/access.h"
#include "ui/colour.h"
#include "ui/fonts.h"
#include "ui/input.h"

namespace ui {

// ---------------------------------------------------------------- repaint

// Milliseconds on a monotonic clock; tests give a fake one.
using Clock = std::function<int64_t()>;
int64_t steady_milliseconds();

// Shared between the loop and every RepaintHandle.
struct RepaintState {
    static constexpr int64_t kNever = INT64_MAX;
    Clock clock = steady_milliseconds;
    std::atomic<int64_t> deadline{kNever};  // the loop paints when the clock reaches it
    std::atomic<int> requests{0};           // request() calls since the loop last looked
    std::function<void()> wake;             // pushes an SDL user event (none in tests)
};

// Asks the loop for a repaint. Copyable; any thread.
class RepaintHandle {
public:
    RepaintHandle() = default;
    explicit RepaintHandle(std::shared_ptr<RepaintState> state) : state_(std::move(state)) {}
    // Repaint as soon as possible (wakes the loop).
    void request() const;
    // Repaint within `ms` milliseconds: lowers the deadline, never raises it.
    void request_after(int64_t ms) const;
    bool valid() const { return state_ != nullptr; }

private:
    std::shared_ptr<RepaintState> state_;
};

// ---------------------------------------------------------------- window commands

struct CancelClose {};
struct SetTitle {
    std::string title;
};
struct Restore {};  // from minimised
struct Focus {};
struct Close {};
using WindowCommand = std::variant<CancelClose, SetTitle, Restore, Focus, Close>;

// ---------------------------------------------------------------- interaction

// ClickAndDragEitherButton also reports a drag of the secondary button (for
// strokes that erase with it); the other senses drag with the primary only.
enum class Sense { Hover, Click, Drag, ClickAndDrag, ClickAndDragEitherButton };

// One frame's interaction with a rectangle. Built by interact(); tests may build
// one by hand. A disabled region reports hovering only (for its hover text).
struct Response {
    ImGuiID id = 0;
    ImRect rect;
    bool enabled = true;
    bool hovered = false;
    bool pressed = false;  // a button that went down on it is still held
    bool clicked = false;  // primary click (released on it)
    bool double_clicked = false;
    bool triple_clicked = false;
    bool secondary_clicked = false;
    bool drag_started = false;
    bool dragged = false;  // the primary button drags it (past the threshold), or the secondary one when sensed
    bool drag_stopped = false;
    bool secondary_drag = false;         // the drag started, held or stopped is the secondary button's
    ImVec2 drag_delta{0, 0};             // pointer movement this frame while dragged
    std::optional<ImVec2> press_origin;  // where the press began, while pressed
    std::optional<ImVec2> pointer;       // pointer position while hovered or pressed
    bool changed = false;                // set by the control that changed its value
    bool has_focus = false;              // keyboard focus
    bool gained_focus = false;

    void mark_changed() { changed = true; }
    // Hovered or pressed.
    bool contains_pointer() const { return hovered || pressed; }
};

// ---------------------------------------------------------------- the frame

struct PanelMemory;  // ui/panels.h
class ModalStack;    // ui/modal.h

class Frame {
public:
    // ---- keys
    std::vector<KeyEvent> keys;
    // Takes the first not yet consumed press of `key` with exactly `mods`
    // held, and every other such press of the frame; true when there was one.
    bool consume(SDL_Keycode key, unsigned mods = ModNone);
    // Whether Enter and whether Escape were pressed this frame (presses and
    // auto-repeats, consumed or not); a key merely held counts as not pressed.
    std::pair<bool, bool> enter_escape_pressed() const;
    // Whether any press of the key arrived this frame (consumed or not).
    bool key_pressed(SDL_Keycode key) const;

    // ---- pointer and wheel
    ImVec2 scroll_delta{0, 0};  // points
    float zoom_factor = 1.0f;   // Ctrl+wheel
    std::vector<std::string> dropped_files;

    // ---- window
    bool close_requested = false;  // a close request arrived this frame; nothing closes unless close() is called
    void cancel_close();
    void set_title(std::string title);
    void restore();
    void focus();
    void close();
    std::vector<WindowCommand> commands;  // in call order; carried out after the frame
    bool window_focused = true;

    // ---- repaint, time, zoom
    RepaintHandle repaint;
    int64_t now_ms = 0;
    float zoom() const { return zoom_; }
    // Takes effect from the next frame (the atlas is rebuilt first) and repaints;
    // an equal factor does nothing. Limited to 0.75..2.0.
    void set_zoom(float zoom);
    std::optional<float> requested_zoom() const { return requested_zoom_; }

    // ---- fonts, accessibility, memory
    const FontTable* fonts = nullptr;
    ImFont* font(FontFamily family, float size) const { return fonts ? fonts->get(family, size) : nullptr; }
    AccessLog access;
    PanelMemory* panels = nullptr;
    ModalStack* modals = nullptr;

    // The whole window in points.
    ImRect screen_rect() const;

    // Used by the loop.
    void set_current_zoom(float zoom) { zoom_ = zoom; }
    void clear_zoom_request() { requested_zoom_.reset(); }

private:
    float zoom_ = 1.0f;
    std::optional<float> requested_zoom_;
};

// The interaction of the rectangle `rect` under `id` this frame, in the
// current ImGui window (registered as an item, so ImGui's hover rules of
// overlapping windows and popups hold). With `enabled` false it only hovers.
Response interact(ImGuiID id, ImRect rect, Sense sense, bool enabled = true);

// The keyboard focus id as it stood when this frame began (for Response::gained_focus).
ImGuiID focus_at_frame_start();
Response interact(const char* id, ImRect rect, Sense sense, bool enabled = true);

}  // namespace ui
