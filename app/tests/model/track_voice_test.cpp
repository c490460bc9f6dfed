/*
 * Checks the voice that synthesis_voice derives from a track's own voice, its optional blend and
 * its voice modes. Each test changes one of these on a fresh track and compares the derived
 * profile with the track's voice or with a product worked out in the test. The last test leaves
 * tracks aside and covers rebuilding a profile after its sliders move.
 */
#include "model/track_voice.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

TrackData track_with_voice() {
    TrackData t = TrackData::new_default("t");
    // A value other than zero, so that a zero in the derived voice shows it was cleared there.
    t.voice.devoicing = 0.4;
    return t;
}

TEST(ModelTrackVoice, BlendAmountIsCappedAndIgnoredWhenNotPositive) {
    TrackData t = track_with_voice();
    VoiceProfile other = *preset_profile("Warm male");
    // An amount of 1.5 acts as 1: the numbers equal the other voice's exactly instead of
    // overshooting them. The name stays the track's.
    t.blend = Blend{"Warm male", other, 1.5};
    VoiceProfile v = t.synthesis_voice();
    EXPECT_EQ(v.name, t.voice.name);
    EXPECT_EQ(v.rd, other.rd);
    EXPECT_EQ(v.tract_scale, other.tract_scale);
    for (double amount : {0.0, -1.0, std::nan("")}) {
        t.blend->amount = amount;
        VoiceProfile plain = t.voice;
        plain.devoicing = 0;
        EXPECT_EQ(t.synthesis_voice(), plain) << amount;
    }
}

TEST(ModelTrackVoice, CustomBlendGivesCustomMode) {
    TrackData t = track_with_voice();
    // The mode isn't mixed in proportion: a share of 0.1 is enough to make it "custom".
    t.blend = Blend{"Robot", *preset_profile("Robot (custom)"), 0.1};
    EXPECT_EQ(t.synthesis_voice().mode, "custom");
}

TEST(ModelTrackVoice, DevoicingIsAlwaysZero) {
    TrackData t = track_with_voice();
    EXPECT_EQ(t.synthesis_voice().devoicing, 0.0);
}

TEST(ModelTrackVoice, VoiceModes) {
    TrackData t = track_with_voice();
    const VoiceProfile base = t.synthesis_voice();
    struct Case {
        std::map<std::string, double> modes;
        double tract, brightness;
    };
    // Strength is capped at 1, so "Dark" at 2 scales the tract by 0.94 and lowers brightness by
    // 0.24. At 0.5 the scale is the square root of 0.94 and the drop 0.12. Zero, negative and NaN
    // strengths do nothing, nor does a name in the wrong case.
    const Case cases[] = {
        {{{"Dark", 2}}, base.tract_scale * std::pow(0.94, 1.0), base.brightness + -0.24 * 1.0},
        {{{"Dark", 0.5}}, base.tract_scale * std::pow(0.94, 0.5), base.brightness + -0.24 * 0.5},
        {{{"Dark", 0}}, base.tract_scale, base.brightness},
        {{{"Dark", -1}}, base.tract_scale, base.brightness},
        {{{"dark", 1}}, base.tract_scale, base.brightness},
        {{{"Dark", std::nan("")}}, base.tract_scale, base.brightness},
    };
    for (const Case& c : cases) {
        t.voice_modes = c.modes;
        VoiceProfile v = t.synthesis_voice();
        EXPECT_EQ(v.tract_scale, c.tract);
        EXPECT_EQ(v.brightness, c.brightness);
    }
    t.voice_modes = {{"Cute", 1}, {"Young", 1}};
    // Modes that are on together multiply their tract factors: 1.1 * 1.08 = 1.188.
    EXPECT_EQ(t.synthesis_voice().tract_scale, base.tract_scale * 1.1 * 1.08);
    EXPECT_EQ(voice_modes_table().size(), 14u);
    EXPECT_EQ(voice_modes_table()[13].name, "Rough");
}

TEST(ModelTrackVoice, SliderRebuildKeepsHandEdits) {
    const Sliders old_sliders = *preset_sliders("Bright female");
    VoiceProfile voice = old_sliders.to_profile("Mine");
    voice.vibrato_depth += 5;
    voice.jitter = 9;
    Sliders moved = old_sliders;
    moved.size = 0.9;
    moved.vibrato = 0.1;
    VoiceProfile after = rebuild_voice_from_sliders(voice, old_sliders, moved);
    EXPECT_EQ(after.name, "Mine");
    EXPECT_EQ(after.jitter, 9.0);
    // The hand-made +5 is carried over as an offset from what the sliders give, so it lands on top
    // of the new slider position's value.
    EXPECT_NEAR(after.vibrato_depth, moved.to_profile("").vibrato_depth + 5, 1e-9);
    VoiceProfile back = rebuild_voice_from_sliders(after, moved, old_sliders);
    // Moving the sliders back restores the voice, within a tolerance because the offsets are
    // subtracted and added in floating point.
    for (size_t i = 0; i < 26; ++i) EXPECT_NEAR(back.param_at(i), voice.param_at(i), 1e-9) << i;
}

}  // namespace
