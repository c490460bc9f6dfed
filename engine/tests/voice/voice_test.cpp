// Voice profiles: the parameter table, clamping, sliders, presets and blending.
#include "voice/voice.h"

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>
#include <random>
#include <set>
#include <string>

#include "base/json.h"
#include "voice/voice_file.h"

namespace {

const double kNaN = std::numeric_limits<double>::quiet_NaN();
const double kInf = std::numeric_limits<double>::infinity();

// Comparing the bytes separates -0.0 from 0.0, which == treats as equal, and lets a NaN match an
// identical NaN, which == never does. The tests use it wherever the last bit of a result matters.
bool same_bits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// ---------------------------------------------------------------- table

TEST(VoiceParams, TableIsWellFormed) {
    std::set<std::string_view> keys;
    for (const VoiceParamSpec& row : VOICE_PARAMS) {
        // insert reports false in second when the key is already in the set, so a duplicate key
        // fails here under its own name.
        EXPECT_TRUE(keys.insert(row.key).second) << row.key;
        EXPECT_LT(row.comfortable_min, row.comfortable_max) << row.key;
        EXPECT_LT(row.full_min, row.full_max) << row.key;
        // The comfortable range must lie inside the full one. A profile limited to the comfortable
        // ranges therefore also fits the full ranges.
        EXPECT_LE(row.full_min, row.comfortable_min) << row.key;
        EXPECT_GE(row.full_max, row.comfortable_max) << row.key;
        EXPECT_FALSE(row.help.empty()) << row.key;
    }
    EXPECT_EQ(keys.size(), 26u);
}

TEST(VoiceParams, RowsInFieldOrderWithTheirRanges) {
    // The columns are the comfortable minimum and maximum, the full minimum and maximum, and the
    // default. Row order matters as much as the numbers, because param_at, set_param_at and the
    // array form of the JSON all address parameters by position.
    struct Row {
        const char* key;
        double cmin, cmax, fmin, fmax, def;
    };
    const Row rows[] = {
        {"center_midi", 36, 84, 24, 96, 57},
        {"tract_scale", 0.85, 1.45, 0.45, 2.4, 1},
        {"bandwidth_scale", 0.6, 1.7, 0.2, 4, 1},
        {"rd", 0.5, 2, 0.3, 2.7, 1.4},
        {"rd_pitch_slope", -0.4, 0.2, -1, 1, -0.1},
        {"breathiness", 0, 0.5, 0, 1, 0.1},
        {"brightness", 0.2, 0.95, 0, 1, 0.45},
        {"singer_formant", 0, 1, 0, 1, 0.5},
        {"formant_tuning", 0, 1, 0, 1, 0.6},
        {"vibrato_rate", 4.5, 7, 0.5, 14, 5.5},
        {"vibrato_depth", 0, 70, 0, 400, 40},
        {"vibrato_delay", 0, 0.8, 0, 3, 0.25},
        {"jitter", 0, 12, 0, 80, 4},
        {"shimmer", 0, 1.2, 0, 8, 0.3},
        {"drift", 0, 10, 0, 60, 3},
        {"portamento_ms", 10, 150, 0, 800, 60},
        {"vowel_ms", 25, 140, 2, 600, 70},
        {"attack_ms", 8, 120, 1, 800, 25},
        {"release_ms", 20, 250, 1, 1500, 60},
        {"organic", 0, 1, 0, 1.5, 0.7},
        {"consonant_strength", 0.4, 1.6, 0, 3, 1},
        {"lisp", 0, 1, 0, 1, 0},
        {"plosive_burst", 0, 1, 0, 2, 0.3},
        {"devoicing", 0, 1, 0, 1, 0},
        {"growl", 0, 1, 0, 1.5, 0},
        {"gain", 0.1, 1.5, 0, 2, 1},
    };
    // This has to be fatal: the loop indexes both tables with the same i, so unequal lengths would
    // read past the end of the shorter one.
    ASSERT_EQ(std::size(rows), VOICE_PARAMS.size());
    const VoiceProfile def = VoiceProfile::default_profile();
    for (size_t i = 0; i < std::size(rows); ++i) {
        const VoiceParamSpec& spec = VOICE_PARAMS[i];
        EXPECT_EQ(spec.key, rows[i].key) << i;
        EXPECT_EQ(spec.comfortable_min, rows[i].cmin) << rows[i].key;
        EXPECT_EQ(spec.comfortable_max, rows[i].cmax) << rows[i].key;
        EXPECT_EQ(spec.full_min, rows[i].fmin) << rows[i].key;
        EXPECT_EQ(spec.full_max, rows[i].fmax) << rows[i].key;
        // The default is read once by key and once by position, which ties the two ways of access
        // to the same field.
        EXPECT_EQ(def.param(rows[i].key), rows[i].def) << rows[i].key;
        EXPECT_EQ(def.param_at(i), rows[i].def) << rows[i].key;
    }
    EXPECT_EQ(def.name, "Default");
    EXPECT_EQ(def.mode, "realism");
    EXPECT_EQ(VOICE_PARAMS[0].help, "Comfortable pitch centre (MIDI)");
    EXPECT_EQ(VOICE_PARAMS[22].help, "k/t/p release pop (0 = none, 1 = crisp; high can click)");
}

TEST(VoiceParams, KeysReachTheirOwnFields) {
    // Setting each key to a distinct value must land in that field and no other.
    for (size_t i = 0; i < VOICE_PARAMS.size(); ++i) {
        VoiceProfile p;
        // The values 1000 to 1025 lie outside the default of each row, so a write to a wrong field
        // cannot go unnoticed. They also lie outside nearly all full ranges, which shows that
        // set_param stores what it gets without clamping.
        p.set_param(VOICE_PARAMS[i].key, 1000.0 + static_cast<double>(i));
        for (size_t j = 0; j < VOICE_PARAMS.size(); ++j) {
            if (j == i)
                EXPECT_EQ(p.param_at(j), 1000.0 + static_cast<double>(i));
            else
                EXPECT_EQ(p.param_at(j), VoiceProfile{}.param_at(j))
                    << VOICE_PARAMS[i].key << " leaked into " << VOICE_PARAMS[j].key;
        }
    }
    VoiceProfile p;
    EXPECT_EQ(p.param("rd"), 1.4);
    p.set_param("lisp", 0.5);
    EXPECT_EQ(p.lisp, 0.5);
    VoiceProfile expected;
    expected.lisp = 0.5;
    // Comparing whole profiles catches a change to any other field, including name and mode, that
    // looking at lisp alone would miss.
    EXPECT_EQ(p, expected);
    p.set_param_at(0, 61);
    EXPECT_EQ(p.center_midi, 61);
}

TEST(VoiceParamsDeathTest, UnknownKeyIsFatal) {
    VoiceProfile p;
    // Keys must match exactly, without case folding or trimming: "Gain" and "gain " both end the
    // process, and the message repeats the key as it was given. The cast discards the return
    // value, which is never produced here.
    EXPECT_DEATH((void)p.param("Gain"), "unknown voice parameter Gain");
    EXPECT_DEATH(p.set_param("gain ", 1), "unknown voice parameter gain ");
}

// ---------------------------------------------------------------- clamping

TEST(VoiceClamp, ModeChoosesTheRanges) {
    // Each row sets a pitch centre and a gain and gives both results. Only the exact text "custom"
    // selects the full ranges; "Custom", "custom ", the empty string and unknown words all get the
    // comfortable ones. So 100 becomes 96 under "custom" and 84 otherwise, and a NaN gain becomes
    // the minimum of the chosen range, 0 or 0.1.
    struct Case {
        const char* mode;
        double center_in, center_out, gain_in, gain_out;
    };
    const Case cases[] = {
        {"realism", 100, 84, kNaN, 0.1}, {"custom", 100, 96, kNaN, 0},   {"realism", 20, 36, 3, 1.5},
        {"custom", 20, 24, 3, 2},        {"", 100, 84, -1, 0.1},         {"Custom", 100, 84, 0.05, 0.1},
        {"custom ", 100, 84, 0.05, 0.1}, {"whatever", 90, 84, 1.2, 1.2},
    };
    for (const auto& c : cases) {
        VoiceProfile p;
        p.name = "n";
        p.mode = c.mode;
        p.center_midi = c.center_in;
        p.gain = c.gain_in;
        const VoiceProfile out = p.clamped();
        EXPECT_EQ(out.center_midi, c.center_out) << c.mode;
        EXPECT_EQ(out.gain, c.gain_out) << c.mode;
        // Clamping leaves an unknown mode text as it is and only treats it like "realism".
        // Replacing that text is left to the voice file reader and writer.
        EXPECT_EQ(out.mode, c.mode);
        EXPECT_EQ(out.name, "n");
        EXPECT_EQ(p.center_midi, c.center_in) << "the input must stay unchanged";
    }
}

TEST(VoiceClamp, NonFiniteTakesTheMinimumInEveryRow) {
    for (const char* mode : {"realism", "custom"}) {
        // Positive infinity belongs in this list because it also goes to the minimum, not to the
        // maximum as an ordinary value that is too large would.
        for (double bad : {kNaN, kInf, -kInf}) {
            VoiceProfile p;
            p.mode = mode;
            for (size_t i = 0; i < VOICE_PARAMS.size(); ++i) p.set_param_at(i, bad);
            const VoiceProfile out = p.clamped();
            for (size_t i = 0; i < VOICE_PARAMS.size(); ++i) {
                const VoiceParamSpec& row = VOICE_PARAMS[i];
                // The mode is wrapped in a std::string because == on two char pointers would
                // compare addresses instead of text.
                const double lo = std::string(mode) == "custom" ? row.full_min : row.comfortable_min;
                EXPECT_TRUE(same_bits(out.param_at(i), lo)) << mode << " " << row.key << " " << bad;
            }
        }
    }
    VoiceProfile p;
    p.release_ms = kInf;
    // With the default mode the minimum comes from the comfortable range, 20; after the switch to
    // "custom" the same infinity gives the full minimum, 1.
    EXPECT_EQ(p.clamped().release_ms, 20);
    p.mode = "custom";
    EXPECT_EQ(p.clamped().release_ms, 1);
}

TEST(VoiceClamp, BoundsPassAndEveryRowIsLimited) {
    for (const char* mode : {"realism", "custom"}) {
        const bool full = std::string(mode) == "custom";
        // low and high lie a million beyond each bound, at_lo and at_hi exactly on it. Clamping
        // must pull the first pair onto the second and leave the second pair unchanged.
        VoiceProfile low, high, at_lo, at_hi;
        // The mode must be the same in all four profiles, both because it selects the ranges and
        // because the profile comparison below includes it.
        low.mode = high.mode = at_lo.mode = at_hi.mode = mode;
        for (size_t i = 0; i < VOICE_PARAMS.size(); ++i) {
            const VoiceParamSpec& row = VOICE_PARAMS[i];
            const double lo = full ? row.full_min : row.comfortable_min;
            const double hi = full ? row.full_max : row.comfortable_max;
            low.set_param_at(i, lo - 1e6);
            high.set_param_at(i, hi + 1e6);
            at_lo.set_param_at(i, lo);
            at_hi.set_param_at(i, hi);
        }
        EXPECT_EQ(low.clamped(), at_lo) << mode;
        EXPECT_EQ(high.clamped(), at_hi) << mode;
        EXPECT_EQ(at_lo.clamped(), at_lo) << mode;
        EXPECT_EQ(at_hi.clamped(), at_hi) << mode;
    }
    // A value inside its range passes bit for bit, -0.0 included.
    VoiceProfile p;
    p.mode = "custom";
    // Negative zero compares equal to the minimum 0 of lisp, so it counts as inside the range and
    // must keep its sign instead of being replaced by the bound.
    p.lisp = -0.0;
    p.rd = 1.3499999999999999;
    const VoiceProfile out = p.clamped();
    EXPECT_TRUE(same_bits(out.lisp, -0.0));
    EXPECT_TRUE(same_bits(out.rd, 1.3499999999999999));
}

TEST(VoiceClamp, DefaultIsFixedAndClampingIsIdempotent) {
    const VoiceProfile def;
    EXPECT_EQ(def.clamped(), def);
    VoiceProfile wild;
    wild.mode = "custom";
    // In custom mode the three values become 96, 0.45 and 0.3, in realism mode 84, 0.85 and 0.5.
    // Each result lies on a bound of its own range, so a second pass finds nothing to change.
    wild.center_midi = 1e300;
    wild.tract_scale = kNaN;
    wild.rd = -3;
    EXPECT_EQ(wild.clamped().clamped(), wild.clamped());
    wild.mode = "realism";
    EXPECT_EQ(wild.clamped().clamped(), wild.clamped());
}

// ---------------------------------------------------------------- sliders

TEST(Sliders, DefaultsMapToThePinnedProfile) {
    const Sliders s;
    // The braces fill the sliders in field order: gender, size, brightness, breathiness, tension,
    // power, vibrato. The other slider literals in these tests depend on the same order.
    EXPECT_EQ(s, (Sliders{0, 0.5, 0.55, 0.1, 0.5, 0.5, 0.5}));
    const VoiceProfile p = s.to_profile("Mine");
    EXPECT_EQ(p.name, "Mine");
    EXPECT_EQ(p.mode, "realism");
    EXPECT_TRUE(same_bits(p.center_midi, 50));
    EXPECT_TRUE(same_bits(p.tract_scale, 1));
    EXPECT_TRUE(same_bits(p.rd, 1.3499999999999999));
    // The mapping arrives at the double just below the literal 1.35. The two are different
    // numbers, so a rewritten formula that yields the rounder one fails here.
    EXPECT_FALSE(same_bits(p.rd, 1.35));
    EXPECT_TRUE(same_bits(p.rd_pitch_slope, -0.35));
    EXPECT_TRUE(same_bits(p.breathiness, 0.1));
    EXPECT_TRUE(same_bits(p.brightness, 0.55));
    EXPECT_TRUE(same_bits(p.singer_formant, 0.325));
    EXPECT_TRUE(same_bits(p.vibrato_rate, 5.5));
    EXPECT_TRUE(same_bits(p.vibrato_depth, 40));
    // Every other parameter keeps its default.
    VoiceProfile expected;
    // The mapped fields are copied from the result because their values were checked above. What
    // the comparison then proves is that no other field moved away from its default. vibrato_rate
    // is not copied, since its mapped value 5.5 is also its default.
    expected.name = "Mine";
    expected.center_midi = p.center_midi;
    expected.tract_scale = p.tract_scale;
    expected.rd = p.rd;
    expected.rd_pitch_slope = p.rd_pitch_slope;
    expected.breathiness = p.breathiness;
    expected.brightness = p.brightness;
    expected.singer_formant = p.singer_formant;
    expected.vibrato_depth = p.vibrato_depth;
    EXPECT_EQ(p, expected);
}

// The mapped values of every preset's sliders, to the last bit. A formula
// evaluated in another order (or contracted into a fused multiply-add) moves
// at least one of these.
TEST(Sliders, PresetSlidersMapBitForBit) {
    struct Case {
        // The long decimals are the exact doubles that the mapping yields, so they must not be
        // rounded to neater numbers: 0.9400000000000001 and 0.94 are different values.
        const char* name;
        double center, tract, rd, bright, singer, depth;
    };
    const Case cases[] = {
        {"Warm male", 49.2, 0.9400000000000001, 1.4149999999999998, 0.5, 0.325, 40},
        {"Deep male", 46.4, 0.73, 1.3499999999999999, 0.41500000000000004, 0.38, 36},
        {"Bright female", 62, 1.17, 1.5149999999999997, 0.68, 0.435, 44},
        {"Soft female", 62, 1.17, 2.1499999999999995, 0.42000000000000004, 0.21500000000000002, 36},
        {"Child", 60, 1.4105, 1.4499999999999997, 0.6849999999999999, 0.27, 24},
        {"Husky", 53.6, 1.051, 1.45, 0.5, 0.325, 28},
        {"Robot (custom)", 53.6, 1.051, 1.075, 0.6, 0.325, 0},
        {"Chipmunk (custom)", 66, 1.521, 1.4249999999999998, 0.8, 0.325, 16},
        {"Giant (custom)", 46, 0.7, 1.5499999999999998, 0.315, 0.38, 24},
    };
    for (const auto& c : cases) {
        const auto sliders = preset_sliders(c.name);
        // A missing preset must stop the test here, since the optional is dereferenced on the next
        // line.
        ASSERT_TRUE(sliders) << c.name;
        const VoiceProfile p = sliders->to_profile(c.name);
        EXPECT_TRUE(same_bits(p.center_midi, c.center)) << c.name << " " << p.center_midi;
        EXPECT_TRUE(same_bits(p.tract_scale, c.tract)) << c.name << " " << p.tract_scale;
        EXPECT_TRUE(same_bits(p.rd, c.rd)) << c.name << " " << p.rd;
        EXPECT_TRUE(same_bits(p.brightness, c.bright)) << c.name << " " << p.brightness;
        EXPECT_TRUE(same_bits(p.singer_formant, c.singer)) << c.name << " " << p.singer_formant;
        EXPECT_TRUE(same_bits(p.vibrato_depth, c.depth)) << c.name << " " << p.vibrato_depth;
        EXPECT_TRUE(same_bits(p.breathiness, sliders->breathiness)) << c.name;
        // The slider mapping says "realism" even for the names that end in (custom). Their custom
        // mode is added by preset_profile, on top of the mapped sliders.
        EXPECT_EQ(p.mode, "realism") << c.name;
    }
}

TEST(Sliders, OutOfRangeSlidersMapWithoutLimits) {
    Sliders s;
    // The default size 0.5 gives a centre of 50 and a tract scale of 1. One whole unit less raises
    // them by 8 and 0.6, to 58 and 1.6, although 1.6 is already above the comfortable maximum of
    // 1.45.
    s.size = -0.5;
    const VoiceProfile p = s.to_profile("x");
    EXPECT_EQ(p.center_midi, 58);
    EXPECT_EQ(p.tract_scale, 1.6);
    // Only brightness and singer_formant are limited to 0 .. 1 by the mapping.
    Sliders loud;
    // Such a high power pushes brightness and singer_formant over 1, where the mapping cuts them
    // off. Vibrato has no such limit: the default 0.5 gives a depth of 40, so 2 gives 160, far
    // above the comfortable 70.
    loud.power = 3;
    loud.brightness = 1;
    loud.vibrato = 2;
    const VoiceProfile q = loud.to_profile("y");
    EXPECT_EQ(q.brightness, 1);
    EXPECT_EQ(q.singer_formant, 1);
    EXPECT_EQ(q.vibrato_depth, 160);
    Sliders quiet;
    quiet.power = -2;
    quiet.brightness = 0;
    const VoiceProfile r = quiet.to_profile("z");
    EXPECT_EQ(r.brightness, 0);
    EXPECT_EQ(r.singer_formant, 0);
    // A NaN is dropped by the 0 .. 1 limit rather than carried through.
    Sliders nan_power;
    nan_power.power = kNaN;
    // Both limited fields end at the lower bound 0, so a NaN slider yields a usable number here
    // and not another NaN.
    EXPECT_EQ(nan_power.to_profile("n").brightness, 0);
    EXPECT_EQ(nan_power.to_profile("n").singer_formant, 0);
}

// ---------------------------------------------------------------- presets

TEST(Presets, NamesMatchExactly) {
    // Each listed name must be known to both lookups. Later tests dereference their results
    // without a check of their own.
    for (std::string_view name : PRESET_NAMES) {
        EXPECT_TRUE(preset_sliders(name)) << name;
        EXPECT_TRUE(preset_profile(name)) << name;
    }
    // Each of these misses a real name by case, by an outer or inner space, or by the missing
    // suffix. All must give an empty optional, never the nearest match.
    for (const char* name : {"warm male", "Warm male ", " Warm male", "Robot", "Robot (Custom)", "", "Giant(custom)"}) {
        EXPECT_FALSE(preset_sliders(name)) << name;
        EXPECT_FALSE(preset_profile(name)) << name;
    }
    EXPECT_EQ(*preset_sliders("Robot (custom)"), (Sliders{0.3, 0.5, 0.6, 0, 0.7, 0.5, 0}));
    EXPECT_EQ(*preset_sliders("Giant (custom)"), (Sliders{0, 1, 0.3, 0.2, 0.4, 0.6, 0.3}));
}

TEST(Presets, CustomPresetsTakeTheirOverrides) {
    const VoiceProfile giant = *preset_profile("Giant (custom)");
    // The sliders alone map to 46, and the preset then replaces that with 38. Comparing both
    // numbers shows that the override is applied after the mapping and that preset_sliders does
    // not include it.
    EXPECT_EQ(preset_sliders("Giant (custom)")->to_profile("g").center_midi, 46);
    EXPECT_EQ(giant.center_midi, 38);
    EXPECT_EQ(giant.tract_scale, 0.6);
    EXPECT_EQ(giant.vibrato_rate, 3);
    EXPECT_EQ(giant.portamento_ms, 160);
    EXPECT_EQ(giant.mode, "custom");
    EXPECT_EQ(giant.name, "Giant (custom)");

    const VoiceProfile chip = *preset_profile("Chipmunk (custom)");
    EXPECT_EQ(chip.center_midi, 74);
    EXPECT_EQ(chip.tract_scale, 1.9);
    EXPECT_EQ(chip.mode, "custom");

    const VoiceProfile robot = *preset_profile("Robot (custom)");
    // The expected profile takes the same route as the preset: map the sliders, switch the mode,
    // then replace single fields. Fields not named below must keep their mapped value.
    VoiceProfile expected = preset_sliders("Robot (custom)")->to_profile("Robot (custom)");
    expected.mode = "custom";
    // 0.45 is below the comfortable minimum of 0.6, and the vowel_ms of 8 further down is below
    // 25. Without the custom mode, clamping would raise both.
    expected.bandwidth_scale = 0.45;
    expected.vibrato_depth = 0;
    expected.jitter = 0;
    expected.shimmer = 0;
    expected.drift = 0;
    expected.portamento_ms = 0;
    expected.vowel_ms = 8;
    expected.organic = 0;
    EXPECT_EQ(robot, expected);
    // The overrides lie inside the full ranges that their mode selects.
    for (const char* name : {"Robot (custom)", "Giant (custom)", "Chipmunk (custom)"})
        EXPECT_EQ(preset_profile(name)->clamped(), *preset_profile(name)) << name;
}

TEST(Presets, OtherPresetsAreTheirMappedSliders) {
    for (std::string_view name : PRESET_NAMES) {
        // The suffix, with its leading space, marks the presets that carry overrides. The rest
        // must equal their mapped sliders exactly, mode and name included.
        if (name.ends_with(" (custom)")) continue;
        EXPECT_EQ(*preset_profile(name), preset_sliders(name)->to_profile(name)) << name;
    }
}

// ---------------------------------------------------------------- blending

TEST(Blend, HalfwayBetweenTwoPresets) {
    const VoiceProfile warm = *preset_profile("Warm male");
    const VoiceProfile bright = *preset_profile("Bright female");
    const VoiceProfile mix = blend_profiles(warm, bright, 0.5);
    // The third argument is the share of the second profile: 62 * 0.5 + 49.2 * 0.5 = 55.6.
    EXPECT_TRUE(same_bits(mix.center_midi, 55.6)) << mix.center_midi;
    EXPECT_EQ(mix.mode, "realism");
    // When no name is passed, the two names are joined with a tilde, the first profile's name in
    // front.
    EXPECT_EQ(mix.name, "Warm male~Bright female");
    // The expected value multiplies and adds in the same way as the blend, the second profile's
    // share first. Comparing bits means that an algebraically equal form such as a + (b - a) * x
    // may fail.
    for (size_t i = 0; i < VOICE_PARAMS.size(); ++i)
        EXPECT_TRUE(same_bits(mix.param_at(i), bright.param_at(i) * 0.5 + warm.param_at(i) * 0.5)) << i;
    EXPECT_EQ(blend_profiles(warm, bright, 0.5, "Mine").name, "Mine");
    // An empty name counts as given, so it is kept and not replaced by the joined default.
    EXPECT_EQ(blend_profiles(warm, bright, 0.5, "").name, "");
    // The inputs are left alone.
    EXPECT_EQ(warm, *preset_profile("Warm male"));
    // Together with the check above this shows that blending builds a new profile. Both presets
    // are looked up afresh for the comparison.
    EXPECT_EQ(bright, *preset_profile("Bright female"));
}

TEST(Blend, EndsAndExtrapolation) {
    const VoiceProfile warm = *preset_profile("Warm male");
    const VoiceProfile bright = *preset_profile("Bright female");
    for (size_t i = 0; i < VOICE_PARAMS.size(); ++i) {
        // At a share of 0 the second product vanishes and the first profile is multiplied by 1, so
        // its values return with no rounding; at 1 the roles are swapped.
        EXPECT_TRUE(same_bits(blend_profiles(warm, bright, 0).param_at(i), warm.param_at(i))) << i;
        EXPECT_TRUE(same_bits(blend_profiles(warm, bright, 1).param_at(i), bright.param_at(i))) << i;
    }
    // x = 1.5: 62 * 1.5 + 49.2 * (1 - 1.5), beyond b and unclamped.
    const VoiceProfile far = blend_profiles(warm, bright, 1.5);
    EXPECT_TRUE(same_bits(far.center_midi, 68.4)) << far.center_midi;
    // 68.4 lies above the 62 of the second profile, so shares over 1 continue the line past that
    // end instead of stopping there.
    EXPECT_GT(far.center_midi, bright.center_midi);
    EXPECT_TRUE(same_bits(far.tract_scale, 1.17 * 1.5 + 0.9400000000000001 * (1 - 1.5)));
    // A share of -1 continues past the first profile: 62 * -1 + 49.2 * 2 = 36.4, below its 49.2.
    const VoiceProfile before = blend_profiles(warm, bright, -1);
    EXPECT_LT(before.center_midi, warm.center_midi);
}

TEST(Blend, ModeRule) {
    // The result is "custom" as soon as either side is exactly that, and "realism" in all other
    // cases. An unknown or empty mode is never carried over, even when both sides have the same
    // one.
    struct Case {
        const char* a;
        const char* b;
        const char* out;
    };
    const Case cases[] = {
        {"realism", "realism", "realism"},
        {"custom", "realism", "custom"},
        {"realism", "custom", "custom"},
        {"Custom", "realism", "realism"},
        {"odd", "realism", "realism"},
        {"odd", "custom", "custom"},
        {"", "", "realism"},
    };
    for (const auto& c : cases) {
        VoiceProfile a, b;
        a.mode = c.a;
        b.mode = c.b;
        EXPECT_EQ(blend_profiles(a, b, 0.25).mode, c.out) << c.a << " + " << c.b;
    }
    // The share plays no part in the rule: a tenth of a custom voice already makes the blend
    // custom, so its values outside the comfortable ranges are not cut off by a later clamp.
    EXPECT_EQ(blend_profiles(*preset_profile("Husky"), *preset_profile("Robot (custom)"), 0.1).mode, "custom");
}

// ---------------------------------------------------------------- JSON forms

template <class T>
std::string error_of(const Result<T>& r) {
    // A successful read has no error text to return, so it yields a fixed marker. A case that
    // should have failed then shows up as a plain text mismatch.
    return r ? std::string("(read)") : r.error();
}

// The adjacent raw strings join into one line without spaces. Key order is field order, and whole
// numbers keep a ".0", so 57 is written as 57.0. Changing a default, the order or the number
// format changes this text.
const char* const DEFAULT_PROFILE_JSON =
    R"({"name":"Default","mode":"realism","center_midi":57.0,"tract_scale":1.0,"bandwidth_scale":1.0,)"
    R"("rd":1.4,"rd_pitch_slope":-0.1,"breathiness":0.1,"brightness":0.45,"singer_formant":0.5,)"
    R"("formant_tuning":0.6,"vibrato_rate":5.5,"vibrato_depth":40.0,"vibrato_delay":0.25,"jitter":4.0,)"
    R"("shimmer":0.3,"drift":3.0,"portamento_ms":60.0,"vowel_ms":70.0,"attack_ms":25.0,"release_ms":60.0,)"
    R"("organic":0.7,"consonant_strength":1.0,"lisp":0.0,"plosive_burst":0.3,"devoicing":0.0,"growl":0.0,)"
    R"("gain":1.0})";

const char* const DEFAULT_SLIDERS_JSON =
    R"({"gender":0.0,"size":0.5,"brightness":0.55,"breathiness":0.1,"tension":0.5,"power":0.5,"vibrato":0.5})";

TEST(VoiceJson, WritesTheCompactForm) {
    // to_text works on a complete value of its own, while serialize, used below, adds the same
    // object to a writer that is already inside a record.
    EXPECT_EQ(json::to_text(VoiceProfile::default_profile()), DEFAULT_PROFILE_JSON);
    EXPECT_EQ(json::to_text(Sliders{}), DEFAULT_SLIDERS_JSON);
    // The member forms write the same text into an enclosing record.
    json::Writer w;
    w.begin_object();
    // key must come right before the value it names; serialize then writes the whole object,
    // braces included, as that value.
    w.key("voice");
    VoiceProfile{}.serialize(w);
    w.key("sliders");
    Sliders{}.serialize(w);
    w.end_object();
    EXPECT_EQ(w.text(),
              std::string("{\"voice\":") + DEFAULT_PROFILE_JSON + ",\"sliders\":" + DEFAULT_SLIDERS_JSON + "}");

    VoiceProfile odd;
    // The name mixes a tab and quotes, which must be escaped, with a two-byte UTF-8 letter, which
    // must pass through unescaped.
    odd.name = "Tab\there \"q\" \xC3\xA9";
    odd.mode = "custom";
    odd.center_midi = 61.25;
    odd.lisp = -0.0;
    odd.gain = 1e-7;
    const std::string text = json::to_text(odd);
    EXPECT_TRUE(text.starts_with(R"({"name":"Tab\there \"q\" é","mode":"custom","center_midi":61.25,)")) << text;
    // The sign of a negative zero has to survive in the text, otherwise reading it back would
    // change the bits.
    EXPECT_NE(text.find(R"("lisp":-0.0,)"), std::string::npos) << text;
    EXPECT_TRUE(text.ends_with(R"("gain":1e-7})")) << text;
}

TEST(VoiceJson, NonFiniteIsWrittenAsNullAndDoesNotReadBack) {
    for (double bad : {kNaN, kInf, -kInf}) {
        VoiceProfile p;
        p.jitter = bad;
        const std::string text = json::to_text(p);
        EXPECT_NE(text.find(R"("jitter":null,)"), std::string::npos) << text;
        // rfind with position 0 can only match at the very start, so a result of 0 means the error
        // begins with this prefix. The column number after it is left out of the comparison.
        EXPECT_EQ(
            error_of(json::parse<VoiceProfile>(text)).rfind("invalid type: null, expected f64 at line 1 column ", 0),
            0u)
            << error_of(json::parse<VoiceProfile>(text));
        Sliders s;
        s.power = bad;
        EXPECT_EQ(
            json::to_text(s),
            R"({"gender":0.0,"size":0.5,"brightness":0.55,"breathiness":0.1,"tension":0.5,"power":null,"vibrato":0.5})");
        // JSON has no spelling for NaN or infinity, so they are written as null, and the reader
        // refuses a null where it expects a number. Such a record can be written but not read
        // back; the voice file writer avoids this by replacing these values first.
        EXPECT_FALSE(json::parse<Sliders>(json::to_text(s)));
    }
}

TEST(VoiceJson, ProfileReading) {
    VoiceProfile named;
    named.name = "Ann";
    named.gain = 2;  // the reader does not clamp
    VoiceProfile mixed;
    mixed.name = "Bo";
    mixed.center_midi = 60;
    VoiceProfile array_form;
    // The array form has no keys: name and mode come first and the parameters follow in table
    // order. Four elements therefore set name, mode, center_midi and tract_scale, and the rest
    // keep their defaults.
    array_form.name = "Cy";
    array_form.mode = "custom";
    array_form.center_midi = 200;
    array_form.tract_scale = -6;
    struct Case {
        const char* text;
        VoiceProfile expected;
    };
    // An empty object and an empty array both give the default profile. Unknown keys are skipped
    // together with whatever is nested in them, and since keys are case-sensitive, "Gain" is an
    // unknown key too. 6e1 is simply another spelling of 60.
    const Case cases[] = {
        {"{}", VoiceProfile{}},
        {"[]", VoiceProfile{}},
        {R"({"gain":2,"name":"Ann"})", named},
        {R"({"name":"Bo","pitch":{"deep":[1,[2,{"x":null}]]},"center_midi":60})", mixed},
        {R"({"Gain":7,"GAIN":8})", VoiceProfile{}},
        {R"(["Cy","custom",200,-6])", array_form},
        {" \n{ \"name\" : \"Bo\" , \"center_midi\" : 6e1 }\n", mixed},
    };
    for (const auto& c : cases) {
        auto got = json::parse<VoiceProfile>(c.text);
        ASSERT_TRUE(got) << c.text << ": " << got.error();
        EXPECT_EQ(*got, c.expected) << c.text;
    }
    // Every one of the 28 array positions lands in its own field.
    std::string all = R"(["n","m")";
    // With the two strings already in place, the 26 numbers fill the remaining positions. They are
    // all different, so two swapped fields cannot go unnoticed.
    for (size_t i = 0; i < VOICE_PARAMS.size(); ++i) {
        all += ',';
        all += std::to_string(100 + i);
    }
    all += "]";
    auto full = json::parse<VoiceProfile>(all);
    ASSERT_TRUE(full) << full.error();
    EXPECT_EQ(full->name, "n");
    EXPECT_EQ(full->mode, "m");
    for (size_t i = 0; i < VOICE_PARAMS.size(); ++i) EXPECT_EQ(full->param_at(i), 100.0 + i) << i;
    // The closing bracket is cut off and one more element is added. The comma takes the old
    // bracket's column, all.size(), and the extra 1 follows at all.size() + 1, which is where the
    // error must point.
    EXPECT_EQ(error_of(json::parse<VoiceProfile>(all.substr(0, all.size() - 1) + ",1]")),
              "trailing characters at line 1 column " + std::to_string(all.size() + 1));
}

TEST(VoiceJson, ProfileReadingErrors) {
    struct Case {
        const char* text;
        const char* error;
    };
    // For a wrong scalar the column is that of the last character read: in {"gain":null} the null
    // covers columns 9 to 12, so 12 is reported. A nested array is reported at its opening
    // bracket, column 9, and a duplicate key at its closing quote. Empty input gives column 0
    // because nothing was read.
    const Case cases[] = {
        {R"({"gain":1,"gain":1})", "duplicate field `gain` at line 1 column 16"},
        {R"({"gain":null})", "invalid type: null, expected f64 at line 1 column 12"},
        {R"({"gain":"1"})", "invalid type: string \"1\", expected f64 at line 1 column 11"},
        {R"({"gain":true})", "invalid type: boolean `true`, expected f64 at line 1 column 12"},
        {R"({"gain":[1]})", "invalid type: sequence, expected f64 at line 1 column 9"},
        {R"({"name":5})", "invalid type: integer `5`, expected a string at line 1 column 9"},
        {R"({"mode":null})", "invalid type: null, expected a string at line 1 column 12"},
        {"5", "invalid type: integer `5`, expected struct VoiceProfile at line 1 column 1"},
        {"null", "invalid type: null, expected struct VoiceProfile at line 1 column 4"},
        {"", "EOF while parsing a value at line 1 column 0"},
        {R"({"gain":1e400})", "number out of range at line 1 column 13"},
    };
    for (const auto& c : cases) EXPECT_EQ(error_of(json::parse<VoiceProfile>(c.text)), c.error) << c.text;
}

TEST(VoiceJson, SlidersReading) {
    Sliders short_array;
    short_array.gender = 0.3;
    short_array.size = 0.7;
    Sliders female;
    female.gender = 1;
    struct Case {
        const char* text;
        Sliders expected;
    };
    // Arrays go by position and may stop early, objects go by name in any order. The last row
    // lists the keys backwards, so a reader that used position for an object would fail.
    const Case cases[] = {
        {"{}", Sliders{}},
        {"[]", Sliders{}},
        {"[0.3, 0.7]", short_array},
        {R"({"gender":1})", female},
        {R"({"Gender":1,"volume":[{}]})", Sliders{}},
        {"[1,2,3,4,5,6,7]", Sliders{1, 2, 3, 4, 5, 6, 7}},
        {R"({"vibrato":7,"power":6,"tension":5,"breathiness":4,"brightness":3,"size":2,"gender":1})",
         Sliders{1, 2, 3, 4, 5, 6, 7}},
    };
    for (const auto& c : cases) {
        auto got = json::parse<Sliders>(c.text);
        ASSERT_TRUE(got) << c.text << ": " << got.error();
        EXPECT_EQ(*got, c.expected) << c.text;
    }
    struct Bad {
        const char* text;
        const char* error;
    };
    // Eight elements are one too many for seven sliders, and the error points at the eighth, in
    // column 16. Missing elements are fine, extra ones are not.
    const Bad bad[] = {
        {R"({"gender":"1"})", "invalid type: string \"1\", expected f64 at line 1 column 13"},
        {R"({"gender":null})", "invalid type: null, expected f64 at line 1 column 14"},
        {R"({"gender":0.2,"gender":0.3})", "duplicate field `gender` at line 1 column 22"},
        {"[1,2,3,4,5,6,7,8]", "trailing characters at line 1 column 16"},
        {"true", "invalid type: boolean `true`, expected struct Sliders at line 1 column 4"},
        {"\"x\"", "invalid type: string \"x\", expected struct Sliders at line 1 column 3"},
    };
    for (const auto& c : bad) EXPECT_EQ(error_of(json::parse<Sliders>(c.text)), c.error) << c.text;
}

TEST(VoiceJson, MemberReadersAndFailedReadsKeepNothing) {
    // Both records are read from one stream, so each deserialize must stop exactly after its own
    // value. The second record is in array form, where the single 0.9 lands in gender.
    json::Reader r(R"([{"gain":0.5},[0.9]])");
    ASSERT_TRUE(r.begin_array("a sequence"));
    // The dereference takes the flag out of the result: true means another element follows. The
    // call also moves the reader to that element, so it has to come before each value is read.
    ASSERT_TRUE(*r.next_element());
    auto profile = VoiceProfile::deserialize(r);
    ASSERT_TRUE(profile) << profile.error();
    EXPECT_EQ(profile->gain, 0.5);
    ASSERT_TRUE(*r.next_element());
    auto sliders = Sliders::deserialize(r);
    ASSERT_TRUE(sliders) << sliders.error();
    EXPECT_EQ(sliders->gender, 0.9);
    EXPECT_TRUE(r.end_array());
    // finish succeeds only if nothing but the end of the text is left, so it shows that neither
    // member read stopped early.
    EXPECT_TRUE(r.finish());

    // A read that fails half-way leaves the target as it was.
    VoiceProfile target;
    target.name = "kept";
    json::Reader bad(R"({"name":"lost","gain":"x"})");
    // The name was already parsed when the bad gain is met. The old name must still be there, so
    // the fields may reach the target only after the whole record has been read.
    EXPECT_FALSE(read_json(bad, target));
    EXPECT_EQ(target.name, "kept");
    Sliders s{9, 9, 9, 9, 9, 9, 9};
    // gender reads well and size then fails on the array. All seven values must stay 9, gender
    // included.
    json::Reader bad_sliders(R"({"gender":1,"size":[]})");
    EXPECT_FALSE(read_json(bad_sliders, s));
    EXPECT_EQ(s, (Sliders{9, 9, 9, 9, 9, 9, 9}));
}

// Finite values of every magnitude the writer may meet, signed zeros included.
double awkward_value(std::mt19937_64& rng) {
    // These are values at the edges of the number format: both zeros, subnormals such as 1e-320,
    // the largest magnitude a double can hold, and fractions without an exact binary form.
    static const double specials[] = {0.0, -0.0,      1e-320, -4.9e-324,          1e300, -1.7976931348623157e308,
                                      0.1, 1.0 / 3.0, 1e16,   9999999999999998.0, 1e-5,  1e-6,
                                      57};
    std::uniform_int_distribution<int> pick(0, 3);
    // One of four equally likely picks takes a special value, so about a quarter of all fields get
    // one. The others get random bits.
    if (pick(rng) == 0) return specials[rng() % std::size(specials)];
    double v;
    do {
        uint64_t bits = rng();
        // Copying 64 random bits into the double reaches all exponents, which a uniform range of
        // numbers would hardly do. Patterns that happen to be NaN or infinite are drawn again,
        // because those are written as null and do not read back.
        std::memcpy(&v, &bits, sizeof v);
    } while (!std::isfinite(v));
    return v;
}

TEST(VoiceJson, FiniteRecordsRoundTripBitForBit) {
    // The fixed seed gives the generator the same sequence on each run, so a failing round can be
    // repeated.
    std::mt19937_64 rng(20261221);
    for (int round = 0; round < 300; ++round) {
        VoiceProfile p;
        p.name = "voice " + std::to_string(round);
        // Even rounds use a mode that is neither of the known ones. The plain JSON form must
        // return it unchanged, as only voice files replace unknown modes.
        p.mode = round % 2 ? "custom" : "anything";
        for (size_t i = 0; i < VOICE_PARAMS.size(); ++i) p.set_param_at(i, awkward_value(rng));
        const std::string text = json::to_text(p);
        EXPECT_EQ(json::to_text(p), text) << "the same voice must give the same text";
        auto back = json::parse<VoiceProfile>(text);
        ASSERT_TRUE(back) << text << ": " << back.error();
        for (size_t i = 0; i < VOICE_PARAMS.size(); ++i)
            ASSERT_TRUE(same_bits(back->param_at(i), p.param_at(i))) << text;
        EXPECT_EQ(back->name, p.name);
        EXPECT_EQ(back->mode, p.mode);

        // Values inside braces are evaluated from left to right, so the draws reach the fields in
        // a defined order; as arguments in parentheses they would not.
        Sliders s{awkward_value(rng), awkward_value(rng), awkward_value(rng), awkward_value(rng),
                  awkward_value(rng), awkward_value(rng), awkward_value(rng)};
        auto sback = json::parse<Sliders>(json::to_text(s));
        ASSERT_TRUE(sback) << json::to_text(s);
        EXPECT_TRUE(same_bits(sback->gender, s.gender) && same_bits(sback->size, s.size) &&
                    same_bits(sback->vibrato, s.vibrato))
            << json::to_text(s);
        // The comparison covers all seven sliders but cannot tell -0.0 from 0.0. The bit checks
        // above add that for three of them.
        EXPECT_EQ(*sback, s);
    }
}

// ---------------------------------------------------------------- voice files

Result<VoiceFile> parse(std::string_view text) { return parse_voice_file(text); }

// A minimal voice file text around a profile object.
std::string file_with(std::string_view extra, std::string_view profile = "{}") {
    // Doubled braces are literal braces to fmt. The extra entries get their own leading comma only
    // when there are some, so callers pass them without one and an empty string still gives valid
    // JSON.
    return fmt::format(R"({{"format":"tessaryn-voice","version":1{}{},"profile":{}}})", extra.empty() ? "" : ",", extra,
                       profile);
}

TEST(VoiceFileForm, WrittenLayoutIsPinned) {
    VoiceProfile profile;
    profile.name = "Mia \"M\"";
    profile.center_midi = 61.5;
    // create takes no base, so with_base adds it to a copy. The name must be that of a preset, or
    // the base would be left empty and written as null.
    const VoiceFile file = VoiceFile::create(profile, Sliders{}, "Jo", "Soft\tand low").with_base("Husky");
    const std::string expected = R"({
  "format": "tessaryn-voice",
  "version": 1,
  "author": "Jo",
  "description": "Soft\tand low",
  "sliders": {
    "gender": 0.0,
    "size": 0.5,
    "brightness": 0.55,
    "breathiness": 0.1,
    "tension": 0.5,
    "power": 0.5,
    "vibrato": 0.5
  },
  "base": "Husky",
  "profile": {
    "name": "Mia \"M\"",
    "mode": "realism",
    "center_midi": 61.5,
    "tract_scale": 1.0,
    "bandwidth_scale": 1.0,
    "rd": 1.4,
    "rd_pitch_slope": -0.1,
    "breathiness": 0.1,
    "brightness": 0.45,
    "singer_formant": 0.5,
    "formant_tuning": 0.6,
    "vibrato_rate": 5.5,
    "vibrato_depth": 40.0,
    "vibrato_delay": 0.25,
    "jitter": 4.0,
    "shimmer": 0.3,
    "drift": 3.0,
    "portamento_ms": 60.0,
    "vowel_ms": 70.0,
    "attack_ms": 25.0,
    "release_ms": 60.0,
    "organic": 0.7,
    "consonant_strength": 1.0,
    "lisp": 0.0,
    "plosive_burst": 0.3,
    "devoicing": 0.0,
    "growl": 0.0,
    "gain": 1.0
  }
})";
    // The whole text is compared, so key order, two-space indentation and the missing newline at
    // the end are all part of the form.
    EXPECT_EQ(file.to_json(), expected);

