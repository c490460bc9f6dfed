// Tempo map: converts song positions in ticks to times in seconds and back
// under a list of tempo changes.
//
// A TempoMap is built once from tempo points (any order) and a resolution
// (ticks per quarter note) and never changes afterwards; conversions are a
// binary search over the segment starts plus a few float operations, without
// allocation, and may run on any number of threads at once.
//
// Building: points whose bpm is not above 0 (or NaN) are dropped; the rest are
// sorted by tick (stable, IEEE total order); an empty list becomes (0, 120);
// a first point that is not at tick 0 gets (0, its bpm) in front. The first
// tempo extends before tick 0 and the last one after the last change.
//
// Damaged input: a point whose tick is not finite is dropped, and ticks below 0
// are raised to 0 after sorting (so the tempo in force at tick 0 is the one of
// the last point at or before it), which keeps the segment starts ascending.
// The resolution is stored as given; callers pass 480 or a positive file value.
#pragma once

#include <span>
#include <vector>

struct TempoPoint {
    double tick = 0.0;   // song position where the tempo takes effect
    double bpm = 120.0;  // quarter notes per minute from that position on
};

struct TempoMap {
    std::vector<double> ticks;    // start tick of each segment, ascending, first is 0
    std::vector<double> bpms;     // tempo of each segment, all > 0
    std::vector<double> seconds;  // start time of each segment, first is 0
    double resolution = 480.0;    // ticks per quarter note

    // One segment of 120 bpm at 480 ticks per quarter note.
    TempoMap();
    // Builds the map from `points` (not kept or changed) at `resolution`. Never fails.
    TempoMap(std::span<const TempoPoint> points, double resolution);

    double ticks_to_seconds(double tick) const;
    double seconds_to_ticks(double seconds) const;

    bool operator==(const TempoMap&) const = default;
};
