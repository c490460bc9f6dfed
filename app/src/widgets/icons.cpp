/*
 * Draws each icon from a few filled shapes and strokes given as offsets from its centre, with x
 * growing to the right and y downwards. paint_icon rounds the centre, builds a Pen around it and
 * picks the shapes by kind. Pen shifts the offsets to screen positions and supplies the colour,
 * while circles and ellipses go straight to the painter through Pen::at.
 */
#include "widgets/icons.h"

#include <array>
#include <cmath>
#include <vector>

namespace widgets {

namespace {

using ui::Rgba;
using ui::Stroke;

// Carries what the shapes of one icon share. It holds the painter by reference, so it must not
// outlive the paint_icon call that made it.
struct Pen {
    ui::Painter& painter;
    float cx, cy;
    Rgba colour;

    // With the centre at (100, 50), the offset (-5, -8) lands at (95, 42), above and to the left.
    ImVec2 at(float x, float y) const { return ImVec2(cx + x, cy + y); }
    void polygon(std::initializer_list<ImVec2> pts) const {
        std::vector<ImVec2> v;
        for (ImVec2 p : pts) v.push_back(at(p.x, p.y));
        painter.filled_polygon(v, colour);
    }
    void outline(std::initializer_list<ImVec2> pts, float width = kIconStroke) const {
        std::vector<ImVec2> v;
        for (ImVec2 p : pts) v.push_back(at(p.x, p.y));
        // Passes true where polyline passes false, so the shape is closed; the corner lists do not
        // repeat their first point.
        painter.polyline(v, Stroke{width, colour}, true);
    }
    void polyline(const std::vector<ImVec2>& pts, float width = kIconStroke) const {
        std::vector<ImVec2> v;
        for (ImVec2 p : pts) v.push_back(at(p.x, p.y));
        painter.polyline(v, Stroke{width, colour}, false);
    }
    void line(float x0, float y0, float x1, float y1, float width = kIconStroke) const {
        painter.line(at(x0, y0), at(x1, y1), Stroke{width, colour});
    }
    void rect(float x0, float y0, float x1, float y1, float radius) const {
        painter.rect_filled(at(x0, y0), at(x1, y1), radius, colour);
    }
    void rect_outline(float x0, float y0, float x1, float y1, float radius) const {
        painter.rect_outline(at(x0, y0), at(x1, y1), radius, Stroke{kIconStroke, colour});
    }
};

// Points on the lower half of a circle from its leftmost point through its
// lowest to its rightmost, in steps of 10 degrees (19 points).
std::vector<ImVec2> lower_half_circle(float cx, float cy, float r) {
    std::vector<ImVec2> pts;
    for (int i = 0; i <= 18; ++i) {
        // The angle runs from 180 degrees down to 0, and y points down, so 90 degrees is the
        // lowest point. For centre (0, -0.8) and radius 6.2 the points go from (-6.2, -0.8)
        // through (0, 5.4) to (6.2, -0.8).
        float a = static_cast<float>(180 - 10 * i) * (3.14159265f / 180.0f);
        pts.push_back(ImVec2(cx + r * std::cos(a), cy + r * std::sin(a)));
    }
    return pts;
}

}  // namespace

void paint_icon(ui::Painter& painter, IconKind kind, float centre_x, float centre_y, ui::Rgba colour) {
    // Whole points, halves away from zero, so the shapes land on the same pixels every frame.
    Pen p{painter, std::round(centre_x), std::round(centre_y), colour};
    // There is no default case, so a kind without its own case paints nothing. A new kind needs a
    // case here and a higher kIconKindCount.
    switch (kind) {
        case IconKind::Select:
            // The arrow head has a notch at (-0.2, 3.4), so it is filled as two triangles that
            // share the edge from the tip to that notch.
            p.polygon({{-5, -8}, {6.5f, 3}, {-0.2f, 3.4f}});
            p.polygon({{-5, -8}, {-0.2f, 3.4f}, {-5, 7.5f}});
            p.line(-0.5f, 2.5f, 2.6f, 8.4f, 2.6f);
            break;
        case IconKind::Pencil:
            p.outline({{-7.5f, 7.5f}, {-6.3f, 2.9f}, {3.6f, -7}, {7, -3.6f}, {-2.9f, 6.3f}});
            p.line(1, -4.4f, 4.4f, -1);
            p.polygon({{-8, 8}, {-7, 4.4f}, {-4.4f, 7}});
            break;
        case IconKind::Eraser:
            p.outline({{-7.6f, 1.6f}, {1.2f, -7.2f}, {7.2f, -1.2f}, {-0.6f, 6.6f}, {-2.6f, 6.6f}});
            // The two new corners, (-3.6, -2.4) and (2.4, 3.6), lie on the long edges of the
            // outline, so the filled end stays flush with it. Moving the outline means moving
            // these too.
            p.polygon({{-7.6f, 1.6f}, {-3.6f, -2.4f}, {2.4f, 3.6f}, {-0.6f, 6.6f}, {-2.6f, 6.6f}});
            p.line(-3, 7.6f, 8, 7.6f);
            break;
        case IconKind::Split:
            painter.circle_outline(p.at(-4.6f, 5.2f), 2.7f, Stroke{kIconStroke, colour});
            painter.circle_outline(p.at(4.6f, 5.2f), 2.7f, Stroke{kIconStroke, colour});
            p.line(-3.3f, 2.8f, 4.4f, -8.2f);
            p.line(3.3f, 2.8f, -4.4f, -8.2f);
            break;
        case IconKind::Notes:
            p.rect(-8, 3, -2, 6, 1);
            p.rect(-3, -2, 3, 1, 1);
            p.rect(2, -7, 8, -4, 1);
            break;
        case IconKind::Pitch: {
            std::vector<ImVec2> pts;
            // 25 points spread evenly from x = -8.5 to 8.5 form the curve.
            for (int i = 0; i <= 24; ++i) {
                float x = -8.5f + 17.0f * static_cast<float>(i) / 24.0f;
                float y;
                // A parabola rises from y = 5.5 to -2.5 and a sine wave takes over at x = -1.5.
                // There the sine is 0, so the second formula also gives -2.5 and the curve has no
                // jump.
                if (x < -1.5f) {
                    float u = (x + 8.5f) / 7.0f;
                    y = 5.5f - 8.0f * u * u;
                } else {
                    y = 3.0f * std::sin(-0.95f * (x + 1.5f)) - 2.5f;
                }
                pts.push_back(ImVec2(x, y));
            }
            p.polyline(pts, 1.9f);
            break;
        }
        case IconKind::GoToStart:
            p.rect(-6.5f, -6, -4.3f, 6, 1);
            p.polygon({{6.5f, -6}, {6.5f, 6}, {-3.4f, 0}});
            break;
        case IconKind::Play:
            p.polygon({{-4.5f, -7}, {7.5f, 0}, {-4.5f, 7}});
            break;
        case IconKind::Stop:
            p.rect(-5.5f, -5.5f, 5.5f, 5.5f, 1);
            break;
        case IconKind::Loop:
            p.polyline({{-7.5f, 1}, {-7.5f, -1.5f}, {-5, -4}, {3.5f, -4}});
            p.polygon({{3.2f, -7.4f}, {8.2f, -4}, {3.2f, -0.6f}});
            // The second arrow is the first turned by half a circle: the signs of all its
            // coordinates are swapped. Change both together to keep the icon symmetrical.
            p.polyline({{7.5f, -1}, {7.5f, 1.5f}, {5, 4}, {-3.5f, 4}});
            p.polygon({{-3.2f, 7.4f}, {-8.2f, 4}, {-3.2f, 0.6f}});
            break;
        case IconKind::Export:
            p.polyline({{-7.5f, 1}, {-7.5f, 7}, {7.5f, 7}, {7.5f, 1}});
            p.line(0, 3.2f, 0, -4);
            p.polygon({{-4.4f, -3.4f}, {0, -8.4f}, {4.4f, -3.4f}});
            break;
        case IconKind::Voice:
            // The corner radius of 3 is half the width of 6, which makes the ends fully round.
            p.rect_outline(-3, -8.5f, 3, 2, 3);
            p.polyline(lower_half_circle(0, -0.8f, 6.2f));
            // Starts at the lowest point of the arc, -0.8 + 6.2 = 5.4, so stem and arc join.
            p.line(0, 5.4f, 0, 8.5f);
            p.line(-3.2f, 8.5f, 3.2f, 8.5f);
            break;
        case IconKind::Note:
            painter.filled_ellipse(p.at(-3, 5.4f), ImVec2(3.6f, 2.9f), colour);
            p.line(0, 5, 0, -8);
            p.polyline({{0, -8}, {2.2f, -5.4f}, {5.4f, -3.6f}, {5.6f, -0.4f}, {4.6f, 1.4f}});
            break;
        case IconKind::Expression: {
            const std::array<float, 3> rows{-5.8f, 0.0f, 5.8f};
            const std::array<float, 3> knobs{2.6f, -3.4f, 4.0f};
            // Entries with the same index belong together: rows gives the height of a line and
            // knobs the x position of the dot on it.
            for (int i = 0; i < 3; ++i) {
                p.line(-8.5f, rows[i], 8.5f, rows[i]);
                painter.circle_filled(p.at(knobs[i], rows[i]), 2.7f, colour);
            }
            break;
        }
        case IconKind::Tuning: {
            // One continuous stroke goes down the left prong, round the arc and up the right
            // prong. The arc's ends share the prongs' x of -5 and 5, and the handle begins at its
            // lowest point, -1.5 + 5 = 3.5.
            std::vector<ImVec2> pts{{-5, -8.5f}};
            for (ImVec2 q : lower_half_circle(0, -1.5f, 5)) pts.push_back(q);
            pts.push_back({5, -8.5f});
            p.polyline(pts, 2.0f);
            p.line(0, 3.5f, 0, 9, 2.0f);
            break;
        }
        case IconKind::Settings:
            painter.circle_outline(p.at(0, 0), 4.8f, Stroke{2.6f, colour});
            for (int i = 0; i < 8; ++i) {
                // Clockwise on screen, y pointing down: the angle grows towards +y.
                float a = static_cast<float>(45 * i) * (3.14159265f / 180.0f);
                float c = std::cos(a), s = std::sin(a);
                // Each tooth starts at 5.6, beyond the ring's radius of 4.8 but within its stroke,
                // which reaches 4.8 + 1.3 = 6.1 when centred on that radius, so no gap shows. For
                // i = 2 the tooth points straight down, from (0, 5.6) to (0, 8.6).
                p.line(5.6f * c, 5.6f * s, 8.6f * c, 8.6f * s, 2.8f);
            }
            break;
        case IconKind::AddAudio: {
            const std::array<float, 7> xs{-7.8f, -5.2f, -2.6f, 0.0f, 2.6f, 5.2f, 7.8f};
            const std::array<float, 7> hs{2.5f, 5.5f, 8.0f, 4.0f, 7.0f, 3.0f, 1.6f};
            // hs holds half heights, mirrored about the centre line: the third bar runs from -8 to
            // 8. Both arrays and the loop bound must keep the same length.
            for (int i = 0; i < 7; ++i) p.line(xs[i], -hs[i], xs[i], hs[i], 1.5f);
            break;
        }
        case IconKind::Remove:
            p.line(-4.5f, -4.5f, 4.5f, 4.5f);
            p.line(4.5f, -4.5f, -4.5f, 4.5f);
            break;
    }
}

}  // namespace widgets