    // Missing sliders and a missing base are still written, as null, so a saved file has the same
    // seven keys in each case.
    const VoiceFile bare = VoiceFile::create(VoiceProfile{}, std::nullopt, "", "");
    const std::string text = bare.to_json();
    EXPECT_TRUE(
        text.starts_with("{\n  \"format\": \"tessaryn-voice\",\n  \"version\": 1,\n  \"author\": \"\",\n"
                         "  \"description\": \"\",\n  \"sliders\": null,\n  \"base\": null,\n  \"profile\": {\n"
                         "    \"name\": \"Default\",\n"))
        << text;
    EXPECT_TRUE(text.ends_with("    \"gain\": 1.0\n  }\n}")) << text;
}

TEST(VoiceFileForm, CreateAndWithBase) {
    const VoiceFile file =
        VoiceFile::create(*preset_profile("Child"), Sliders{0.5, 0, 0.7, 0.05, 0.5, 0.4, 0.3}, "", "A child");
    EXPECT_EQ(file.format, "tessaryn-voice");
    EXPECT_EQ(file.version, 1u);
    EXPECT_EQ(file.author, "");
    EXPECT_EQ(file.description, "A child");
    // Both sides are optionals, so this also requires that the sliders are present.
    EXPECT_EQ(file.sliders, preset_sliders("Child"));
    EXPECT_FALSE(file.base);
    EXPECT_EQ(file.profile, *preset_profile("Child"));

    EXPECT_EQ(file.with_base("Robot (custom)").base, "Robot (custom)");
    // A name that is not exactly a preset name results in no base at all, without an error.
    // Passing nullopt clears it in the same way.
    EXPECT_FALSE(file.with_base("Robot").base);
    EXPECT_FALSE(file.with_base("robot (custom)").base);
    EXPECT_FALSE(file.with_base(std::nullopt).base);
    // An earlier base is replaced or cleared.
    const VoiceFile based = file.with_base("Husky");
    EXPECT_EQ(based.with_base("Child").base, "Child");
    // An unknown name also removes the valid base that was there before; it does not leave the old
    // one standing.
    EXPECT_FALSE(based.with_base("Nobody").base);
    EXPECT_EQ(based.profile, file.profile);
}

