// Tempo map: building from tempo points and converting ticks <-> seconds.
#include "import/tempo.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace {

// Builds tempo maps from lists of tick and bpm points plus a resolution, and checks the parallel
// arrays they hold: segment start ticks, tempos and start seconds. The early tests look at how
// points are sorted, filled in or dropped; the later ones convert ticks to seconds and back,
// beyond both ends and across changes. The tests build their own maps and can run in any order;
// what they share is this NaN constant.
const double nan_v = std::nan("");

TEST(TempoMap, EmptyListIsOneSegmentAt120) {
    TempoMap m(std::vector<TempoPoint>{}, 480);
    EXPECT_EQ(m.ticks, std::vector<double>{0});
    EXPECT_EQ(m.bpms, std::vector<double>{120});
    EXPECT_EQ(m.seconds, std::vector<double>{0});
    // 480 ticks are one beat, 60 / 120 = 0.5 s; the 1.5 s below are three beats, 3 x 480 = 1440
    // ticks.
    EXPECT_DOUBLE_EQ(m.ticks_to_seconds(480), 0.5);
    EXPECT_DOUBLE_EQ(m.seconds_to_ticks(1.5), 1440);
    EXPECT_EQ(TempoMap(), m);
}

TEST(TempoMap, PointsAreSortedAndSecondsAccumulate) {
    TempoMap m(std::vector<TempoPoint>{{1920, 60}, {0, 120}}, 480);
    EXPECT_EQ(m.ticks, (std::vector<double>{0, 1920}));
    EXPECT_EQ(m.bpms, (std::vector<double>{120, 60}));
    // 1920 ticks are four beats at 120 bpm, so the second segment starts at 2.0 s. Tick 2400 lies
    // one beat further at 60 bpm, hence 3.0.
    EXPECT_EQ(m.seconds, (std::vector<double>{0, 2.0}));
    EXPECT_DOUBLE_EQ(m.ticks_to_seconds(2400), 3.0);
    EXPECT_DOUBLE_EQ(m.seconds_to_ticks(3.0), 2400);
}

TEST(TempoMap, FirstPointAfterZeroGetsItsTempoInFront) {
    TempoMap m(std::vector<TempoPoint>{{960, 100}}, 480);
    EXPECT_EQ(m.ticks, (std::vector<double>{0, 960}));
    EXPECT_EQ(m.bpms, (std::vector<double>{100, 100}));
    // The added segment runs at the point's own 100 bpm, not at the default 120: two beats x 60 /
    // 100 = 1.2 s.
    EXPECT_EQ(m.seconds, (std::vector<double>{0, 1.2}));
}

TEST(TempoMap, LastOfEqualTicksGoverns) {
    EXPECT_DOUBLE_EQ(TempoMap(std::vector<TempoPoint>{{0, 120}, {0, 60}}, 480).ticks_to_seconds(480), 1.0);
    EXPECT_DOUBLE_EQ(TempoMap(std::vector<TempoPoint>{{0, 60}, {0, 120}}, 480).ticks_to_seconds(480), 0.5);
    // Three changes at 960: the search lands on the last of them.
    TempoMap m(std::vector<TempoPoint>{{0, 120}, {960, 30}, {960, 240}, {960, 60}}, 480);
    // The first 960 ticks take 1.0 s at 120 bpm and the next 480 take 1.0 s at 60. The 30 and 240
    // bpm segments have no length and add no time.
    EXPECT_DOUBLE_EQ(m.ticks_to_seconds(1440), 1.0 + 1.0);
    EXPECT_DOUBLE_EQ(m.seconds_to_ticks(2.0), 1440);
}

TEST(TempoMap, UnusableTemposAreDropped) {
    const double inf = std::numeric_limits<double>::infinity();
    for (double bad : {0.0, -50.0, nan_v}) {
        TempoMap m(std::vector<TempoPoint>{{0, 120}, {480, bad}}, 480);
        EXPECT_EQ(m.ticks, std::vector<double>{0}) << bad;
        // With the bad point gone, 120 bpm holds throughout: two beats, 1.0 s.
        EXPECT_DOUBLE_EQ(m.ticks_to_seconds(960), 1.0);
    }
    // Ticks that are not finite would put infinities in the map: dropped too.
    for (double bad_tick : {nan_v, inf, -inf}) {
        TempoMap m(std::vector<TempoPoint>{{0, 120}, {bad_tick, 60}}, 480);
        EXPECT_EQ(m.ticks, std::vector<double>{0}) << bad_tick;
        EXPECT_TRUE(std::isfinite(m.ticks_to_seconds(1e6)));
    }
}

TEST(TempoMap, NegativeTicksCollapseOntoZero) {
    // The change at -480 is the last at or before tick 0 -> governs from 0 on
    // until 960; the starts stay ascending.
    TempoMap m(std::vector<TempoPoint>{{960, 240}, {-480, 60}, {-960, 90}}, 480);
    EXPECT_EQ(m.ticks, (std::vector<double>{0, 0, 960}));
    // Sorting comes before the move to zero, so 90 (from -960) stays ahead of 60 (from -480).
    EXPECT_EQ(m.bpms, (std::vector<double>{90, 60, 240}));
    EXPECT_DOUBLE_EQ(m.ticks_to_seconds(480), 1.0);
    EXPECT_DOUBLE_EQ(m.ticks_to_seconds(1440), 2.0 + 0.25);
    EXPECT_DOUBLE_EQ(m.seconds_to_ticks(2.25), 1440);
}

TEST(TempoMap, ExtendsBothWaysAndNaNFallsInFirstSegment) {
    TempoMap m(std::vector<TempoPoint>{{0, 120}, {480, 60}}, 480);
    // Before tick 0 the first tempo runs on backwards, one beat at 120 bpm.
    EXPECT_DOUBLE_EQ(m.ticks_to_seconds(-480), -0.5);
    EXPECT_DOUBLE_EQ(m.seconds_to_ticks(-0.5), -480);
    EXPECT_DOUBLE_EQ(m.ticks_to_seconds(960 + 480), 0.5 + 2.0);
    EXPECT_TRUE(std::isnan(m.ticks_to_seconds(nan_v)));
    EXPECT_TRUE(std::isnan(m.seconds_to_ticks(nan_v)));
}

TEST(TempoMap, ConversionsAreInverseAcrossSegments) {
    TempoMap m(std::vector<TempoPoint>{{0, 97.3}, {1000, 143.1}, {5000, 61.7}, {5001, 200}}, 960);
    for (double tick = -3000; tick < 20000; tick += 137.25) {
        double back = m.seconds_to_ticks(m.ticks_to_seconds(tick));
        // The tolerance is relative for ticks beyond 1 and absolute below, so that ticks near zero
        // don't demand an impossible precision.
        EXPECT_NEAR(back, tick, 1e-9 * std::max(1.0, std::fabs(tick))) << tick;
    }
}

}  // namespace
