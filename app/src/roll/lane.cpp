/*
 * Shows one curve of a track as a strip below a row of tabs, and lets the pointer draw or erase
 * it. In each frame draw_lane lets the tabs choose the kind, builds a LaneGeometry from the roll's
 * scroll and zoom, runs lane_edits and then paint_lane, so an edit is visible at once. The
 * geometry is the shared mapping between pixels, ticks and values. The stroke, kept by the caller
 * between frames, joins each pointer sample to the one before. Curves are searched by bisection,
 * so their points must be in tick order.
 */
#include "roll/lane.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <unordered_set>

#include "model/automation.h"
#include "roll/menus.h"
#include "roll/roll_draw.h"
#include "roll/roll_frame.h"
#include "roll/view.h"
#include "widgets/widgets.h"

using ui::Rgba;

namespace {

// The points of a polyline, at most four per pixel column: a column with
// more keeps its first, lowest, highest and last point in their order, which
// draws the same pixels. A curve far denser than the pixels (points a tick
// apart zoomed out, or stacked on one tick) stays a bounded path.
class ColumnPoints {
public:
    // Keeps a reference to the output, which must outlive this object. Points of the current
    // column reach it only through flush, so a last flush is needed after the final add.
    explicit ColumnPoints(std::vector<ImVec2>& out) : out_(out) {}
    void add(ImVec2 p) {
        const float column = std::floor(p.x);
        if (!column_.empty() && !(column == column_x_)) flush();
        column_x_ = column;
        column_.push_back(p);
    }
    void flush() {
        if (column_.size() <= 4) {
            out_.insert(out_.end(), column_.begin(), column_.end());
        } else {
            // With y values 5, 9, 2, 7, 6 the lowest is at index 2 and the highest at 1, so 5, 9,
            // 2, 6 are kept.
            size_t lo = 0, hi = 0;
            for (size_t i = 1; i < column_.size(); ++i) {
                if (column_[i].y < column_[lo].y) lo = i;
                if (column_[i].y > column_[hi].y) hi = i;
            }
            out_.push_back(column_.front());
            // An extreme that is also the first or last point is skipped here, as it is added
            // anyway; a flat column thus keeps two points.
            for (size_t i : {std::min(lo, hi), std::max(lo, hi)})
                if (i != 0 && i + 1 != column_.size()) out_.push_back(column_[i]);
            out_.push_back(column_.back());
        }
        column_.clear();
    }

private:
    std::vector<ImVec2>& out_;
    std::vector<ImVec2> column_;
    float column_x_ = 0.0f;
};

}  // namespace

std::string lane_value_text(LaneKind kind, double v) {
    const LaneInfo& info = lane_info(kind);
    return info.sign ? fmt::format("{:+.{}f}{}", v, info.decimals, info.unit)
                     : fmt::format("{:.{}f}{}", v, info.decimals, info.unit);
}

// Reads the curve as it is drawn: joined across gaps of up to 30 ticks, and held for 15 ticks
// beyond either end. With points (100, 0) and (120, 10), tick 105 gives 2.5, tick 90 gives 0 and
// tick 80 gives nothing.
std::optional<double> lane_curve_value(const Lane& curve, double t) {
    if (curve.empty() || std::isnan(t)) return std::nullopt;
    // k is the first point after t, so k - 1 is the last one at or before it; of several points on
    // one tick, the last counts.
    const size_t k = static_cast<size_t>(
        std::upper_bound(curve.begin(), curve.end(), t, [](double x, const LanePoint& q) { return x < q.first; }) -
        curve.begin());
    if (k == 0) {
        if (curve.front().first - t <= 15.0) return curve.front().second;
        return std::nullopt;
    }
    const LanePoint& a = curve[k - 1];
    // Tested before the gap, so a point far from its next neighbour still reads its own value.
    if (t == a.first) return a.second;
    if (k < curve.size()) {
        const LanePoint& b = curve[k];
        // The tiny excess lets a 30-tick step pass despite rounding. paint_lane breaks the line at
        // the same limit; the two must change together or the readout would disagree with the
        // drawing.
        if (b.first - a.first <= 30.000000001)
            return a.second + (b.second - a.second) * (t - a.first) / (b.first - a.first);
        return std::nullopt;
    }
    if (t - a.first <= 15.0) return a.second;
    return std::nullopt;
}

