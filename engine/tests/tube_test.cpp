// The tube model: vowel formant targets, tube shapes, articulation, geometry and the renderer.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "tube.h"
#include "waveguide.h"

namespace {

// The targets are compared with exact equality, which works because each is a whole number that a
// double holds without rounding. A changed table value therefore fails here even if it moves by a
// single hertz.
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
        // ASSERT rather than EXPECT, because the next check dereferences the optional and must not
        // run when it is empty.
        ASSERT_TRUE(got.has_value()) << c.name;
        EXPECT_EQ(*got, (std::array<double, 3>{c.f1, c.f2, c.f3})) << c.name;
    }
}

// The lookup takes the whole name and its case literally. "AA" and "a" are vowels while "aa", "A"
// and "AA " with its trailing space are not, and "N" has targets while "n" has none.
TEST(VowelFormantTargets, NonVowelsHaveNone) {
    for (const char* name : {"ay", "iy", "aa", "-", "X", "", "n", "A", "k", "cl", "AA ", "I"})
        EXPECT_FALSE(vowel_formant_targets(name).has_value()) << '"' << name << '"';
}

// ---------------------------------------------------------------------------
// Tube geometry

TEST(TubeGeometry, SectionCountsForTractScales) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    struct Case { double s; size_t oral, nasal, junction; };
    // The oral count is 44 / s rounded and held to 16..80, the nasal count 28 / s rounded and held
    // to 10..50. For s = 0.9 that is 48.9 -> 49 and 31.1 -> 31; for s = 4 it is 11 and 7, both
    // raised to the minimum. A tiny scale such as 1e-300 still gives a finite quotient, so it ends
    // at the upper limits instead of the lower ones.
    const Case cases[] = {
        {1.0, 44, 28, 16}, {0.5, 80, 50, 30}, {2.0, 22, 14, 8}, {4.0, 16, 10, 6},
        {0.55, 80, 50, 30},  // 80 and 50.9 -> 51, limited to 50
        {1.1, 40, 25, 15},   {0.9, 49, 31, 18},
        {0.0, 16, 10, 6},    // 44 / 0 is not finite: counts as 0, raised to the minimum
        {-1.0, 16, 10, 6},   {nan, 16, 10, 6}, {inf, 16, 10, 6}, {1e-300, 80, 50, 30},
    };
    for (const auto& c : cases) {
        const TubeSize size = tube_size(c.s);
        EXPECT_EQ(size.oral_sections, c.oral) << c.s;
        EXPECT_EQ(size.nasal_sections, c.nasal) << c.s;
        EXPECT_EQ(size.junction, c.junction) << c.s;
    }
}

// The seven shape points sit at 7, 13, ... 43, and a position shares its weight linearly between
// its two neighbours: 14.5 is 1.5 / 6 = 0.25 of the way from point 1 to point 2. A position
// exactly on an inner knot belongs to the segment below it, so 13 is point 0 with weights (0, 1).
// Outside 7..43 the nearest end point takes the full weight.
TEST(TubeGeometry, KnotWeights) {
    struct Case { double x; size_t point; double w_point, w_next; };
    const Case cases[] = {
        {-3, 0, 1, 0}, {0, 0, 1, 0},  {7, 0, 1, 0},   {10, 0, 0.5, 0.5}, {13, 0, 0, 1},
        {14.5, 1, 0.75, 0.25},        {25, 2, 0, 1},  {40, 5, 0.5, 0.5}, {43, 5, 0, 1}, {50, 5, 0, 1},
    };
    std::vector<double> positions;
    for (const auto& c : cases) positions.push_back(c.x);
    const auto weights = shape_knot_weights(positions);
    ASSERT_EQ(weights.size(), positions.size());
    for (size_t p = 0; p < positions.size(); ++p) {
        const auto& c = cases[p];
        for (size_t k = 0; k < 7; ++k) {
            // Points other than the two neighbours must be exactly zero, so a weight leaking to a
            // distant point fails as well.
            const double expected = k == c.point ? c.w_point : k == c.point + 1 ? c.w_next : 0.0;
            EXPECT_EQ(weights[p][k], expected) << "x=" << c.x << " point " << k;
        }
    }
}

