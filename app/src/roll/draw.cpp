// Everything the roll paints, and the hit areas recorded while painting.
#include <algorithm>
#include <cfloat>
#include <cmath>

#include "base/numeric.h"
#include "model/engine_notes.h"
#include "model/lyrics.h"
#include "roll/pitchline.h"
#include "roll/roll_frame.h"

using ui::Colour;
using ui::Rgba;

namespace {

// The second + 12 keeps pitches below 0 in range, because % takes the sign of its left side: -2 %
// 12 is -2, which becomes 10, a black key.
bool black_key(int pitch) {
    const int pc = ((pitch % 12) + 12) % 12;
    return pc == 1 || pc == 3 || pc == 6 || pc == 8 || pc == 10;
}

float fl(double v) { return static_cast<float>(v); }

// Rectangles that only touch at an edge count as visible.
bool rect_visible(const ImRect& clip, const ImRect& r) {
    return r.Max.x >= clip.Min.x && r.Min.x <= clip.Max.x && r.Max.y >= clip.Min.y && r.Min.y <= clip.Max.y;
}

}  // namespace

// A track without a colour of its own takes one by its index, so its colour changes when the track
// moves in the list.
ui::Rgba track_colour(const TrackData& track, size_t index) {
    const size_t i = track.color ? *track.color : index;
    return ui::colour(ui::track_colour_name(i));
}

// Tries the table's font, then ImGui's current one, which may only be asked for while a context
// exists. With neither, it estimates 0.6 of the size per byte, so 10 bytes at size 10 give 60
// pixels; a multi-byte character counts once per byte there.
ImVec2 text_size(const ui::FontTable* fonts, ui::FontFamily family, float size, const std::string& text) {
    ImFont* font = fonts ? fonts->get(family, size) : nullptr;
    if (!font && ImGui::GetCurrentContext()) font = ImGui::GetFont();
    if (!font) return ImVec2(0.6f * size * static_cast<float>(text.size()), size);
    return font->CalcTextSizeA(size, FLT_MAX, 0.0f, text.data(), text.data() + text.size());
}

// coords is built from layout, so layout must stay declared before it in the class: members are
// initialised in declaration order, whatever this list says. A track index past the end gives
// Language::Auto for the default lyric instead of reading out of range.
RollFrame::RollFrame(RollEdit& e, RollInputs& i, const ImRect& region)
    : edit(e), in(i), layout(roll_layout(region)), coords(layout, e.roll_view), tempo(project_tempo_map(i.project)) {
    const Language language = i.track < i.project.tracks.size() ? i.project.tracks[i.track].language : Language::Auto;
    new_lyric = default_note_lyric(e.default_lyric, language);
}

// Searches the rectangles that paint_notes recorded, last painted first, so where notes overlap
// the one drawn on top is hit. Before paint_notes has run on this frame there is nothing to find.
std::optional<size_t> RollFrame::note_at(ImVec2 p) const {
    for (auto it = note_rects.rbegin(); it != note_rects.rend(); ++it) {
        const ImRect& r = it->second;
        if (p.x >= r.Min.x && p.x <= r.Max.x && p.y >= r.Min.y && p.y <= r.Max.y) return it->first;
    }
    return std::nullopt;
}

// Empty for a note outside the grid's time range. A note scrolled out above or below is still
// found, because paint_notes records it before its vertical test.
std::optional<ImRect> RollFrame::note_rect(size_t note) const {
    for (const auto& [index, rect] : note_rects)
        if (index == note) return rect;
    return std::nullopt;
}

// Searches backwards like note_at. The rectangles cover only the clipped label text, so a point in
// the free space beside a short label misses.
std::optional<size_t> RollFrame::label_at(ImVec2 p) const {
    for (auto it = label_rects.rbegin(); it != label_rects.rend(); ++it) {
        const ImRect& r = it->second;
        if (p.x >= r.Min.x && p.x <= r.Max.x && p.y >= r.Min.y && p.y <= r.Max.y) return it->first;
    }
    return std::nullopt;
}

bool RollFrame::on_label(ImVec2 p) const { return label_at(p).has_value(); }