// The range spans the height less 6 at top and bottom, and the clamp gives those margins the
// extreme values. With T = 100 and B = 212, y = 206 is the minimum, 106 the maximum and 156 the
// middle. The height must not be 12, or this divides by zero.
double LaneGeometry::value_at(double yy) const {
    const double v = info->minimum + ((B - 6) - yy) / (B - T - 12) * (info->maximum - info->minimum);
    return std::clamp(v, info->minimum, info->maximum);
}

void paint_lane(ui::Painter& p, const LaneGeometry& g, const Project& project, size_t track, LaneKind kind,
                std::optional<ImVec2> hover, const NoteIndex* index) {
    const LaneInfo& info = *g.info;
    p.set_clip(ImRect(g.L, g.T, g.R, g.B));
    p.rect_filled({g.L, g.T}, {g.R, g.B}, 0, ui::colour(ui::Colour::LaneBackground));
    p.rect_filled({g.L, g.T}, {g.S, g.B}, 0, ui::colour(ui::Colour::LaneLabelColumn));
    const Rgba label = ui::colour(ui::Colour::MutedText);
    // The anchor says which part of the text lies at y: 0 its top, 1 its middle, 2 its bottom.
    // This keeps the outer two labels inside the lane.
    auto right_text = [&](double value, float y, int anchor) {
        const std::string text = lane_value_text(kind, value);
        const ImVec2 size = text_size(p.fonts(), ui::FontFamily::Proportional, 11, text);
        const float top = anchor == 0 ? y : anchor == 1 ? y - size.y / 2 : y - size.y;
        p.text({g.S - 5 - size.x, top}, ui::FontFamily::Proportional, 11, label, text);
    };
    right_text(info.maximum, g.T + 2, 0);
    right_text(info.neutral, g.y(info.neutral), 1);
    right_text(info.minimum, g.B - 2, 2);
    // From here on the clip leaves out the label column, so lines, marks and the curve cannot run
    // over the values.
    p.set_clip(ImRect(g.S, g.T, g.R, g.B));
    const double width = g.R - g.S;
    if (auto range = grid_range(g.scroll_beats, g.scroll_beats + width / g.px, 1.0, width)) {
        // Bounds the loop by the beats that fit the width, plus two, whatever end the range gives.
        const int64_t last = std::min<int64_t>(range->second, range->first + static_cast<int64_t>(width / g.px) + 2);
        for (int64_t b = range->first; b <= last; ++b) {
            const bool bar = b % 4 == 0;
            // Below 14 per beat only every fourth line, the bar line, is drawn.
            if (g.px < 14.0 && !bar) continue;
            const float x = g.x(static_cast<double>(b) * 480.0);
            p.line({x, g.T}, {x, g.B}, {1.0f, ui::colour(bar ? ui::Colour::LaneBarLine : ui::Colour::LaneBeatLine)});
        }
    }
    p.line({g.S, g.y(info.neutral)}, {g.R, g.y(info.neutral)}, {1.0f, ui::colour(ui::Colour::LaneNeutralLine)});
    // Without a track the labels and grid are still painted; everything below needs one.
    if (track >= project.tracks.size()) return;
    const TrackData& data = project.tracks[track];
    const Rgba mark = track_colour(data, track).at_alpha(115);
    // One mark per pixel span: notes stacked on the same pixels (more notes
    // than pixels in view) paint them once.
    std::unordered_set<uint64_t> marked;
    auto mark_note = [&](const NoteData& n) {
        const float xa = g.x(n.tick), xb = g.x(n.tick + n.len);
        // Written as a negated condition so that NaN positions are dropped too, before the casts
        // to integers below.
        if (!(xa <= g.R && xb >= g.S)) return;
        // Limiting the ends to 2 beyond the plot and adding 2 keeps the columns from going
        // negative. With S = 56, a note starting at x = 40 gets column 0 and one at 60.5 gets
        // column 6; both columns together form the key.
        const auto c0 = static_cast<uint32_t>(std::floor(std::max(xa, g.S - 2) - g.S + 2));
        const auto c1 = static_cast<uint32_t>(std::floor(std::min(xb, g.R + 2) - g.S + 2));
        if (!marked.insert((static_cast<uint64_t>(c0) << 32) | c1).second) return;
        p.rect_filled({xa + 1, g.B - 4}, {xb - 1, g.B - 1}, 0, mark);
    };
    if (index) {
        // The pixel test decides; the margin of a few points only keeps rounding out.
        const double margin = 4.0 / g.px * 480.0;
        std::vector<size_t> near;
        index->notes_meeting(data.notes, g.tick_at(g.S) - margin, g.tick_at(g.R) + margin, near);
        for (size_t i : near) mark_note(data.notes[i]);
    } else {
        for (const NoteData& n : data.notes) mark_note(n);
    }
    const Lane& curve = data.curves.lane(kind);
    // Starts 20 left of the plot so a line can run in from outside; the clip cuts off the rest.
    const double from = g.tick_at(g.S - 20);
    auto it =
        std::lower_bound(curve.begin(), curve.end(), from, [](const LanePoint& q, double t) { return q.first < t; });
    std::vector<ImVec2> run;
    ColumnPoints columns(run);
    double last_tick = 0;
    const ui::Stroke stroke{1.8f, ui::colour(ui::Colour::LaneCurve)};
    // Ends one unbroken run. The pending column must be emptied into the run first, or its points
    // would be missing from the line; a lone point becomes a dot, since a line needs two.
    auto flush = [&] {
        columns.flush();
        if (run.size() >= 2)
            p.polyline(run, stroke);
        else if (run.size() == 1)
            p.circle_filled(run[0], 2.0f, stroke.colour);
        run.clear();
    };
    const auto first = it;
    for (; it != curve.end() && g.x(it->first) <= g.R + 20; ++it) {
        // The first point has no predecessor, and last_tick is still 0 then, so it is left out of
        // the gap test.
        if (it != first && it->first - last_tick > 30.000000001) flush();
        columns.add(ImVec2(g.x(it->first), g.y(it->second)));
        last_tick = it->first;
    }
    // The loop flushes only at gaps, so the last run is drawn here.
    flush();
    if (hover) {
        const double t = g.tick_at(hover->x);
        const double pointer = g.value_at(hover->y);
        const std::optional<double> value = lane_curve_value(curve, t);
        const std::string text =
            value ? fmt::format("{}  (pointer {})", lane_value_text(kind, *value), lane_value_text(kind, pointer))
                  : fmt::format("not drawn  (pointer {})", lane_value_text(kind, pointer));
        const ImVec2 size = text_size(p.fonts(), ui::FontFamily::Monospace, 10, text);
        p.text({g.R - 6 - size.x, g.T + 4}, ui::FontFamily::Monospace, 10, ui::colour(ui::Colour::LightText), text);
        p.line({hover->x, g.T}, {hover->x, g.B}, {1.0f, ui::colour(ui::Colour::LaneHoverLine).at_alpha(89)});
    }
}