// The radius runs over u = 2k / 28, as 0.4 + 1.6u up to the middle and 0.5 + 1.5(2 - u) after it,
// with a limit of 1.9; the area is the radius squared. At k = 14 the falling branch gives 2.0,
// which the limit cuts to 1.9. At k = 27, 2 - u is 2 / 28, hence 0.5 + 3 / 28.
TEST(TubeGeometry, NasalTubeAreas) {
    const auto areas = nasal_tube_areas(28);
    ASSERT_EQ(areas.size(), 28u);
    EXPECT_DOUBLE_EQ(areas[0], 0.16);
    EXPECT_DOUBLE_EQ(areas[14], 1.9 * 1.9);  // the limit around the middle
    EXPECT_DOUBLE_EQ(areas[27], (0.5 + 3.0 / 28) * (0.5 + 3.0 / 28));
    // Rises then falls.
    for (size_t i = 1; i < 10; ++i) EXPECT_GT(areas[i], areas[i - 1]) << i;
    for (size_t i = 20; i < 28; ++i) EXPECT_LT(areas[i], areas[i - 1]) << i;
}

// Area of nasal section 1 of 28, where u = 2 / 28 is still on the rising branch; it is needed for
// the first nasal reflection below.
double areas_of_nasal_1() { return std::pow(0.4 + 1.6 * (2.0 / 28), 2); }

// Each track holds one value per frame. With closure 0 the closure place has no effect, and a NaN
// noise place stands for no noise, so tests overwrite just the tracks they are about.
ArticulationTracks still_tracks(size_t frames, const TubeShape& shape) {
    ArticulationTracks t;
    t.vowel_shapes.assign(frames, shape);
    t.closure.assign(frames, 0.0);
    t.closure_place.assign(frames, 36.5 / 43);
    t.velum.assign(frames, 0.0);
    t.noise_place.assign(frames, std::numeric_limits<double>::quiet_NaN());
    t.noise_gain.assign(frames, 1.0);
    return t;
}

// Oral areas of frame f recovered from its coefficients, section 0 at 0.36.
std::vector<double> areas_of_frame(const TubeCoefficients& c, size_t N, size_t f) {
    // Inverts r = (A[k-1] - A[k]) / (A[k-1] + A[k]); r = 0.5, for instance, means the area drops
    // to a third. Coefficients carry only ratios, so the walk needs a known first area, and
    // rounding builds up along it, which is why callers compare with a tolerance.
    std::vector<double> area(N);
    area[0] = 0.36;
    for (size_t k = 1; k < N; ++k) {
        const double r = c.oral_coefficients[f * N + k];
        area[k] = area[k - 1] * (1 - r) / (1 + r);
    }
    return area;
}

// The points are natural logs of areas, from the larynx end to the lips: exp(-2.12) is about 0.12.
const TubeShape SHAPE_A = {-2.120263536200091, -1.5807436420516123, -0.5467179059565045, -0.22889535799301036,
                           0.499024394388054,  0.21915320400600535, -0.6930179314920999};

TEST(TubeGeometry, PlainVowelAreasAtScaleOne) {
    const TubeSize size = tube_size(1.0);
    const auto c = tube_coefficients(size, still_tracks(3, SHAPE_A));
    ASSERT_EQ(c.oral_coefficients.size(), 3u * 44);
    ASSERT_EQ(c.junction_coefficients.size(), 9u);
    ASSERT_EQ(c.nasal_coefficients.size(), 28u);
    // Sections 0..6 are the larynx tube: no reflection inside it.
    for (size_t k = 0; k <= 6; ++k) EXPECT_EQ(c.oral_coefficients[k], 0.0) << k;
    // Section 7 takes the first shape point, 43 the last; 10 lies halfway between points 0 and 1.
    const double a7 = std::exp(SHAPE_A[0]);
    EXPECT_EQ(c.oral_coefficients[7], (0.36 - a7) / (0.36 + a7));
    const auto area = areas_of_frame(c, 44, 0);
    EXPECT_NEAR(area[7], a7, 1e-12);
    // Interpolation happens on the log areas, so halfway between two points lies their geometric
    // mean, here about 0.157, and not the arithmetic mean of 0.163.
    EXPECT_NEAR(area[10], std::exp(0.5 * SHAPE_A[0] + 0.5 * SHAPE_A[1]), 1e-12);
    EXPECT_NEAR(area[43], std::exp(SHAPE_A[6]), 1e-12);
    // Every frame equal; glottal reflection 0.6; no noise.
    for (size_t f = 1; f < 3; ++f)
        for (size_t k = 0; k < 44; ++k) EXPECT_EQ(c.oral_coefficients[f * 44 + k], c.oral_coefficients[k]);
    EXPECT_EQ(c.glottal_reflection, (std::vector<double>{0.6, 0.6, 0.6}));
    EXPECT_EQ(c.noise_sections, (std::vector<uint64_t>{0, 0, 0}));
    // Entry 0 is a filler: the wave entering the nose is scattered by the three-port junction, and
    // the nasal lattice reads its coefficients from index 1.
    EXPECT_EQ(c.nasal_coefficients[0], 0.0);
    EXPECT_DOUBLE_EQ(c.nasal_coefficients[1], (0.16 - areas_of_nasal_1()) / (0.16 + areas_of_nasal_1()));
}

