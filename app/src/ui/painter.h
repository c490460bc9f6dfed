// The painter: shapes added to the current paint layer, clipped to a
// rectangle. `DrawListPainter` puts them into a Dear ImGui draw list;
// `RecordingPainter` keeps them in a list, so tests can read what was painted.
//
// Coordinates are in points (the interface's logical pixels). A shape whose
// colours are all fully transparent is skipped: nothing is added and no index
// is returned.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "imgui.h"
#include "imgui_internal.h"  // ImRect
#include "ui/colour.h"
#include "ui/fonts.h"

namespace ui {

struct Stroke {
    float width = 1.0f;
    Rgba colour = Rgba::transparent();
    friend bool operator==(const Stroke&, const Stroke&) = default;
};

// Which corners of a rectangle are rounded (ImGui's ImDrawFlags_RoundCorners*).
enum Corners : unsigned {
    CornersNone = 0,
    CornerTopLeft = 1,
    CornerTopRight = 2,
    CornerBottomLeft = 4,
    CornerBottomRight = 8,
    CornersAll = 15,
};

// A closed convex polygon, filled, no outline.
struct FilledPolygon {
    std::vector<ImVec2> points;
    Rgba fill;
};
// An open (or closed) path, stroked centred on the path.
struct Polyline {
    std::vector<ImVec2> points;
    bool closed = false;
    Stroke stroke;
};
struct Line {
    ImVec2 from, to;
    Stroke stroke;
};
// Either filled (fill not transparent) or outlined (stroke), never both.
struct Circle {
    ImVec2 centre;
    float radius = 0.0f;
    Rgba fill = Rgba::transparent();
    Stroke stroke;
};
struct FilledEllipse {
    ImVec2 centre;
    ImVec2 radii;
    Rgba fill;
};
// A rectangle with chosen rounded corners, filled and/or outlined.
struct RoundedRect {
    ImVec2 min, max;
    float radius = 0.0f;
    unsigned corners = CornersAll;
    Rgba fill = Rgba::transparent();
    Stroke stroke;
};
// One line of text; `pos` is its top-left corner.
struct Text {
    ImVec2 pos;
    FontFamily family = FontFamily::Proportional;
    float size = 14.0f;
    Rgba colour;
    std::string text;
};
// A dashed path: dashes of `dash` points with gaps of `gap` points along it.
struct Dashed {
    std::vector<ImVec2> points;
    float dash = 4.0f;
    float gap = 4.0f;
    Stroke stroke;
};

using Shape = std::variant<FilledPolygon, Polyline, Line, Circle, FilledEllipse, RoundedRect, Text, Dashed>;

// True when nothing of the shape would be visible (all its colours transparent).
bool is_invisible(const Shape& shape);

class Painter {
public:
    virtual ~Painter() = default;

    // Adds the shape, clipped to clip(); returns its index in this painter's
    // layer, or none when it was skipped as fully transparent.
    std::optional<std::size_t> add(Shape shape);

    ImRect clip() const { return clip_; }
    void set_clip(ImRect clip) { clip_ = clip; }
    const FontTable* fonts() const { return fonts_; }

    // Shorthands for the shapes.
    void filled_polygon(std::span<const ImVec2> points, Rgba fill);
    void polyline(std::span<const ImVec2> points, Stroke stroke, bool closed = false);
    void line(ImVec2 from, ImVec2 to, Stroke stroke);
    void circle_filled(ImVec2 centre, float radius, Rgba fill);
    void circle_outline(ImVec2 centre, float radius, Stroke stroke);
    void filled_ellipse(ImVec2 centre, ImVec2 radii, Rgba fill);
    void rect_filled(ImVec2 min, ImVec2 max, float radius, Rgba fill, unsigned corners = CornersAll);
    void rect_outline(ImVec2 min, ImVec2 max, float radius, Stroke stroke, unsigned corners = CornersAll);
    void text(ImVec2 pos, FontFamily family, float size, Rgba colour, std::string text);
    void dashed(std::span<const ImVec2> points, float dash, float gap, Stroke stroke);

protected:
    Painter(ImRect clip, const FontTable* fonts) : clip_(clip), fonts_(fonts) {}
    virtual std::size_t paint(Shape&& shape) = 0;

private:
    ImRect clip_;
    const FontTable* fonts_;
};

// Paints into a Dear ImGui draw list, each shape within the clip rectangle.
class DrawListPainter final : public Painter {
public:
    DrawListPainter(ImDrawList* list, ImRect clip, const FontTable* fonts) : Painter(clip, fonts), list_(list) {}
    // The current window's draw list and clip rectangle.
    static DrawListPainter current_window(const FontTable* fonts);

private:
    std::size_t paint(Shape&& shape) override;
    ImDrawList* list_;
    std::size_t count_ = 0;
};

// Keeps the shapes, for tests.
class RecordingPainter final : public Painter {
public:
    explicit RecordingPainter(ImRect clip = ImRect(-1e9f, -1e9f, 1e9f, 1e9f), const FontTable* fonts = nullptr)
        : Painter(clip, fonts) {}
    std::vector<Shape> shapes;

private:
    std::size_t paint(Shape&& shape) override {
        shapes.push_back(std::move(shape));
        return shapes.size() - 1;
    }
};

// The dash segments of a path: pairs of points, for painters that draw dashes as lines.
std::vector<std::pair<ImVec2, ImVec2>> dash_segments(std::span<const ImVec2> points, float dash, float gap);

}  // namespace ui
