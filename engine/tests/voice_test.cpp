// Voice profiles: the parameter table, clamping, sliders, presets and blending.
#include <cmath>
#include <cstring>
#include <gtest/gtest.h>
#include <limits>
#include <set>
#include <string>

#include "voice.h"

namespace {

// NaN compares unequal to everything, itself included, so these tests feed it in as input and
// expect finite results. An expected value of NaN could not be checked with EXPECT_EQ.
const double kNaN = std::numeric_limits<double>::quiet_NaN();
const double kInf = std::numeric_limits<double>::infinity();

// Compares the stored bytes, not the numeric values. It tells -0.0 from 0.0, which == treats as
// equal, and it shows a difference in the last bit of a rounded result.
bool same_bits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// ---------------------------------------------------------------- table

TEST(VoiceParams, TableIsWellFormed) {
    std::set<std::string_view> keys;
    for (const VoiceParamSpec& row : VOICE_PARAMS) {
        // insert reports false in `second` when the key is already in the set, so a duplicated key
        // fails here with its own name.
        EXPECT_TRUE(keys.insert(row.key).second) << row.key;
        EXPECT_LT(row.comfortable_min, row.comfortable_max) << row.key;
        EXPECT_LT(row.full_min, row.full_max) << row.key;
        // The comfortable range must lie within the full one, but ends may coincide: breathiness
        // starts at 0 in both, while its comfortable maximum of 0.5 lies below the full maximum of
        // 1.
        EXPECT_LE(row.full_min, row.comfortable_min) << row.key;
        EXPECT_GE(row.full_max, row.comfortable_max) << row.key;
        EXPECT_FALSE(row.help.empty()) << row.key;
    }
    EXPECT_EQ(keys.size(), 26u);
}

TEST(VoiceParams, RowsInFieldOrderWithTheirRanges) {
    // Columns are the key, the comfortable range, the full range and the default. The position of
    // a row matters as well, because the loop below pairs it with the table entry of the same
    // index.
    struct Row { const char* key; double cmin, cmax, fmin, fmax, def; };
    const Row rows[] = {
        {"center_midi", 36, 84, 24, 96, 57},          {"tract_scale", 0.85, 1.45, 0.45, 2.4, 1},
        {"bandwidth_scale", 0.6, 1.7, 0.2, 4, 1},     {"rd", 0.5, 2, 0.3, 2.7, 1.4},
        {"rd_pitch_slope", -0.4, 0.2, -1, 1, -0.1},   {"breathiness", 0, 0.5, 0, 1, 0.1},
        {"brightness", 0.2, 0.95, 0, 1, 0.45},        {"singer_formant", 0, 1, 0, 1, 0.5},
        {"formant_tuning", 0, 1, 0, 1, 0.6},          {"vibrato_rate", 4.5, 7, 0.5, 14, 5.5},
        {"vibrato_depth", 0, 70, 0, 400, 40},         {"vibrato_delay", 0, 0.8, 0, 3, 0.25},
        {"jitter", 0, 12, 0, 80, 4},                  {"shimmer", 0, 1.2, 0, 8, 0.3},
        {"drift", 0, 10, 0, 60, 3},                   {"portamento_ms", 10, 150, 0, 800, 60},
        {"vowel_ms", 25, 140, 2, 600, 70},            {"attack_ms", 8, 120, 1, 800, 25},
        {"release_ms", 20, 250, 1, 1500, 60},         {"organic", 0, 1, 0, 1.5, 0.7},
        {"consonant_strength", 0.4, 1.6, 0, 3, 1},    {"lisp", 0, 1, 0, 1, 0},
        {"plosive_burst", 0, 1, 0, 2, 0.3},           {"devoicing", 0, 1, 0, 1, 0},
        {"growl", 0, 1, 0, 1.5, 0},                   {"gain", 0.1, 1.5, 0, 2, 1},
    };
    // An ASSERT, because the loop indexes VOICE_PARAMS by the length of `rows`; with a shorter
    // table it would read past the end.
    ASSERT_EQ(std::size(rows), VOICE_PARAMS.size());
    const VoiceProfile def = VoiceProfile::default_profile();
    for (size_t i = 0; i < std::size(rows); ++i) {
        const VoiceParamSpec& spec = VOICE_PARAMS[i];
        EXPECT_EQ(spec.key, rows[i].key) << i;
        EXPECT_EQ(spec.comfortable_min, rows[i].cmin) << rows[i].key;
        EXPECT_EQ(spec.comfortable_max, rows[i].cmax) << rows[i].key;
        EXPECT_EQ(spec.full_min, rows[i].fmin) << rows[i].key;
        EXPECT_EQ(spec.full_max, rows[i].fmax) << rows[i].key;
        // Looks the default up by key and then by index, so the two ways of access must agree on
        // which field row i stands for.
        EXPECT_EQ(def.param(rows[i].key), rows[i].def) << rows[i].key;
        EXPECT_EQ(def.param_at(i), rows[i].def) << rows[i].key;
    }
    EXPECT_EQ(def.name, "Default");
    EXPECT_EQ(def.mode, "realism");
    EXPECT_EQ(VOICE_PARAMS[0].help, "Comfortable pitch centre (MIDI)");
    // Index 22 is plosive_burst, counting from 0, so moving a row also breaks this line.
    EXPECT_EQ(VOICE_PARAMS[22].help, "k/t/p release pop (0 = none, 1 = crisp; high can click)");
}

TEST(VoiceParams, KeysReachTheirOwnFields) {
    // Setting each key to a distinct value must land in that field and no other.
    for (size_t i = 0; i < VOICE_PARAMS.size(); ++i) {
        VoiceProfile p;
        // The values run from 1000 to 1025, apart from each other and from every default, the
        // largest of which is 70. They also show that set_param stores what it is given:
        // center_midi takes 1000 although its full maximum is 96. Limiting is left to clamped().
        p.set_param(VOICE_PARAMS[i].key, 1000.0 + static_cast<double>(i));
        for (size_t j = 0; j < VOICE_PARAMS.size(); ++j) {
            if (j == i) EXPECT_EQ(p.param_at(j), 1000.0 + static_cast<double>(i));
            else EXPECT_EQ(p.param_at(j), VoiceProfile{}.param_at(j)) << VOICE_PARAMS[i].key << " leaked into "
                                                                       << VOICE_PARAMS[j].key;
        }
    }
    VoiceProfile p;
    EXPECT_EQ(p.param("rd"), 1.4);
    p.set_param("lisp", 0.5);
    EXPECT_EQ(p.lisp, 0.5);
    VoiceProfile expected;
    expected.lisp = 0.5;
    // Comparing whole profiles shows that set_param changed lisp and nothing else, name and mode
    // included.
    EXPECT_EQ(p, expected);
    p.set_param_at(0, 61);
    EXPECT_EQ(p.center_midi, 61);
}

TEST(VoiceParamsDeathTest, UnknownKeyIsFatal) {
    VoiceProfile p;
    // Keys must match exactly, with no case folding and no trimming, so "Gain" and "gain " are
    // both unknown. The statement runs in a child process, which is why the test itself goes on
    // after a fatal error.
    EXPECT_DEATH((void)p.param("Gain"), "unknown voice parameter Gain");
    EXPECT_DEATH(p.set_param("gain ", 1), "unknown voice parameter gain ");
}

// ---------------------------------------------------------------- clamping

TEST(VoiceClamp, ModeChoosesTheRanges) {
    // Each case sends one pitch and one gain through clamped(). Only the exact text "custom"
    // selects the full ranges; "", "Custom" and "custom " fall back to the comfortable ones. A
    // pitch of 100 therefore becomes 96 under "custom" and 84 under the others.
    struct Case { const char* mode; double center_in, center_out, gain_in, gain_out; };
    const Case cases[] = {
        {"realism", 100, 84, kNaN, 0.1}, {"custom", 100, 96, kNaN, 0},
        {"realism", 20, 36, 3, 1.5},     {"custom", 20, 24, 3, 2},
        {"", 100, 84, -1, 0.1},          {"Custom", 100, 84, 0.05, 0.1},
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
        // An unknown mode selects the comfortable ranges but is kept as text, not rewritten to
        // "realism".
        EXPECT_EQ(out.mode, c.mode);
        EXPECT_EQ(out.name, "n");
        EXPECT_EQ(p.center_midi, c.center_in) << "the input must stay unchanged";
    }
}

TEST(VoiceClamp, NonFiniteTakesTheMinimumInEveryRow) {
    for (const char* mode : {"realism", "custom"}) {
        // Positive infinity is the telling case: an ordinary limit would send it to the maximum,
        // but here it must land on the minimum like NaN. Non-finite input therefore has to be
        // caught before the comparison with the bounds.
        for (double bad : {kNaN, kInf, -kInf}) {
            VoiceProfile p;
            p.mode = mode;
            for (size_t i = 0; i < VOICE_PARAMS.size(); ++i) p.set_param_at(i, bad);
            const VoiceProfile out = p.clamped();
            for (size_t i = 0; i < VOICE_PARAMS.size(); ++i) {
                const VoiceParamSpec& row = VOICE_PARAMS[i];
                // The std::string makes this a comparison of text; == on two const char* would
                // compare addresses.
                const double lo = std::string(mode) == "custom" ? row.full_min : row.comfortable_min;
                EXPECT_TRUE(same_bits(out.param_at(i), lo)) << mode << " " << row.key << " " << bad;
            }
        }
    }
    VoiceProfile p;
    p.release_ms = kInf;
    // An infinite release becomes 20 or 1, the shortest of the selected range, and not 250 or
    // 1500.
    EXPECT_EQ(p.clamped().release_ms, 20);
    p.mode = "custom";
    EXPECT_EQ(p.clamped().release_ms, 1);
}

TEST(VoiceClamp, BoundsPassAndEveryRowIsLimited) {
    for (const char* mode : {"realism", "custom"}) {
        const bool full = std::string(mode) == "custom";
        VoiceProfile low, high, at_lo, at_hi;
        // The mode takes part in the profile comparison below, so the two expected profiles need
        // the same mode as the two inputs.
        low.mode = high.mode = at_lo.mode = at_hi.mode = mode;
        for (size_t i = 0; i < VOICE_PARAMS.size(); ++i) {
            const VoiceParamSpec& row = VOICE_PARAMS[i];
            const double lo = full ? row.full_min : row.comfortable_min;
            const double hi = full ? row.full_max : row.comfortable_max;
            // An offset of a million is larger than any range in the table, so each value surely
            // falls outside on the intended side. For center_midi in realism, 36 - 1e6 must come
            // back as 36.
            low.set_param_at(i, lo - 1e6);
            high.set_param_at(i, hi + 1e6);
            at_lo.set_param_at(i, lo);
            at_hi.set_param_at(i, hi);
        }
        EXPECT_EQ(low.clamped(), at_lo) << mode;
        EXPECT_EQ(high.clamped(), at_hi) << mode;
        // Both bounds belong to the range: a value exactly on one passes through unchanged.
        EXPECT_EQ(at_lo.clamped(), at_lo) << mode;
        EXPECT_EQ(at_hi.clamped(), at_hi) << mode;
    }
    // A value inside its range passes bit for bit, -0.0 included.
    VoiceProfile p;
    p.mode = "custom";
    // lisp has a minimum of 0, and -0.0 is not less than 0, so it counts as inside the range.
    // EXPECT_EQ would not notice if the sign were lost, hence same_bits below.
    p.lisp = -0.0;
    p.rd = 1.3499999999999999;
    const VoiceProfile out = p.clamped();
    EXPECT_TRUE(same_bits(out.lisp, -0.0));
    EXPECT_TRUE(same_bits(out.rd, 1.3499999999999999));
}

TEST(VoiceClamp, DefaultIsFixedAndClampingIsIdempotent) {
    const VoiceProfile def;
    // Holds because each default lies within its comfortable range, so a fresh profile can be
    // clamped without changing its sound.
    EXPECT_EQ(def.clamped(), def);
    VoiceProfile wild;
    wild.mode = "custom";
    wild.center_midi = 1e300;
    wild.tract_scale = kNaN;
    wild.rd = -3;
    // The first pass puts center_midi at 96, tract_scale at 0.45 and rd at 0.3. These are bounds
    // of the full ranges, so the second pass has nothing left to move.
    EXPECT_EQ(wild.clamped().clamped(), wild.clamped());
    wild.mode = "realism";
    EXPECT_EQ(wild.clamped().clamped(), wild.clamped());
}

// ---------------------------------------------------------------- sliders

TEST(Sliders, DefaultsMapToThePinnedProfile) {
    const Sliders s;
    EXPECT_EQ(s, (Sliders{0, 0.5, 0.55, 0.1, 0.5, 0.5, 0.5}));
    const VoiceProfile p = s.to_profile("Mine");
    EXPECT_EQ(p.name, "Mine");
    EXPECT_EQ(p.mode, "realism");
    EXPECT_TRUE(same_bits(p.center_midi, 50));
    EXPECT_TRUE(same_bits(p.tract_scale, 1));
    EXPECT_TRUE(same_bits(p.rd, 1.3499999999999999));
    // Confirms that the two literals are different doubles. Without that, the check above could
    // not tell the mapping's actual rounding from a neatly rounded 1.35.
    EXPECT_FALSE(same_bits(p.rd, 1.35));
    EXPECT_TRUE(same_bits(p.rd_pitch_slope, -0.35));
    EXPECT_TRUE(same_bits(p.breathiness, 0.1));
    EXPECT_TRUE(same_bits(p.brightness, 0.55));
    EXPECT_TRUE(same_bits(p.singer_formant, 0.325));
    EXPECT_TRUE(same_bits(p.vibrato_rate, 5.5));
    EXPECT_TRUE(same_bits(p.vibrato_depth, 40));
    // Every other parameter keeps its default.
    VoiceProfile expected;
    // The copied fields are pinned by bits above, so this comparison guards the rest. Default
    // sliders do not reproduce the default profile: center_midi is 50 where VoiceProfile starts at
    // 57, and rd_pitch_slope is -0.35 in place of -0.1.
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
    struct Case { const char* name; double center, tract, rd, bright, singer, depth; };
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
        // Stops the test on an unknown name, since the optional is dereferenced on the next line.
        ASSERT_TRUE(sliders) << c.name;
        const VoiceProfile p = sliders->to_profile(c.name);
        EXPECT_TRUE(same_bits(p.center_midi, c.center)) << c.name << " " << p.center_midi;
        EXPECT_TRUE(same_bits(p.tract_scale, c.tract)) << c.name << " " << p.tract_scale;
        EXPECT_TRUE(same_bits(p.rd, c.rd)) << c.name << " " << p.rd;
        EXPECT_TRUE(same_bits(p.brightness, c.bright)) << c.name << " " << p.brightness;
        EXPECT_TRUE(same_bits(p.singer_formant, c.singer)) << c.name << " " << p.singer_formant;
        EXPECT_TRUE(same_bits(p.vibrato_depth, c.depth)) << c.name << " " << p.vibrato_depth;
        // Breathiness passes through the mapping unaltered, so it needs no column in the table.
        EXPECT_TRUE(same_bits(p.breathiness, sliders->breathiness)) << c.name;
        // Even the "(custom)" presets map to realism: to_profile takes the name as a mere label,
        // and the custom mode comes from preset_profile.
        EXPECT_EQ(p.mode, "realism") << c.name;
    }
}

