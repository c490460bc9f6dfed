// Consonants: the fixed recipes of every consonant the engine can sing, the
// mapping from ARPAbet consonants to the engine's own names, and the parser of
// romaji syllables ("ka", "shi", the two-part form "a ka") into a consonant
// name and a vowel name, and the planning of a phrase's consonant events: the
// recipes of each note's onset and coda placed in time.
//
// Consonant names are lower case. English F is "fe" and English R is "rr";
// "f" is the Japanese bilabial f of "fu" and "r" the flap. The palatalised
// Japanese consonants are "ky", "gy", "by", "py", "my", "ry", "ny", "hy".
//
// Every function here is pure; the recipe table is built once, on first use,
// and read without locks afterwards. Nothing here reports an error.
#pragma once

#include <array>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "synth/engine.h"

// A band of frication or burst noise.
struct NoiseBand {
    double centre = 0;     // Hz; 0 means "take it from the note's vowel" (the bursts of "k" and "g")
    double bandwidth = 0;  // Hz
    double level = 0;      // linear

    bool operator==(const NoiseBand&) const = default;
};

// One timed piece of a consonant recipe.
struct ConsonantSegment {
    std::optional<std::array<double, 3>> loci;  // F1, F2, F3 targets in Hz; none for aspiration ("h")
    std::optional<NoiseBand> noise;
    double dur = 0;         // natural duration, seconds
    double voicing = 0;     // 0 voiceless .. 1
    double aspiration = 0;  // level of breath noise
    double nasal = 0;       // 1.0 for the nasals
    bool burst = false;     // the short release burst of a stop

    bool operator==(const ConsonantSegment&) const = default;
};

// Consonant name -> its segments in order; exactly 35 names.
using ConsonantRecipes = std::map<std::string, std::vector<ConsonantSegment>, std::less<>>;

// Builds the recipe table. Callers use `consonant_recipes()`, which builds it once.
ConsonantRecipes build_consonant_recipes();

// The process-wide recipe table, built on first use (thread-safe) and never
// changed afterwards. Every locus triple in it is a locus of the vocal-tract
// shape table.
const ConsonantRecipes& consonant_recipes();

// The segments of a stop: a closure (voicing 0.22 when voiced), a 12 ms burst
// with the given noise band, and, when `aspiration_dur` > 0, an aspiration
// segment without loci. All but the aspiration share `loci`.
std::vector<ConsonantSegment> stop_recipe(double closure_dur, double noise_centre, double noise_bandwidth,
                                          double noise_level, double aspiration_dur, bool voiced,
                                          std::array<double, 3> loci);

// Upper-case ARPAbet consonant ("B", "NG", "HH", ...) -> the engine's name
// ("b", "ng", "h"; "F" -> "fe", "R" -> "rr"). None for anything else, lower
// case included; callers then use the name as given.
std::optional<std::string> arpabet_consonant_name(std::string_view phoneme);

// True when the recipe table has the name (after `arpabet_consonant_name`
// when that maps it).
bool is_known_consonant(std::string_view phoneme);

// --- Romaji syllables ---

// True for the vowel letters a, i, u, e, o.
bool is_vowel_char(char32_t c);

// The consonant part of a romaji syllable ("k", "sh", "ky", "l", "") -> its
// consonant name. None: the part has no mapping. An empty text: the part is
// empty and the syllable is a bare vowel. Otherwise the consonant name ("l"
// gives "r", "sy" gives "sh", "kw" gives "k").
std::optional<std::string> romaji_consonant_name(std::string_view consonant_part);

// A romaji syllable read as a consonant and a vowel.
struct RomajiSyllable {
    std::optional<std::string> consonant;  // a consonant name, none for a bare vowel
    std::string vowel;                     // "a", "i", "u", "e", "o" or the moraic nasal "N"

    bool operator==(const RomajiSyllable&) const = default;
};

// One romaji syllable or typed syllable text ("ka", "Shi", "a ka", "nn") ->
// its consonant and vowel. None for a rest or breath ("sil", "pau", "br", "r")
// and for text without letters a-z. Words that end in no vowel are still
// sung: "kan" as "N", "xyz" as "a", both without consonant.
std::optional<RomajiSyllable> parse_romaji_syllable(std::string_view text);

// --- Consonant events ---
//
// Where each consonant of a phrase sounds. A note's onset consonants sound
// before its start, so that the vowel begins on the beat, reaching back at
// most into the last 60 % of the note before (less when that note has a coda);
// its coda consonants end the note, taking at most 45 % of it. Segments that
// do not fit are squeezed: onsets never below 35 % of their length, codas
// without limit, until they vanish.

// One recipe segment placed in time for one note.
struct ConsonantEvent {
    std::optional<std::array<double, 3>> loci;
    std::optional<NoiseBand> noise;  // level multiplied by the phoneme's strength factor
    double dur = 0;                  // the segment's duration times the length factor (not the squeeze)
    double voicing = 0;
    double aspiration = 0;  // multiplied by the strength factor
    double nasal = 0;
    bool burst = false;
    std::string name;   // the consonant the segment belongs to ("ky" gives "k" and "y" segments)
    double start = 0;   // seconds, phrase time
    double end = 0;     // seconds; always greater than start
    size_t note = 0;    // index into the notes given to plan_consonant_events
    bool coda = false;  // false for onset events

    bool operator==(const ConsonantEvent&) const = default;
};

// The segments of the named phonemes in phoneme and recipe order, each tagged
// with its consonant's name. Adjustment pair i, (length, strength), applies to
// phoneme i: the length factor (at least 0.05) scales `dur`, the strength
// factor (at least 0) the aspiration and the noise level; phonemes beyond the
// adjustments keep factors (1, 1). Names without a recipe give nothing.
std::vector<std::pair<std::string, ConsonantSegment>> consonant_segments_for(
    const std::vector<std::string>& names, const std::vector<std::pair<double, double>>& adjustments);

// Per note, the summed duration of its adjusted coda segments (0 without coda).
std::vector<double> coda_durations(const std::vector<EngineNote>& notes);

// The consonant events of a phrase's notes (in time order), sorted by start;
// events with equal starts keep onsets (in note order) before codas.
std::vector<ConsonantEvent> plan_consonant_events(const std::vector<EngineNote>& notes);