// Applies one frame of input to the curve. The undo step is pushed once, when a click or drag
// begins and before anything changes, so a whole drag undoes together.
void lane_edits(const ui::Response& plot, bool secondary_held, const LaneGeometry& g,
                std::optional<std::pair<double, double>>& stroke, LaneKind kind, Project& project, size_t track,
                Tool tool, const std::function<void(const Project&)>& push_undo, bool& edited) {
    if (track >= project.tracks.size()) return;
    // The right button erases whatever the tool, but its held state counts only during a drag; a
    // right click is handled separately below.
    const bool erase_mode = tool == Tool::Eraser || ((plot.drag_started || plot.dragged) && secondary_held);
    if (plot.drag_started || plot.clicked || plot.secondary_clicked) {
        push_undo(project);
        // Drops what an earlier click left behind, so separate gestures are never joined.
        stroke.reset();
        // A drag is reported once the pointer has gone past the drag threshold:
        // its stroke begins where the button went down, so nothing the pointer
        // crossed is left out.
        if (plot.drag_started && plot.press_origin && std::isfinite(plot.press_origin->x) &&
            std::isfinite(plot.press_origin->y))
            stroke = std::pair{std::max(0.0, g.tick_at(plot.press_origin->x)), g.value_at(plot.press_origin->y)};
    }
    if ((plot.dragged || plot.clicked || plot.secondary_clicked) && plot.pointer && std::isfinite(plot.pointer->x) &&
        std::isfinite(plot.pointer->y)) {
        const double t = std::max(0.0, g.tick_at(plot.pointer->x));
        const double v = g.value_at(plot.pointer->y);
        // Without an earlier sample the stroke starts and ends at the pointer.
        const auto [ts, vs] = stroke.value_or(std::pair{t, v});
        Lane& curve = project.tracks[track].curves.lane(kind);
        if (erase_mode || plot.secondary_clicked) {
            // Erases everything since the last sample, so a fast sweep leaves no gaps, plus 7.5
            // ticks on each side: moving from 100 to 130 clears 92.5 to 137.5, both included.
            const double lo = std::min(ts, t) - 7.5, hi = std::max(ts, t) + 7.5;
            std::erase_if(curve, [&](const LanePoint& q) { return lo <= q.first && q.first <= hi; });
        } else {
            draw_curve_stroke(curve, ts, vs, t, v);
        }
        stroke = std::pair{t, v};
        edited = true;
    }
    // Comes after the edit, so a sample arriving with the release is still joined to the stroke.
    if (plot.drag_stopped) stroke.reset();
}