TEST(Sliders, OutOfRangeSlidersMapWithoutLimits) {
    Sliders s;
    s.size = -0.5;
    const VoiceProfile p = s.to_profile("x");
    EXPECT_EQ(p.center_midi, 58);
    // 1.6 lies above the comfortable maximum of 1.45 although the mode is realism, so a caller who
    // needs values in range must call clamped() afterwards.
    EXPECT_EQ(p.tract_scale, 1.6);
    // Only brightness and singer_formant are limited to 0 .. 1 by the mapping.
    Sliders loud;
    loud.power = 3;
    loud.brightness = 1;
    loud.vibrato = 2;
    const VoiceProfile q = loud.to_profile("y");
    EXPECT_EQ(q.brightness, 1);
    EXPECT_EQ(q.singer_formant, 1);
    // The depth is past the comfortable maximum of 70, and clamped() would bring it down to that
    // in realism.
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
    // Only power is NaN here, yet brightness is affected too, because the mapping works power into
    // both fields.
    EXPECT_EQ(nan_power.to_profile("n").brightness, 0);
    EXPECT_EQ(nan_power.to_profile("n").singer_formant, 0);
}

// ---------------------------------------------------------------- presets

TEST(Presets, NamesMatchExactly) {
    for (std::string_view name : PRESET_NAMES) {
        EXPECT_TRUE(preset_sliders(name)) << name;
        EXPECT_TRUE(preset_profile(name)) << name;
    }
    for (const char* name : {"warm male", "Warm male ", " Warm male", "Robot", "Robot (Custom)", "", "Giant(custom)"}) {
        // An unknown preset name gives an empty optional, unlike an unknown parameter key, which
        // ends the process.
        EXPECT_FALSE(preset_sliders(name)) << name;
        EXPECT_FALSE(preset_profile(name)) << name;
    }
    // The braces fill Sliders in declaration order, so reordering its fields would break these two
    // lines.
    EXPECT_EQ(*preset_sliders("Robot (custom)"), (Sliders{0.3, 0.5, 0.6, 0, 0.7, 0.5, 0}));
    EXPECT_EQ(*preset_sliders("Giant (custom)"), (Sliders{0, 1, 0.3, 0.2, 0.4, 0.6, 0.3}));
}