void paint_grid(RollFrame& f, ui::Painter& p) {
    const RollLayout& l = f.layout;
    const RollView& v = f.edit.roll_view;
    const RollCoords& c = f.coords;
    p.set_clip(ImRect(l.L, l.T, l.R, l.B));
    p.rect_filled({l.L, l.T}, {l.R, l.B}, 0, ui::colour(Colour::RollBackground));
    p.set_clip(ImRect(l.gx, l.gy, l.gr, l.gb));
    const RowRange rows = visible_rows(v, l);
    const float ps = v.px_per_semitone;
    for (int pitch = rows.lo; pitch <= rows.hi; ++pitch) {
        const float y = c.y(pitch);
        p.rect_filled({l.gx, y}, {l.gr, y + ps}, 0,
                      ui::colour(black_key(pitch) ? Colour::RollBlackRow : Colour::RollWhiteRow));
        // The line lies on the row's lower edge, so the stronger one under each C separates it
        // from the B below and marks the octave.
        p.line({l.gx, y + ps}, {l.gr, y + ps},
               {1.0f, ui::colour(pitch % 12 == 0 ? Colour::RollCRowLine : Colour::RollRowLine)});
    }
    const double width = l.gr - l.gx;
    const double s = f.in.snap_ticks;
    // Snap lines appear only for steps finer than a beat and at least 6 pixels apart. A
    // quarter-beat step at 20 pixels per beat would be 5 pixels, so none are drawn; at 24 it is 6
    // and they are.
    if (s > 0.0 && s < kTicksPerBeat && s / kTicksPerBeat * v.px_per_beat >= 6.0) {
        if (auto range = grid_range(v.scroll_beats, v.scroll_beats + v.visible_beats, s / kTicksPerBeat, width / 6.0)) {
            for (int64_t k = range->first; k <= range->second; ++k) {
                const double b = static_cast<double>(k) * s / kTicksPerBeat;
                // Whole beats are left to the loop below, which draws them in the beat and bar
                // colours.
                if (std::fabs(b - std::trunc(b)) < 1e-9) continue;
                const float x = c.x(b * kTicksPerBeat);
                p.line({x, l.gy}, {x, l.gb}, {1.0f, ui::colour(Colour::RollSnapLine)});
            }
        }
    }
    const bool bars_only = v.px_per_beat < 14.0f;
    if (auto range = grid_range(v.scroll_beats, v.scroll_beats + v.visible_beats, 1.0,
                                width / std::min<double>(v.px_per_beat, 1.0))) {
        // Bounds the loop by the number of beats that fit in the width, plus 2 for the partly
        // visible ends: 800 pixels at 40 per beat allow 22 steps past the first.
        int64_t last = std::min<int64_t>(range->second, range->first + static_cast<int64_t>(width / v.px_per_beat) + 2);
        for (int64_t b = range->first; b <= last; ++b) {
            // A bar is fixed at four beats here, as in paint_ruler. The test also holds left of
            // zero, since -4 % 4 is 0.
            const bool bar = b % 4 == 0;
            if (bars_only && !bar) continue;
            const float x = c.x(static_cast<double>(b) * kTicksPerBeat);
            p.line({x, l.gy}, {x, l.gb}, {1.0f, ui::colour(bar ? Colour::RollBarLine : Colour::RollBeatLine)});
        }
    }
}