TEST(VoiceFileForm, WrittenFilesReadBackEqual) {
    std::vector<VoiceFile> files;
    for (std::string_view name : PRESET_NAMES)
        files.push_back(
            VoiceFile::create(*preset_profile(name), preset_sliders(name), "Ed \xE2\x99\xAB", "line").with_base(name));
    VoiceProfile edges;
    edges.mode = "custom";
    // Each parameter sits at its full maximum, the largest value that passes through the limits on
    // writing and reading unchanged.
    for (size_t i = 0; i < VOICE_PARAMS.size(); ++i) edges.set_param_at(i, VOICE_PARAMS[i].full_max);
    // Sliders in a voice file may run from -0.5 to 1.5. Both ends, a negative zero and a very
    // small number must come back unaltered.
    files.push_back(VoiceFile::create(edges, Sliders{-0.5, 1.5, -0.0, 0, 1, 0.25, 1e-300}, "", ""));
    files.push_back(VoiceFile::create(VoiceProfile{}, std::nullopt, "a\nb", "\x01\x7f"));
    for (const VoiceFile& file : files) {
        const std::string text = file.to_json();
        auto back = parse(text);
        ASSERT_TRUE(back) << text << "\n" << back.error();
        EXPECT_EQ(*back, file) << text;
        // Writing the record that was read must give the same text again, so loading and saving a
        // file repeatedly does not alter it.
        EXPECT_EQ(back->to_json(), text);
    }
}

