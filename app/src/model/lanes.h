// The parameter lanes: one kind, one table.
//
// Each lane is one row of `kLanes`: its key in a project file, the label and
// range the parameter lane shows, its neutral value, its offset in the track's
// and groups' expression (if it has one), and how its drawn points reach the
// engine. Everything that lists the lanes (the project file, the engine
// request, the automation, undo, the parameter lane, the Expression page)
// reads this table, in its order, so a new lane is one value of `LaneKind`,
// one row here (and, for a lane with an offset, one member of `Expr`), a row
// of the engine's AUTO_LANES and its use in the planner.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <string_view>
#include <utility>
#include <vector>

#include "synth/engine.h"

// One point (tick, value) of a drawn lane.
using LanePoint = std::pair<double, double>;
using Lane = std::vector<LanePoint>;

// The lane kinds, in lane order.
enum class LaneKind : uint8_t { Pitch = 0, Loudness, Tension, Breathiness, Gender, Vibrato, Growl };

// Expression offsets of a track or a group (the lanes with an offset).
struct Expr {
    double loudness_db = 0.0;
    double tension = 0.0;
    double breathiness = 0.0;
    double gender = 0.0;
    double vibrato = 1.0;  // a factor: 1.0 = as the voice has it

    bool operator==(const Expr&) const = default;
};

// How a lane's drawn points become its engine lane (automation.cpp).
enum class LaneSampling : uint8_t {
    Pitch,          // every 5 ms, only where the lane is drawn; no offsets
    Offset,         // every 10 ms: drawn + track offset + group offset + note strength
    Factor,         // every 10 ms: drawn x track factor x group factor
    VoiceRelative,  // every 10 ms while drawn: drawn minus the voice's `voice_param`
};

struct LaneInfo {
    LaneKind kind;
    std::string_view key;    // the lane's key in a project file's "curves"
    std::string_view label;  // the parameter lane's tab
    double minimum, maximum, neutral;
    // Value texts: "+12 cents", "+0.0 dB", "1.00x", "+0.50".
    int decimals;
    bool sign;
    std::string_view unit;
    // The offset in `Expr` (none: the lane has no offset), its key in a project
    // file's "expr", and the Expression page's slider label and poles.
    double Expr::*offset = nullptr;
    std::string_view offset_key = {};
    std::string_view offset_label = {};
    std::string_view less = {};
    std::string_view more = {};
    // Where it reaches the engine and how it is sampled.
    AutoLane engine_lane = AutoLane::Pitch;
    LaneSampling sampling = LaneSampling::Offset;
    double strength_weight = 0.0;  // weight of the notes' strength term (0: none)
    std::string_view voice_param = {};
};

inline constexpr LaneInfo kLanes[] = {
    {.kind = LaneKind::Pitch,
     .key = "pitch",
     .label = "Pitch",
     .minimum = -300,
     .maximum = 300,
     .neutral = 0,
     .decimals = 0,
     .sign = true,
     .unit = " cents",
     .engine_lane = AutoLane::Pitch,
     .sampling = LaneSampling::Pitch},
    {.kind = LaneKind::Loudness,
     .key = "loudness",
     .label = "Loudness",
     .minimum = -12,
     .maximum = 12,
     .neutral = 0,
     .decimals = 1,
     .sign = true,
     .unit = " dB",
     .offset = &Expr::loudness_db,
     .offset_key = "loudness_db",
     .offset_label = "Loudness",
     .less = "quieter",
     .more = "louder",
     .engine_lane = AutoLane::Loudness,
     .strength_weight = 6.0},
    {.kind = LaneKind::Tension,
     .key = "tension",
     .label = "Tension",
     .minimum = -1,
     .maximum = 1,
     .neutral = 0,
     .decimals = 2,
     .sign = true,
     .unit = "",
     .offset = &Expr::tension,
     .offset_key = "tension",
     .offset_label = "Tension",
     .less = "softer",
     .more = "more pressed",
     .engine_lane = AutoLane::Tension,
     .strength_weight = 0.5},
    {.kind = LaneKind::Breathiness,
     .key = "breathiness",
     .label = "Breathiness",
     .minimum = -1,
     .maximum = 1,
     .neutral = 0,
     .decimals = 2,
     .sign = true,
     .unit = "",
     .offset = &Expr::breathiness,
     .offset_key = "breathiness",
     .offset_label = "Breathiness",
     .less = "clearer",
     .more = "airier",
     .engine_lane = AutoLane::Breathiness},
    {.kind = LaneKind::Gender,
     .key = "gender",
     .label = "Gender",
     .minimum = -1,
     .maximum = 1,
     .neutral = 0,
     .decimals = 2,
     .sign = true,
     .unit = "",
     .offset = &Expr::gender,
     .offset_key = "gender",
     .offset_label = "Gender",
     .less = "lower, larger",
     .more = "higher, smaller",
     .engine_lane = AutoLane::Gender},
    {.kind = LaneKind::Vibrato,
     .key = "vibrato",
     .label = "Vibrato",
     .minimum = 0,
     .maximum = 2,
     .neutral = 1,
     .decimals = 2,
     .sign = false,
     .unit = "x",
     .offset = &Expr::vibrato,
     .offset_key = "vibrato",
     .offset_label = "Vibrato amount",
     .less = "none",
     .more = "double",
     .engine_lane = AutoLane::Vibrato,
     .sampling = LaneSampling::Factor},
    {.kind = LaneKind::Growl,
     .key = "growl",
     .label = "Growl",
     .minimum = 0,
     .maximum = 1,
     .neutral = 0,
     .decimals = 2,
     .sign = true,
     .unit = "",
     .engine_lane = AutoLane::Growl,
     .sampling = LaneSampling::VoiceRelative,
     .voice_param = "growl"},
};
inline constexpr size_t kLaneCount = std::size(kLanes);

constexpr bool lanes_in_order() {
    for (size_t i = 0; i < kLaneCount; ++i)
        if (static_cast<size_t>(kLanes[i].kind) != i) return false;
    return true;
}
static_assert(lanes_in_order(), "kLanes holds one row per LaneKind, in its order");

// The row of a lane kind (a value beyond the table wraps around).
constexpr const LaneInfo& lane_info(LaneKind kind) { return kLanes[static_cast<size_t>(kind) % kLaneCount]; }

// The drawn parameter lanes of a track, indexed by kind, each sorted by tick.
// The pitch lane holds cents.
struct Curves {
    std::array<Lane, kLaneCount> lanes;

    Lane& lane(LaneKind kind) { return lanes[static_cast<size_t>(kind) % kLaneCount]; }
    const Lane& lane(LaneKind kind) const { return lanes[static_cast<size_t>(kind) % kLaneCount]; }

    bool operator==(const Curves&) const = default;
};