// The tabs come first because they may change lane_kind, which the geometry, the edits and the
// painting then all use in the same frame.
void draw_lane(std::optional<std::pair<double, double>>& lane_stroke, LaneKind& lane_kind, const ImRect& region,
               LaneInputs& in) {
    const ui::FontTable* fonts = in.frame ? in.frame->fonts : nullptr;
    // The tab row.
    ImGui::SetCursorScreenPos(region.Min);
    for (const LaneInfo& lane : kLanes) {
        if (lane.kind != kLanes[0].kind) ImGui::SameLine();
        const LaneKind kind = lane.kind;
        const std::string label(lane.label);
        if (ImGui::Selectable(label.c_str(), lane_kind == kind, 0,
                              ImVec2(text_size(fonts, ui::FontFamily::Proportional, 14, label).x + 8, 0)))
            lane_kind = kind;
    }
    ImGui::SameLine();
    draw_lane_curve_menu(in.project, in.track, in.push_undo, in.edited, lane_kind);
    // Refers to the item submitted last, so it is read straight after the menu call; the plot
    // begins 4 below it.
    const float top = ImGui::GetItemRectMax().y + 4;
    LaneGeometry g{region.Min.x,
                   top,
                   region.Max.x,
                   region.Max.y,
                   region.Min.x + 56,
                   in.roll_edit.roll_view.scroll_beats,
                   in.roll_edit.roll_view.px_per_beat,
                   &lane_info(lane_kind)};
    // Also keeps the divisor in value_at, the height less 12, at 2 or more.
    if (g.B - g.T < 14) return;
    const ui::Response plot = ui::interact("lane", ImRect(g.S, g.T, g.R, g.B), ui::Sense::ClickAndDragEitherButton,
                                           in.track < in.project.tracks.size());  // a right-drag erases
    lane_edits(plot, ImGui::GetIO().MouseDown[1], g, lane_stroke, lane_kind, in.project, in.track, in.tool,
               in.push_undo, in.edited);
    ui::DrawListPainter painter = ui::DrawListPainter::current_window(fonts);
    const std::vector<NoteIndex>& indices = in.roll_edit.note_indices;
    // The index is used only if it matches the notes at this revision. Otherwise paint_lane gets
    // null and goes through all the notes, which costs time but gives the same marks.
    const NoteIndex* index = in.track < indices.size() && in.track < in.project.tracks.size() &&
                                     indices[in.track].current(in.project.tracks[in.track].notes, in.revision)
                                 ? &indices[in.track]
                                 : nullptr;
    paint_lane(painter, g, in.project, in.track, lane_kind, plot.hovered ? plot.pointer : std::nullopt, index);
}
