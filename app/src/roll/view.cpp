/*
 * Turns zoom, wheel and scroll bar input into new values in the shared RollView, and derives
 * screen geometry and index ranges from it. The zoom and wheel step leaves the view unbounded;
 * clamp_view then brings the top row and left edge into range and stores visible_beats. Following
 * and the scroll bar read visible_beats, so they rely on a clamp after a zoom or resize. Zooming
 * or moving sideways by hand clears follow_armed, which is set again once the playhead lies inside
 * the visible span.
 */
#include "roll/view.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "base/numeric.h"

RollLayout roll_layout(const ImRect& region) {
    RollLayout l;
    l.L = region.Min.x;
    l.T = region.Min.y;
    l.R = region.Max.x;
    l.B = region.Max.y;
    l.gx = l.L + kKeysWidth;
    l.gy = l.T + kRulerHeight;
    l.gr = l.R;
    l.gb = l.B;
    return l;
}

double RollCoords::row_pitch_at(double y) const {
    // Row p runs from y(p) up to, but not including, y(p) + ps, hence the ceil. With top_pitch 79
    // and ps 18, 9 points below gy gives 78.5 and so row 79; 18 points gives row 78.
    const double p = std::ceil(top_pitch - (y - gy) / ps);
    return numeric::clamp_ignoring_nan(p, kLowestPitch, kHighestPitch);
}

double round_snap(double tick, double step) {
    if (step > 0.0) return round_away(tick / step) * step;
    return round_away(tick);
}

// Without a step this rounds to the nearest whole tick, not down. With step 120, tick 350 becomes
// 240 here and 360 in round_snap.
double floor_snap(double tick, double step) {
    if (step > 0.0) return std::floor(tick / step) * step;
    return round_away(tick);
}

void apply_zoom_and_wheel(RollView& view, const RollLayout& layout, float zoom, ImVec2 scroll,
                          std::optional<ImVec2> pointer) {
    if (zoom != 1.0f && std::isfinite(zoom) && zoom > 0.0f) {
        const double ax = pointer ? std::max<double>(pointer->x, layout.gx) : layout.gx;
        const double px = view.px_per_beat;
        const double new_px = std::clamp(static_cast<double>(zoom) * px, 8.0, 400.0);
        // Keeps the beat under ax in place. For a pointer 144 points into the grid, going from 72
        // to 144 points per beat moves the left edge by 2 - 1 = 1 beat. Because new_px is already
        // clamped, zooming on at a limit does not shift the view.
        view.scroll_beats += (ax - layout.gx) / px - (ax - layout.gx) / new_px;
        view.px_per_beat = static_cast<float>(new_px);
        view.follow_armed = false;
    }
    double dx = scroll.x, dy = scroll.y;
    if (view.wheel_scrolls_time) std::swap(dx, dy);
    if (zoom == 1.0f && dx != 0.0) view.follow_armed = false;
    view.scroll_beats -= dx / view.px_per_beat;
    view.top_pitch += dy / view.px_per_semitone;
}

void clamp_view(RollView& view, const RollLayout& layout) {
    const double rows = (layout.gb - layout.gy) / view.px_per_semitone;
    view.visible_beats = (layout.gr - layout.gx) / view.px_per_beat;
    if (!std::isfinite(view.top_pitch)) view.top_pitch = 79.0;
    // The lower bound puts pitch 12 on the bottom row: 20 rows give 12 + 20 - 1 = 31. When more
    // than 97 rows fit, the bound is capped and the top stays at 108.
    view.top_pitch =
        std::min(kHighestPitch, std::max(std::min(kLowestPitch + rows - 1.0, kHighestPitch), view.top_pitch));
    if (!std::isfinite(view.scroll_beats)) view.scroll_beats = 0.0;
    view.scroll_beats = std::max(0.0, view.scroll_beats);
}

void follow_playhead(RollView& view, std::optional<double> playhead_beats) {
    if (!playhead_beats) return;
    const double p = *playhead_beats;
    if (view.scroll_beats <= p && p <= view.scroll_beats + view.visible_beats) {
        view.follow_armed = true;
    } else if (view.follow_armed && view.follow_playhead) {
        // Jumps so that the playhead lands on the left edge. This needs follow_armed, so a user
        // who scrolled away is not pulled back until the playhead has been in view again.
        view.scroll_beats = std::max(0.0, p);
    }
}

ScrollBar scroll_bar(const RollView& view, const Project& project, const RollLayout& layout) {
    double end = 0.0;
    for (const TrackData& track : project.tracks)
        for (const NoteData& note : track.notes) end = numeric::max_num(end, note.tick + note.len);
    return scroll_bar(view, end, layout);
}

