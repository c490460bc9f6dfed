// Vowel formant targets.
#include "synth/tube.h"

namespace {

// Looks up three formant frequencies for a vowel name in a fixed table, after mapping a diphthong
// to the vowel it starts from; a name without a row gives nullopt.
struct VowelTargets {
    std::string_view name;
    std::array<double, 3> formants;
};

constexpr VowelTargets VOWEL_TARGETS[] = {
    {"IY", {270, 2290, 3010}}, {"IH", {390, 1990, 2550}}, {"EH", {530, 1840, 2480}}, {"AE", {660, 1720, 2410}},
    {"AA", {730, 1090, 2440}}, {"AO", {570, 840, 2410}},  {"UH", {440, 1020, 2240}}, {"UW", {300, 870, 2240}},
    {"AH", {640, 1190, 2390}}, {"ER", {490, 1350, 1690}}, {"a", {750, 1250, 2500}},  {"i", {300, 2300, 3000}},
    {"u", {340, 1250, 2350}},  {"e", {500, 1950, 2550}},  {"o", {480, 880, 2500}},   {"N", {260, 1350, 2400}},
};

// A diphthong is measured and shaped as the vowel it starts from.
constexpr std::string_view first_vowel_of_diphthong(std::string_view vowel) {
    if (vowel == "AY" || vowel == "AW") return "AA";
    if (vowel == "EY") return "EH";
    if (vowel == "OW" || vowel == "OY") return "AO";
    return vowel;
}

}  // namespace

// "AY" is looked up as "AA" and returns {730, 1090, 2440}. The match is exact, case included: "a"
// and "AA" are separate rows.
std::optional<std::array<double, 3>> vowel_formant_targets(std::string_view vowel) {
    const std::string_view name = first_vowel_of_diphthong(vowel);
    for (const auto& entry : VOWEL_TARGETS)
        if (entry.name == name) return entry.formants;
    return std::nullopt;
}