TEST(TubeGeometry, NasalPortNeverShut) {
    const TubeSize size = tube_size(1.0);
    auto tracks = still_tracks(2, SHAPE_A);
    tracks.velum = {0.0, 1.0};
    const auto c = tube_coefficients(size, tracks);
    // The areas of frame 0 serve for both frames, since the velum changes the port and leaves the
    // oral shape alone.
    const auto area = areas_of_frame(c, 44, 0);
    for (size_t f = 0; f < 2; ++f) {
        const double p = f == 0 ? 0.0001 : 0.1764;
        // The port opens between sections 16 and 17. Each coefficient is 2 * area / S - 1, so the
        // three add up to 2 - 3 = -1, and the third stays above -1 as long as p is greater than 0.
        const double S = area[16] + area[17] + p;
        EXPECT_NEAR(c.junction_coefficients[3 * f], (2 * area[16] - S) / S, 1e-12);
        EXPECT_NEAR(c.junction_coefficients[3 * f + 1], (2 * area[17] - S) / S, 1e-12);
        EXPECT_NEAR(c.junction_coefficients[3 * f + 2], (2 * p - S) / S, 1e-12);
        EXPECT_GT(c.junction_coefficients[3 * f + 2], -1.0);
        EXPECT_NEAR(c.junction_coefficients[3 * f] + c.junction_coefficients[3 * f + 1] +
                        c.junction_coefficients[3 * f + 2], -1.0, 1e-12);
    }
}

// Each area is scaled by 1 - closure * exp(-0.5 * (d / 1.6)^2), with d the distance in sections
// from closure_place * 43. Frame 0 has closure 0 and gives the open areas the other frames are
// divided by.
TEST(TubeGeometry, ClosureIsAGaussianDip) {
    const TubeSize size = tube_size(1.0);
    auto tracks = still_tracks(3, SHAPE_A);
    tracks.closure = {0.0, 1.0, 0.5};
    tracks.closure_place = {41.5 / 43, 41.5 / 43, 20.0 / 43};
    const auto c = tube_coefficients(size, tracks);
    const auto open = areas_of_frame(c, 44, 0);
    const auto closed = areas_of_frame(c, 44, 1);
    const auto half = areas_of_frame(c, 44, 2);
    // Full closure centred between 41 and 42: both fall to a small fraction.
    const double dip = 1 - std::exp(-0.5 * (0.5 / 1.6) * (0.5 / 1.6));
    EXPECT_NEAR(closed[41] / open[41], dip, 1e-9);
    EXPECT_NEAR(closed[42] / open[42], dip, 1e-9);
    EXPECT_LT(closed[41] / open[41], 0.05);
    EXPECT_NEAR(closed[20] / open[20], 1.0, 1e-9);
    // Half closure centred on section 20: exactly half there, the floor nowhere.
    EXPECT_NEAR(half[20] / open[20], 0.5, 1e-9);
    // Two sections from the centre the bell is exp(-0.78), about 0.458, so half a closure leaves
    // about 0.77 of the area.
    EXPECT_NEAR(half[22] / open[22], 1 - 0.5 * std::exp(-0.5 * (2 / 1.6) * (2 / 1.6)), 1e-9);
    // A full closure centred exactly on a section leaves it the floor area.
    tracks.closure_place = {0.0, 30.0 / 43, 0.0};
    // At the exact centre the factor is 0. Without the floor the area would vanish, the reflection
    // would reach 1, and recovering the areas after it would divide 0 by 0.
    const auto floor = areas_of_frame(tube_coefficients(size, tracks), 44, 1);
    EXPECT_NEAR(floor[30], 0.0001, 1e-12);
    // Every coefficient in (-1, 1).
    for (double k : c.oral_coefficients) EXPECT_TRUE(k > -1 && k < 1) << k;
    for (double k : c.junction_coefficients) EXPECT_TRUE(k > -1 && k < 1) << k;
}

TEST(TubeGeometry, NoiseSectionsOfThePlaces) {
    struct Case { double s; double place; uint64_t section; };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const Case cases[] = {
        {1.0, nan, 0},          {1.0, 41.5 / 43, 43},  {1.0, 36.5 / 43, 37}, {1.0, 33.5 / 43, 35},
        {1.0, 30.0 / 43, 31},   {1.0, 24.5 / 43, 25},  {1.0, 21.0 / 43, 22},
        {0.55, 41.5 / 43, 77},  {0.55, 36.5 / 43, 68}, {4.0, 41.5 / 43, 15},
    };
    for (const auto& c : cases) {
        const TubeSize size = tube_size(c.s);
        auto tracks = still_tracks(1, SHAPE_A);
        tracks.noise_place = {c.place};
        EXPECT_EQ(tube_coefficients(size, tracks).noise_sections[0], c.section) << c.s << " " << c.place;
    }
}

