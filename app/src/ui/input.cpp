/*
 * Collects SDL events as they arrive and replays them in order into ImGuiIO once a frame. feed()
 * never touches ImGui: it queues what must be replayed and notes at once what needs no order, such
 * as key presses, close requests and dropped files. apply() then walks the queue, because the
 * meaning of a wheel notch depends on the modifiers at that moment and a release depends on
 * whether its press came in the same frame. Releases held back this way are the one piece of input
 * state that passes from one apply() to the next.
 */
#include "ui/input.h"

#include <SDL2/SDL_mouse.h>

#include <algorithm>
#include <cmath>

namespace ui {

// SDL has separate bits for the left and right keys, and each mask covers both: left Shift with
// right Ctrl gives ModCtrl | ModShift, which is 3. Lock keys such as Caps Lock are dropped, so
// they do not disturb a comparison of shortcuts.
unsigned key_mods_from_sdl(Uint16 mod) {
    unsigned m = ModNone;
    if (mod & KMOD_CTRL) m |= ModCtrl;
    if (mod & KMOD_SHIFT) m |= ModShift;
    if (mod & KMOD_ALT) m |= ModAlt;
    if (mod & KMOD_GUI) m |= ModSuper;
    return m;
}

void InputTranslator::configure(ImGuiIO& io) {
    // Keyboard navigation stays off: arrows and Space are the program's.
    io.ConfigFlags &= ~(ImGuiConfigFlags_NavEnableKeyboard | ImGuiConfigFlags_NavEnableGamepad);
    // ImGui looks up each of its named keys through this map as an index into KeysDown. apply()
    // fills KeysDown by scancode, so the values here must be scancodes too, not keycodes.
    io.KeyMap[ImGuiKey_Tab] = SDL_SCANCODE_TAB;
    io.KeyMap[ImGuiKey_LeftArrow] = SDL_SCANCODE_LEFT;
    io.KeyMap[ImGuiKey_RightArrow] = SDL_SCANCODE_RIGHT;
    io.KeyMap[ImGuiKey_UpArrow] = SDL_SCANCODE_UP;
    io.KeyMap[ImGuiKey_DownArrow] = SDL_SCANCODE_DOWN;
    io.KeyMap[ImGuiKey_PageUp] = SDL_SCANCODE_PAGEUP;
    io.KeyMap[ImGuiKey_PageDown] = SDL_SCANCODE_PAGEDOWN;
    io.KeyMap[ImGuiKey_Home] = SDL_SCANCODE_HOME;
    io.KeyMap[ImGuiKey_End] = SDL_SCANCODE_END;
    io.KeyMap[ImGuiKey_Insert] = SDL_SCANCODE_INSERT;
    io.KeyMap[ImGuiKey_Delete] = SDL_SCANCODE_DELETE;
    io.KeyMap[ImGuiKey_Backspace] = SDL_SCANCODE_BACKSPACE;
    io.KeyMap[ImGuiKey_Space] = SDL_SCANCODE_SPACE;
    io.KeyMap[ImGuiKey_Enter] = SDL_SCANCODE_RETURN;
    io.KeyMap[ImGuiKey_Escape] = SDL_SCANCODE_ESCAPE;
    io.KeyMap[ImGuiKey_KeyPadEnter] = SDL_SCANCODE_KP_ENTER;
    // The letters serve the shortcuts of ImGui's text fields: select all, copy, paste, cut, redo
    // and undo.
    io.KeyMap[ImGuiKey_A] = SDL_SCANCODE_A;
    io.KeyMap[ImGuiKey_C] = SDL_SCANCODE_C;
    io.KeyMap[ImGuiKey_V] = SDL_SCANCODE_V;
    io.KeyMap[ImGuiKey_X] = SDL_SCANCODE_X;
    io.KeyMap[ImGuiKey_Y] = SDL_SCANCODE_Y;
    io.KeyMap[ImGuiKey_Z] = SDL_SCANCODE_Z;
}

void InputTranslator::feed(const SDL_Event& e) {
    switch (e.type) {
        case SDL_MOUSEMOTION:
            pending_.push_back({Pending::MouseMove, e.motion.x, e.motion.y});
            input_.had_input = true;
            break;
        case SDL_MOUSEBUTTONDOWN:
        case SDL_MOUSEBUTTONUP:
            // A button event carries its own position, so a move goes in ahead of it. The click
            // then lands in the right place even if no motion event came first.
            pending_.push_back({Pending::MouseMove, e.button.x, e.button.y});
            pending_.push_back({Pending::MouseButton, e.button.button, e.type == SDL_MOUSEBUTTONDOWN ? 1 : 0});
            input_.had_input = true;
            break;
        case SDL_MOUSEWHEEL: {
            // The precise values keep the fractions of a notch that touchpads and fine wheels
            // send.
            float y = e.wheel.preciseY, x = e.wheel.preciseX;
            // SDL marks events whose direction the system has reversed. Negating them gives one
            // meaning of the sign for the rest of the code.
            if (e.wheel.direction == SDL_MOUSEWHEEL_FLIPPED) y = -y, x = -x;
            Pending p{Pending::Wheel};
            p.wheel = y;
            // For a wheel entry `a` is the axis, 0 for vertical and 1 for horizontal. A diagonal
            // movement becomes two entries.
            p.a = 0;
            pending_.push_back(p);
            if (x != 0.0f) {
                Pending h{Pending::Wheel};
                h.wheel = x;
                h.a = 1;
                pending_.push_back(h);
            }
            input_.had_input = true;
            break;
        }
        case SDL_KEYDOWN:
        case SDL_KEYUP: {
            // The modifiers are stored as they were at this event, so a Ctrl released later in the
            // same frame does not change what came before it.
            Pending p{e.type == SDL_KEYDOWN ? Pending::KeyDown : Pending::KeyUp, e.key.keysym.scancode,
                      e.key.keysym.mod};
            pending_.push_back(p);
            // Only presses become records for the program, auto-repeats included. Releases matter
            // to ImGui alone.
            if (e.type == SDL_KEYDOWN)
                input_.keys.push_back(
                    KeyEvent{e.key.keysym.sym, key_mods_from_sdl(e.key.keysym.mod), e.key.repeat != 0, false});
            input_.had_input = true;
            break;
        }
        case SDL_TEXTINPUT: {
            Pending p{Pending::Text};
            p.text = e.text.text;
            pending_.push_back(std::move(p));
            input_.had_input = true;
            break;
        }
        case SDL_WINDOWEVENT:
            switch (e.window.event) {
                case SDL_WINDOWEVENT_CLOSE:
                    input_.close_requested = true;
                    break;
                case SDL_WINDOWEVENT_FOCUS_GAINED:
                    pending_.push_back({Pending::Focus, 1});
                    input_.focus_changed = true;
                    break;
                case SDL_WINDOWEVENT_FOCUS_LOST:
                    pending_.push_back({Pending::Focus, 0});
                    input_.focus_changed = true;
                    break;
                case SDL_WINDOWEVENT_LEAVE:
                    pending_.push_back({Pending::Leave});
                    break;
                default:
                    break;
            }
            // Set for each window event, even those without a case above, such as a resize, so the
            // loop paints again after them.
            input_.had_input = true;
            break;
        case SDL_QUIT:
            input_.close_requested = true;
            break;
        case SDL_DROPFILE:
            if (e.drop.file) {
                input_.dropped_files.emplace_back(e.drop.file);
                // SDL hands ownership of the path to whoever receives the event, so it is copied
                // and then freed. The same drop event must not be fed twice or have its path read
                // afterwards.
                SDL_free(e.drop.file);
            }
            input_.had_input = true;
            break;
        default:
            break;
    }
}

FrameInput InputTranslator::apply(ImGuiIO& io) {
    // Releases held back from the last frame (went down and up within it).
    for (int sc : release_next_) {
        // One list holds both kinds of release: scancodes lie below 512 and mouse buttons start at
        // 1000, so 1001 is ImGui's button 1, the right one.
        if (sc >= 1000) {
            io.MouseDown[sc - 1000] = false;
        } else if (sc >= 0 && sc < 512) {
            io.KeysDown[sc] = false;
        }
    }
    // Emptied before the replay, which fills it again with the releases for the next frame.
    release_next_.clear();
    bool down_this_frame_mouse[5] = {};
    std::vector<int> down_this_frame_keys;
    float zoom = zoom_ > 0.0f ? zoom_ : 1.0f;
    // Stays -1 until a key event is replayed. Until then the wheel goes by the modifiers ImGui
    // still holds from earlier frames.
    int current_mods = -1;
    for (const Pending& p : pending_) {
        switch (p.kind) {
            case Pending::MouseMove:
                // SDL reports pixels and ImGui works in points: x = 300 at zoom 1.5 becomes 200.
                io.MousePos = ImVec2(p.a / zoom, p.b / zoom);
                break;
            case Pending::MouseButton: {
                int index = -1;
                // SDL counts left, middle, right from 1, ImGui counts left, right, middle from 0.
                // Other buttons keep -1 and are ignored.
                if (p.a == SDL_BUTTON_LEFT) index = 0;
                if (p.a == SDL_BUTTON_RIGHT) index = 1;
                if (p.a == SDL_BUTTON_MIDDLE) index = 2;
                if (index < 0) break;
                if (p.b) {
                    io.MouseDown[index] = true;
                    down_this_frame_mouse[index] = true;
                } else if (down_this_frame_mouse[index]) {
                    release_next_.push_back(1000 + index);  // ImGui sees the press this frame
                } else {
                    io.MouseDown[index] = false;
                }
                break;
            }
            case Pending::Wheel: {
                bool ctrl = current_mods >= 0 ? (current_mods & KMOD_CTRL) != 0 : io.KeyCtrl;
                bool shift = current_mods >= 0 ? (current_mods & KMOD_SHIFT) != 0 : io.KeyShift;
                if (p.a == 0 && ctrl) {
                    // Notches multiply, so two up give 1.1 * 1.1 = 1.21, and one up with one down
                    // comes back to 1 apart from rounding.
                    input_.zoom_factor *= std::pow(kZoomStep, p.wheel);
                    break;  // Ctrl+wheel zooms and scrolls nothing
                }
                // ImGui reads Shift itself for its own scroll areas; it gets the wheel as it came.
                if (p.a == 1) {
                    io.MouseWheelH += p.wheel;
                    input_.scroll_delta.x += p.wheel * kWheelPoints;
                } else {
                    io.MouseWheel += p.wheel;
                    // One notch with Shift held is 50 points of horizontal scrolling for the
                    // program.
                    if (shift)
                        input_.scroll_delta.x += p.wheel * kWheelPoints;
                    else
                        input_.scroll_delta.y += p.wheel * kWheelPoints;
                }
                break;
            }
            case Pending::KeyDown:
            case Pending::KeyUp: {
                current_mods = p.b;
                io.KeyCtrl = (p.b & KMOD_CTRL) != 0;
                io.KeyShift = (p.b & KMOD_SHIFT) != 0;
                io.KeyAlt = (p.b & KMOD_ALT) != 0;
                io.KeySuper = (p.b & KMOD_GUI) != 0;
                int sc = p.a;
                // KeysDown has 512 entries. The modifiers above are taken over even when the key
                // itself is out of range.
                if (sc < 0 || sc >= 512) break;
                if (p.kind == Pending::KeyDown) {
                    io.KeysDown[sc] = true;
                    down_this_frame_keys.push_back(sc);
                } else if (std::find(down_this_frame_keys.begin(), down_this_frame_keys.end(), sc) !=
                           down_this_frame_keys.end()) {
                    // ImGui samples key states once a frame, so clearing the key now would hide
                    // the press altogether.
                    release_next_.push_back(sc);
                } else {
                    io.KeysDown[sc] = false;
                }
                break;
            }
            case Pending::Text:
                io.AddInputCharactersUTF8(p.text.c_str());
                break;
            case Pending::Focus:
                io.AddFocusEvent(p.a != 0);
                if (!p.a) {
                    // Keys held when the window lost focus never see their release.
                    std::fill(std::begin(io.KeysDown), std::end(io.KeysDown), false);
                    io.KeyCtrl = io.KeyShift = io.KeyAlt = io.KeySuper = false;
                }
                break;
            case Pending::Leave:
                // ImGui's own value for no mouse position, so nothing stays hovered after the
                // pointer leaves.
                io.MousePos = ImVec2(-FLT_MAX, -FLT_MAX);
                break;
        }
    }
    pending_.clear();
    FrameInput out = std::move(input_);
    // Moving out of the record only copies its plain fields. Without this reset, a close request
    // or zoom factor would be reported again in the next frame.
    input_ = FrameInput{};
    return out;
}

}  // namespace ui