void paint_ruler(RollFrame& f, ui::Painter& p) {
    const RollLayout& l = f.layout;
    const RollView& v = f.edit.roll_view;
    const RollCoords& c = f.coords;
    p.set_clip(ImRect(l.gx, l.T, l.gr, l.gy));
    p.rect_filled({l.gx, l.T}, {l.gr, l.gy}, 0, ui::colour(Colour::RollRuler));
    if (f.in.project.loop_range) {
        const auto [s, e] = *f.in.project.loop_range;
        p.rect_filled({c.x(s), l.T + 2}, {c.x(e), l.gy - 2}, 2, ui::colour(Colour::Accent).at_alpha(56));
        // The loop's edge lines belong to the grid, so the clip moves there and then back. Without
        // the second change the bar numbers below would be clipped away.
        p.set_clip(ImRect(l.gx, l.gy, l.gr, l.gb));
        p.line({c.x(s), l.gy}, {c.x(s), l.gb}, {1.0f, ui::colour(Colour::Accent).at_alpha(89)});
        p.line({c.x(e), l.gy}, {c.x(e), l.gb}, {1.0f, ui::colour(Colour::Accent).at_alpha(89)});
        p.set_clip(ImRect(l.gx, l.T, l.gr, l.gy));
    }
    // Bars narrower than 40 pixels would crowd their numbers, so the mask then keeps every fourth
    // one. At 8 pixels per beat a bar is 32 wide, the mask is 3, and k = 0, 4, 8 pass, shown as 1,
    // 5, 9.
    const int64_t mask = 4.0 * v.px_per_beat < 40.0 ? 3 : 0;
    // These are bar indices, rounded outwards so that a bar starting left of the view still shows
    // the rest of its number. With a scroll of 5.5 beats and 10 visible, from is floor(5 / 4) = 1
    // and to is floor(16 / 4) + 1 = 5.
    const double from = std::floor(std::floor(v.scroll_beats) / 4.0);
    const double to = std::floor(std::ceil(v.scroll_beats + v.visible_beats) / 4.0) + 1.0;
    if (auto range = grid_range(from, to, 1.0, (l.gr - l.gx) / 4.0)) {
        int64_t last = std::min<int64_t>(
            range->second, range->first + static_cast<int64_t>((l.gr - l.gx) / (4.0 * v.px_per_beat)) + 3);
        for (int64_t k = range->first; k <= last; ++k) {
            if ((k & mask) != 0) continue;
            const float x = c.x(static_cast<double>(k) * 4.0 * kTicksPerBeat);
            p.line({x, l.T}, {x, l.gy}, {1.0f, ui::colour(Colour::RollBarLine)});
            const std::string label = std::to_string(k + 1);
            const ImVec2 size = text_size(p.fonts(), ui::FontFamily::Proportional, 12, label);
            p.text({x + 3, (l.T + l.gy) / 2 - size.y / 2}, ui::FontFamily::Proportional, 12,
                   ui::colour(Colour::DimText), label);
        }
    }
}

void paint_play_cursor(RollFrame& f, ui::Painter& p) {
    const RollLayout& l = f.layout;
    const float xc = f.coords.x(f.tempo.seconds_to_ticks(f.in.cursor));
    // Written as a negation so that a NaN position is rejected too. A cursor beyond the right edge
    // needs no test, as the clip hides it.
    if (!(xc >= l.gx)) return;
    p.set_clip(ImRect(l.gx, l.T, l.gr, l.gy));
    // A triangle in the ruler with its tip pointing down at the cursor's position, where the grid
    // line continues it.
    const ImVec2 tri[3] = {{xc - 5, l.T + 4}, {xc + 5, l.T + 4}, {xc, l.T + 12}};
    p.filled_polygon(tri, ui::colour(Colour::Accent));
    p.set_clip(ImRect(l.gx, l.gy, l.gr, l.gb));
    p.line({xc, l.gy}, {xc, l.gb}, {1.0f, ui::colour(Colour::Accent).at_alpha(115)});
}