TEST(Presets, CustomPresetsTakeTheirOverrides) {
    const VoiceProfile giant = *preset_profile("Giant (custom)");
    EXPECT_EQ(preset_sliders("Giant (custom)")->to_profile("g").center_midi, 46);
    // The override replaces the mapped 46. The tract scale of 0.6 and the vibrato rate of 3 lie
    // below their comfortable minimums of 0.85 and 4.5, so these settings survive clamping only in
    // custom mode.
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
    // Starts from the mapped sliders and applies the overrides by hand; equality of the whole
    // profile then shows that preset_profile changes no further field.
    VoiceProfile expected = preset_sliders("Robot (custom)")->to_profile("Robot (custom)");
    expected.mode = "custom";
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
        // The suffix decides which presets are skipped, so a preset with overrides but without "
        // (custom)" in its name would fail below.
        if (name.ends_with(" (custom)")) continue;
        EXPECT_EQ(*preset_profile(name), preset_sliders(name)->to_profile(name)) << name;
    }
}

// ---------------------------------------------------------------- blending

TEST(Blend, HalfwayBetweenTwoPresets) {
    const VoiceProfile warm = *preset_profile("Warm male");
    const VoiceProfile bright = *preset_profile("Bright female");
    const VoiceProfile mix = blend_profiles(warm, bright, 0.5);
    // 62 * 0.5 + 49.2 * 0.5 = 55.6, where 62 and 49.2 are the mapped centres of the two presets.
    EXPECT_TRUE(same_bits(mix.center_midi, 55.6)) << mix.center_midi;
    EXPECT_EQ(mix.mode, "realism");
    EXPECT_EQ(mix.name, "Warm male~Bright female");
    for (size_t i = 0; i < VOICE_PARAMS.size(); ++i)
        EXPECT_TRUE(same_bits(mix.param_at(i), bright.param_at(i) * 0.5 + warm.param_at(i) * 0.5)) << i;
    EXPECT_EQ(blend_profiles(warm, bright, 0.5, "Mine").name, "Mine");
    // An empty name is taken as given; only leaving the argument out produces the joined "a~b"
    // form.
    EXPECT_EQ(blend_profiles(warm, bright, 0.5, "").name, "");
    // The inputs are left alone.
    EXPECT_EQ(warm, *preset_profile("Warm male"));
    EXPECT_EQ(bright, *preset_profile("Bright female"));
}

