// The records in which a phrase reaches the synthesis engine, the phrase
// splitting the application applies before rendering, and the render flags.
//
// - `Curve`: a function of time as two parallel lists (times `t`, values `c`),
//   read through `curve_value_at` (dsp.h): linear between points, held outside.
// - `EngineNote`: one sung note; times in seconds from the phrase origin, the
//   pitch as a fractional MIDI note number. Its consonant names (`consonant`,
//   `coda`) are one text, written by `join_consonant_names` and read back by
//   `split_consonant_names`.
// - `AutoLane`, `AUTO_LANES`: the engine's automation lanes, one row each (the
//   key an engine request gives it, how its values are bounded); `AutoCurves`
//   holds one optional curve per lane for one phrase.
// - `split_phrases`: cuts a track's notes into phrases at gaps above 0.35 s.
// - Render flags: a per-thread word of feature bits the planner and the tube
//   renderer test. A thread reads its override while one is in force, else
//   `DEFAULT_RENDER_FLAGS`; only the formant renderer sets an override, for the
//   duration of its planner call, through `ScopedRenderFlags`.
//
// The planner, renderers and operations that consume these records live in
// engine_plan.h, engine_formant.h and engine_ops.h.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

struct Curve {
    std::vector<double> t;  // seconds, ascending
    std::vector<double> c;  // value at each time; same length as t

    bool operator==(const Curve&) const = default;
};

struct EngineNote {
    double pitch = 60.0;  // MIDI note number, fractional
    double start = 0.0;   // seconds from the phrase origin
    double dur = 0.0;     // seconds; the note ends at start + dur
    std::string vowel;
    double velocity = 1.0;                 // height of the amplitude envelope
    std::optional<std::string> consonant;  // onset consonant names, space separated
    std::optional<Curve> pitch_curve;      // times from start, cents from pitch
    bool vibrato = false;
    std::optional<std::string> lyric;  // carried along; synthesis never reads it
    std::optional<std::string> coda;   // coda consonant names, space separated
    std::optional<Curve> pitch_delta;  // times from start, cents added
    bool devoiced = false;
    std::optional<double> glide_in;                    // seconds
    std::optional<double> glide_out;                   // seconds
    std::optional<double> overshoot;                   // cents
    std::optional<double> vib_start;                   // seconds
    std::optional<double> vib_rate;                    // Hz
    std::optional<double> vib_depth;                   // cents
    std::optional<double> vib_fade_in;                 // seconds
    std::optional<double> vib_fade_out;                // seconds
    std::vector<std::pair<double, double>> onset_adj;  // (length, strength) per onset phoneme
    std::vector<std::pair<double, double>> coda_adj;   // the same for the coda phonemes

    bool operator==(const EngineNote&) const = default;
};

// The text of a note's `consonant` or `coda`: the names separated by one space,
// none when there is no name.
std::optional<std::string> join_consonant_names(const std::vector<std::string>& names);
// The names of such a text, in order; any white space separates them, and an
// absent text holds none.
std::vector<std::string> split_consonant_names(const std::optional<std::string>& text);

// The engine's automation lanes, in the order requests write them and the
// planner repairs them. A new lane is a value here, a row of AUTO_LANES and its
// use in the planner (engine_plan.cpp), at the end, so that the requests of
// the lanes already there stay as they are.
enum class AutoLane : uint8_t { Pitch = 0, Loudness, Tension, Breathiness, Gender, Vibrato, Growl };

struct AutoLaneInfo {
    AutoLane lane;
    std::string_view key;  // the lane's key in a request's "auto" object
    bool cents;            // values in cents (bounded as cents), else levels and factors
};

inline constexpr AutoLaneInfo AUTO_LANES[] = {
    {AutoLane::Pitch, "pitch", true},               // cents added to the pitch
    {AutoLane::Loudness, "loudness", false},        // dB
    {AutoLane::Tension, "tension", false},          // -1 softer .. 1 more pressed
    {AutoLane::Breathiness, "breathiness", false},  // -1 clearer .. 1 airier
    {AutoLane::Gender, "gender", false},            // -1 lower, larger .. 1 higher, smaller
    {AutoLane::Vibrato, "vibrato", false},          // factor on the vibrato depth
    {AutoLane::Growl, "growl", false},              // added to the voice's growl
};
inline constexpr size_t AUTO_LANE_COUNT = std::size(AUTO_LANES);

constexpr bool auto_lanes_in_order() {
    for (size_t i = 0; i < AUTO_LANE_COUNT; ++i)
        if (static_cast<size_t>(AUTO_LANES[i].lane) != i) return false;
    return true;
}
static_assert(auto_lanes_in_order(), "AUTO_LANES holds one row per AutoLane, in its order");

struct AutoCurves {
    std::array<std::optional<Curve>, AUTO_LANE_COUNT> lanes;  // indexed by AutoLane

    std::optional<Curve>& lane(AutoLane which) { return lanes[static_cast<size_t>(which)]; }
    const std::optional<Curve>& lane(AutoLane which) const { return lanes[static_cast<size_t>(which)]; }

    // A copy with every present lane's times reduced by `offset` seconds.
    AutoCurves shifted(double offset) const;
    // True when every lane is absent (a present lane without points counts).
    bool is_empty() const;

    bool operator==(const AutoCurves&) const = default;
};

// Gap (seconds, from the end of the last note put into a phrase to the next
// note's start) above which a new phrase begins.
inline constexpr double PHRASE_GAP_SECONDS = 0.35;

// Splits notes (already in time order) into phrases; concatenating the result
// gives the input, and no phrase is empty.
std::vector<std::vector<EngineNote>> split_phrases(const std::vector<EngineNote>& notes);

// Render flag bits.
inline constexpr uint16_t RENDER_ORGANIC_WOBBLE = 0x0001;  // pitch and level wobble
inline constexpr uint16_t RENDER_PHRASE_CONTOUR = 0x0002;  // phrase level contour
inline constexpr uint16_t RENDER_PITCH_SHAPING = 0x0004;   // organic pitch shaping, vibrato wobble
inline constexpr uint16_t RENDER_ONSET_RELEASE = 0x0008;   // group onset/release shaping, onset breath
inline constexpr uint16_t RENDER_LOUDNESS_COMP = 0x0200;   // tube renderer loudness compensation
inline constexpr uint16_t DEFAULT_RENDER_FLAGS = 0x020F;

// The effective flag word of the calling thread.
uint16_t render_flags();

// While alive, the calling thread's override slot holds `value`; the slot's
// previous contents (empty or a value) come back when it ends.
class ScopedRenderFlags {
public:
    explicit ScopedRenderFlags(uint16_t value);
    ~ScopedRenderFlags();
    ScopedRenderFlags(const ScopedRenderFlags&) = delete;
    ScopedRenderFlags& operator=(const ScopedRenderFlags&) = delete;

    // The override already in force on this thread, if any.
    static std::optional<uint16_t> current_override();

private:
    std::optional<uint16_t> previous_;
};
