// Panels: the window's content rectangle cut in layout order (top, bottom and
// right panels first, each taking its space from what is left, then the
// central area). A panel is a borderless ImGui window at its rectangle with its
// frame: margins, fill, a 1-point outline, square corners. A resizable panel
// has a splitter on its inner edge; the size dragged is clamped to the panel's
// range and remembered per id for the run. A content-sized panel takes last
// frame's content height (at least 20).
//
// The central area may cut its own panels: call bottom() (or top(), right())
// again after the outer ones, then central() for the rest.
#pragma once

#include <functional>
#include <map>
#include <optional>
#include <string>

#include "imgui.h"
#include "imgui_internal.h"
#include "ui/colour.h"
#include "ui/frame.h"
#include "ui/style.h"

namespace ui {

inline constexpr float kMinContentPanel = 20.0f;
inline constexpr float kSplitterWidth = 6.0f;

struct PanelFrame {
    ImVec2 margin{0, 0};  // left = right, top = bottom
    Rgba fill = Rgba::transparent();
    bool outline = false;
};

struct PanelSpec {
    std::string id;
    PanelFrame frame;
    std::optional<float> exact;  // an exact width (right) or height (top, bottom)
    bool resizable = false;
    float default_size = 0.0f;  // resizable: start size and range
    float min_size = 0.0f;
    float max_size = 0.0f;

    static PanelSpec content_sized(std::string id, PanelFrame frame) {
        PanelSpec s;
        s.id = std::move(id);
        s.frame = frame;
        return s;
    }
    static PanelSpec exact_size(std::string id, float size, PanelFrame frame) {
        PanelSpec s = content_sized(std::move(id), frame);
        s.exact = size;
        return s;
    }
    static PanelSpec resizable_size(std::string id, float default_size, float min_size, float max_size,
                                    PanelFrame frame) {
        PanelSpec s = content_sized(std::move(id), frame);
        s.resizable = true;
        s.default_size = default_size;
        s.min_size = min_size;
        s.max_size = max_size;
        return s;
    }
};

// Sizes remembered for the run: dragged sizes and last frames' content heights.
struct PanelMemory {
    std::map<std::string, float> dragged;
    std::map<std::string, float> content;
};

using PanelBody = std::function<void(const ImRect& inner)>;

class Panels {
public:
    // Cuts `area` (by default the whole window).
    explicit Panels(Frame& frame);
    Panels(Frame& frame, ImRect area);

    // Each runs the body inside the panel and returns the panel's outer rectangle.
    ImRect top(const PanelSpec& spec, const PanelBody& body);
    ImRect bottom(const PanelSpec& spec, const PanelBody& body);
    ImRect right(const PanelSpec& spec, const PanelBody& body);
    // The rest of the area: a frameless window (no margin, fill or outline) under `id`.
    ImRect central(const std::string& id, const PanelBody& body);

    ImRect remaining() const { return area_; }

    // The size a panel gets this frame (its range applied), for tests and callers.
    float size_of(const PanelSpec& spec) const;

private:
    enum class Side { Top, Bottom, Right };
    ImRect place(Side side, const PanelSpec& spec, const PanelBody& body);
    Frame& frame_;
    ImRect area_;
};

// Opens a borderless ImGui window at `rect` with the frame; the caller draws,
// then calls end_panel_window(). Used by Panels, open for the odd area that
// needs a window of its own.
void begin_panel_window(const std::string& id, ImRect rect, const PanelFrame& frame);
void end_panel_window();

}  // namespace ui
