/*
 * Paints audio clips with their waveforms and turns pointer drags into new clip spans. Painting
 * and gestures both take the clip's edges from clip_place, so the area that can be grabbed matches
 * the one drawn. For the waveform, WaveformCache supplies a clip's WaveformRanges, draw_clip asks
 * them for one range per column, and the columns are kept until something they depend on changes.
 * A drag stores the span at its start and works out every later span from that snapshot and the
 * total pointer travel, so snapping errors do not add up.
 */
#include "tracks/clip.h"

#include <fmt/format.h>

#include <algorithm>
#include <bit>
#include <cmath>

#include "base/numeric.h"
#include "imgui_internal.h"
#include "model/track_edits.h"
#include "tracks/track_rows.h"
#include "ui/frame.h"
#include "ui/style.h"

namespace tracks {

// A clip 20 wide gets edges of 5. At a width of 4 the two edges of 2 cover the whole clip and
// leave no body between them.
float clip_edge_width(float clip_width) { return std::clamp(clip_width / 4.0f, 2.0f, 7.0f); }

double snap_ticks_to(double ticks, double grid) {
    return grid > 0.0 ? std::round(ticks / grid) * grid : std::round(ticks);
}

// The edge's new position is snapped, not the distance travelled: a clip at 100 moved by 130 on a
// grid of 240 lands on 240, even if it began off the grid. Clamping follows snapping, so no mode
// asks for a position before tick 0.
AudioSpan clip_drag_span(ClipDragMode mode, const AudioSpan& snapshot, const TempoMap& tempo, double length, double d,
                         double grid) {
    switch (mode) {
        case ClipDragMode::Move: {
            AudioSpan s = snapshot;
            s.at = std::max(snap_ticks_to(snapshot.at + d, grid), 0.0);
            return s;
        }
        case ClipDragMode::TrimStart: {
            const double t = std::max(snap_ticks_to(snapshot.at + d, grid), 0.0);
            return trim_audio_clip_start(snapshot, tempo, length, t);
        }
        case ClipDragMode::TrimEnd: {
            // The span's end is found in seconds, so it is turned into ticks before the pointer
            // travel, which is in ticks, can be added.
            const double e = tempo.seconds_to_ticks(audio_clip_end_time(snapshot, tempo, length)) + d;
            return trim_audio_clip_end(snapshot, tempo, length, std::max(snap_ticks_to(e, grid), 0.0));
        }
    }
    return snapshot;
}

std::pair<float, float> waveform_column(std::span<const audio::WaveformPoint> points, size_t i0, size_t i1) {
    if (points.empty() || i0 >= points.size()) return {0.0f, 0.0f};
    // An empty or reversed range still reads one point: i0 = 5 and i1 = 5 give an end of 6.
    const size_t end = std::max(std::min(i1, points.size()), i0 + 1);
    // Starting both at 0 makes the range reach the centre line: points between 0.2 and 0.6 give
    // (0, 0.6).
    float lo = 0.0f, hi = 0.0f;
    for (size_t i = i0; i < end; ++i) {
        lo = std::min(lo, points[i].min);
        hi = std::max(hi, points[i].max);
    }
    return {std::max(lo, -1.0f), std::min(hi, 1.0f)};
}

namespace {

audio::WaveformPoint joined(audio::WaveformPoint a, const audio::WaveformPoint& b) {
    a.min = std::min(a.min, b.min);
    a.max = std::max(a.max, b.max);
    return a;
}

}  // namespace

// Only a view of the points is kept, so they must outlive this object. With 40 points the blocks
// are 0..15, 16..31 and 32..39; from_start_[35] then covers 32..35 and to_end_[20] covers 20..31.
WaveformRanges::WaveformRanges(std::span<const audio::WaveformPoint> points)
    : base_(points), from_start_(points.size()), to_end_(points.size()) {
    const size_t n = points.size();
    // Rounds up so that a partly filled last block counts. No points give no blocks, and the loops
    // below do nothing.
    const size_t block_count = (n + kBlock - 1) / kBlock;
    std::vector<audio::WaveformPoint> whole(block_count);
    for (size_t b = 0; b < block_count; ++b) {
        const size_t first = b * kBlock, end = std::min(n, first + kBlock);
        from_start_[first] = points[first];
        for (size_t i = first + 1; i < end; ++i) from_start_[i] = joined(from_start_[i - 1], points[i]);
        to_end_[end - 1] = points[end - 1];
        // The test comes before the decrement, so the loop handles `first` itself and stops
        // without the unsigned index wrapping in block 0.
        for (size_t i = end - 1; i-- > first;) to_end_[i] = joined(to_end_[i + 1], points[i]);
        whole[b] = from_start_[end - 1];
    }
    blocks_.push_back(std::move(whole));
    // Each level joins two neighbouring halves from the level below. Five blocks give levels of 5,
    // 4 and 2 entries, for spans of 1, 2 and 4 blocks.
    for (size_t span = 2; span <= block_count; span *= 2) {
        // This reference is good only until the push_back below, which may move the levels in
        // memory.
        const std::vector<audio::WaveformPoint>& below = blocks_.back();
        std::vector<audio::WaveformPoint> level(block_count - span + 1);
        for (size_t b = 0; b < level.size(); ++b) level[b] = joined(below[b], below[b + span / 2]);
        blocks_.push_back(std::move(level));
    }
}

std::pair<float, float> WaveformRanges::column(size_t i0, size_t i1) const {
    if (base_.empty() || i0 >= base_.size()) return {0.0f, 0.0f};
    const size_t last = std::max(std::min(i1, base_.size()), i0 + 1) - 1;
    audio::WaveformPoint r;  // (0, 0): every column reaches 0
    const size_t first_block = i0 / kBlock, last_block = last / kBlock;
    // Inside one block the running ranges could take in points outside the request, so the points
    // are read directly, 16 at most.
    if (first_block == last_block) {
        for (size_t i = i0; i <= last; ++i) r = joined(r, base_[i]);
    } else {
        r = joined(joined(r, to_end_[i0]), from_start_[last]);
        // Neighbouring blocks have none between them; a count of 0 would make the level index
        // below wrap.
        if (last_block > first_block + 1) {
            const size_t a = first_block + 1, count = last_block - a;
            // The largest power of two that fits, used once from each end. For i0 = 10 and i1 =
            // 70, blocks 1..3 lie between: j is 1, and the entries at 1 and 2 cover blocks 1..2
            // and 2..3. Reading block 2 twice does not alter a minimum or maximum.
            const size_t j = static_cast<size_t>(std::bit_width(count)) - 1;
            const std::vector<audio::WaveformPoint>& level = blocks_[j];
            r = joined(joined(r, level[a]), level[last_block - (size_t{1} << j)]);
        }
    }
    return {std::max(r.min, -1.0f), std::min(r.max, 1.0f)};
}

// The clip must not be null. The returned reference stays good while the clip lives, since
// inserting into an unordered_map does not move its elements and only expired entries are erased.
const WaveformRanges& WaveformCache::of(const audio::DecodedAudioHandle& clip) {
    const audio::DecodedAudio* key = clip.get();
    auto it = entries_.find(key);
    // The address alone is not enough, because a new clip may be allocated where a freed one was;
    // the weak pointer tells them apart.
    if (it != entries_.end() && it->second.clip.lock() == clip) return it->second.ranges;
    // Expired entries are swept only on a miss, so frames that find their clips do not walk the
    // map.
    std::erase_if(entries_, [](const auto& e) { return e.second.clip.expired(); });
    Entry& e = entries_[key];
    // Held weakly so that the cache does not keep the audio alive. The ranges view the clip's own
    // points and must not be read once it is gone.
    e.clip = clip;
    e.ranges = WaveformRanges(clip->waveform);
    return e.ranges;
}

namespace {

double source_length(const audio::DecodedAudio& audio) {
    return static_cast<double>(audio.frames()) / static_cast<double>(audio::kClipRate);
}

}  // namespace

ClipPlace clip_place(const TrackData& track, const audio::DecodedAudio& audio, const SongFrame& song) {
    ClipPlace c;
    const double len = source_length(audio);
    // A start that is not finite is placed at 0 seconds, and a negative one is raised to 0.
    c.a = std::isfinite(track.span.at) ? song.tempo->ticks_to_seconds(std::max(track.span.at, 0.0)) : 0.0;
    std::tie(c.st, c.en) = audio_clip_source_range(track.span, len);
    c.cx0 = static_cast<float>(song.x_of_time(c.a));
    // The width comes from the seconds of source used: a clip at 10 s playing source seconds 2 to
    // 5 ends at 13 s, whatever the tempo.
    c.cx1 = static_cast<float>(song.x_of_time(c.a + (c.en - c.st)));
    return c;
}

void draw_clip(ImDrawList* list, const TrackData& track, const audio::DecodedAudioHandle& audio,
               const WaveformRanges& ranges, const SongFrame& song, float lx, float right, float top,
               WaveformColumns& kept) {
    const ClipPlace c = clip_place(track, *audio, song);
    const float vx0 = std::max(c.cx0, lx + 269.0f), vx1 = std::min(c.cx1, right);
    // Written as a negation so that a NaN edge also ends the drawing here.
    if (!(vx1 > vx0)) return;
    list->AddRectFilled({vx0, top + 3}, {vx1, top + 45}, ui::colour(ui::Colour::ClipBox).packed(), 2.0f);
    const size_t count = ranges.size();
    if (count == 0) return;  // no points: no waveform (count - 1 would wrap)
    // Waveform points per second of source; the small floor avoids a division by zero.
    const double rate = static_cast<double>(count) / std::max(source_length(*audio), 0.000001);
    // Added to a song time, this gives the source time. With the clip at 10 s and its source
    // starting at 2 s, it is -8, so song second 12 reads source second 4.
    const double off = c.st - c.a;
    const float mid = top + 24.0f, half = 0.45f * 42.0f;
    // Everything the columns are computed from is compared here. A new input to that computation
    // must be added both to this test and to the assignments below, or stale columns would be
    // painted.
    const bool same = kept.ranges == &ranges && kept.count == count && kept.rate == rate && kept.off == off &&
                      kept.vx0 == vx0 && kept.vx1 == vx1 && kept.x0 == song.x0 && kept.px == song.px &&
                      kept.s == song.s && kept.tempo == *song.tempo && kept.clip.lock() == audio;
    if (!same) {
        kept.clip = audio;
        kept.ranges = &ranges;
        kept.count = count;
        kept.rate = rate;
        kept.off = off;
        kept.vx0 = vx0;
        kept.vx1 = vx1;
        kept.x0 = song.x0;
        kept.px = song.px;
        kept.s = song.s;
        kept.tempo = *song.tempo;
        kept.columns.clear();
        // Times before the source give point 0, and huge ones saturate instead of overflowing the
        // conversion.
        auto index = [&](double t) {
            return numeric::saturate_cast<size_t>(std::max(std::floor((t + off) * rate), 0.0));
        };
        // Columns are whole points wide from vx0 on; each is a one-point-wide
        // bar centred on px + 0.5. The song time under x as SongFrame::time_at
        // gives it, with the tempo segment walked along.
        AscendingSeconds seconds(*song.tempo);
        auto time_at = [&](double x) {
            return seconds.at(std::max(0.0, (x - song.x0) / song.px + song.s) * kTicksPerBar);
        };
        // Rounded up to cover a fraction at the right: from 10.5 to 13 there are three columns,
        // the last starting at 12.5.
        const int columns = numeric::saturate_cast<int>(std::ceil(vx1 - vx0));
        kept.reserved = columns;
        double t1 = time_at(vx0);
        for (int k = 0; k < columns; ++k) {
            const float px = vx0 + static_cast<float>(k);
            if (!(px < vx1)) break;
            // Each column starts at the time where the previous one ended. This saves a tempo
            // lookup, leaves no points out between columns and keeps the requested times
            // ascending.
            const double t0 = t1;
            t1 = time_at(px + 1.0f);
            // A column that starts past the last point shows that point instead of nothing.
            const size_t i0 = std::min(index(t0), count - 1);
            const size_t i1 = index(t1);
            kept.columns.push_back(ranges.column(i0, i1));
        }
    }
    // The columns' bars are reserved a run at a time (a run stays well inside
    // 16-bit indices); the bars of empty columns are given back.
    constexpr int kRun = 2048;
    const int columns = kept.reserved;
    const int kept_count = static_cast<int>(kept.columns.size());
    for (int run = 0; run < columns; run += kRun) {
        const int in_run = std::min(kRun, columns - run);
        // A rectangle takes six indices and four vertices. 5000 columns are reserved as 2048, 2048
        // and 904.
        list->PrimReserve(6 * in_run, 4 * in_run);
        int drawn = 0;
        for (int k = run; k < run + in_run; ++k) {
            if (k >= kept_count) break;
            const float px = vx0 + static_cast<float>(k);
            const auto [lo, hi] = kept.columns[static_cast<size_t>(k)];
            // Screen y grows downwards, so the maximum gives the upper edge.
            const float y0 = mid - hi * half, y1 = mid - lo * half;
            // An empty column (silence) is a line of no length: nothing to paint.
            if (!(y1 > y0)) continue;
            list->PrimRect({px, y0}, {px + 1.0f, y1}, ui::colour(ui::Colour::ClipWaveform).packed());
            ++drawn;
        }
        // Must return exactly what was not written, including columns missed by the break;
        // otherwise the list would draw unset vertices.
        list->PrimUnreserve(6 * (in_run - drawn), 4 * (in_run - drawn));
    }
}

// Null for a track without audio, a clip not in the cache, or an empty handle. The pointer leads
// into the cache itself, so it must not be held across changes to it.
const audio::DecodedAudioHandle* cached_clip(const TrackPanelContext& ctx, const TrackData& track) {
    if (!track.audio) return nullptr;
    const auto it = ctx.audio_cache.find(audio_cache_key(*track.audio, ctx.project_path));
    return it == ctx.audio_cache.end() || !it->second ? nullptr : &it->second;
}

void clip_gestures(SongView& view, TrackPanelContext& ctx, const SongFrame& song, float lx, float right,
                   float rows_top) {
    Project& project = ctx.project;
    const size_t n = project.tracks.size();
    // A gesture whose track is gone, or was replaced (undo, redo, a file
    // opened), ends now: its index may name another track.
    if (view.clip_drag &&
        (view.clip_drag->track >= n || &project.tracks[view.clip_drag->track] != view.clip_drag->grabbed))
        view.clip_drag.reset();
    // Set when the held gesture receives a drag this frame; the end of the function uses it to
    // tell whether the gesture is still going.
    bool dragged_any = false;
    ImDrawList* list = ImGui::GetWindowDrawList();
    const bool pointer_known = ImGui::IsMousePosValid();
    const ImGuiIO& io = ImGui::GetIO();
    for (size_t k = 0; k < n; ++k) {
        TrackData& track = project.tracks[k];
        const audio::DecodedAudioHandle* audio = cached_clip(ctx, track);
        if (!audio) continue;
        const float t = rows_top + kRowHeight * static_cast<float>(k);
        const double len = source_length(**audio);
        const ClipPlace c = clip_place(track, **audio, song);
        const float w = clip_edge_width(c.cx1 - c.cx0);
        struct Zone {
            ClipDragMode mode;
            float from, to;
        };
        // The edges go first: where an edge overlaps the body, the first item
        // under the pointer takes it.
        const Zone zones[] = {
            {ClipDragMode::TrimStart, std::max(c.cx0 - 2, lx + 268), std::min(c.cx0 + w, right)},
            {ClipDragMode::TrimEnd, std::max(c.cx1 - w, lx + 268), std::min(c.cx1 + 2, right)},
            {ClipDragMode::Move, std::max(c.cx0, lx + 268), std::min(c.cx1, right)},
        };
        ImGui::PushID(static_cast<int>(k));
        for (const Zone& z : zones) {
            // The zone being dragged is submitted even when scrolling has left it without width,
            // because the drag continues only through its item.
            const bool in_progress = view.clip_drag && view.clip_drag->track == k && view.clip_drag->mode == z.mode;
            if (!(z.to > z.from) && !in_progress) continue;
            const ImRect zone(z.from, t + 3, std::max(z.to, z.from), t + 45);
            ImGui::PushID(static_cast<int>(z.mode));
            const ui::Response r =
                ui::interact("audio", zone, z.mode == ClipDragMode::Move ? ui::Sense::ClickAndDrag : ui::Sense::Drag);
            ImGui::PopID();
            if (r.hovered || in_progress) {
                ImGui::SetMouseCursor(z.mode == ClipDragMode::Move ? ImGuiMouseCursor_Hand : ImGuiMouseCursor_ResizeEW);
                if (z.mode != ClipDragMode::Move) {
                    const float ex = z.mode == ClipDragMode::TrimStart ? c.cx0 + 1 : c.cx1 - 1;
                    // Keeps the edge marker inside the song area when the clip's edge is scrolled
                    // beyond it.
                    list->PushClipRect({lx + 268, rows_top}, {right, rows_top + kRowHeight * static_cast<float>(n)},
                                       true);
                    list->AddRectFilled({ex - 1.0f, t + 3}, {ex + 1.0f, t + 45},
                                        ui::colour(ui::Colour::ClipEdge).packed());
                    list->PopClipRect();
                }
            }
            if (z.mode == ClipDragMode::Move && r.clicked && pointer_known) seek_to_pointer(ctx, song, io.MousePos.x);
            if (r.drag_started && pointer_known) {
                // The undo state is taken once, before the first change, so a whole drag is undone
                // in one step.
                ctx.push_undo(project);
                // Travel is measured from where the button went down, so the distance moved before
                // the drag was recognised is included.
                view.clip_drag = ClipDrag{k, io.MouseClickedPos[0].x, z.mode, track.span, &track};
            }
            if (r.dragged && pointer_known && view.clip_drag && view.clip_drag->track == k &&
                view.clip_drag->mode == z.mode) {
                dragged_any = true;
                // Holding Alt drops the grid, leaving whole ticks.
                const double grid = io.KeyAlt ? 0.0 : ctx.snap_ticks;
                // `px` is points per bar, so 40 points of travel at 80 per bar is half a bar of
                // ticks.
                const double d = (io.MousePos.x - view.clip_drag->press_x) / song.px * kTicksPerBar;
                const AudioSpan next = clip_drag_span(z.mode, view.clip_drag->snapshot, *song.tempo, len, d, grid);
                // A pointer movement that snaps to the same span does not mark the project as
                // edited.
                if (!(next == track.span)) {
                    track.span = next;
                    ctx.edited = true;
                }
            }
        }
        ImGui::PopID();
    }
    // Waiting for the buttons to be released keeps the gesture through frames in which the
    // pointer's position is unknown.
    if (view.clip_drag && !dragged_any && !ImGui::IsAnyMouseDown()) view.clip_drag.reset();
}

}  // namespace tracks
