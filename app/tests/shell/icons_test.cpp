// The icon painter: each kind's shapes in painting order, whole-point centres,
// one colour, a fixed size.
#include "widgets/icons.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

using widgets::IconKind;

// The values are the positions of the alternatives in the ui::Shape variant, because the test
// compares them with index(). Reordering the variant means reordering these.
enum Kind { Poly = 0, Path = 1, Seg = 2, Circ = 3, Ell = 4, Rect = 5 };

// Gives the points that bound a shape: its own vertices or ends, or two opposite corners for
// circles, ellipses and rectangles. Stroke width is not counted. An alternative without a branch
// gives no points, so the bounds check would pass over it unseen; a new shape type needs a branch
// here.
std::vector<ImVec2> points_of(const ui::Shape& s) {
    if (auto* p = std::get_if<ui::FilledPolygon>(&s)) return p->points;
    if (auto* p = std::get_if<ui::Polyline>(&s)) return p->points;
    if (auto* p = std::get_if<ui::Line>(&s)) return {p->from, p->to};
    if (auto* p = std::get_if<ui::Circle>(&s))
        return {{p->centre.x - p->radius, p->centre.y - p->radius}, {p->centre.x + p->radius, p->centre.y + p->radius}};
    if (auto* p = std::get_if<ui::FilledEllipse>(&s))
        return {{p->centre.x - p->radii.x, p->centre.y - p->radii.y},
                {p->centre.x + p->radii.x, p->centre.y + p->radii.y}};
    if (auto* p = std::get_if<ui::RoundedRect>(&s)) return {p->min, p->max};
    return {};
}

// Circles and rectangles may be filled or outlined. A transparent fill means outlined, and then
// the stroke carries the colour; otherwise the fill does.
std::vector<ui::Rgba> colours_of(const ui::Shape& s) {
    std::vector<ui::Rgba> out;
    if (auto* p = std::get_if<ui::FilledPolygon>(&s)) out.push_back(p->fill);
    if (auto* p = std::get_if<ui::Polyline>(&s)) out.push_back(p->stroke.colour);
    if (auto* p = std::get_if<ui::Line>(&s)) out.push_back(p->stroke.colour);
    if (auto* p = std::get_if<ui::Circle>(&s)) out.push_back(p->fill.is_transparent() ? p->stroke.colour : p->fill);
    if (auto* p = std::get_if<ui::FilledEllipse>(&s)) out.push_back(p->fill);
    if (auto* p = std::get_if<ui::RoundedRect>(&s))
        out.push_back(p->fill.is_transparent() ? p->stroke.colour : p->fill);
    return out;
}

// Records the shapes in painting order with a fresh painter. The default centre is the origin, so
// recorded coordinates can be read as offsets from the icon's centre.
std::vector<ui::Shape> paint(IconKind kind, float x = 0, float y = 0, ui::Rgba c = ui::Rgba::rgb(230, 230, 227)) {
    ui::RecordingPainter p;
    widgets::paint_icon(p, kind, x, y, c);
    return p.shapes;
}

}  // namespace

TEST(Icons, EachKindPaintsItsShapesInOrder) {
    struct Case {
        IconKind kind;
        std::vector<int> shapes;  // variant index of each shape
    };
    const std::vector<Case> cases = {
        {IconKind::Select, {Poly, Poly, Seg}},
        {IconKind::Pencil, {Path, Seg, Poly}},
        {IconKind::Eraser, {Path, Poly, Seg}},
        {IconKind::Split, {Circ, Circ, Seg, Seg}},
        {IconKind::Notes, {Rect, Rect, Rect}},
        {IconKind::Pitch, {Path}},
        {IconKind::GoToStart, {Rect, Poly}},
        {IconKind::Play, {Poly}},
        {IconKind::Stop, {Rect}},
        {IconKind::Loop, {Path, Poly, Path, Poly}},
        {IconKind::Export, {Path, Seg, Poly}},
        {IconKind::Voice, {Rect, Path, Seg, Seg}},
        {IconKind::Note, {Ell, Seg, Path}},
        {IconKind::Expression, {Seg, Circ, Seg, Circ, Seg, Circ}},
        {IconKind::Tuning, {Path, Seg}},
        {IconKind::Settings, {Circ, Seg, Seg, Seg, Seg, Seg, Seg, Seg, Seg}},
        {IconKind::AddAudio, {Seg, Seg, Seg, Seg, Seg, Seg, Seg}},
        {IconKind::Remove, {Seg, Seg}},
    };
    // Makes a new icon kind fail here until it gets its row in the table.
    ASSERT_EQ(cases.size(), size_t(widgets::kIconKindCount));
    for (const Case& c : cases) {
        auto shapes = paint(c.kind);
        std::vector<int> got;
        for (auto& s : shapes) got.push_back(static_cast<int>(s.index()));
        EXPECT_EQ(got, c.shapes) << "kind " << int(c.kind);
        for (auto& s : shapes) {
            for (ImVec2 p : points_of(s)) {
                // Keeps the points within 9 of the centre each way, a box of 18 by 18.
                EXPECT_LE(std::fabs(p.x), 9.0f) << "kind " << int(c.kind);
                EXPECT_LE(std::fabs(p.y), 9.0f) << "kind " << int(c.kind);
            }
        }
    }
}