TEST(VoiceFileRead, StepOneFailures) {
    struct Case {
        std::string text;
        const char* error;
    };
    // These errors concern the shape of the JSON, which is read in full before format and version
    // are looked at. That is why a "tessaryn-project" without a profile is reported for the
    // missing field and not for its format. A missing field is placed at the closing brace: {}
    // gives column 2. A byte order mark is refused like any other stray character.
    const Case cases[] = {
        {"", "EOF while parsing a value at line 1 column 0"},
        {"  \n ", "EOF while parsing a value at line 2 column 1"},
        {"{}", "missing field `format` at line 1 column 2"},
        {R"({"version":1,"profile":{}})", "missing field `format` at line 1 column 26"},
        {R"({"format":"tessaryn-voice","version":1,"author":"","description":"","sliders":null,"base":null})",
         "missing field `profile` at line 1 column 95"},
        {R"({"format":"tessaryn-project","version":1})", "missing field `profile` at line 1 column 41"},
        {R"({"format":"tessaryn-voice","version":"1","profile":{}})",
         "invalid type: string \"1\", expected u32 at line 1 column 40"},
        {R"({"format":"tessaryn-voice","version":1.0,"profile":{}})",
         "invalid type: floating point `1.0`, expected u32 at line 1 column 40"},
        {R"({"format":"tessaryn-voice","version":-1,"profile":{}})",
         "invalid value: integer `-1`, expected u32 at line 1 column 39"},
        {R"({"format":"tessaryn-voice","version":4294967296,"profile":{}})",
         "invalid value: integer `4294967296`, expected u32 at line 1 column 47"},
        {R"({"format":"tessaryn-voice","version":1,"author":"a","author":"b","profile":{}})",
         "duplicate field `author` at line 1 column 60"},
        {"\xEF\xBB\xBF"
         R"({"format":"tessaryn-voice","version":1,"profile":{}})",
         "expected value at line 1 column 1"},
        {R"({"format":"tessaryn-voice","version":1,"profile":{}} x)", "trailing characters at line 1 column 54"},
        {R"({"format":"tessaryn-voice","version":1,"profile":{}}{})", "trailing characters at line 1 column 53"},
        {R"({"format":"tessaryn-voice","version":1,"profile":5})",
         "invalid type: integer `5`, expected struct VoiceProfile at line 1 column 50"},
        {R"({"format":"tessaryn-voice","version":1,"sliders":"x","profile":{}})",
         "invalid type: string \"x\", expected struct Sliders at line 1 column 52"},
        {R"({"format":"tessaryn-voice","version":1,"base":7,"profile":{}})",
         "invalid type: integer `7`, expected a string at line 1 column 47"},
        {R"({"format":"tessaryn-voice","version":1,"profile":{"gain":null}})",
         "invalid type: null, expected f64 at line 1 column 61"},
        {"null", "invalid type: null, expected struct VoiceFile at line 1 column 4"},
        {"[]", "invalid length 0, expected struct VoiceFile with 7 elements at line 1 column 2"},
        {R"(["tessaryn-voice"])", "invalid length 1, expected struct VoiceFile with 7 elements at line 1 column 18"},
        // The position of the first missing required field: `profile` is field 6.
        {R"(["tessaryn-voice",1])", "invalid length 6, expected struct VoiceFile with 7 elements at line 1 column 20"},
        {R"(["tessaryn-voice",1,"","",null,null,{},0])", "trailing characters at line 1 column 40"},
        {R"({"format":"tessaryn-voice","version":1,"profile":{}, })", "trailing comma at line 1 column 54"},
        {R"({"format":"tessaryn-\ud800","version":1,"profile":{}})",
         "unexpected end of hex escape at line 1 column 27"},
        {R"({"format":"tessaryn-voice","version":1,"profile":{"name":"\ud800\u0041"}})",
         "lone leading surrogate in hex escape at line 1 column 70"},
    };
    for (const auto& c : cases) {
        // Each error of this first step carries the same prefix, so the table holds only the part
        // after it.
        EXPECT_EQ(error_of(parse(c.text)), std::string("not a voice file: ") + c.error) << c.text;
    }
}