void paint_keys(RollFrame& f, ui::Painter& p, std::optional<ImVec2> hover) {
    const RollLayout& l = f.layout;
    const RollView& v = f.edit.roll_view;
    const RollCoords& c = f.coords;
    p.set_clip(ImRect(l.L, l.gy, l.gx, l.gb));
    p.rect_filled({l.L, l.gy}, {l.gx, l.gb}, 0, ui::colour(Colour::RollKeys));
    const RowRange rows = visible_rows(v, l);
    const float ps = v.px_per_semitone;
    for (int pitch = rows.lo; pitch <= rows.hi; ++pitch) {
        const float y = c.y(pitch);
        p.line({l.L, y + ps}, {l.gx, y + ps}, {1.0f, ui::colour(Colour::RollKeySeparator)});
        if (black_key(pitch)) p.rect_filled({l.L, y + 2}, {l.L + 34, y + ps - 2}, 2, ui::colour(Colour::RollBlackKey));
        // Only C rows are labelled, with pitch 60 as C4 and pitch 0 as C-1. The text is
        // right-aligned to end 4 pixels before the grid.
        if (pitch % 12 == 0) {
            // GCC 12 false positive: it takes the insert in "literal" + std::string&& for an overlapping copy.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wrestrict"
            const std::string label = "C" + std::to_string(pitch / 12 - 1);
#pragma GCC diagnostic pop
            const ImVec2 size = text_size(p.fonts(), ui::FontFamily::Strong, 11, label);
            p.text({l.gx - 4 - size.x, y + ps / 2 - size.y / 2}, ui::FontFamily::Strong, 11,
                   ui::colour(Colour::RollCLabel), label);
        }
    }
    // Only the height of the hover point counts: it is turned into a row and back, so the whole
    // key lights up. This is painted last, over the keys and labels.
    if (hover) {
        const float y = c.y(c.row_pitch_at(hover->y));
        p.rect_filled({l.L, y}, {l.gx, y + ps}, 0, ui::colour(Colour::Accent).at_alpha(89));
    }
}

// Returns the offset in semitones that the lane adds at tick t, from values stored in hundredths.
// Points up to 30 ticks apart are joined by a straight line, and across wider gaps the offset is
// 0. From (100, 50) to (120, 100), tick 110 gives k = 0.5 and a result of 0.75.
double drawn_tuning_at(const Lane& curve, double t) {
    if (curve.empty()) return 0.0;
    // Finds the first point after t, so the lane must be sorted by tick. Point j - 1 is then at or
    // before t and point j strictly after it, which keeps the division below from ever being by
    // zero.
    const size_t j = static_cast<size_t>(
        std::upper_bound(curve.begin(), curve.end(), t, [](double x, const LanePoint& q) { return x < q.first; }) -
        curve.begin());
    // The first point's value reaches 15 ticks back, and the last return extends the last point 15
    // ticks forward in the same way. This gives a lone point some visible width.
    if (j == 0) return curve.front().first - t <= 15.0 ? curve.front().second / 100.0 : 0.0;
    const LanePoint& a = curve[j - 1];
    // A point in a wide gap still counts at its own tick. Without this case the gap rule below
    // would return 0 there.
    if (t == a.first) return a.second / 100.0;
    if (j < curve.size()) {
        const LanePoint& b = curve[j];
        // The tiny excess over 30 keeps points that are nominally 30 ticks apart joined despite
        // rounding.
        if (b.first - a.first <= 30.000000001) {
            const double k = (t - a.first) / (b.first - a.first);
            return (a.second + (b.second - a.second) * k) / 100.0;
        }
        return 0.0;
    }
    return t - a.first <= 15.0 ? a.second / 100.0 : 0.0;
}

// Drops whole words from the end until the text and an ellipsis fit in max_chars. "la di da" with
// a limit of 6 keeps "la di", since 5 + 1 fits and 8 + 1 does not. If not even the first word
// fits, the ellipsis is returned alone, even for a limit of 0.
std::string shorten_label(const std::string& text, int64_t max_chars) {
    auto chars = [](const std::string& s) {
        int64_t n = 0;
        // Counts characters rather than bytes by skipping UTF-8 continuation bytes, which have 10
        // as their top two bits.
        for (unsigned char ch : s)
            if ((ch & 0xC0) != 0x80) ++n;
        return n;
    };
    if (chars(text) <= max_chars) return text;
    std::string result;
    size_t pos = 0;
    while (pos <= text.size()) {
        size_t space = text.find(' ', pos);
        if (space == std::string::npos) space = text.size();
        const std::string word = text.substr(pos, space - pos);
        const std::string candidate = result.empty() ? word : result + " " + word;
        // The + 1 reserves room for the ellipsis, which is three bytes but one character.
        if (chars(candidate) + 1 > max_chars) break;
        result = candidate;
        pos = space + 1;
    }
    return result + "\xE2\x80\xA6";
}

