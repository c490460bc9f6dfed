// Consonants: the fixed recipes of every consonant the engine can sing, the
// mapping from ARPAbet consonants to the engine's own names, and the parser of
// romaji syllables ("ka", "shi", the two-part form "a ka") into a consonant
// name and a vowel name.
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