TEST(VoiceFileRead, FormatAndVersionChecks) {
    struct Case {
        std::string text;
        std::string error;
    };
    // The JSON in these rows is well formed and only its contents are refused. The message quotes
    // the format with its special characters escaped again, so a line break in it cannot break up
    // the message.
    const Case cases[] = {
        {R"({"format":"tessaryn-project","version":1,"profile":{}})",
         "not a Tessaryn voice (format \"tessaryn-project\")"},
        {R"({"format":"","version":1,"profile":{}})", "not a Tessaryn voice (format \"\")"},
        {R"({"format":"a\"b\\c\nd\u0001","version":1,"profile":{}})",
         R"(not a Tessaryn voice (format "a\"b\\c\nd\u0001"))"},
        {R"({"format":"Tessaryn-voice","version":0,"profile":{}})", "not a Tessaryn voice (format \"Tessaryn-voice\")"},
        // The format is checked before the version.
        {R"({"format":"x","version":9,"profile":{}})", "not a Tessaryn voice (format \"x\")"},
        {R"({"format":"tessaryn-voice","version":2,"profile":{}})",
         "voice file version 2 is newer than this Tessaryn (1)"},
        {R"({"format":"tessaryn-voice","version":4294967295,"profile":{}})",
         "voice file version 4294967295 is newer than this Tessaryn (1)"},
    };
    for (const auto& c : cases) EXPECT_EQ(error_of(parse(c.text)), c.error) << c.text;
    // Only versions above 1 are refused, so 0 is read as well. The record keeps the number it was
    // read with, and writing replaces it with 1.
    for (const char* version : {"0", "1"}) {
        auto got = parse(fmt::format(R"({{"format":"tessaryn-voice","version":{},"profile":{{}}}})", version));
        ASSERT_TRUE(got) << got.error();
        EXPECT_EQ(got->version, std::stoul(version));
        // Written again, it takes the current form version.
        EXPECT_NE(got->to_json().find("\n  \"version\": 1,\n"), std::string::npos);
    }
}

