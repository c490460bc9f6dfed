// Modal windows: each draws black at alpha 100 over everything before it
// (which blocks the pointer from reaching it), then its window. Several stack
// in call order. begin() reports `dismissed` for a click on the backdrop, or
// Escape when this modal is the topmost one and no popup is open; what that
// means is the caller's to decide. "Topmost" is the last frame's order, so a
// modal takes Escape from its second frame on (the Escape is then consumed).
#pragma once

#include <string>
#include <vector>

#include "imgui.h"
#include "ui/colour.h"
#include "ui/frame.h"
#include "ui/style.h"

namespace ui {

struct ModalOptions {
    ImVec2 size{0, 0};  // 0: fits its content
    ImVec2 padding{16, 14};
    Rgba fill = colour(Colour::WindowBackground);
    Rgba outline = colour(Colour::WindowBorder);
};

struct ModalResult {
    bool dismissed = false;
    ImRect rect;  // the modal window's rectangle (last frame's when it fits its content)
};

class ModalStack {
public:
    // Call once per frame before the first begin() (the window loop does).
    void new_frame();
    ModalResult begin(const std::string& id, Frame& frame, const ModalOptions& options = {});
    void end();

    // The modals of the last frame, in call order.
    const std::vector<std::string>& last_frame() const { return last_; }
    bool any_open() const { return !current_.empty() || !last_.empty(); }

private:
    std::vector<std::string> current_;
    std::vector<std::string> last_;
};

}  // namespace ui