ScrollBar scroll_bar(const RollView& view, double end, const RollLayout& layout) {
    ScrollBar bar;
    // Covers the view itself and at least 8 beats past the last note: an end of 4800 ticks gives
    // 10 + 8 = 18 beats unless the view reaches further.
    bar.total = std::max(view.scroll_beats + view.visible_beats, end / kTicksPerBeat + 8.0);
    bar.track = ImRect(layout.gx + 4, layout.gb - 9, layout.gr - 4, layout.gb - 3);
    bar.hit = ImRect(bar.track.Min.x, bar.track.Min.y - 3, bar.track.Max.x, bar.track.Max.y + 3);
    const double w = bar.track.GetWidth();
    const double x0 = bar.track.Min.x + view.scroll_beats / bar.total * w;
    // The thumb is at least 16 points wide, but the end of the track wins, so it can be narrower
    // there.
    const double x1 = std::min<double>(
        bar.track.Max.x,
        std::max(x0 + 16.0, bar.track.Min.x + (view.scroll_beats + view.visible_beats) / bar.total * w));
    bar.x0 = static_cast<float>(x0);
    bar.x1 = static_cast<float>(x1);
    return bar;
}

void scroll_bar_drag(RollView& view, const ScrollBar& bar, float dx) {
    const double w = bar.track.GetWidth();
    if (w > 0) view.scroll_beats += bar.total * (dx / w);
    view.scroll_beats = std::max(0.0, view.scroll_beats);
    view.follow_armed = false;
}

void scroll_bar_click(RollView& view, const ScrollBar& bar, float click_x) {
    const double w = bar.track.GetWidth();
    // Centres the view on the click: halfway along an 18 beat bar with 10 beats visible, the left
    // edge becomes 9 - 5 = 4.
    if (w > 0) view.scroll_beats = bar.total * ((click_x - bar.track.Min.x) / w) - view.visible_beats / 2.0;
    view.scroll_beats = std::max(0.0, view.scroll_beats);
    view.follow_armed = false;
}

void fit_roll_to_notes(RollEdit& edit, const Project& project, size_t track) {
    RollView& view = edit.roll_view;
    std::vector<double> lengths;
    bool any = false;
    double first = 0.0;
    for (const TrackData& t : project.tracks) {
        for (const NoteData& note : t.notes) {
            // Notes without a positive length stay out of the scale, which divides by a length,
            // but still count for the first tick.
            if (note.len > 0.0) lengths.push_back(note.len);
            first = any ? std::min(first, note.tick) : note.tick;
            any = true;
        }
    }
    if (lengths.empty()) {
        view.px_per_beat = 72.0f;
    } else {
        std::sort(lengths.begin(), lengths.end());
        // Taking the length a fifth of the way up keeps a few very short notes from setting the
        // scale. Ten notes use the third shortest; at 120 ticks that is 0.25 beats, so 24 / 0.25 =
        // 96 points per beat.
        const double l = lengths[lengths.size() / 5] / kTicksPerBeat;
        view.px_per_beat = static_cast<float>(std::clamp(24.0 / l, 72.0, 240.0));
    }
    view.scroll_beats = any ? std::floor(std::max(0.0, first / kTicksPerBeat - 1.0)) : 0.0;
    if (track < project.tracks.size() && !project.tracks[track].notes.empty()) {
        std::vector<double> pitches;
        for (const NoteData& note : project.tracks[track].notes) pitches.push_back(note.pitch);
        std::sort(pitches.begin(), pitches.end());
        // Places the middle pitch 12 rows below the top: 60, 62, 64, 67 picks 64 and gives 76. The
        // lower limit is left to clamp_view.
        view.top_pitch = std::min(round_away(pitches[pitches.size() / 2]) + 12.0, kHighestPitch);
    }
    edit.drag.reset();
    edit.editor = InlineEditorState{};
}

RowRange visible_rows(const RollView& view, const RollLayout& layout) {
    const double rows = (layout.gb - layout.gy) / view.px_per_semitone;
    RowRange r;
    // Rounds outward so that partly shown rows count: top 79 with 20 rows gives 58 to 79.
    r.lo = static_cast<int>(std::max(kLowestPitch, std::floor(view.top_pitch - rows - 1.0)));
    r.hi = static_cast<int>(std::min(kHighestPitch, std::ceil(view.top_pitch)));
    return r;
}

std::optional<std::pair<int64_t, int64_t>> grid_range(double from_beats, double to_beats, double step_beats,
                                                      double width_points) {
    if (!(step_beats > 0.0) || !std::isfinite(from_beats) || !std::isfinite(to_beats)) return std::nullopt;
    // Also rounds outward: 1.1 to 2.9 beats at step 0.5 gives indices 2 to 6.
    const double a = std::floor(from_beats / step_beats);
    const double b = std::ceil(to_beats / step_beats);
    if (!(a <= b)) return std::nullopt;
    // Past 2^53 whole steps no longer differ; a view there shows no lines.
    if (std::fabs(a) > 9.0e15 || std::fabs(b) > 9.0e15) return std::nullopt;
    const int64_t first = static_cast<int64_t>(a);
    int64_t last = static_cast<int64_t>(b);
    const int64_t bound = numeric::saturate_cast<int64_t>(std::max(0.0, width_points)) + 2;
    // A width of 800 points allows at most 803 indices; the excess is cut at the right end.
    if (last - first > bound) last = first + bound;
    return std::pair{first, last};
}