TEST(VoiceFileRead, OptionalKeysAndForms) {
    auto minimal = parse(file_with(""));
    ASSERT_TRUE(minimal) << minimal.error();
    // Format, version and profile are enough. Leaving out the other keys gives the same record as
    // empty texts, no sliders and no base.
    EXPECT_EQ(*minimal, VoiceFile::create(VoiceProfile{}, std::nullopt, "", ""));

    // White space around the value, keys in any order, unknown keys at every level.
    auto spaced = parse(
        " \r\n\t{\"profile\":{\"name\":\"Z\",\"colour\":[[[]]]},\"extra\":{\"a\":[1,2,{\"b\":null}]},"
        "\"sliders\":{\"tilt\":3,\"gender\":1},\"version\":1,\"format\":\"tessaryn-voice\"} \n");
    ASSERT_TRUE(spaced) << spaced.error();
    EXPECT_EQ(spaced->profile.name, "Z");
    // The unknown "tilt" is skipped and the sliders that were not named keep their defaults, so
    // only gender differs.
    EXPECT_EQ(spaced->sliders, (Sliders{1, 0.5, 0.55, 0.1, 0.5, 0.5, 0.5}));

    // The whole file may be an array too, in the order format, version, author, description,
    // sliders, base, profile. The nested arrays are positional and may be short.
    auto array = parse(R"(["tessaryn-voice",1,"Al","Deep",[0.3,0.7],"Deep male",["Robo","custom",200,0.1]])");
    ASSERT_TRUE(array) << array.error();
    EXPECT_EQ(array->author, "Al");
    EXPECT_EQ(array->description, "Deep");
    EXPECT_EQ(array->sliders, (Sliders{0.3, 0.7, 0.55, 0.1, 0.5, 0.5, 0.5}));
    EXPECT_EQ(array->base, "Deep male");
    EXPECT_EQ(array->profile.name, "Robo");
    EXPECT_EQ(array->profile.mode, "custom");
    // Unlike the plain profile reader, the file reader limits the values: 200 becomes 96 and 0.1
    // becomes 0.45, the bounds of the full ranges.
    EXPECT_EQ(array->profile.center_midi, 96);
    EXPECT_EQ(array->profile.tract_scale, 0.45);

    // An unknown key nested far deeper than the nesting limit is skipped.
    const std::string deep = std::string(5000, '[') + std::string(5000, ']');
    auto skipped = parse(file_with(R"("junk":)" + deep));
    ASSERT_TRUE(skipped) << skipped.error();
    // The skipped key leaves no trace, so the record equals the one read from the minimal text.
    EXPECT_EQ(*skipped, *minimal);
}