// Indexes follow the painting order of the table above; std::get throws if a shape there has
// become another type.
TEST(Icons, ShapesCarryTheirNumbers) {
    auto select = paint(IconKind::Select);
    EXPECT_FLOAT_EQ(std::get<ui::Line>(select[2]).stroke.width, 2.6f);
    EXPECT_FLOAT_EQ(std::get<ui::FilledPolygon>(select[0]).points[1].x, 6.5f);

    auto pencil = paint(IconKind::Pencil);
    const auto& body = std::get<ui::Polyline>(pencil[0]);
    EXPECT_TRUE(body.closed);
    EXPECT_EQ(body.points.size(), 5u);
    EXPECT_FLOAT_EQ(body.stroke.width, widgets::kIconStroke);

    auto pitch = std::get<ui::Polyline>(paint(IconKind::Pitch)[0]);
    // 25 points are 24 equal steps from x = -8.5 to 8.5, each 17/24, or about 0.71.
    ASSERT_EQ(pitch.points.size(), 25u);
    EXPECT_FLOAT_EQ(pitch.stroke.width, 1.9f);
    EXPECT_FALSE(pitch.closed);
    EXPECT_FLOAT_EQ(pitch.points[0].x, -8.5f);
    EXPECT_FLOAT_EQ(pitch.points[0].y, 5.5f);
    EXPECT_NEAR(pitch.points[24].x, 8.5f, 1e-5);
    // The wave is 3 * sin(-0.95 * (x + 1.5)) - 2.5. At x = 8.5 the bracket is 10, which gives
    // about -2.27.
    EXPECT_NEAR(pitch.points[24].y, 3.0f * std::sin(-0.95f * 10.0f) - 2.5f, 1e-5);
    // x = -8.5 + 17 * 10/24 = -1.4166..: past the glide, on the wave.
    EXPECT_NEAR(pitch.points[10].y, 3.0f * std::sin(-0.95f * (-8.5f + 170.0f / 24.0f + 1.5f)) - 2.5f, 1e-5);
    // Point 9 is at x = -8.5 + 153/24 = -2.125, still on the glide: 5.5 - 8 * (6.375 / 7)^2, about
    // -1.13. The glide would reach -2.5 at x = -1.5, just where the wave starts, so the two pieces
    // meet without a jump.
    EXPECT_NEAR(pitch.points[9].y, 5.5f - 8.0f * std::pow((153.0f / 24.0f) / 7.0f, 2.0f), 1e-4);

    auto voice = paint(IconKind::Voice);
    const auto& capsule = std::get<ui::RoundedRect>(voice[0]);
    EXPECT_TRUE(capsule.fill.is_transparent());  // outlined
    EXPECT_FLOAT_EQ(capsule.radius, 3.0f);
    const auto& holder = std::get<ui::Polyline>(voice[1]);
    // The holder is the lower half of a circle of radius 6.2 around (0, -0.8). Its ends are points
    // 0 and 18, and the middle one, 9, is the bottom, because y grows downwards.
    ASSERT_EQ(holder.points.size(), 19u);
    EXPECT_NEAR(holder.points[0].x, -6.2f, 1e-5);         // leftmost
    EXPECT_NEAR(holder.points[9].y, -0.8f + 6.2f, 1e-5);  // lowest
    EXPECT_NEAR(holder.points[18].x, 6.2f, 1e-5);         // rightmost

    auto tuning = paint(IconKind::Tuning);
    const auto& prongs = std::get<ui::Polyline>(tuning[0]);
    ASSERT_EQ(prongs.points.size(), 21u);
    EXPECT_FLOAT_EQ(prongs.stroke.width, 2.0f);
    EXPECT_NEAR(prongs.points[10].y, 3.5f, 1e-5);
    EXPECT_FLOAT_EQ(prongs.points[20].y, -8.5f);

    auto sun = paint(IconKind::Settings);
    EXPECT_FLOAT_EQ(std::get<ui::Circle>(sun[0]).stroke.width, 2.6f);
    EXPECT_TRUE(std::get<ui::Circle>(sun[0]).fill.is_transparent());
    const auto& right = std::get<ui::Line>(sun[1]);
    // Rays run from 5.6 to 8.6 from the centre, which stays inside the limit of 9.
    EXPECT_NEAR(right.from.x, 5.6f, 1e-5);  // the first ray points right
    EXPECT_NEAR(right.to.x, 8.6f, 1e-5);
    const auto& second = std::get<ui::Line>(sun[2]);
    EXPECT_GT(second.to.y, 0.0f);  // clockwise on screen: the next one goes down
    EXPECT_FLOAT_EQ(right.stroke.width, 2.8f);

    auto note = paint(IconKind::Note);
    EXPECT_FLOAT_EQ(std::get<ui::FilledEllipse>(note[0]).radii.x, 3.6f);
    EXPECT_FLOAT_EQ(std::get<ui::FilledEllipse>(note[0]).radii.y, 2.9f);

    auto faders = paint(IconKind::Expression);
    // Lines and circles alternate here, so the knobs are shapes 1, 3 and 5.
    EXPECT_FLOAT_EQ(std::get<ui::Circle>(faders[3]).centre.x, -3.4f);
    EXPECT_FLOAT_EQ(std::get<ui::Circle>(faders[5]).centre.y, 5.8f);

    auto wave = paint(IconKind::AddAudio);
    EXPECT_FLOAT_EQ(std::get<ui::Line>(wave[2]).from.y, -8.0f);
    EXPECT_FLOAT_EQ(std::get<ui::Line>(wave[6]).to.y, 1.6f);
    EXPECT_FLOAT_EQ(std::get<ui::Line>(wave[0]).stroke.width, 1.5f);

    auto notes = paint(IconKind::Notes);
    EXPECT_FLOAT_EQ(std::get<ui::RoundedRect>(notes[2]).min.x, 2.0f);
    EXPECT_FLOAT_EQ(std::get<ui::RoundedRect>(notes[2]).radius, 1.0f);
}

