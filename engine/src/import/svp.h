// Synthesizer V song reader (.svp, one JSON document).
//
// Time is counted in blicks (705,600,000 per quarter note) and converted
// through a tempo map at 480 ticks per quarter note. Every track places its
// main group and the library groups it refers to; each placement's notes are
// read in onset order with one language decided for the placement, and its
// pitch-deviation curves become one shared provider. Its errors:
// "not a .svp file: {}" with the JSON reader's description, and the budget's
// refusals (a song placing more notes than one import holds is refused
// before any is read).
#pragma once

#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "base/json.h"
#include "base/result.h"
#include "import/sequence.h"

inline constexpr double BLICKS_PER_QUARTER = 705600000.0;
inline constexpr double SVP_RESOLUTION = 480.0;  // ticks per quarter note of the song's tempo map

double svp_blicks_to_seconds(const TempoMap& tempo, double blicks);

// One tempo point per mark: tick = position / 705600000 x 480, bpm = `bpm`.
std::vector<TempoPoint> svp_read_tempo(std::span<const json::Value> marks);

// uuid -> library group; a later group with the same uuid replaces the earlier.
using SvpLibrary = std::unordered_map<std::string, const json::Value*>;
SvpLibrary svp_index_library(std::span<const json::Value> library);

// One lyric per note: its `lyrics` when a string, else "".
std::vector<std::string> svp_collect_lyrics(const std::vector<const json::Value*>& notes);

// parent.key.points as a curve (times in seconds of song time). Fewer than 4
// numbers give an empty curve; a last number without a partner is ignored.
// With a budget, points it cannot pay for make the curve empty.
Curve svp_read_curve(const json::Value* parent, std::string_view key, double blick_offset, const TempoMap& tempo,
                     ImportBudget* budget = nullptr);

// A provider sampling `curve` every 5 ms over a span (0 outside the curve);
// without `keep_flat` a span whose samples all lie within +-0.5 gives none.
CurveFn svp_curve_fn(Curve curve, bool keep_flat, std::shared_ptr<ImportBudget> budget = nullptr);

std::vector<ImportedSylItem> lyric_syllables_by_language(std::string_view text, std::string_view language);
std::vector<ImportedSylItem> svp_note_syllables(std::string_view lyric, std::string_view phonemes,
                                                std::string_view language, bool plus_follows);

// For each note (lyrics in order): whether "+" lyrics follow it before the
// first lyric that is not "+", "+~" or "-". One pass from the end.
std::vector<bool> svp_plus_follows(const std::vector<std::string>& lyrics);

// `source` names the file in the refusals of a song it will not import whole.
Result<ImportedSong> import_svp(std::string_view bytes, bool svp_flag, std::string_view source = {});