TEST(VoiceFileRead, RepairsModeBaseRangesAndSliders) {
    struct Case {
        std::string extra;
        std::string profile;
        // Each case states only how the result differs from a default file. The function makes
        // that change on the expected record, and one that does nothing means the entry was
        // dropped or equals the default.
        std::function<void(VoiceFile&)> expect;
    };
    const Case cases[] = {
        {"", R"({"mode":"Custom"})", [](VoiceFile& f) { f.profile.mode = "realism"; }},
        {"", R"({"mode":"custom "})", [](VoiceFile& f) { f.profile.mode = "realism"; }},
        {"", R"({"mode":""})", [](VoiceFile& f) { f.profile.mode = "realism"; }},
        {"", R"({"mode":"custom"})", [](VoiceFile& f) { f.profile.mode = "custom"; }},
        // The full ranges whatever the mode, so a realism voice keeps 90.
        {"", R"({"center_midi":200,"tract_scale":0.1})",
         [](VoiceFile& f) {
             // The mode here is "realism", whose own maximum is 84, and yet 200 becomes 96. The
             // file reader uses the full ranges for each mode, so loading does not narrow a voice
             // to its comfortable ranges.
             f.profile.center_midi = 96;
             f.profile.tract_scale = 0.45;
         }},
        {"", R"({"mode":"custom","center_midi":200,"tract_scale":0.1})",
         [](VoiceFile& f) {
             f.profile.mode = "custom";
             f.profile.center_midi = 96;
             f.profile.tract_scale = 0.45;
         }},
        {"", R"({"center_midi":90,"gain":-1,"release_ms":1e300,"name":"Nia"})",
         [](VoiceFile& f) {
             f.profile.center_midi = 90;
             // The minimum is 0, from the full range, and not the comfortable 0.1.
             f.profile.gain = 0;
             f.profile.release_ms = 1500;
             f.profile.name = "Nia";
         }},
        {R"("base":"Warm male")", "{}", [](VoiceFile& f) { f.base = "Warm male"; }},
        {R"("base":"warm male")", "{}", [](VoiceFile&) {}},
        {R"("base":"Nobody at all")", "{}", [](VoiceFile&) {}},
        {R"("base":null)", "{}", [](VoiceFile&) {}},
        {R"("sliders":{"gender":3,"size":-2,"power":1.5,"tension":-0.5})", "{}",
         [](VoiceFile& f) { f.sliders = Sliders{1.5, -0.5, 0.55, 0.1, -0.5, 1.5, 0.5}; }},
        {R"("sliders":{"vibrato":1e308,"breathiness":-1e308})", "{}",
         [](VoiceFile& f) { f.sliders = Sliders{0, 0.5, 0.55, -0.5, 0.5, 0.5, 1.5}; }},
        {R"("sliders":null)", "{}", [](VoiceFile&) {}},
        {R"("sliders":{})", "{}", [](VoiceFile& f) { f.sliders = Sliders{}; }},
        {R"("author":"Ann","description":"Dark")", "{}",
         [](VoiceFile& f) {
             f.author = "Ann";
             f.description = "Dark";
         }},
    };
    for (const auto& c : cases) {
        const std::string text = file_with(c.extra, c.profile);
        auto got = parse(text);
        ASSERT_TRUE(got) << text << ": " << got.error();
        VoiceFile expected = VoiceFile::create(VoiceProfile{}, std::nullopt, "", "");
        c.expect(expected);
        // The whole record is compared, so a repair that touched a field the case does not mention
        // would fail as well.
        EXPECT_EQ(*got, expected) << text;
    }
}

