// The tube model: vowel formant targets, tube shapes, articulation, geometry and the renderer.
#include <gtest/gtest.h>

#include <array>
#include <optional>
#include <string>

#include "tube.h"

namespace {

TEST(VowelFormantTargets, EveryVowelOfTheTable) {
    struct Case { const char* name; double f1, f2, f3; };
    const Case cases[] = {
        {"IY", 270, 2290, 3010}, {"IH", 390, 1990, 2550}, {"EH", 530, 1840, 2480},
        {"AE", 660, 1720, 2410}, {"AA", 730, 1090, 2440}, {"AO", 570, 840, 2410},
        {"UH", 440, 1020, 2240}, {"UW", 300, 870, 2240},  {"AH", 640, 1190, 2390},
        {"ER", 490, 1350, 1690}, {"a", 750, 1250, 2500},  {"i", 300, 2300, 3000},
        {"u", 340, 1250, 2350},  {"e", 500, 1950, 2550},  {"o", 480, 880, 2500},
        {"N", 260, 1350, 2400},
        // Diphthongs take their first vowel's targets.
        {"AY", 730, 1090, 2440}, {"AW", 730, 1090, 2440}, {"EY", 530, 1840, 2480},
        {"OW", 570, 840, 2410},  {"OY", 570, 840, 2410},
    };
    for (const auto& c : cases) {
        const auto got = vowel_formant_targets(c.name);
        ASSERT_TRUE(got.has_value()) << c.name;
        EXPECT_EQ(*got, (std::array<double, 3>{c.f1, c.f2, c.f3})) << c.name;
    }
}

TEST(VowelFormantTargets, NonVowelsHaveNone) {
    for (const char* name : {"ay", "iy", "aa", "-", "X", "", "n", "A", "k", "cl", "AA ", "I"})
        EXPECT_FALSE(vowel_formant_targets(name).has_value()) << '"' << name << '"';
}

}  // namespace
