// The audio clip strip: an audio track's clip drawn in its row with its
// waveform, and the move and trim gestures on it.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <unordered_map>
#include <utility>
#include <vector>

#include "audio/decoded_audio.h"
#include "model/project.h"

struct TrackData;

namespace tracks {

enum class ClipDragMode : uint8_t { Move = 0, TrimStart = 1, TrimEnd = 2 };

struct ClipDrag {
    size_t track = 0;
    float press_x = 0.0f;
    ClipDragMode mode = ClipDragMode::Move;
    AudioSpan snapshot;
    // The track's place in memory at the press. The project is replaced whole
    // by undo, redo and opening a file; a gesture whose track is no longer the
    // one it grabbed ends instead of writing into whatever took its index.
    const TrackData* grabbed = nullptr;
};

// The grab width of an edge: a quarter of the clip, 2 to 7 points.
float clip_edge_width(float clip_width);

// Snaps to the grid (whole ticks when grid is 0 or less).
double snap_ticks_to(double ticks, double grid);

// The span a gesture gives: from the snapshot, `d` ticks of pointer travel.
AudioSpan clip_drag_span(ClipDragMode mode, const AudioSpan& snapshot, const TempoMap& tempo, double length, double d,
                         double grid);

// The least minimum and greatest maximum of points [i0, max(i1, i0 + 1)),
// each widened to include 0 and kept within -1..1; (0, 0) without points.
// A plain scan: the reference for WaveformRanges.
std::pair<float, float> waveform_column(std::span<const audio::WaveformPoint> points, size_t i0, size_t i1);

// The ranges of runs of waveform points read in a few steps instead of from
// every point: within blocks of 16 points the running range from the block's
// start and to its end, and over whole blocks a table of the ranges of 1, 2,
// 4 ... blocks. A run that crosses blocks is the range to its first block's
// end, the range from its last block's start, and two table entries that
// cover the blocks between; a three-minute clip squeezed into a few hundred
// points reads four entries a column, not 700 points. Minima and maxima are
// exact, so every column is the value a scan of its points gives.
class WaveformRanges {
public:
    static constexpr size_t kBlock = 16;
    WaveformRanges() = default;
    explicit WaveformRanges(std::span<const audio::WaveformPoint> points);
    size_t size() const { return base_.size(); }
    // The same value as waveform_column(points, i0, i1).
    std::pair<float, float> column(size_t i0, size_t i1) const;

private:
    std::span<const audio::WaveformPoint> base_;
    std::vector<audio::WaveformPoint> from_start_;           // [block start, i]
    std::vector<audio::WaveformPoint> to_end_;               // [i, block end)
    std::vector<std::vector<audio::WaveformPoint>> blocks_;  // blocks_[j][b]: blocks b .. b + 2^j - 1
};

// The block ranges of the clips drawn, kept between frames by the clip's
// identity; a clip that is gone is forgotten and its memory freed.
class WaveformCache {
public:
    const WaveformRanges& of(const audio::DecodedAudioHandle& clip);

private:
    struct Entry {
        std::weak_ptr<const audio::DecodedAudio> clip;
        WaveformRanges ranges;
    };
    std::unordered_map<const audio::DecodedAudio*, Entry> entries_;
};

// A row's waveform columns as its clip was last drawn: the range of each
// column from the clip's left edge on. While the clip, its placement and the
// view's mapping stay, the next frame paints them without reading the
// ranges or the tempo map again.
struct WaveformColumns {
    std::weak_ptr<const audio::DecodedAudio> clip;
    const WaveformRanges* ranges = nullptr;
    size_t count = 0;
    double rate = 0.0, off = 0.0, px = 0.0, s = 0.0;
    float vx0 = 0.0f, vx1 = 0.0f, x0 = 0.0f;
    TempoMap tempo;
    int reserved = 0;                              // the columns the clip spans (their bars are reserved at once)
    std::vector<std::pair<float, float>> columns;  // (lo, hi); (0, 0) paints nothing
};

// The clip's place at the view's mapping.
struct ClipPlace {
    double a = 0.0;   // song seconds of the left edge
    double st = 0.0;  // source range used
    double en = 0.0;
    float cx0 = 0.0f;
    float cx1 = 0.0f;
};

}  // namespace tracks
