// The parameter lanes: one kind, one table.
//
// Each lane is one row of `kLanes`: its key in a project file, the label and
// range the parameter lane shows, its neutral value, its offset in the track's
// and groups' expression (if it has one), and how its drawn points reach the
// engine. Everything that lists the lanes (the project file, the engine
// request, the automation, undo, the parameter lane, the Expression page)
// reads this table, in its order, so a new lane is one value of `LaneKind`,
// one row here (and, for a lane with an offset, one member of `Expr`), a row
// of the engine's AUTO_LANES and its use in the planner. New lanes go at the
// end: files and engine requests write the lanes in table order, and a file
// may hold "curves" as an array in that order.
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
    double Expr::*offset;
    std::string_view offset_key;
    std::string_view offset_label;
    std::string_view less;
    std::string_view more;
    // Where it reaches the engine and how it is sampled.
    AutoLane engine_lane;
    LaneSampling sampling;
    double strength_weight;        // weight of the notes' strength term (0: none)
    std::string_view voice_param;  // the voice parameter a VoiceRelative lane is drawn against
};

// One lane a row, its columns in the order of LaneInfo.
// clang-format off
inline constexpr LaneInfo kLanes[] = {
    // kind, file key, label, minimum, maximum, neutral, decimals, sign, unit,
    // offset, its file key, its slider label, less, more,
    // engine lane, sampling, strength weight, voice parameter
    {LaneKind::Pitch, "pitch", "Pitch", -300, 300, 0, 0, true, " cents",
     nullptr, "", "", "", "",
     AutoLane::Pitch, LaneSampling::Pitch, 0.0, ""},
    {LaneKind::Loudness, "loudness", "Loudness", -12, 12, 0, 1, true, " dB",
     &Expr::loudness_db, "loudness_db", "Loudness", "quieter", "louder",
     AutoLane::Loudness, LaneSampling::Offset, 6.0, ""},
    {LaneKind::Tension, "tension", "Tension", -1, 1, 0, 2, true, "",
     &Expr::tension, "tension", "Tension", "softer", "more pressed",
     AutoLane::Tension, LaneSampling::Offset, 0.5, ""},
    {LaneKind::Breathiness, "breathiness", "Breathiness", -1, 1, 0, 2, true, "",
     &Expr::breathiness, "breathiness", "Breathiness", "clearer", "airier",
     AutoLane::Breathiness, LaneSampling::Offset, 0.0, ""},
    {LaneKind::Gender, "gender", "Gender", -1, 1, 0, 2, true, "",
     &Expr::gender, "gender", "Gender", "lower, larger", "higher, smaller",
     AutoLane::Gender, LaneSampling::Offset, 0.0, ""},
    {LaneKind::Vibrato, "vibrato", "Vibrato", 0, 2, 1, 2, false, "x",
     &Expr::vibrato, "vibrato", "Vibrato amount", "none", "double",
     AutoLane::Vibrato, LaneSampling::Factor, 0.0, ""},
    {LaneKind::Growl, "growl", "Growl", 0, 1, 0, 2, true, "",
     nullptr, "", "", "", "",
     AutoLane::Growl, LaneSampling::VoiceRelative, 0.0, "growl"},
};
// clang-format on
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
