// Input: SDL events turned into Dear ImGui's input (ImGuiIO) and into the
// frame's own records, with the interface zoom applied (positions in points).
// Nothing here needs SDL_Init, so tests feed SDL_Event values directly.
//
// - Keys: the frame's presses by SDL keycode (`KeyEvent`), because 1.86's
//   ImGuiKey has no F-keys, letters or digits. Keyboard navigation stays off:
//   arrows and Space belong to the program.
// - Wheel: a notch (preciseY) is kWheelPoints points of scrolling; Shift makes
//   it horizontal; Ctrl+wheel scrolls nothing and gives a zoom factor of
//   kZoomStep per notch instead.
// - Text: SDL_TEXTINPUT, so an input method's committed text arrives whole.
#pragma once

#include <SDL2/SDL_events.h>
#include <SDL2/SDL_keycode.h>

#include <string>
#include <vector>

#include "imgui.h"

namespace ui {

inline constexpr float kWheelPoints = 50.0f;
inline constexpr float kZoomStep = 1.1f;

// Modifier keys held with a press.
enum KeyMods : unsigned {
    ModNone = 0,
    ModCtrl = 1,
    ModShift = 2,
    ModAlt = 4,
    ModSuper = 8,
};

// One key press of the frame (an auto-repeat is a press with repeat set).
struct KeyEvent {
    SDL_Keycode key = SDLK_UNKNOWN;
    unsigned mods = ModNone;
    bool repeat = false;
    bool consumed = false;
};

// What one frame's events amount to, besides what goes into ImGuiIO.
struct FrameInput {
    std::vector<KeyEvent> keys;
    ImVec2 scroll_delta{0.0f, 0.0f};  // points; positive y scrolls content down (wheel away from the user)
    float zoom_factor = 1.0f;         // product of Ctrl+wheel notches, 1 when none
    bool close_requested = false;     // SDL_WINDOWEVENT_CLOSE or SDL_QUIT arrived
    bool had_input = false;           // any user input arrived (the loop then paints two more frames)
    bool focus_changed = false;
    std::vector<std::string> dropped_files;
};

// Turns SDL events into ImGuiIO state and a FrameInput. Feed every event of a
// frame, then call apply() once before ImGui::NewFrame.
class InputTranslator {
public:
    // Sets ImGuiIO's key map (to SDL scancodes) and turns keyboard navigation off.
    static void configure(ImGuiIO& io);

    void set_zoom(float zoom) { zoom_ = zoom; }
    float zoom() const { return zoom_; }

    void feed(const SDL_Event& event);
    // Writes the fed events into `io` and returns the frame's records; the
    // events are then spent. A key that went down and up within one frame is
    // kept down in ImGui until the next frame, so ImGui sees the press.
    FrameInput apply(ImGuiIO& io);

private:
    struct Pending {
        enum Kind { MouseMove, MouseButton, Wheel, KeyDown, KeyUp, Text, Focus, Leave } kind;
        int a = 0, b = 0;  // position, button or scancode, down flag
        float wheel = 0.0f;
        std::string text = {};
        Pending(Kind k, int a_ = 0, int b_ = 0) : kind(k), a(a_), b(b_) {}
    };
    std::vector<Pending> pending_;
    FrameInput input_;
    std::vector<int> release_next_;  // scancodes pressed and released in one frame
    float zoom_ = 1.0f;
};

// SDL's modifier state as KeyMods.
unsigned key_mods_from_sdl(Uint16 mod);

}  // namespace ui