namespace {

// The lyric points into the track's note, so the notes must not be changed or moved until
// paint_notes has drawn its labels.
struct LyricLabel {
    ImRect rect;
    const std::string* lyric;
};
// The box is the area the label may fill, and text_rect is the part its text really takes, used
// for the backing plate and for hit tests.
struct PhonemeLabel {
    ImRect box;
    ImRect text_rect;
    std::string text;
    bool manual;
};

// Draws one stretch that is voiced or unvoiced throughout. The wider dark line goes first so that
// the pitch line stands out over the notes. Unvoiced runs are dashed at a fixed width and ignore w
// and underlay.
void paint_pitch_run(ui::Painter& p, const std::vector<ImVec2>& run, bool voiced, float w, uint8_t underlay) {
    if (run.size() < 2) return;
    if (voiced) {
        p.polyline(run, {w + 1.6f, ui::colour(Colour::RollDark).at_alpha(underlay)});
        p.polyline(run, {w, ui::colour(Colour::RollPitchLine)});
    } else {
        p.dashed(run, 4.0f, 3.0f, {1.2f, ui::colour(Colour::RollPitchLine).scaled(0.55f)});
    }
}

}  // namespace

void paint_pitch_line(RollFrame& f, ui::Painter& p) {
    const TrackData* track = f.track();
    if (!track) return;
    const RollLayout& l = f.layout;
    const RollView& v = f.edit.roll_view;
    const RollCoords& c = f.coords;
    const bool pitch_layer = f.in.pitch_layer;
    const float w = pitch_layer ? 2.0f : 1.2f;
    const uint8_t underlay = pitch_layer ? 110 : 70;
    // Segments are timed in seconds while the view is in beats, so the visible range goes through
    // the tempo map before they are compared.
    const double sa = f.tempo.ticks_to_seconds(v.scroll_beats * kTicksPerBeat);
    const double sb = f.tempo.ticks_to_seconds((v.scroll_beats + v.visible_beats) * kTicksPerBeat);
    p.set_clip(ImRect(l.gx, l.gy, l.gr, l.gb));
    std::vector<ImVec2> run;
    for (const PitchSegment& seg : f.edit.pitch_line.segments) {
        if (!(seg.end >= sa && seg.start <= sb)) continue;
        if (seg.pitch.empty()) continue;
        // The segment is cut to the grid plus 4 pixels on each side, which bounds the work for a
        // long segment and puts the cut ends outside the clip.
        const double xa = std::max<double>(l.gx - 4.0, c.x_exact(f.tempo.seconds_to_ticks(seg.start)));
        const double xb = std::min<double>(l.gr + 4.0, c.x_exact(f.tempo.seconds_to_ticks(seg.end)));
        if (!(xa <= xb)) continue;
        const size_t n = seg.pitch.size();
        run.clear();
        bool run_voiced = false;
        // This index only moves forward while the samples run left to right, so the voiced ranges
        // must be in time order.
        size_t stretch = 0;
        // The curve is sampled every 1.5 pixels whatever the zoom. A width of 10 gives 7 steps,
        // and the last, at 10.5, is pulled back to xb so that the line ends exactly there.
        const int64_t steps = numeric::saturate_cast<int64_t>(std::ceil((xb - xa) / 1.5));
        for (int64_t k = 0; k <= steps; ++k) {
            const double x = std::min(xb, xa + 1.5 * static_cast<double>(k));
            const double t = c.tick_at(x);
            const double s = f.tempo.ticks_to_seconds(t);
            // The pitch values are 500 per second from the segment's start. A sample 0.013 s in
            // gives 6.5, so it lies halfway between values 6 and 7. Past the end both indices stop
            // at n - 1 and the last value holds.
            const double kk = std::max(0.0, (s - seg.start) * 500.0);
            const size_t i = std::min(n - 1, numeric::saturate_cast<size_t>(std::floor(kk)));
            const size_t j = std::min(n - 1, i + 1);
            const double fr = std::clamp(kk - static_cast<double>(i), 0.0, 1.0);
            const double a = seg.pitch[i], b = seg.pitch[j];
            const double value = a + fr * (b - a);
            // The lane's tuning is added here, while drawing. The extra half row puts an exact
            // pitch in the middle of its row: with top_pitch 72, a value of 60, a tuning of 0.5
            // and rows of 10 pixels, the point lies 11.5 * 10 + 5 = 120 below c.gy.
            const double y = c.gy +
                             (c.top_pitch - (value + drawn_tuning_at(track->curves.lane(LaneKind::Pitch), t))) * c.ps +
                             c.ps / 2;
            while (stretch < seg.voiced.size() && seg.voiced[stretch].second < s) ++stretch;
            const bool voiced = stretch < seg.voiced.size() && seg.voiced[stretch].first <= s;
            const ImVec2 point(fl(x), fl(y));
            if (run.empty()) {
                run_voiced = voiced;
            } else if (voiced != run_voiced) {
                run.push_back(point);
                paint_pitch_run(p, run, run_voiced, w, underlay);
                run.clear();
                run_voiced = voiced;
            }
            run.push_back(point);
            if (x >= xb) break;
        }
        paint_pitch_run(p, run, run_voiced, w, underlay);
    }
}

