// The tube model of the voice and the vowel knowledge both renderers share.
//
// Vowel formant targets: the F1, F2 and F3 (Hz) toward which the tract moves
// while a vowel sounds; the planner lays them onto its formant tracks, the
// consonant noise reads a vowel's F2, and a phoneme token that has targets
// counts as a vowel.
#pragma once

#include <array>
#include <optional>
#include <string_view>

// Formant targets (F1, F2, F3) in Hz of a vowel name, matched exactly and
// case-sensitively. The diphthongs take the targets of their first vowel
// ("AY", "AW" -> "AA"; "EY" -> "EH"; "OW", "OY" -> "AO"). Any other name
// (including "-" and lower-case English names) gives none. Pure, no state.
std::optional<std::array<double, 3>> vowel_formant_targets(std::string_view vowel);
