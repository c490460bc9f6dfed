#include "ui/frame.h"

#include <SDL2/SDL_events.h>

#include <chrono>

#include "ui/driver.h"

namespace ui {

int64_t steady_milliseconds() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

void RepaintHandle::request() const {
    if (!state_) return;
    state_->requests.fetch_add(1, std::memory_order_relaxed);
    if (state_->wake) state_->wake();
}

void RepaintHandle::request_after(int64_t ms) const {
    if (!state_) return;
    if (ms <= 0) {
        request();
        return;
    }
    int64_t now = state_->clock ? state_->clock() : steady_milliseconds();
    int64_t want = (ms > RepaintState::kNever - now) ? RepaintState::kNever : now + ms;
    int64_t current = state_->deadline.load(std::memory_order_relaxed);
    while (want < current && !state_->deadline.compare_exchange_weak(current, want, std::memory_order_relaxed)) {
    }
}

bool Frame::consume(SDL_Keycode key, unsigned mods) {
    bool taken = false;
    for (KeyEvent& k : keys) {
        if (!k.consumed && k.key == key && k.mods == mods) {
            k.consumed = true;
            taken = true;
        }
    }
    return taken;
}

std::pair<bool, bool> Frame::enter_escape_pressed() const {
    bool enter = false, escape = false;
    for (const KeyEvent& k : keys) {
        if (k.key == SDLK_RETURN || k.key == SDLK_KP_ENTER) enter = true;
        if (k.key == SDLK_ESCAPE) escape = true;
    }
    return {enter, escape};
}

bool Frame::key_pressed(SDL_Keycode key) const {
    for (const KeyEvent& k : keys)
        if (k.key == key) return true;
    return false;
}

void Frame::cancel_close() {
    close_requested = false;
    commands.emplace_back(CancelClose{});
}
void Frame::set_title(std::string title) { commands.emplace_back(SetTitle{std::move(title)}); }
void Frame::restore() { commands.emplace_back(Restore{}); }
void Frame::focus() { commands.emplace_back(Focus{}); }
void Frame::close() { commands.emplace_back(Close{}); }

void Frame::set_zoom(float zoom) {
    zoom = clamp_zoom(zoom);
    float in_force = requested_zoom_.value_or(zoom_);
    if (zoom == in_force) return;  // an equal factor does nothing, not even a repaint
    requested_zoom_ = zoom;
    repaint.request();
}

ImRect Frame::screen_rect() const {
    ImVec2 size = ImGui::GetIO().DisplaySize;
    return ImRect(ImVec2(0, 0), size);
}

Response interact(const char* id, ImRect rect, Sense sense, bool enabled) {
    return interact(ImGui::GetID(id), rect, sense, enabled);
}

Response interact(ImGuiID id, ImRect rect, Sense sense, bool enabled) {
    ImGuiContext& g = *GImGui;
    ImGuiIO& io = g.IO;
    // Inside an area the caller disabled as a whole (ImGui::BeginDisabled) the region is disabled too.
    if (g.CurrentItemFlags & ImGuiItemFlags_Disabled) enabled = false;
    Response r;
    r.id = id;
    r.rect = rect;
    r.enabled = enabled;
    bool added = ImGui::ItemAdd(rect, id, nullptr, enabled ? 0 : ImGuiItemFlags_Disabled);
    ImGuiStorage* storage = ImGui::GetStateStorage();
    const ImGuiID drag_key = id ^ 0x5f3759dfu;  // whether the item was being dragged
    bool was_dragging = storage->GetBool(drag_key, false);
    if (!added) {
        if (was_dragging) storage->SetBool(drag_key, false);
        return r;
    }
    if (!enabled || sense == Sense::Hover) {
        r.hovered = ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled);
        if (r.hovered) r.pointer = io.MousePos;
        if (was_dragging) storage->SetBool(drag_key, false);
        return r;
    }
    bool hovered = false, held = false;
    // No focus on click: keyboard focus is for keyboard navigation, which
    // would then show a focus outline on every button clicked.
    ImGuiButtonFlags flags =
        ImGuiButtonFlags_MouseButtonLeft | ImGuiButtonFlags_MouseButtonRight | ImGuiButtonFlags_NoNavFocus;
    // The release clears ImGui's record of the button, so read it first.
    int button_before = g.ActiveId == id ? g.ActiveIdMouseButton : -1;
    bool released_on = ImGui::ButtonBehavior(rect, id, &hovered, &held, flags);
    int button = held ? g.ActiveIdMouseButton : button_before;
    r.hovered = hovered;
    r.pressed = held;
    const bool either = sense == Sense::ClickAndDragEitherButton;
    bool wants_drag = sense == Sense::Drag || sense == Sense::ClickAndDrag || either;
    // The button whose drags this region takes, if `button` is one of them.
    const bool drag_button = button == 0 || (either && button == 1);
    bool dragging = wants_drag && held && drag_button && ImGui::IsMouseDragging(button);
    if (dragging) {
        r.dragged = true;
        r.drag_started = !was_dragging;
        r.drag_delta = io.MouseDelta;
    }
    if (was_dragging && !dragging) r.drag_stopped = true;
    if ((dragging || r.drag_stopped) && button == 1) r.secondary_drag = true;
    if (was_dragging != dragging) storage->SetBool(drag_key, dragging);
    bool wants_click = sense == Sense::Click || sense == Sense::ClickAndDrag || either;
    if (released_on && wants_click) {
        // A press that turned into a drag is no click.
        bool was_drag =
            was_dragging || (drag_button && button >= 0 && button < 5 &&
                             io.MouseDragMaxDistanceSqr[button] >= io.MouseDragThreshold * io.MouseDragThreshold);
        if (button == 0 && !(wants_drag && was_drag)) r.clicked = true;
        if (button == 1 && !(either && was_drag)) r.secondary_clicked = true;
    }
    if (wants_click && hovered && io.MouseClicked[0]) {
        r.double_clicked = io.MouseClickedCount[0] == 2;
        r.triple_clicked = io.MouseClickedCount[0] == 3;
    }
    if (held) r.press_origin = io.MouseClickedPos[button >= 0 && button < 5 ? button : 0];
    if (hovered || held) r.pointer = io.MousePos;
    // Keyboard focus as the keyboard shows it: ImGui also names a focus item
    // when a window is focused by the pointer, but hides it until keys move it.
    r.has_focus =
        g.NavId == id && !g.NavDisableHighlight && ImGui::IsWindowFocused(ImGuiFocusedFlags_RootAndChildWindows);
    r.gained_focus = r.has_focus && focus_at_frame_start() != id;
    return r;
}

}  // namespace ui