// Paints the other tracks' notes first, then the edited track's, then the pitch line, and the
// phoneme labels and lyrics last, so that the line never covers text. Labels are therefore
// collected in the note loop and drawn afterwards. On the way it refills the rectangles that
// note_at, note_rect and label_at search.
void paint_notes(RollFrame& f, ui::Painter& p) {
    const RollLayout& l = f.layout;
    const RollCoords& c = f.coords;
    const float ps = f.edit.roll_view.px_per_semitone;
    const ImRect grid(l.gx, l.gy, l.gr, l.gb);
    p.set_clip(grid);
    // Only the notes near the grid's ticks are looked at; the pixel tests
    // below decide, so the margin of a few points only keeps rounding out.
    std::vector<NoteIndex>& indices = f.edit.note_indices;
    // Must come before any use of indices, which is read by track number below.
    refresh_note_indices(indices, f.in.project, f.in.revision);
    const double margin = 4.0 / c.px * kTicksPerBeat;
    const double from = c.tick_at(l.gx) - margin, to = c.tick_at(l.gr) + margin;
    // One vector kept in edit serves each query in turn, so a result must be used up before the
    // next notes_meeting call.
    std::vector<size_t>& near = f.edit.notes_near;
    for (size_t ti = 0; ti < f.in.project.tracks.size(); ++ti) {
        if (ti == f.in.track) continue;
        const std::vector<NoteData>& notes = f.in.project.tracks[ti].notes;
        indices[ti].notes_meeting(notes, from, to, near);
        for (size_t k : near) {
            const NoteData& note = notes[k];
            const float x0 = c.x(note.tick), x1 = c.x(note.tick + note.len);
            if (!(x0 <= l.gr && x1 >= l.gx)) continue;
            const float y = c.y(round_away(note.pitch));
            if (y > l.gb || y + ps < l.gy) continue;
            // Very short notes still get a width of 2 pixels, so they do not vanish when zoomed
            // out.
            const ImVec2 a(x0 + 1, y + 1), b(std::max(x0 + 3, x1 - 1), y + ps - 1);
            p.rect_filled(a, b, 2, ui::colour(Colour::RollGrey).at_alpha(46));
            p.rect_outline(a, b, 2, {1.0f, ui::colour(Colour::RollGrey).at_alpha(90)});
        }
    }
    // Cleared before the early return, so that without an edited track no old hit areas remain.
    f.note_rects.clear();
    f.label_rects.clear();
    TrackData* track = f.track();
    if (!track) return;
    const NoteIndex& index = indices[f.in.track];
    f.overlap = index.overlap;
    const Rgba colour = track_colour(*track, f.in.track);
    index.notes_meeting(track->notes, from, to, near);
    std::vector<LyricLabel> lyrics;
    std::vector<PhonemeLabel> phonemes;
    // In a monospace font the mean width of ten digits is the width of each character, which turns
    // a pixel width into a character limit below.
    const float cw = text_size(p.fonts(), ui::FontFamily::Monospace, 10, "0000000000").x / 10.0f;
    for (size_t i : near) {
        const NoteData& note = track->notes[i];
        const float x0 = c.x(note.tick), x1 = c.x(note.tick + note.len);
        if (!(x0 <= l.gr && x1 >= l.gx)) continue;
        const bool selected = f.in.selection.contains(i);
        const bool overlapping = i < f.overlap.size() && f.overlap[i];
        // Overlap decides the fill before selection does: an overlapping note is grey when
        // selected and in the overlap colour otherwise. Only a note without overlap shows the
        // selection or track colour.
        Rgba fill = overlapping ? ui::colour(selected ? Colour::RollGrey : Colour::Overlap)
                                : (selected ? ui::colour(Colour::RollSelectedNote) : colour);
        if (f.in.pitch_layer) fill = fill.scaled(0.5f);
        const float y = c.y(round_away(note.pitch));
        const ImRect r(x0 + 0.5f, y + 0.5f, std::max(x0 + 3, x1 - 0.5f), y + ps - 0.5f);
        f.note_rects.emplace_back(i, r);
        // The grid is widened by one row up and down because text hangs outside the note: a note
        // just above the grid may still show its phonemes, and one just below it its raised lyric.
        if (!rect_visible(ImRect(grid.Min.x, grid.Min.y - ps, grid.Max.x, grid.Max.y + ps), r)) continue;
        p.rect_filled(r.Min, r.Max, 2, fill);
        p.rect_outline(r.Min, r.Max, 2, {1.0f, ui::colour(selected ? Colour::Accent : Colour::RollNoteOutline)});
        lyrics.push_back({r, &note.lyric});
        // Phoneme label under the note, up to the next note's start.
        std::string text = note.syls.empty() ? std::string("(silent)") : note_phoneme_text(note);
        // The half tick keeps the note itself, and others starting with it, from counting as the
        // next note.
        const std::optional<double> next = index.next_start_after(track->notes, note.tick + 0.5);
        const float limit = next ? c.x(*next) - 2.0f : FLT_MAX;
        // The label may run past a short note, up to 220 pixels from its left edge or 2 before the
        // next note, but never gets narrower than the note or 6 pixels. For a note from 100 to 130
        // with the next at 200 it ends at 198; with the next at 120 it ends at 130.
        ImRect box(r.Min.x, r.Max.y, std::max(r.Min.x + 6, std::max(r.Max.x, std::min(r.Min.x + 220, limit))),
                   r.Max.y + 14);
        box.ClipWithFull(grid);
        // A box clipped to nothing has a width of 0, which would give a negative count, so the
        // limit is held at 0 or more.
        const int64_t max_chars =
            std::max<int64_t>(0, numeric::saturate_cast<int64_t>(std::floor((box.GetWidth() - 2) / cw)));
        text = shorten_label(text, max_chars);
        const ImVec2 size = text_size(p.fonts(), ui::FontFamily::Monospace, 10, text);
        ImRect tr(r.Min.x + 2, r.Max.y + 1, r.Min.x + 2 + size.x, r.Max.y + 1 + size.y);
        tr.ClipWithFull(box);
        f.label_rects.emplace_back(i, tr);
        phonemes.push_back({box, tr, std::move(text), note.ph_manual});
    }
    paint_pitch_line(f, p);
    for (const PhonemeLabel& label : phonemes) {
        p.set_clip(label.box);
        p.rect_filled({label.text_rect.Min.x - 1.5f, label.text_rect.Min.y},
                      {label.text_rect.Max.x + 1.5f, label.text_rect.Max.y}, 2,
                      ui::colour(Colour::RollDark).at_alpha(215));
        p.text({label.text_rect.Min.x, label.text_rect.Min.y}, ui::FontFamily::Monospace, 10,
               ui::colour(label.manual ? Colour::TypedPhoneme : Colour::RollLyricPhoneme), label.text);
    }
    // In the pitch layer the lyric sits on a dark plate above the note and may run past its end.
    // Otherwise it is centred in the note's height and cut off at the note's edges.
    for (const LyricLabel& label : lyrics) {
        const ImRect& r = label.rect;
        const ImVec2 size = text_size(p.fonts(), ui::FontFamily::Strong, 12, *label.lyric);
        if (!f.in.pitch_layer) {
            ImRect clip = r;
            clip.ClipWithFull(grid);
            p.set_clip(clip);
            p.text({r.Min.x + 4, (r.Min.y + r.Max.y) / 2 - size.y / 2}, ui::FontFamily::Strong, 12,
                   ui::colour(Colour::RollDark), *label.lyric);
        } else {
            p.set_clip(grid);
            p.rect_filled({r.Min.x + 0.5f, r.Min.y - 1 - size.y}, {r.Min.x + 2 + size.x + 1.5f, r.Min.y - 1}, 2,
                          ui::colour(Colour::RollDark).at_alpha(190));
            p.text({r.Min.x + 2, r.Min.y - 1 - size.y}, ui::FontFamily::Strong, 12, ui::colour(Colour::RollPitchLyric),
                   *label.lyric);
        }
    }
    p.set_clip(grid);
}