TEST(Blend, EndsAndExtrapolation) {
    const VoiceProfile warm = *preset_profile("Warm male");
    const VoiceProfile bright = *preset_profile("Bright female");
    for (size_t i = 0; i < VOICE_PARAMS.size(); ++i) {
        // At either end one weight is 0 and the other 1, so the preset must come back exactly. A
        // form such as a + (b - a) * x could miss b by a rounding error at x = 1.
        EXPECT_TRUE(same_bits(blend_profiles(warm, bright, 0).param_at(i), warm.param_at(i))) << i;
        EXPECT_TRUE(same_bits(blend_profiles(warm, bright, 1).param_at(i), bright.param_at(i))) << i;
    }
    // x = 1.5: 62 * 1.5 + 49.2 * (1 - 1.5), beyond b and unclamped.
    const VoiceProfile far = blend_profiles(warm, bright, 1.5);
    EXPECT_TRUE(same_bits(far.center_midi, 68.4)) << far.center_midi;
    EXPECT_GT(far.center_midi, bright.center_midi);
    // Written in the same order as the blend formula, because another arrangement could round
    // differently in the last bit.
    EXPECT_TRUE(same_bits(far.tract_scale, 1.17 * 1.5 + 0.9400000000000001 * (1 - 1.5)));
    const VoiceProfile before = blend_profiles(warm, bright, -1);
    // At x = -1 the centre is 62 * -1 + 49.2 * 2 = 36.4, below the first profile's 49.2.
    EXPECT_LT(before.center_midi, warm.center_midi);
}

TEST(Blend, ModeRule) {
    // The result is custom as soon as either side is exactly "custom", and realism otherwise.
    // Unknown modes are not carried over, even when both sides are empty.
    struct Case { const char* a; const char* b; const char* out; };
    const Case cases[] = {
        {"realism", "realism", "realism"}, {"custom", "realism", "custom"},
        {"realism", "custom", "custom"},   {"Custom", "realism", "realism"},
        {"odd", "realism", "realism"},     {"odd", "custom", "custom"},
        {"", "", "realism"},
    };
    for (const auto& c : cases) {
        VoiceProfile a, b;
        a.mode = c.a;
        b.mode = c.b;
        EXPECT_EQ(blend_profiles(a, b, 0.25).mode, c.out) << c.a << " + " << c.b;
    }
    // The weight plays no part in the mode: a tenth of a custom profile is enough.
    EXPECT_EQ(blend_profiles(*preset_profile("Husky"), *preset_profile("Robot (custom)"), 0.1).mode, "custom");
}

}  // namespace