TEST(Icons, FractionalCentresDrawAtWholePoints) {
    // 10.4 and 10.6 draw at 10 and 11; halves go away from zero.
    struct Case {
        float at, whole;
    };
    // The halves tell the rounding rules apart: rounding to even would send 10.5 to 10, and
    // floor(x + 0.5) would send -10.5 to -10.
    for (Case c : {Case{10.4f, 10}, Case{10.6f, 11}, Case{10.5f, 11}, Case{-10.5f, -11}, Case{-10.4f, -10}}) {
        auto play = paint(IconKind::Play, c.at, c.at);
        const auto& tri = std::get<ui::FilledPolygon>(play[0]);
        EXPECT_FLOAT_EQ(tri.points[0].x, c.whole - 4.5f) << c.at;
        EXPECT_FLOAT_EQ(tri.points[1].x, c.whole + 7.5f) << c.at;
        EXPECT_FLOAT_EQ(tri.points[0].y, c.whole - 7.0f) << c.at;
    }
    // The same icon at 10.4 and 10.2 is the same set of shapes.
    auto a = paint(IconKind::Pencil, 10.4f, 20.2f);
    // Both centres round to (10, 20): 10.4 and 10.2 go down to 10, while 20.2 goes down and 19.6
    // up to 20.
    auto b = paint(IconKind::Pencil, 10.2f, 19.6f);
    ASSERT_EQ(a.size(), b.size());
    for (size_t i = 0; i < a.size(); ++i) {
        auto pa = points_of(a[i]), pb = points_of(b[i]);
        for (size_t j = 0; j < pa.size(); ++j) EXPECT_FLOAT_EQ(pa[j].x, pb[j].x);
    }
}

TEST(Icons, OnlyTheCallersColourAndTransparentPaintsNothing) {
    // The alpha of 200 shows that a partly transparent colour reaches every shape unchanged,
    // neither forced opaque nor blended beforehand.
    const ui::Rgba colour = ui::Rgba{255, 106, 61, 200};
    for (int k = 0; k < widgets::kIconKindCount; ++k) {
        auto kind = static_cast<IconKind>(k);
        for (auto& s : paint(kind, 0, 0, colour))
            for (ui::Rgba c : colours_of(s)) EXPECT_EQ(c, colour) << k;
        // With alpha 0 no shape may be recorded at all, not even an invisible one.
        EXPECT_TRUE(paint(kind, 0, 0, colour.at_alpha(0)).empty()) << k;
    }
}
