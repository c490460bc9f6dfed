// Engine records: phrase splitting, automation shifting and the per-thread render flags.
#include <gtest/gtest.h>

#include <thread>

#include "synth/engine.h"

namespace {

// Only start, dur and one vowel are set; the other fields keep their defaults, so notes built here
// differ only in timing.
EngineNote note_at(double start, double dur) {
    EngineNote n;
    n.start = start;
    n.dur = dur;
    n.vowel.push_back('a');
    return n;
}

std::vector<size_t> phrase_sizes(const std::vector<std::vector<EngineNote>>& phrases) {
    std::vector<size_t> sizes;
    for (const auto& p : phrases) sizes.push_back(p.size());
    return sizes;
}

TEST(SplitPhrases, GapTable) {
    struct Case {
        const char* what;
        std::vector<EngineNote> notes;
        std::vector<size_t> sizes;
    };
    // A phrase breaks only when the gap, next start minus previous end, is strictly above 0.35.
    // The boundary rows depend on double rounding: 0.85 - 0.5 gives the same double as 0.35 and
    // stays joined, while 1.35 - 1.0 lands just above it and splits. No notes must give no
    // phrases, not one empty phrase.
    const Case cases[] = {
        {"empty", {}, {}},
        {"one note", {note_at(0, 1)}, {1}},
        {"gap compares equal to 0.35", {note_at(0, 0.5), note_at(0.85, 0.2)}, {2}},
        {"gap of 0.375", {note_at(0, 0.5), note_at(0.875, 0.2)}, {1, 1}},
        {"1.35 - 1.0 is above 0.35", {note_at(0, 1.0), note_at(1.35, 0.2)}, {1, 1}},
        // The gap is measured from the last note added (ends at 0.3), not the
        // latest end (2.0): 0.7 - 0.3 = 0.4 opens a new phrase.
        {"long first note", {note_at(0, 2.0), note_at(0.1, 0.2), note_at(0.7, 0.2)}, {2, 1}},
        {"three phrases", {note_at(0, 0.1), note_at(1, 0.1), note_at(2, 0.1), note_at(2.2, 0.1)}, {1, 1, 2}},
    };
    for (const Case& c : cases) {
        const auto phrases = split_phrases(c.notes);
        EXPECT_EQ(phrase_sizes(phrases), c.sizes) << c.what;
        // Sizes alone would miss reordered, altered or swapped notes, so the phrases joined end to
        // end must reproduce the input.
        std::vector<EngineNote> joined;
        for (const auto& p : phrases) joined.insert(joined.end(), p.begin(), p.end());
        EXPECT_EQ(joined, c.notes) << c.what;
    }
}

TEST(AutoCurvesTest, ShiftedMovesOnlyPresentLanesTimes) {
    AutoCurves a;
    // These times and the 0.5 shift are exact in binary, so the shifted times can be compared with
    // plain equality.
    a.lane(AutoLane::Loudness) = Curve{{1.0, 2.5}, {-6.0, 3.0}};
    const AutoCurves s = a.shifted(0.5);
    ASSERT_TRUE(s.lane(AutoLane::Loudness).has_value());
    EXPECT_EQ(s.lane(AutoLane::Loudness)->t, (std::vector<double>{0.5, 2.0}));
    EXPECT_EQ(s.lane(AutoLane::Loudness)->c, (std::vector<double>{-6.0, 3.0}));
    // Absent lanes must stay absent rather than become empty curves, since is_empty() counts a
    // present lane even without points.
    EXPECT_FALSE(s.lane(AutoLane::Pitch) || s.lane(AutoLane::Tension) || s.lane(AutoLane::Breathiness) ||
                 s.lane(AutoLane::Gender) || s.lane(AutoLane::Vibrato) || s.lane(AutoLane::Growl));
    EXPECT_EQ(a.lane(AutoLane::Loudness)->t, (std::vector<double>{1.0, 2.5}));  // the original is unchanged
}

TEST(AutoCurvesTest, IsEmpty) {
    AutoCurves a;
    EXPECT_TRUE(a.is_empty());
    a.lane(AutoLane::Growl) = Curve{};  // present without points
    EXPECT_FALSE(a.is_empty());
}

TEST(RenderFlags, DefaultOverrideAndRestore) {
    EXPECT_EQ(render_flags(), 0x020F);
    {
        // The guard needs a name: an unnamed temporary would be destroyed at the end of its own
        // statement.
        ScopedRenderFlags zero(0);
        EXPECT_EQ(render_flags(), 0);
        {
            ScopedRenderFlags inner(0x0004);
            EXPECT_EQ(render_flags(), 0x0004);
        }
        // Leaving the inner scope brings back the enclosing override, not the default.
        EXPECT_EQ(render_flags(), 0);
        // An override of 0 is distinct from having none.
        EXPECT_EQ(ScopedRenderFlags::current_override(), std::optional<uint16_t>(0));
    }
    EXPECT_EQ(render_flags(), 0x020F);
    EXPECT_FALSE(ScopedRenderFlags::current_override().has_value());
}

TEST(RenderFlags, OverrideIsPerThread) {
    ScopedRenderFlags zero(0);
    uint16_t seen = 0;
    std::thread other([&] { seen = render_flags(); });
    // Joining first makes the read of seen free of a data race.
    other.join();
    EXPECT_EQ(seen, 0x020F);
    EXPECT_EQ(render_flags(), 0);
}

}  // namespace