// A file in memory that the reader would have to repair is written already
// repaired: no null in place of a number, so it always reads back.
TEST(VoiceFileForm, SavedFilesAreRepairedBeforeWriting) {
    VoiceProfile wild;
    wild.name = "Wild";
    wild.mode = "Custom";
    wild.center_midi = kNaN;
    wild.gain = kInf;
    wild.rd = -kInf;
    wild.vowel_ms = 1e9;
    // All three non-finite sliders become 0.5, even gender, whose default is 0. The finite 7 and
    // -7 are limited to 1.5 and -0.5.
    VoiceFile file = VoiceFile::create(wild, Sliders{kNaN, kInf, -kInf, 7, -7, 0.2, 1}, "me", "");
    // The field is set directly because with_base would have rejected this name at once. That
    // leaves an unknown base for the writer to drop.
    file.base = "Giant";  // not a preset name
    file.format = "something else";
    // Neither this version nor the format above reaches the text. The writer puts in its own
    // constants, otherwise the parse below would refuse the file.
    file.version = 7;

    const std::string text = file.to_json();
    // The unknown base is dropped (written as null, as an absent base is);
    // nothing else is null.
    const size_t base_null = text.find("\"base\": null,");
    EXPECT_NE(base_null, std::string::npos) << text;
    // The prefix "base": and its space take 8 characters, so the null starts at base_null + 8.
    // Searching from one character later skips it and finds only a further null; the next check
    // shows that none comes before it.
    EXPECT_EQ(text.find("null", base_null + 9), std::string::npos) << text;
    EXPECT_EQ(text.find("null"), base_null + 8) << text;
    auto back = parse(text);
    ASSERT_TRUE(back) << text << "\n" << back.error();

    VoiceFile expected = VoiceFile::create(VoiceProfile{}, Sliders{0.5, 0.5, 0.5, 1.5, -0.5, 0.2, 1}, "me", "");
    expected.profile = wild;
    // "Custom" is not the exact mode name, so it is written as "realism". The limits still come
    // from the full ranges, which is why the centre below is 24 and not 36.
    expected.profile.mode = "realism";
    expected.profile.center_midi = 24;  // non-finite values take the full range's minimum
    // The gain was positive infinity and still goes to the minimum 0, not to the maximum 2. The
    // finite vowel_ms of 1e9 does go to its maximum, 600.
    expected.profile.gain = 0;
    expected.profile.rd = 0.3;
    expected.profile.vowel_ms = 600;
    EXPECT_EQ(*back, expected);
    // Writing is unchanged by a round trip, and leaves the record itself alone.
    EXPECT_EQ(back->to_json(), text);
    EXPECT_EQ(file.profile.mode, "Custom");
    // The repairs are made for the text only, so the record in memory still holds its NaN after
    // saving.
    EXPECT_TRUE(std::isnan(file.profile.center_midi));
}

// ---------------------------------------------------------------- voice file I/O

class VoiceFileDisk : public ::testing::Test {
protected:
    std::filesystem::path dir;
    void SetUp() override {
        // Process id and test name together keep tests that run at the same time out of each
        // other's folders.
        dir =
            std::filesystem::temp_directory_path() / ("tessaryn_voice_test_" + std::to_string(::getpid()) + "_" +
                                                      ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // A run that was cut short may have left a folder with the same name, since process ids
        // are reused. Its contents would upset the checks that list the folder.
        std::filesystem::remove_all(dir);
        std::filesystem::create_directories(dir);
    }
    void TearDown() override { std::filesystem::remove_all(dir); }
    std::vector<std::string> entries() const {
        std::vector<std::string> names;
        for (const auto& e : std::filesystem::directory_iterator(dir)) names.push_back(e.path().filename().string());
        // The order in which a directory is listed is unspecified, so the names are sorted to make
        // them comparable with a fixed list.
        std::sort(names.begin(), names.end());
        return names;
    }
};

TEST_F(VoiceFileDisk, SaveThenLoad) {
    const auto path = dir / "Bright.tessarynvoice";
    const VoiceFile file =
        VoiceFile::create(*preset_profile("Bright female"), preset_sliders("Bright female"), "", "shiny")
            .with_base("Bright female");
    ASSERT_TRUE(file.save(path));
    std::ifstream in(path, std::ios::binary);
    // The extra parentheses around the first argument keep this line from being parsed as the
    // declaration of a function.
    const std::string on_disk((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(on_disk, file.to_json());
    auto back = load_voice_file(path);
    ASSERT_TRUE(back) << back.error();
    EXPECT_EQ(*back, file);

    // Saving again replaces the contents and leaves no temporary file behind.
    VoiceFile renamed = file;
    renamed.profile.name = "Renamed";
    ASSERT_TRUE(renamed.save(path));
    auto again = load_voice_file(path);
    ASSERT_TRUE(again) << again.error();
    EXPECT_EQ(again->profile.name, "Renamed");
    // Exactly one entry may remain after two saves, which shows both the replacement and the
    // removal of any temporary file.
    EXPECT_EQ(entries(), std::vector<std::string>{"Bright.tessarynvoice"});
}

TEST_F(VoiceFileDisk, SaveFailuresLeaveNothingBehind) {
    const VoiceFile file = VoiceFile::create(VoiceProfile{}, std::nullopt, "", "");
    auto missing_folder = file.save(dir / "no such folder" / "v.tessarynvoice");
    ASSERT_FALSE(missing_folder);
    // The message is the system's own text, without the path in front; the load errors further
    // down do name the path.
    EXPECT_EQ(missing_folder.error(), "No such file or directory");
    // A folder in the way of the target: the rename fails and the temporary goes.
    std::filesystem::create_directory(dir / "taken");
    // The child makes the folder non-empty, so it cannot be replaced or removed as an empty one
    // could.
    std::filesystem::create_directory(dir / "taken" / "child");
    EXPECT_FALSE(file.save(dir / "taken"));
    // The listing covers both failures: no temporary file is left, and the first save did not
    // create the folder it was missing.
    EXPECT_EQ(entries(), std::vector<std::string>{"taken"});
}

TEST_F(VoiceFileDisk, LoadFailures) {
    const auto missing = dir / "missing.tessarynvoice";
    EXPECT_EQ(error_of(load_voice_file(missing)), missing.string() + ": No such file or directory");
    // A folder can be opened on some systems and fails only on reading, so it is checked apart
    // from the missing path.
    EXPECT_EQ(error_of(load_voice_file(dir)), dir.string() + ": Is a directory");

    // A file one byte over the cap is refused without being parsed.
    const auto huge = dir / "huge.tessarynvoice";
    { std::ofstream(huge) << file_with(""); }
    // The stream was closed at the end of its block, so the text is on disk before the size
    // changes. Growing the file fills the new part with zero bytes: a valid voice file followed by
    // padding.
    std::filesystem::resize_file(huge, VOICE_FILE_SIZE_CAP + 1);
    EXPECT_EQ(error_of(load_voice_file(huge)), huge.string() + ": the file is too large");
    // At the cap it is read (and then fails on the padding, as JSON).
    std::filesystem::resize_file(huge, VOICE_FILE_SIZE_CAP);
    // The parser's own message shows that the size check let the file through. The first zero byte
    // after the closing brace is what it refuses as trailing characters.
    EXPECT_TRUE(error_of(load_voice_file(huge)).starts_with("not a voice file: trailing characters at line 1"));

    const auto damaged = dir / "damaged.tessarynvoice";
    { std::ofstream(damaged) << "{\n  \"format\": \"tessaryn-voice\",\n  \"version\": 1\n}"; }
    EXPECT_EQ(error_of(load_voice_file(damaged)), "not a voice file: missing field `profile` at line 4 column 1");
    // A device is not read at all, however much it would give.
    if (std::filesystem::exists("/dev/zero")) {
        // Reading this device would never reach an end, so the file type has to be checked before
        // any reading starts. Systems without the device skip the check.
        EXPECT_EQ(error_of(load_voice_file("/dev/zero")), "/dev/zero: not a regular file");
    }
}

}  // namespace