// ---------------------------------------------------------------------------
// Tube responses

// The reference tube written out step by step: larynx log area ln 0.36 below
// 6.5, the shape points at 7 + 6k, a nasal port of area 0.0001.
WaveguideInput reference_tube(const TubeShape& shape, size_t n) {
    // Requires n of at least 1, because the impulse is written to source[0].
    std::vector<double> A(44);
    for (size_t j = 0; j < 44; ++j) {
        const double x = static_cast<double>(j);
        double v = std::log(0.36);
        if (!(x < 6.5)) {
            int below = 0;
            // Counts the knots strictly below x, so a section on a knot ends the lower segment
            // with t = 1: x = 13 gives below = 1, s = 0. At x = 7 the count is 0 and the clamp
            // lifts s from -1 to 0.
            for (int k = 0; k < 7; ++k) below += 7.0 + 6.0 * k < x ? 1 : 0;
            const int s = std::clamp(below - 1, 0, 5);
            const double t = std::clamp((x - (7.0 + 6.0 * s)) / 6.0, 0.0, 1.0);
            v = shape[s] * (1 - t) + shape[s + 1] * t;
        }
        A[j] = std::exp(v);
    }
    std::vector<double> oral(44, 0.0);
    for (size_t j = 1; j < 44; ++j) oral[j] = (A[j - 1] - A[j]) / (A[j - 1] + A[j]);
    // These are the sections on either side of the nasal port. The waveguide numbers a junction by
    // the section on its right, hence junction = 17 below, whereas tube_size reports the left one,
    // 16.
    const double a = A[16], b = A[17], p = 0.0001, S = a + b + p;
    std::vector<double> nasal_area(28), nasal(28, 0.0);
    for (size_t k = 0; k < 28; ++k) {
        const double u = 2.0 * k / 28;
        double r = u < 1 ? 1.6 * u + 0.4 : 1.5 * (2 - u) + 0.5;
        r = std::min(r, 1.9);
        nasal_area[k] = r * r;
    }
    for (size_t k = 1; k < 28; ++k)
        nasal[k] = (nasal_area[k - 1] - nasal_area[k]) / (nasal_area[k - 1] + nasal_area[k]);
    // Rounds up so that a partial last frame gets its own row: 100 samples need 2 frames.
    const size_t frames = (n + 63) / 64;
    WaveguideInput in;
    in.source.assign(n, 0.0);
    in.source[0] = 1.0;
    in.noise_signal.assign(n, 0.0);
    in.noise_sections.assign(frames, 0);
    for (size_t f = 0; f < frames; ++f) {
        in.oral_coefficients.insert(in.oral_coefficients.end(), oral.begin(), oral.end());
        in.junction_coefficients.insert(in.junction_coefficients.end(), {(2 * a - S) / S, (2 * b - S) / S, (2 * p - S) / S});
    }
    in.nasal_coefficients = nasal;
    in.glottal_reflection.assign(frames, 0.6);
    in.oral_sections = 44;
    in.frame_len = 64;
    in.section_loss = 0.9995;
    in.end_reflection = -0.85;
    in.junction = 17;
    return in;
}

TEST(TubeShapeResponse, ImpulseTiming) {
    const auto r = tube_shape_response(SHAPE_A, 4800);
    ASSERT_EQ(r.size(), 4800u);
    // The impulse enters section 0 at sample 0 and moves one section per sample, so it leaves
    // section 43 at sample 43. The nose path takes 17 oral and 28 nasal sections, which puts its
    // first output at 17 + 28 - 1 = 44.
    for (size_t i = 0; i <= 42; ++i) EXPECT_EQ(r[i], 0.0) << i;
    EXPECT_NE(r[43], 0.0);  // through the lips
    EXPECT_NE(r[44], 0.0);  // the nostrils; the lip wave can only return at odd samples
    EXPECT_TRUE(tube_shape_response(SHAPE_A, 0).empty());
    EXPECT_EQ(tube_shape_response(SHAPE_A, 50).size(), 50u);
}

// The lengths cover 75 whole frames, a run ending partway through its second frame, and exactly
// one frame.
TEST(TubeShapeResponse, IsTheRenderersTubeAtScaleOne) {
    // Bit for bit the tube described from the shape points directly.
    for (size_t n : {4800u, 100u, 64u}) EXPECT_EQ(tube_shape_response(SHAPE_A, n), run_waveguide(reference_tube(SHAPE_A, n))) << n;
}

}  // namespace
