/*
 * Lays out a window by cutting strips off a remaining rectangle and opening each strip as its own
 * ImGui window. Panels::place does the work for top, bottom and right: it asks size_of for a size,
 * shrinks area_, opens the window, handles the splitter, runs the body and closes the window.
 * Sizes live in the frame's PanelMemory, so a drag or a change of content is written in one frame
 * and shapes the panel in the next. Call order decides the layout, because each call sees only
 * what earlier ones left.
 */
#include "ui/panels.h"

#include <algorithm>
#include <cmath>

namespace ui {

namespace {

// Position and size are set by code every frame, so moving and saved settings are off.
// NoBringToFrontOnFocus keeps a click in one panel from raising it over windows that overlap it.
constexpr ImGuiWindowFlags kPanelFlags = ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove |
                                         ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoBringToFrontOnFocus |
                                         ImGuiWindowFlags_NoFocusOnAppearing | ImGuiWindowFlags_NoScrollWithMouse;

// The lower bound wins when the range is inverted: lo 100 and hi 50 give 100 for every v.
float clamp_range(float v, float lo, float hi) { return std::fmin(std::fmax(v, lo), std::fmax(lo, hi)); }

}  // namespace

void begin_panel_window(const std::string& id, ImRect rect, const PanelFrame& frame) {
    ImGui::SetNextWindowPos(rect.Min);
    ImGui::SetNextWindowSize(ImVec2(std::fmax(rect.GetWidth(), 0.0f), std::fmax(rect.GetHeight(), 0.0f)));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, frame.margin);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, 0.0f);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, frame.outline ? 1.0f : 0.0f);
    // ImGui's default minimum window size would enlarge thin panels beyond their rectangle.
    ImGui::PushStyleVar(ImGuiStyleVar_WindowMinSize, ImVec2(1, 1));
    ImGui::PushStyleColor(ImGuiCol_WindowBg, frame.fill.to_vec4());
    ImGui::PushStyleColor(ImGuiCol_Border, colour(Colour::Rule).to_vec4());
    ImGui::Begin(id.c_str(), nullptr, kPanelFlags);
    // Begin has already taken these values for the window, so they are popped here and the body's
    // own widgets and pop-ups keep the surrounding style. The counts must match the pushes above.
    ImGui::PopStyleColor(2);
    ImGui::PopStyleVar(4);
}

void end_panel_window() { ImGui::End(); }

Panels::Panels(Frame& frame) : Panels(frame, frame.screen_rect()) {}
Panels::Panels(Frame& frame, ImRect area) : frame_(frame), area_(area) {}

float Panels::size_of(const PanelSpec& spec) const {
    if (spec.exact) return *spec.exact;
    PanelMemory* memory = frame_.panels;
    if (spec.resizable) {
        float size = spec.default_size;
        if (memory) {
            auto it = memory->dragged.find(spec.id);
            if (it != memory->dragged.end()) size = it->second;
        }
        // Clamped on reading too, since the default or a remembered size may lie outside the range
        // given this frame.
        return clamp_range(size, spec.min_size, spec.max_size);
    }
    float content = kMinContentPanel;
    if (memory) {
        auto it = memory->content.find(spec.id);
        if (it != memory->content.end()) content = it->second;
    }
    return std::fmax(content, kMinContentPanel);
}

ImRect Panels::top(const PanelSpec& spec, const PanelBody& body) { return place(Side::Top, spec, body); }
ImRect Panels::bottom(const PanelSpec& spec, const PanelBody& body) { return place(Side::Bottom, spec, body); }
ImRect Panels::right(const PanelSpec& spec, const PanelBody& body) { return place(Side::Right, spec, body); }

ImRect Panels::place(Side side, const PanelSpec& spec, const PanelBody& body) {
    float size = size_of(spec);
    ImRect rect = area_;
    switch (side) {
        case Side::Top:
            // A panel never takes more than is left. With 100 points of height remaining, a size
            // of 30 leaves 70, while a size of 130 takes all 100 and leaves an empty area.
            size = std::fmin(size, area_.GetHeight());
            rect.Max.y = rect.Min.y + size;
            area_.Min.y = rect.Max.y;
            break;
        case Side::Bottom:
            size = std::fmin(size, area_.GetHeight());
            rect.Min.y = rect.Max.y - size;
            area_.Max.y = rect.Min.y;
            break;
        case Side::Right:
            size = std::fmin(size, area_.GetWidth());
            rect.Min.x = rect.Max.x - size;
            area_.Max.x = rect.Min.x;
            break;
    }
    begin_panel_window(spec.id, rect, spec.frame);
    ImRect inner(rect.Min.x + spec.frame.margin.x, rect.Min.y + spec.frame.margin.y, rect.Max.x - spec.frame.margin.x,
                 rect.Max.y - spec.frame.margin.y);
    if (spec.resizable && frame_.panels) {
        // The splitter on the inner edge, inside the panel. It is registered
        // before the body, whose items may reach under it: the first item
        // registered over a pixel takes the pointer.
        ImRect strip;
        switch (side) {
            case Side::Top:
                strip = ImRect(rect.Min.x, rect.Max.y - kSplitterWidth, rect.Max.x, rect.Max.y);
                break;
            case Side::Bottom:
                strip = ImRect(rect.Min.x, rect.Min.y, rect.Max.x, rect.Min.y + kSplitterWidth);
                break;
            case Side::Right:
                strip = ImRect(rect.Min.x, rect.Min.y, rect.Min.x + kSplitterWidth, rect.Max.y);
                break;
        }
        // False replaces the window's clip rectangle instead of intersecting with it, as the strip
        // may lie in the margin outside the content clip.
        ImGui::PushClipRect(strip.Min, strip.Max, false);
        Response r = interact((spec.id + "##splitter").c_str(), strip, Sense::Drag);
        ImGui::PopClipRect();
        bool vertical_edge = side == Side::Right;
        if (r.hovered || r.dragged)
            ImGui::SetMouseCursor(vertical_edge ? ImGuiMouseCursor_ResizeEW : ImGuiMouseCursor_ResizeNS);
        if (r.dragged) {
            // Positive means growth, which is towards the remaining area: down for top, up for
            // bottom, left for right. Dragging a right panel's edge 10 points left gives
            // drag_delta.x = -10 and a delta of 10.
            float delta = side == Side::Top ? r.drag_delta.y : side == Side::Bottom ? -r.drag_delta.y : -r.drag_delta.x;
            float from = size_of(spec);
            frame_.panels->dragged[spec.id] = clamp_range(from + delta, spec.min_size, spec.max_size);
        }
    }
    // Taken before the body moves the cursor, so the height used can be measured afterwards.
    float content_top = ImGui::GetCursorScreenPos().y;
    if (body) body(inner);
    if (!spec.exact && !spec.resizable && frame_.panels) {
        // Content-sized: next frame's height is this frame's content plus the margins.
        ImGuiWindow* window = ImGui::GetCurrentWindow();
        // CursorMaxPos covers laid-out items only; shapes put straight into the draw list don't
        // count. Items 40 high with a vertical margin of 8 store 56.
        float used = window->DC.CursorMaxPos.y - content_top;
        frame_.panels->content[spec.id] = std::fmax(used + 2.0f * spec.frame.margin.y, kMinContentPanel);
    }
    end_panel_window();
    return rect;
}

// Leaves area_ as it is, so remaining() still returns this rectangle afterwards.
ImRect Panels::central(const std::string& id, const PanelBody& body) {
    ImRect rect = area_;
    begin_panel_window(id, rect, PanelFrame{});
    if (body) body(rect);
    end_panel_window();
    return rect;
}

}  // namespace ui