// Frames each group with the bounds of all its notes, including those outside the view, so the box
// does not change size while scrolling. The tabs are rebuilt on each call as hit areas with the
// group's id and name.
void paint_groups(RollFrame& f, ui::Painter& p) {
    f.tabs.clear();
    TrackData* track = f.track();
    if (!track) return;
    const RollLayout& l = f.layout;
    const RollCoords& c = f.coords;
    const float ps = f.edit.roll_view.px_per_semitone;
    const Rgba colour = track_colour(*track, f.in.track);
    p.set_clip(ImRect(l.gx, l.gy, l.gr, l.gb));
    for (const Group& group : track->groups) {
        // The bounds mean nothing until a first note sets them. A group without notes gets neither
        // box nor tab.
        bool any = false;
        double start = 0, end = 0, hi = 0, lo = 0;
        for (const NoteData& n : track->notes) {
            if (n.group != group.id) continue;
            const double rp = round_away(n.pitch);
            if (!any) {
                start = n.tick, end = n.tick + n.len, hi = lo = rp;
                any = true;
            } else {
                start = std::min(start, n.tick);
                end = std::max(end, n.tick + n.len);
                hi = std::max(hi, rp);
                lo = std::min(lo, rp);
            }
        }
        if (!any || c.x(start) > l.gr || c.x(end) < l.gx) continue;
        // The 14 pixels added at the bottom make room for the phoneme label under the lowest note.
        const ImRect box(c.x(start) - 3, c.y(hi) - 3, c.x(end) + 3, c.y(lo) + ps + 14);
        p.rect_outline(box.Min, box.Max, 3, {1.0f, colour.scaled(0.55f)});
        const ImVec2 size = text_size(p.fonts(), ui::FontFamily::Strong, 11, group.name);
        // The tab normally sits just above the box, but is held at the grid's top edge so that the
        // name stays readable when the group reaches higher.
        const float top = std::max(l.gy, box.Min.y - 17);
        const ImRect tab(box.Min.x, top, box.Min.x + size.x + 14, top + 16);
        p.rect_filled(tab.Min, tab.Max, 3, colour.scaled(0.85f), ui::CornerTopLeft | ui::CornerTopRight);
        p.text({box.Min.x + 7, (tab.Min.y + tab.Max.y) / 2 - size.y / 2}, ui::FontFamily::Strong, 11,
               ui::colour(Colour::RollDark), group.name);
        f.tabs.push_back({tab, group.id, group.name});
    }
}

void paint_playhead(RollFrame& f, ui::Painter& p) {
    if (!f.in.playhead) return;
    const RollLayout& l = f.layout;
    const float xp = f.coords.x(f.tempo.seconds_to_ticks(*f.in.playhead));
    // Unlike the play cursor, this tests both edges, because the clip set below also covers the
    // keys and would let the line show there.
    if (!(l.gx <= xp && xp <= l.gr)) return;
    p.set_clip(ImRect(l.L, l.T, l.R, l.B));
    p.line({xp, l.T}, {xp, l.gb}, {2.0f, ui::colour(Colour::Accent)});
}
