// The tube model of the voice and the vowel knowledge both renderers share.
//
// - Vowel formant targets: the F1, F2 and F3 (Hz) toward which the tract moves
//   while a vowel sounds; the planner lays them onto its formant tracks, the
//   consonant noise reads a vowel's F2, and a phoneme token that has targets
//   counts as a vowel.
// - Tube shapes: seven log-area points per vowel and per consonant locus
//   (embedded tube_shapes.json), and the level at which a vowel comes out of
//   the tube, used to even out the loudness of vowels.
// - Tube geometry: section counts for a tract size and, per 64-sample control
//   frame, the reflection coefficients the waveguide consumes.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "base/result.h"
#include "phonetics/consonants.h"
#include "synth/engine.h"
#include "synth/engine_plan.h"
#include "synth/waveguide.h"
#include "voice/voice.h"

// ---------------------------------------------------------------------------
// Vowel formant targets

// Formant targets (F1, F2, F3) in Hz of a vowel name, matched exactly and
// case-sensitively. The diphthongs take the targets of their first vowel
// ("AY", "AW" -> "AA"; "EY" -> "EH"; "OW", "OY" -> "AO"). Any other name
// (including "-" and lower-case English names) gives none. Pure, no state.
std::optional<std::array<double, 3>> vowel_formant_targets(std::string_view vowel);

// ---------------------------------------------------------------------------
// Tube geometry

// Seven natural-log areas along the oral tube, glottis end first, lips last.
using TubeShape = std::array<double, 7>;

// Places of the seven shape points on the 0 (glottis) .. 43 (lips) scale.
inline constexpr std::array<double, 7> SHAPE_KNOTS = {7, 13, 19, 25, 31, 37, 43};

// Internal rate of the tube and its control frame.
inline constexpr int64_t TUBE_RATE_HZ = 96000;
inline constexpr double TUBE_RATE = static_cast<double>(TUBE_RATE_HZ);
inline constexpr size_t TUBE_FRAME = 64;
inline constexpr double TUBE_SECTION_LOSS = 0.9995;
inline constexpr double TUBE_END_REFLECTION = -0.85;
inline constexpr double TUBE_GLOTTAL_REFLECTION = 0.6;

// Section counts for an effective tract scale s: oral round(44 / s) within
// 16..80, nasal round(28 / s) within 10..50 (halves to even, a non-finite
// quotient as 0), and the junction index oral - nasal (at least 1): the nasal
// tube joins between oral sections `junction` and `junction` + 1.
struct TubeSize {
    size_t oral_sections = 0;
    size_t nasal_sections = 0;
    size_t junction = 0;
};
TubeSize tube_size(double tract_scale);

// Interpolation weights of the seven shape points at each position (0..43
// scale): 1 - u on the point below, u on the point above, 0 elsewhere;
// positions below 7 weigh the first point, above 43 the last.
std::vector<std::array<double, 7>> shape_knot_weights(const std::vector<double>& positions);

// Control tracks of the tract, one entry per control frame.
struct ArticulationTracks {
    std::vector<TubeShape> vowel_shapes;  // final tract shapes (locus blend included)
    std::vector<double> closure;          // constriction degree 0 (open) .. 1 (closed)
    std::vector<double> closure_place;    // constriction position, 0 glottis .. 1 lips
    std::vector<double> velum;            // opening into the nose 0..1
    std::vector<double> noise_place;      // where consonant noise enters; NaN: none
    std::vector<double> noise_gain;       // factor on the consonant noise
};

// What the waveguide reads, per control frame (and, for the nose, per render).
struct TubeCoefficients {
    std::vector<double> oral_coefficients;      // frames x oral sections, entry 0 of a row is 0
    std::vector<double> junction_coefficients;  // frames x 3: oral j, oral j + 1, nasal port
    std::vector<uint64_t> noise_sections;       // 0: no noise; else the junction of injection
    std::vector<double> glottal_reflection;     // 0.6 in every frame
    std::vector<double> nasal_coefficients;     // nasal sections, entry 0 is 0
};

// Areas of the nasal tube (section 0 at the junction, the last at the nostrils).
std::vector<double> nasal_tube_areas(size_t nasal_sections);

// Turns the tracks into the waveguide's coefficients for a tube of the given
// size; the frame count is that of `tracks.vowel_shapes`, and every other
// track must hold as many entries.
TubeCoefficients tube_coefficients(const TubeSize& size, const ArticulationTracks& tracks);

// The waveguide's input for a tube of the given size: its coefficients, the
// excitation at the glottis and the consonant noise, with the tube's frame,
// losses and ends, and the nasal tube meeting the left end of oral section
// `size.junction` + 1 (it joins between sections junction and junction + 1).
WaveguideInput tube_waveguide_input(const TubeSize& size, TubeCoefficients coefficients, std::vector<double> source,
                                    std::vector<double> noise);

// ---------------------------------------------------------------------------
// Articulation tracks

// How the tube renderer sorts the engine's consonant names.
enum class ConsonantManner { stop, fric, approx, nasal, tap, h };
enum class ConsonantPlace { lips, alveolar, postalveolar, palatal, velar };
struct ConsonantClass {
    ConsonantManner manner = ConsonantManner::approx;
    std::optional<ConsonantPlace> place;  // none only for "h"
};

