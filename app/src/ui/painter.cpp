/*
 * Turns shape values into calls on an ImGui draw list. The short methods of Painter each build one
 * shape and hand it to add(), which drops what could not be seen and passes the rest to paint().
 * DrawListPainter's paint() narrows the clip, picks the drawing code by the shape's type and
 * returns the shape's index. Long polylines are split and long lines of text are cut, so that a
 * single call stays within what 16-bit vertex indices can address.
 */
#include "ui/painter.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "imgui_internal.h"

namespace ui {

namespace {

// Points of one polyline primitive: thick anti-aliased paths take up to six
// vertices a point.
constexpr int kPolylineChunk = 4096;

// Written as a negated comparison so that a NaN width counts as invisible too.
bool stroke_invisible(const Stroke& s) { return s.colour.is_transparent() || !(s.width > 0.0f); }

ImDrawFlags corner_flags(unsigned corners) {
    ImDrawFlags flags = 0;
    // ImGui takes flags without a corner bit to mean that every corner is rounded, so square
    // corners need their own flag.
    if (corners == CornersNone) return ImDrawFlags_RoundCornersNone;
    if (corners & CornerTopLeft) flags |= ImDrawFlags_RoundCornersTopLeft;
    if (corners & CornerTopRight) flags |= ImDrawFlags_RoundCornersTopRight;
    if (corners & CornerBottomLeft) flags |= ImDrawFlags_RoundCornersBottomLeft;
    if (corners & CornerBottomRight) flags |= ImDrawFlags_RoundCornersBottomRight;
    return flags;
}

// Where a line of text passes the clip's right edge: the glyphs after it
// are not drawn, so they are not handed to ImGui, which reserves vertices for
// every character it is given (a lyric of 100,000 characters would reserve
// 400,000 at once, past what 16-bit indices reach). The advances are summed
// as ImGui lays the line out; a text of several lines is given whole.
const char* visible_end(ImFont& font, float size, float x, float clip_right, const char* begin, const char* end) {
    // The sum below follows a single line and does not go back to the left edge at a line break.
    if (std::find(begin, end, '\n') != end) return end;
    // Advances are stored for the size the font was built at: drawing at 20 from a font built at
    // 40 halves each one.
    const float scale = size / font.FontSize;
    float pen = std::floor(x);
    const char* s = begin;
    // With x = 0, the clip edge at 100, size 20 and advances of 10, the pen is at 120 after twelve
    // glyphs, which is not yet past the limit, and at 130 after thirteen, so thirteen are kept.
    while (s < end) {
        // A glyph may reach a little left of its pen position: one size of margin.
        if (pen > clip_right + size) return s;
        unsigned int c = 0;
        const int n = ImTextCharFromUtf8(&c, s, end);
        // At least one byte is always consumed, so the loop ends even where the decoder reports no
        // length.
        s += n > 0 ? n : 1;
        // ImGui skips carriage returns when it draws, so they add no width here either.
        if (c == '\r') continue;
        if (const ImFontGlyph* glyph = font.FindGlyph(static_cast<ImWchar>(c))) pen += glyph->AdvanceX * scale;
    }
    return end;
}

}  // namespace

// Tests colour, stroke width and the number of points or characters, but not the extent: a circle
// of radius 0 still counts as visible. A shape with both fill and stroke is dropped only when
// neither would show. std::visit needs an answer for each type, so a new kind of shape needs a
// case here and in the visitor of DrawListPainter::paint().
bool is_invisible(const Shape& shape) {
    struct Visitor {
        bool operator()(const FilledPolygon& s) const { return s.fill.is_transparent() || s.points.size() < 3; }
        bool operator()(const Polyline& s) const { return stroke_invisible(s.stroke) || s.points.size() < 2; }
        bool operator()(const Line& s) const { return stroke_invisible(s.stroke); }
        bool operator()(const Circle& s) const { return s.fill.is_transparent() && stroke_invisible(s.stroke); }
        bool operator()(const FilledEllipse& s) const { return s.fill.is_transparent(); }
        bool operator()(const RoundedRect& s) const { return s.fill.is_transparent() && stroke_invisible(s.stroke); }
        bool operator()(const Text& s) const { return s.colour.is_transparent() || s.text.empty(); }
        bool operator()(const Dashed& s) const { return stroke_invisible(s.stroke) || s.points.size() < 2; }
    };
    return std::visit(Visitor{}, shape);
}

// Returns nothing for a dropped shape, which never reaches paint() and so uses up no index.
std::optional<std::size_t> Painter::add(Shape shape) {
    if (is_invisible(shape)) return std::nullopt;
    return paint(std::move(shape));
}

// The points are copied into the shape, so the caller's buffer need not outlive the call.
void Painter::filled_polygon(std::span<const ImVec2> points, Rgba fill) {
    add(FilledPolygon{{points.begin(), points.end()}, fill});
}
void Painter::polyline(std::span<const ImVec2> points, Stroke stroke, bool closed) {
    add(Polyline{{points.begin(), points.end()}, closed, stroke});
}
void Painter::line(ImVec2 from, ImVec2 to, Stroke stroke) { add(Line{from, to, stroke}); }
void Painter::circle_filled(ImVec2 centre, float radius, Rgba fill) { add(Circle{centre, radius, fill, {}}); }
void Painter::circle_outline(ImVec2 centre, float radius, Stroke stroke) {
    // The transparent fill makes paint() skip the filled circle and draw the stroke alone.
    add(Circle{centre, radius, Rgba::transparent(), stroke});
}
void Painter::filled_ellipse(ImVec2 centre, ImVec2 radii, Rgba fill) { add(FilledEllipse{centre, radii, fill}); }
void Painter::rect_filled(ImVec2 min, ImVec2 max, float radius, Rgba fill, unsigned corners) {
    add(RoundedRect{min, max, radius, corners, fill, {}});
}
void Painter::rect_outline(ImVec2 min, ImVec2 max, float radius, Stroke stroke, unsigned corners) {
    add(RoundedRect{min, max, radius, corners, Rgba::transparent(), stroke});
}
void Painter::text(ImVec2 pos, FontFamily family, float size, Rgba colour, std::string text) {
    add(Text{pos, family, size, colour, std::move(text)});
}
// The path is stored whole and is cut into dashes only when it is painted.
void Painter::dashed(std::span<const ImVec2> points, float dash, float gap, Stroke stroke) {
    add(Dashed{{points.begin(), points.end()}, dash, gap, stroke});
}

// Walks the path with one running dash-and-gap pattern that carries on round corners. With points
// (0,0), (3,0), (3,5), a dash of 4 and a gap of 2, the first dash bends and comes out as two
// pieces, (0,0)-(3,0) and (3,0)-(3,1). After the gap, the last piece is (3,3)-(3,5), cut short by
// the end of the path.
std::vector<std::pair<ImVec2, ImVec2>> dash_segments(std::span<const ImVec2> points, float dash, float gap) {
    std::vector<std::pair<ImVec2, ImVec2>> out;
    // A dash of zero would keep the loop below from advancing. The negated tests also turn away
    // NaN.
    if (points.size() < 2 || !(dash > 0.0f) || !(gap >= 0.0f)) return out;
    bool drawing = true;
    float left = dash;  // length left in the current dash or gap
    for (std::size_t i = 1; i < points.size(); ++i) {
        ImVec2 a = points[i - 1], b = points[i];
        float len = std::sqrt((b.x - a.x) * (b.x - a.x) + (b.y - a.y) * (b.y - a.y));
        // Repeated points have no length to divide by. Skipping them leaves the pattern where it
        // was.
        if (!(len > 0.0f)) continue;
        float pos = 0.0f;
        while (pos < len) {
            // Goes to the end of the current dash or gap or to the end of this segment, whichever
            // is nearer.
            float step = std::fmin(left, len - pos);
            if (drawing) {
                float t0 = pos / len, t1 = (pos + step) / len;
                out.push_back({ImVec2(a.x + (b.x - a.x) * t0, a.y + (b.y - a.y) * t0),
                               ImVec2(a.x + (b.x - a.x) * t1, a.y + (b.y - a.y) * t1)});
            }
            pos += step;
            left -= step;
            if (left <= 0.0f) {
                drawing = !drawing;
                left = drawing ? dash : gap;
                if (left <= 0.0f) {  // a zero gap: dashes touch
                    drawing = true;
                    left = dash;
                }
            }
        }
    }
    return out;
}

// Needs a current ImGui window, so it belongs between Begin and End. The clip is the one in force
// at the time of this call.
DrawListPainter DrawListPainter::current_window(const FontTable* fonts) {
    ImDrawList* list = ImGui::GetWindowDrawList();
    ImRect clip(list->GetClipRectMin(), list->GetClipRectMax());
    return DrawListPainter(list, clip, fonts);
}

std::size_t DrawListPainter::paint(Shape&& shape) {
    ImRect c = clip();
    // The last argument intersects this clip with the one already on the list, so a painter cannot
    // draw outside its window. The push must be matched by the pop below.
    list_->PushClipRect(c.Min, c.Max, true);
    struct Visitor {
        ImDrawList* list;
        const FontTable* fonts;
        void operator()(const FilledPolygon& s) const {
            // ImGui fills this as a convex polygon, so a shape with a dent would be filled
            // wrongly.
            list->AddConvexPolyFilled(s.points.data(), static_cast<int>(s.points.size()), s.fill.packed());
        }
        void operator()(const Polyline& s) const {
            const int n = static_cast<int>(s.points.size());
            // At six vertices a point, 4096 points make 24,576 vertices, well below the 65,536
            // that 16-bit indices can tell apart.
            if (n <= kPolylineChunk) {
                list->AddPolyline(s.points.data(), n, s.stroke.colour.packed(),
                                  s.closed ? ImDrawFlags_Closed : ImDrawFlags_None, s.stroke.width);
                return;
            }
            // One path is one primitive, its vertices indexed from one
            // offset: a long one goes in pieces that share their end points,
            // each well inside 16-bit indices.
            std::vector<ImVec2> points = s.points;
            // The pieces are drawn open, so the closing edge has to be an ordinary segment back to
            // the first point.
            if (s.closed) points.push_back(points.front());
            const int total = static_cast<int>(points.size());
            // Steps one point less than a piece holds, so neighbours share a point and leave no
            // break. An open line of 5000 points gives 0 to 4095 and 4095 to 4999. The condition
            // stops before a piece of a single point.
            for (int first = 0; first + 1 < total; first += kPolylineChunk - 1) {
                const int count = std::min(kPolylineChunk, total - first);
                list->AddPolyline(points.data() + first, count, s.stroke.colour.packed(), ImDrawFlags_None,
                                  s.stroke.width);
            }
        }
        void operator()(const Line& s) const { list->AddLine(s.from, s.to, s.stroke.colour.packed(), s.stroke.width); }
        void operator()(const Circle& s) const {
            // A segment count of 0 lets ImGui choose one to suit the radius.
            if (!s.fill.is_transparent()) list->AddCircleFilled(s.centre, s.radius, s.fill.packed(), 0);
            if (!s.stroke.colour.is_transparent() && s.stroke.width > 0.0f)
                list->AddCircle(s.centre, s.radius, s.stroke.colour.packed(), 0, s.stroke.width);
        }
        void operator()(const FilledEllipse& s) const {
            // 1.86 has no ellipse: a convex polygon of 32 points.
            ImVec2 pts[32];
            for (int i = 0; i < 32; ++i) {
                // Steps of 11.25 degrees from the rightmost point. As y grows downwards, point 8
                // is the lowest one. The polygon closes itself, so the start is not repeated.
                float a = static_cast<float>(i) * (2.0f * IM_PI / 32.0f);
                pts[i] = ImVec2(s.centre.x + std::cos(a) * s.radii.x, s.centre.y + std::sin(a) * s.radii.y);
            }
            list->AddConvexPolyFilled(pts, 32, s.fill.packed());
        }
        void operator()(const RoundedRect& s) const {
            // The fill goes first, so the outline lies on top of it.
            if (!s.fill.is_transparent())
                list->AddRectFilled(s.min, s.max, s.fill.packed(), s.radius, corner_flags(s.corners));
            if (!s.stroke.colour.is_transparent() && s.stroke.width > 0.0f) {
                // Stroked centred on a path half a width inside the edge, so the outline lies inside.
                float h = s.stroke.width * 0.5f;
                // For a rectangle from (0,0) to (100,50) with a stroke of 4, the corners passed
                // are (2,2) and (98,48).
                list->AddRect(ImVec2(s.min.x + h, s.min.y + h), ImVec2(s.max.x - h, s.max.y - h),
                              s.stroke.colour.packed(), s.radius, corner_flags(s.corners), s.stroke.width);
            }
        }
        void operator()(const Text& s) const {
            // Without a font table, or when the table has no font to give, the text is drawn in
            // ImGui's current font.
            ImFont* font = fonts ? fonts->get(s.family, s.size) : nullptr;
            if (!font) font = ImGui::GetFont();
            const char* begin = s.text.data();
            const char* end =
                visible_end(*font, s.size, s.pos.x, list->GetClipRectMax().x, begin, begin + s.text.size());
            // The clip edge used for `end` is the narrowed one pushed above, so the text is cut to
            // what this painter can show.
            list->AddText(font, s.size, s.pos, s.colour.packed(), begin, end);
        }
        void operator()(const Dashed& s) const {
            for (auto& [a, b] : dash_segments(s.points, s.dash, s.gap))
                list->AddLine(a, b, s.stroke.colour.packed(), s.stroke.width);
        }
    };
    std::visit(Visitor{list_, fonts()}, shape);
    list_->PopClipRect();
    // Returns the count from before this shape, so indices follow the order of painting.
    return count_++;
}

}  // namespace ui
