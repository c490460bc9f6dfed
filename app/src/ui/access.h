// Accessibility records: what the program's own controls say about themselves
// each frame, and the events (click, double, triple, focus, change) that a
// control's response brought. Kept for tests; there is no screen-reader bridge.
#pragma once

#include <string>
#include <vector>

namespace ui {

enum class AccessRole { Button, CheckBox, Label, Slider, TextField, Other };
enum class AccessEventKind { Click, DoubleClick, TripleClick, Focus, Change };

struct AccessNode {
    AccessRole role = AccessRole::Button;
    std::string name;
    bool enabled = true;
    bool selected = false;
    friend bool operator==(const AccessNode&, const AccessNode&) = default;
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