// Manner and place of a consonant name; names outside the table are alveolar
// approximants.
ConsonantClass consonant_class(std::string_view name);

// Position of a place along the oral tube, 0 (glottis) .. 1 (lips): lips
// 41.5/43, alveolar 36.5/43, postalveolar 33.5/43, palatal 30/43, velar
// 24.5/43, none 21/43.
double place_position(std::optional<ConsonantPlace> place);

// Centre times (seconds) of `frames` control frames: (64 k + 32) / 96000.
std::vector<double> tube_frame_times(size_t frames);

// Number of frames whose centre lies before `seconds` (0 for NaN).
size_t frames_before(const std::vector<double>& frame_times, double seconds);

// The tracks of a phrase from the plan's notes (sorted by start), their onsets
// and consonant events, and the voice's `vowel_ms`, one entry per frame time.
ArticulationTracks articulation_tracks(const std::vector<EngineNote>& notes, const std::vector<double>& note_onsets,
                                       const std::vector<ConsonantEvent>& events, double vowel_ms,
                                       const std::vector<double>& frame_times);

// ---------------------------------------------------------------------------
// Vowel tube shapes and levels

// The embedded tube_shapes.json: log-area lists of the vowels (every top-level
// key but "loci" whose value is an array) and of the consonant loci (keys
// "F1-F2-F3" in whole Hz). Elements that are not numbers are skipped.
struct TubeShapes {
    std::map<std::string, std::vector<double>, std::less<>> vowels;
    std::map<std::string, std::vector<double>, std::less<>> loci;
};

// Parses a shape table. A text that is not JSON, a "loci" value that is not an
// object or a locus value that is not an array gives the failure "tube_shapes.json".
Result<TubeShapes> parse_tube_shapes(std::string_view text);

// Parses the embedded table; a failure is a defect of the build and stops the
// program with "tube_shapes.json". Reached through `tube_shapes`.
TubeShapes load_tube_shapes();

// The table, loaded once on first use and read-only afterwards (thread safe).
const TubeShapes& tube_shapes();

// The vowel whose row `vowel_shape_entry` returns: diphthongs by their first
// vowel ("AY", "AW" -> "AA"; "EY" -> "EH"; "OW", "OY" -> "AO"), a vowel of the
// table as itself, "N" as "u" and every other name as "a".
std::string_view resolved_vowel_shape(std::string_view vowel);

// A copy of the log areas of a vowel (after the resolution above).
std::vector<double> vowel_shape_entry(std::string_view vowel);

// The first seven values of `vowel_shape_entry`.
TubeShape open_vowel_shape(std::string_view vowel);

// The shape of a consonant locus: each frequency rounded to an integer (halves
// to even), looked up as "F1-F2-F3" in the loci of the table; none when absent.
std::optional<TubeShape> locus_shape(double f1, double f2, double f3);

// Impulse response (n samples at 96000 Hz) of the reference tube (44 oral and
// 28 nasal sections, velum closed, no constriction) held still in `shape`.
std::vector<double> tube_shape_response(const TubeShape& shape, size_t n);

// Levels measured during one render: (vowel text, pitch key, Rd key) -> dB.
using VowelLevelCache = std::map<std::tuple<std::string, int64_t, int64_t>, double, std::less<>>;

// Length of the tube responses the levels are measured on (50 ms at 96000 Hz).
inline constexpr size_t VOWEL_RESPONSE_SAMPLES = 4800;

// Level in dB at which a vowel comes out of the tube at a pitch (MIDI note)
// with glottal shape Rd, quantised to half semitones and Rd steps of 0.2;
// `section_scale` is the renderer's oral sections over 44. Cached in `cache`
// per render; the tube responses behind it are cached for the process, one per
// resolved vowel shape, so any number of distinct texts shares the few shapes.
double vowel_tube_level(VowelLevelCache& cache, double section_scale, std::string_view vowel, double pitch, double rd);

// Harmonics summed for a level at fundamental f0 (Hz): floor(5000 / f0),
// at most 30, at least 1.
uint64_t vowel_level_harmonics(double f0);

// Number of tube responses computed so far in this process.
size_t tube_response_count();

// ---------------------------------------------------------------------------
// The tube renderer

// Loudness corrections in dB, one per plan sample: every note's vowel is
// brought 80 % of the way to the mean level of "a", "i", "u", "e", "o" at the
// voice's centre pitch and Rd, limited to +-14 dB, held before the first note
// and between notes, then glided with two lagging passes of vowel_ms / 2.5.
// `section_scale` is the renderer's oral sections over 44.
std::vector<double> vowel_level_corrections(const RenderPlan& plan, double section_scale, double rate);

// Sings a phrase through the simulated vocal tract: mono samples at `rate`
// (48000 from "sing" and "calibration", with gap 0.35 s), as many as the
// planner fixes; without notes floor(0.1 x rate) zeros. `automation` may be
// null. Never fails; the same request gives the same samples.
std::vector<float> render_tube(const std::vector<EngineNote>& notes, const VoiceProfile& voice, double rate,
                               uint64_t seed, bool normalize, double gap, const AutoCurves* automation);
