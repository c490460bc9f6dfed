// Accessibility records: what the program's own controls say about themselves
// each frame, and the events (click, double, triple, focus, change) that a
// control's response brought. Kept for tests; there is no screen-reader bridge.
#pragma once

#include <string>
#include <vector>

#include "imgui.h"
#include "imgui_internal.h"

namespace ui {

enum class AccessRole { Button, CheckBox, Label, Slider, TextField, Other };
enum class AccessEventKind { Click, DoubleClick, TripleClick, Focus, Change };

// The rectangle of the item ImGui added last (empty without a context): a
// record made right after its control takes the control's place on screen.
inline ImRect last_item_rect() {
    const ImGuiContext* g = ImGui::GetCurrentContext();
    return g ? g->LastItemData.Rect : ImRect();
}

struct AccessNode {
    AccessRole role = AccessRole::Button;
    std::string name;
    bool enabled = true;
    bool selected = false;
    // Where the control stood, for a test that points at it by name. Not part
    // of what the control says about itself, so equality leaves it out.
    ImRect rect = last_item_rect();
    friend bool operator==(const AccessNode& a, const AccessNode& b) {
        return a.role == b.role && a.name == b.name && a.enabled == b.enabled && a.selected == b.selected;
    }
};

struct AccessEvent {
    AccessEventKind kind;
    AccessNode node;
    friend bool operator==(const AccessEvent&, const AccessEvent&) = default;
};

// One frame's records, emptied when the next frame begins.
struct AccessLog {
    std::vector<AccessNode> nodes;
    std::vector<AccessEvent> events;
};

}  // namespace ui
