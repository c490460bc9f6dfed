// The tube model: vowel formant targets, tube shapes, articulation, geometry and the renderer.
#include "synth/tube.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <complex>
#include <limits>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "phonetics/consonants.h"
#include "synth/dsp.h"
#include "synth/engine.h"
#include "synth/engine_formant.h"
#include "synth/engine_ops.h"
#include "synth/fastmath.h"
#include "synth/glottal.h"
#include "synth/kernels/kernels.h"
#include "synth/synth_test_support.h"
#include "synth/waveguide.h"

namespace {

using synth_test::sung;

// Pins the tube synthesis chain stage by stage, from tables and geometry up to whole renders.
// Notes and consonant events become per-frame articulation tracks, tube_coefficients turns the
// tracks into reflections between neighbouring sections, and the waveguide turns those into sound.
// Many tests rebuild the expected result with a plain reference such as reference_row,
// reference_tube or box and compare bit for bit, so the order of floating-point operations counts.
// Tube frames are 64 samples at 96000 Hz, while finished renders are at 48000 Hz. The SIMD path
// and the render flags are shared state, so a test that changes them must put them back.
TEST(VowelFormantTargets, EveryVowelOfTheTable) {
    struct Case {
        const char* name;
        double f1, f2, f3;
    };
    const Case cases[] = {
        {"IY", 270, 2290, 3010},
        {"IH", 390, 1990, 2550},
        {"EH", 530, 1840, 2480},
        {"AE", 660, 1720, 2410},
        {"AA", 730, 1090, 2440},
        {"AO", 570, 840, 2410},
        {"UH", 440, 1020, 2240},
        {"UW", 300, 870, 2240},
        {"AH", 640, 1190, 2390},
        {"ER", 490, 1350, 1690},
        {"a", 750, 1250, 2500},
        {"i", 300, 2300, 3000},
        {"u", 340, 1250, 2350},
        {"e", 500, 1950, 2550},
        {"o", 480, 880, 2500},
        {"N", 260, 1350, 2400},
        // Diphthongs take their first vowel's targets.
        {"AY", 730, 1090, 2440},
        {"AW", 730, 1090, 2440},
        {"EY", 530, 1840, 2480},
        {"OW", 570, 840, 2410},
        {"OY", 570, 840, 2410},
    };
    for (const auto& c : cases) {
        const auto got = vowel_formant_targets(c.name);
        ASSERT_TRUE(got.has_value()) << c.name;
        EXPECT_EQ(*got, (std::array<double, 3>{c.f1, c.f2, c.f3})) << c.name;
    }
}

TEST(VowelFormantTargets, NonVowelsHaveNone) {
    // The lookup is exact about case and length: "AY" has targets but "ay" has not, "N" has but
    // "n" has not, and "AA " fails for its trailing space. The result is an empty optional, not a
    // fallback vowel, unlike the shape lookup tested further down.
    for (const char* name : {"ay", "iy", "aa", "-", "X", "", "n", "A", "k", "cl", "AA ", "I"})
        EXPECT_FALSE(vowel_formant_targets(name).has_value()) << '"' << name << '"';
}

// ---------------------------------------------------------------------------
// Tube geometry

TEST(TubeGeometry, SectionCountsForTractScales) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        double s;
        size_t oral, nasal, junction;
    };
    // The counts are 44 / s and 28 / s, rounded and held to 16..80 and 10..50, and the junction is
    // oral minus nasal. At 0.9 that is 48.9 -> 49, 31.1 -> 31 and 49 - 31 = 18. At 4.0 the
    // quotients 11 and 7 are raised to 16 and 10. An infinite quotient counts as 0 and gives the
    // smallest tube, while the huge but finite one of 1e-300 gives the largest.
    const Case cases[] = {
        {1.0, 44, 28, 16},
        {0.5, 80, 50, 30},
        {2.0, 22, 14, 8},
        {4.0, 16, 10, 6},
        {0.55, 80, 50, 30},  // 80 and 50.9 -> 51, limited to 50
        {1.1, 40, 25, 15},
        {0.9, 49, 31, 18},
        {0.0, 16, 10, 6},  // 44 / 0 is not finite: counts as 0, raised to the
                           // minimum
        {-1.0, 16, 10, 6},
        {nan, 16, 10, 6},
        {inf, 16, 10, 6},
        {1e-300, 80, 50, 30},
    };
    for (const auto& c : cases) {
        const TubeSize size = tube_size(c.s);
        EXPECT_EQ(size.oral_sections, c.oral) << c.s;
        EXPECT_EQ(size.nasal_sections, c.nasal) << c.s;
        EXPECT_EQ(size.junction, c.junction) << c.s;
    }
}

TEST(TubeGeometry, KnotWeights) {
    struct Case {
        double x;
        size_t point;
        double w_point, w_next;
    };
    // Knots sit at 7, 13, 19, 25, 31, 37 and 43, and a position shares its weight between the two
    // around it. For 14.5 the fraction is (14.5 - 13) / 6 = 0.25, so point 1 gets 0.75 and point 2
    // gets 0.25. A position exactly on a knot belongs to the span below it, as 25 does with weight
    // 1 on the span's upper end. Positions outside 7..43 take the nearest end point.
    const Case cases[] = {
        {-3, 0, 1, 0},         {0, 0, 1, 0},  {7, 0, 1, 0},      {10, 0, 0.5, 0.5}, {13, 0, 0, 1},
        {14.5, 1, 0.75, 0.25}, {25, 2, 0, 1}, {40, 5, 0.5, 0.5}, {43, 5, 0, 1},     {50, 5, 0, 1},
    };
    std::vector<double> positions;
    for (const auto& c : cases) positions.push_back(c.x);
    const auto weights = shape_knot_weights(positions);
    ASSERT_EQ(weights.size(), positions.size());
    for (size_t p = 0; p < positions.size(); ++p) {
        const auto& c = cases[p];
        for (size_t k = 0; k < 7; ++k) {
            // The five knots outside the span must be exactly 0, so a changed shape point cannot
            // leak into distant sections.
            const double expected = k == c.point ? c.w_point : k == c.point + 1 ? c.w_next : 0.0;
            EXPECT_EQ(weights[p][k], expected) << "x=" << c.x << " point " << k;
        }
    }
}

TEST(TubeGeometry, NasalTubeAreas) {
    const auto areas = nasal_tube_areas(28);
    ASSERT_EQ(areas.size(), 28u);
    EXPECT_DOUBLE_EQ(areas[0], 0.16);
    EXPECT_DOUBLE_EQ(areas[14], 1.9 * 1.9);  // the limit around the middle
    // On the falling half the value before squaring is 1.5 (2 - u) + 0.5 with u = 2 x 27 / 28, so
    // 2 - u = 1 / 14 and the first term is 3 / 28. At section 14 the same formula gives 2.0, which
    // the limit of 1.9 cuts.
    EXPECT_DOUBLE_EQ(areas[27], (0.5 + 3.0 / 28) * (0.5 + 3.0 / 28));
    // Rises then falls.
    for (size_t i = 1; i < 10; ++i) EXPECT_GT(areas[i], areas[i - 1]) << i;
    for (size_t i = 20; i < 28; ++i) EXPECT_LT(areas[i], areas[i - 1]) << i;
}

// Area of nasal section 1 on the rising half, where the value before squaring is 0.4 + 1.6 u with
// u = 2 / 28. That gives 0.5143 squared, about 0.2645.
double areas_of_nasal_1() { return std::pow(0.4 + 1.6 * (2.0 / 28), 2); }

// Tracks in which nothing moves: one vowel shape, no closure, velum down to 0 and no noise, which
// a NaN noise place stands for. Callers overwrite single tracks, and each replacement must keep
// one entry per frame. The closure place has no effect here while the closure is 0.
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
    std::vector<double> area(N);
    area[0] = 0.36;
    // Solves r = (previous - area) / (previous + area) for the area, working outward from the
    // larynx. With r = 0.5 and a previous area of 0.36 the next is 0.36 x 0.5 / 1.5 = 0.12. An r
    // of -1 would divide by zero. Rounding builds up along the tube, which is why callers compare
    // the areas with a tolerance.
    for (size_t k = 1; k < N; ++k) {
        const double r = c.oral_coefficients[f * N + k];
        area[k] = area[k - 1] * (1 - r) / (1 + r);
    }
    return area;
}

// Natural logs of area at the seven knots, the same numbers as the "a" row of SHAPE_TABLE. The
// first, -2.1203, is an area of 0.12.
const TubeShape SHAPE_A = {-2.120263536200091, -1.5807436420516123, -0.5467179059565045, -0.22889535799301036,
                           0.499024394388054,  0.21915320400600535, -0.6930179314920999};

TEST(TubeGeometry, PlainVowelAreasAtScaleOne) {
    const TubeSize size = tube_size(1.0);
    const auto c = tube_coefficients(size, still_tracks(3, SHAPE_A));
    // Layout for three frames: the oral coefficients are 44 per frame stored frame after frame, so
    // frame f and section k sit at f x 44 + k. The junction has three values per frame. The nasal
    // tube does not move, so its 28 values are stored once and not per frame.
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
    EXPECT_NEAR(area[10], std::exp(0.5 * SHAPE_A[0] + 0.5 * SHAPE_A[1]), 1e-12);
    EXPECT_NEAR(area[43], std::exp(SHAPE_A[6]), 1e-12);
    // Every frame equal; glottal reflection 0.6; no noise.
    for (size_t f = 1; f < 3; ++f)
        for (size_t k = 0; k < 44; ++k) EXPECT_EQ(c.oral_coefficients[f * 44 + k], c.oral_coefficients[k]);
    EXPECT_EQ(c.glottal_reflection, (std::vector<double>{0.6, 0.6, 0.6}));
    EXPECT_EQ(c.noise_sections, (std::vector<uint64_t>{0, 0, 0}));
    EXPECT_EQ(c.nasal_coefficients[0], 0.0);
    EXPECT_DOUBLE_EQ(c.nasal_coefficients[1], (0.16 - areas_of_nasal_1()) / (0.16 + areas_of_nasal_1()));
}

TEST(TubeGeometry, NasalPortNeverShut) {
    const TubeSize size = tube_size(1.0);
    auto tracks = still_tracks(2, SHAPE_A);
    tracks.velum = {0.0, 1.0};
    const auto c = tube_coefficients(size, tracks);
    // The velum changes only the port, so the oral areas recovered from frame 0 serve for both
    // frames.
    const auto area = areas_of_frame(c, 44, 0);
    for (size_t f = 0; f < 2; ++f) {
        // A lowered velum opens the port to 0.42 squared = 0.1764, and a raised one still leaves
        // the floor of 0.0001. With an area of 0 the port's coefficient would be exactly -1, the
        // edge of the allowed range.
        const double p = f == 0 ? 0.0001 : 0.1764;
        const double S = area[16] + area[17] + p;
        EXPECT_NEAR(c.junction_coefficients[3 * f], (2 * area[16] - S) / S, 1e-12);
        EXPECT_NEAR(c.junction_coefficients[3 * f + 1], (2 * area[17] - S) / S, 1e-12);
        EXPECT_NEAR(c.junction_coefficients[3 * f + 2], (2 * p - S) / S, 1e-12);
        EXPECT_GT(c.junction_coefficients[3 * f + 2], -1.0);
        // The three coefficients are (2 x area - S) / S with S the sum of the three areas, so
        // together they give (2S - 3S) / S = -1. A wrong sum here means that S and the areas were
        // not taken from the same sections.
        EXPECT_NEAR(
            c.junction_coefficients[3 * f] + c.junction_coefficients[3 * f + 1] + c.junction_coefficients[3 * f + 2],
            -1.0, 1e-12);
    }
}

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
    // Both sections are half a section from the centre. The dip there is 1 - exp(-0.5 x 0.3125
    // squared), about 0.048, so even a full closure leaves some opening when its centre falls
    // between two sections.
    EXPECT_NEAR(closed[41] / open[41], dip, 1e-9);
    EXPECT_NEAR(closed[42] / open[42], dip, 1e-9);
    EXPECT_LT(closed[41] / open[41], 0.05);
    EXPECT_NEAR(closed[20] / open[20], 1.0, 1e-9);
    // Far from the constriction the factor 1 - d x g is exactly 1.
    for (size_t k = 1; k <= 26; ++k) EXPECT_EQ(c.oral_coefficients[44 + k], c.oral_coefficients[k]) << k;
    // Section 35 is 6.5 sections or about four widths from the centre. The dip is tiny there but
    // still changes the coefficient, so the reach must not be cut this short.
    EXPECT_NE(c.oral_coefficients[44 + 35], c.oral_coefficients[35]);
    // Half closure centred on section 20: exactly half there, the floor nowhere.
    EXPECT_NEAR(half[20] / open[20], 0.5, 1e-9);
    // Two sections off the centre is 1.25 widths, where the bell is about 0.458. Half of that is
    // taken away, which leaves about 77 percent of the open area.
    EXPECT_NEAR(half[22] / open[22], 1 - 0.5 * std::exp(-0.5 * (2 / 1.6) * (2 / 1.6)), 1e-9);
    // A full closure centred exactly on a section leaves it the floor area.
    tracks.closure_place = {0.0, 30.0 / 43, 0.0};
    // Frame 1 keeps its closure of 1 from above and only its place moves to section 30. The factor
    // 1 - d x g is then 0, and the floor of 0.0001 is all that remains.
    const auto floor = areas_of_frame(tube_coefficients(size, tracks), 44, 1);
    EXPECT_NEAR(floor[30], 0.0001, 1e-12);
    // Every coefficient in (-1, 1).
    for (double k : c.oral_coefficients) EXPECT_TRUE(k > -1 && k < 1) << k;
    for (double k : c.junction_coefficients) EXPECT_TRUE(k > -1 && k < 1) << k;
}

// The oral row of one frame written out section by section: the vowel's
// areas (the larynx tube, then the exponential of the knots' weighted log
// areas), the closure's dip 1 - d x g within nine widths of its centre, the
// floor, and the reflections between neighbours.
std::vector<double> reference_row(size_t N, const TubeShape& shape, double place, double closure) {
    std::vector<double> positions(N);
    // Knots are defined on a fixed scale of 0 to 43, so sections of a tube of another size are
    // mapped onto it. With 80 sections, section 79 lands on 43.
    for (size_t m = 0; m < N; ++m) positions[m] = 43.0 * static_cast<double>(m) / static_cast<double>(N - 1);
    const auto weights = shape_knot_weights(positions);
    // The centre is in the tube's own sections, not on the 0 to 43 scale. The dip's width of 1.6
    // therefore counts sections of this tube, and the same place covers a different share of a
    // tube with more sections.
    const double z = place * static_cast<double>(N - 1);
    // Closures outside 0..1 are limited, so the cases with 2.0 and -1 act like a full closure and
    // like none.
    const double d = std::clamp(closure, 0.0, 1.0);
    std::vector<double> area(N), row(N, 0.0);
    for (size_t m = 0; m < N; ++m) {
        double log_area = 0;
        for (size_t c = 0; c < 7; ++c) log_area += weights[m][c] * shape[c];
        // fastmath::exp is needed in place of std::exp, because the rows are compared bit for bit
        // and two exponentials may differ in the last digit.
        const double a = positions[m] < 6.5 ? 0.36 : fastmath::exp(log_area);
        double dipped = a;
        if (d != 0) {
            const double q = (static_cast<double>(m) - z) / 1.6;
            // A NaN place makes q NaN, the comparison is false and the area stays undipped. Beyond
            // nine widths the area is left as it is instead of being multiplied by a factor very
            // close to 1, so that the bits match.
            if (std::fabs(q) <= 9) dipped = a * (1 - d * fastmath::exp(-0.5 * (q * q)));
        }
        // The floor is applied after the dip, which keeps the sum in the reflection below from
        // becoming 0 and the coefficients away from plus and minus 1.
        area[m] = std::max(dipped, 0.0001);
    }
    for (size_t k = 1; k < N; ++k) row[k] = (area[k - 1] - area[k]) / (area[k - 1] + area[k]);
    return row;
}

TEST(TubeGeometry, OralRowsEqualTheSectionBySectionFormBitForBit) {
    // Closures at both ends, in the middle, between sections and at the
    // edge of their reach, deep and faint, at the tube's three sizes.
    const double NaN = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        double place, closure;
    };
    // Places outside 0..1 are kept, not limited. With 44 sections, -0.2 puts the centre at -8.6,
    // and its nine widths of 14.4 still reach sections 0 to 5. In the same way 1.3 puts it at 55.9
    // and touches only sections 42 and 43.
    const Case cases[] = {{0.0, 1.0},         {1.0, 1.0},  {0.5, 0.7},     {41.5 / 43, 1.0}, {3.0 / 43, 0.3},
                          {20.25 / 43, 1e-3}, {0.98, 0.0}, {-0.2, 1.0},    {1.3, 0.9},       {NaN, 1.0},
                          {36.5 / 43, 1.0},   {0.0, 2.0},  {24.5 / 43, -1}};
    // The scales give 44, 80 and 16 oral sections, the last two being the largest and smallest
    // sizes.
    for (double scale : {1.0, 0.55, 2.75}) {
        const TubeSize size = tube_size(scale);
        const size_t N = size.oral_sections;
        ArticulationTracks tracks = still_tracks(std::size(cases), SHAPE_A);
        for (size_t f = 0; f < std::size(cases); ++f) {
            tracks.closure_place[f] = cases[f].place;
            tracks.closure[f] = cases[f].closure;
        }
        for (SimdPath path : {SimdPath::Baseline, SimdPath::Avx2}) {
            // Forcing the AVX2 path on a machine without it selects the baseline, so this pass
            // would repeat the first one and prove nothing new.
            if (path == SimdPath::Avx2 && !simd_avx2_available()) continue;
            force_simd_path(path);
            const auto c = tube_coefficients(size, tracks);
            for (size_t f = 0; f < std::size(cases); ++f) {
                const std::vector<double> got(c.oral_coefficients.begin() + static_cast<ptrdiff_t>(f * N),
                                              c.oral_coefficients.begin() + static_cast<ptrdiff_t>((f + 1) * N));
                EXPECT_EQ(got, reference_row(N, SHAPE_A, cases[f].place, cases[f].closure))
                    << "N=" << N << " place=" << cases[f].place << " closure=" << cases[f].closure;
            }
        }
        // The forced path outlives the test, so the best one is put back. The loops above use
        // EXPECT, which goes on after a mismatch, and so this line is still reached when a row
        // differs.
        force_simd_path(simd_avx2_available() ? SimdPath::Avx2 : SimdPath::Baseline);
    }
}

TEST(TubeGeometry, NoiseSectionsOfThePlaces) {
    struct Case {
        double s;
        double place;
        uint64_t section;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // The expected values equal the place times (sections - 1), rounded with halves to even, plus
    // one. So 41.5 -> 42 gives 43, while 36.5 -> 36 gives 37. With 80 sections, 41.5 / 43 x 79 =
    // 76.2 gives 77. Because of the added one, a real place cannot give 0, which is left to mean
    // no noise.
    const Case cases[] = {
        {1.0, nan, 0},        {1.0, 41.5 / 43, 43}, {1.0, 36.5 / 43, 37},  {1.0, 33.5 / 43, 35},  {1.0, 30.0 / 43, 31},
        {1.0, 24.5 / 43, 25}, {1.0, 21.0 / 43, 22}, {0.55, 41.5 / 43, 77}, {0.55, 36.5 / 43, 68}, {4.0, 41.5 / 43, 15},
    };
    for (const auto& c : cases) {
        const TubeSize size = tube_size(c.s);
        auto tracks = still_tracks(1, SHAPE_A);
        tracks.noise_place = {c.place};
        EXPECT_EQ(tube_coefficients(size, tracks).noise_sections[0], c.section) << c.s << " " << c.place;
    }
}

// ---------------------------------------------------------------------------
// Vowel tube shapes

struct ShapeRow {
    // A vowel name, or for a locus its three whole frequencies joined with "-", the form the
    // embedded table uses for its keys too.
    const char* key;
    TubeShape points;
};

// The shape table as the tract model defines it: 15 vowels, then 13 loci.
const ShapeRow SHAPE_TABLE[] = {
    {"a",
     {-2.120263536200091, -1.5807436420516123, -0.5467179059565045, -0.22889535799301036, 0.499024394388054,
      0.21915320400600535, -0.6930179314920999}},
    {"i",
     {1.672091188498007, 1.6894737131864113, 1.8494801251069857, 0.6116004763811672, -0.4454482145010469,
      -0.5615500291905803, -0.8767399248918142}},
    {"u",
     {2.4849066497880004, 0.20433437224802753, 1.537094980912235, -0.2997346241944024, 1.4689191970205715,
      -0.4857467268506831, -2.120263536200091}},
    {"e",
     {-0.33354010376989357, 0.17514557477656337, 0.9675705366650027, -0.03617039864307591, -0.2467276260609085,
      -0.13535155980165764, -0.8809871477344338}},
    {"o",
     {-2.120263536200091, -2.120263536200091, -1.3659179373413162, -1.304571478218024, 1.7152854311586814,
      -1.0054616672615204, -2.120263536200091}},
    {"IY",
     {2.0992603986227913, 1.8764500755172964, 1.9396313566801247, 0.6306520363342176, -0.5259515583825571,
      -0.7175342112090851, -1.2258421263079764}},
    {"IH",
     {-0.20156547788540563, 0.22631414901134478, 1.0900370442035674, -0.15870099245653796, -0.6205845783210013,
      -0.725947372421256, -1.792698849600315}},
    {"EH",
     {-0.6337487442194851, -0.04870659857491602, 0.7364825895468022, -0.19781532849532676, -0.20182125008733628,
      -0.15398974266195467, -0.9925225134452498}},
    {"AE",
     {-1.0027742369655352, -0.31129650397214453, 0.4598134360734339, -0.24308389869227898, 0.12704199085561219,
      0.31263721550581974, -0.4590448699689218}},
    {"AA",
     {-2.120263536200091, -2.120263536200091, -0.6587736265869247, -0.5030100047723908, 0.9413921563426751,
      0.6136534167597633, -1.1097896489812815}},
    {"AO",
     {-2.120263536200091, -2.120263536200091, -1.7245511669162865, -1.9027595227990066, 1.350779424975941,
      0.17562817695191008, -2.120263536200091}},
    {"UH",
     {-2.120263536200091, -2.120263536200091, 0.03022176506549286, -0.6608598683774357, 1.6200671433306737,
      -1.2088215824151451, -2.120263536200091}},
    {"UW",
     {2.4849066497880004, 0.32207085007072905, 1.6754182832757802, -1.332367906297901, 2.4849066497880004,
      -1.4491530780316813, -2.120263536200091}},
    {"AH",
     {-2.120263536200091, -1.7976656147762924, -0.6773994287510915, -0.7465930076711196, 0.08517157673863239,
      -0.40389117419393267, -1.7428735912307345}},
    {"ER",
     {-2.120263536200091, -1.0149694368247721, 1.0394719801427705, -1.5075885313555308, -0.032988876050504844,
      -0.10133485729292836, -2.120263536200091}},
    {"250-850-2200",
     {-2.1091825521104246, 0.6085721441800742, -2.120263536200091, 0.4227797066523848, 2.4849066497880004,
      -1.9212231160576667, -2.120263536200091}},
    {"280-1700-2600",
     {2.4849066497880004, 0.8820740664447451, 1.384691850399709, 0.46150427352274537, -0.12364620937968929,
      0.04555956176182904, -1.7646021505989038}},
    {"280-1900-2300",
     {1.8229576181533376, 0.5275681796998659, 1.9094079720960668, 0.3869054134239345, -1.0376826263597425,
      0.07557559529258825, -1.683603996716971}},
    {"280-2100-2900",
     {1.8880916600572657, 1.4482285870264768, 1.650183176419416, 0.5627208792696374, -0.3263609230906172,
      -0.4319327526041672, -1.183787787136634}},
    {"260-1000-2200",
     {2.4849066497880004, -0.11633354734581873, 1.4201909433154358, -0.6891988232336141, 2.1667629315664083,
      -0.4215402354898598, -2.120263536200091}},
    {"260-1600-2600",
     {2.4849066497880004, 0.6856044153418543, 1.3700438253179092, 0.16041403827073022, 0.18181269223917537,
      -0.22291620082745767, -2.120263536200091}},
    {"260-2000-2800",
     {2.2891635790980223, 1.4087030931730669, 1.6767276987593016, 0.575426882460723, -0.33467147467201114,
      -0.32080791064093617, -1.4443685730861155}},
    {"260-1900-2300",
     {2.1717634681075078, 0.7386058833426707, 2.054788993242902, 0.49054226989596567, -1.0012243910383225,
      0.12245329716316021, -1.657089470356403}},
    {"300-1500-2300",
     {2.4849066497880004, 0.2623936753129279, 1.3877816634081046, 0.24261058211542194, -0.14726687796732207,
      0.448717526692212, -1.9397656094761044}},
    {"320-1200-1650",
     {2.4636220691332844, -0.6948065404110051, 1.723343960792519, 0.3701397920966501, -0.8303987298228928,
      1.4724631685025027, -1.9114155264651145}},
    {"360-1000-2600",
     {2.381731937880573, -0.33922503367418194, 0.44895830011235777, -0.35958830084396626, 1.6006953222622737,
      0.7501154663898556, -1.7570927108217904}},
    {"310-700-2250",
     {-1.8890418535466613, 1.1253706876118057, -2.120263536200091, -0.9568243396688072, 2.4849066497880004,
      -0.9222894824181967, -2.120263536200091}},
    {"280-2200-2950",
     {1.7117131200536677, 1.5432682692862114, 1.7393107525041467, 0.579199074439831, -0.38824010667047326,
      -0.5013563422015698, -1.0114522479930517}},
};

TEST(TubeShapes, EmbeddedTableMatchesBitForBit) {
    const TubeShapes& shapes = tube_shapes();
    // With the counts fixed here, finding each distinct key below also shows that the embedded
    // table has no extra entries.
    ASSERT_EQ(shapes.vowels.size(), 15u);
    ASSERT_EQ(shapes.loci.size(), 13u);
    for (size_t r = 0; r < 28; ++r) {
        const auto& row = SHAPE_TABLE[r];
        // The row's position decides the map: rows 0 to 14 are vowels and rows 15 to 27 are loci.
        // A new vowel must go before the first locus, and the limits here and the counts above
        // must change with it.
        const auto& map = r < 15 ? shapes.vowels : shapes.loci;
        const auto it = map.find(row.key);
        ASSERT_NE(it, map.end()) << row.key;
        ASSERT_EQ(it->second.size(), 7u) << row.key;
        for (size_t c = 0; c < 7; ++c) {
            EXPECT_EQ(it->second[c], row.points[c]) << row.key << " point " << c;
            // Every value lies within ln 0.12 .. ln 12.
            EXPECT_GE(it->second[c], -2.120263536200091) << row.key;
            EXPECT_LE(it->second[c], 2.4849066497880004) << row.key;
        }
    }
}

TEST(TubeShapes, LociAreExactlyTheRecipeLoci) {
    std::set<std::string> recipe_loci;
    for (const auto& [name, segments] : consonant_recipes())
        for (const auto& segment : segments)
            if (segment.loci) {
                const auto& l = *segment.loci;
                // The cast cuts off decimals, whereas locus_shape rounds. The two agree as long as
                // recipes use whole frequencies, which the table's keys assume.
                recipe_loci.insert(std::to_string(static_cast<int>(l[0])) + "-" +
                                   std::to_string(static_cast<int>(l[1])) + "-" +
                                   std::to_string(static_cast<int>(l[2])));
                // Every recipe locus finds its shape through the rounding lookup.
                EXPECT_TRUE(locus_shape(l[0], l[1], l[2]).has_value()) << name;
            }
    std::set<std::string> table_loci;
    for (const auto& [key, points] : tube_shapes().loci) table_loci.insert(key);
    // Equality works in both directions: a recipe locus without a shape fails, and so does a shape
    // that no recipe uses. Adding or removing a locus therefore means changing the recipes and the
    // shape table together.
    EXPECT_EQ(recipe_loci, table_loci);
}

TEST(TubeShapes, VowelShapeEntryResolution) {
    auto row = [](const char* key) {
        for (const auto& r : SHAPE_TABLE)
            if (std::string(r.key) == key) return std::vector<double>(r.points.begin(), r.points.end());
        return std::vector<double>{};
    };
    struct Case {
        const char* vowel;
        const char* row;
    };
    // Diphthongs open with their first vowel, and "N" borrows the shape of "u". A text that is not
    // a vowel falls back to "a" instead of failing, and that includes "loci" and a locus key, so
    // neither can be reached by writing it as a vowel.
    const Case cases[] = {
        {"a", "a"},   {"IY", "IY"}, {"N", "u"}, {"AY", "AA"}, {"AW", "AA"}, {"EY", "EH"},  {"OW", "AO"},
        {"OY", "AO"}, {"x", "a"},   {"", "a"},  {"-", "a"},   {"aa", "a"},  {"loci", "a"}, {"250-850-2200", "a"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(vowel_shape_entry(c.vowel), row(c.row)) << c.vowel;
        const TubeShape open = open_vowel_shape(c.vowel);
        EXPECT_EQ(std::vector<double>(open.begin(), open.end()), row(c.row)) << c.vowel;
    }
}

TEST(TubeShapes, LocusShapeRoundsHalvesToEven) {
    const auto exact = locus_shape(250, 850, 2200);
    ASSERT_TRUE(exact.has_value());
    EXPECT_EQ((*exact)[0], -2.1091825521104246);
    EXPECT_EQ(locus_shape(250.4, 849.5, 2199.6), exact);      // 849.5 -> 850 (even)
    EXPECT_EQ(locus_shape(250.5, 850, 2200), exact);          // 250.5 -> 250, not 251
    EXPECT_EQ(locus_shape(249.5, 850, 2200), exact);          // 249.5 -> 250
    EXPECT_FALSE(locus_shape(251.5, 850, 2200).has_value());  // 252
    // There is no search for the closest shape: a locus one hertz away from a table entry gives
    // nothing.
    EXPECT_FALSE(locus_shape(251, 850, 2200).has_value());
    EXPECT_FALSE(locus_shape(std::nan(""), 850, 2200).has_value());
}

TEST(TubeShapes, ParseRules) {
    // Elements that are not numbers and top-level values that are not arrays are skipped.
    const auto parsed = parse_tube_shapes(R"({"a": [1, "x", 2.5, null], "name": "shapes", "o": {},
                                              "loci": {"1-2-3": [0.5, true]}})");
    ASSERT_TRUE(parsed.has_value());
    EXPECT_EQ(parsed->vowels.size(), 1u);
    EXPECT_EQ(parsed->vowels.at("a"), (std::vector<double>{1, 2.5}));
    EXPECT_EQ(parsed->loci.at("1-2-3"), (std::vector<double>{0.5}));
    // The inputs are in turn empty, cut off, an array at the top, "loci" that is not an object, a
    // locus that is not an array, and text after the end. The last but one shows an asymmetry: a
    // value that is not an array is skipped at the top level but rejects the whole document inside
    // "loci".
    for (const char* bad : {"", "{", "[1, 2]", R"({"loci": [1]})", R"({"loci": {"1-2-3": 4}})", R"({"a": [1]} x)"}) {
        const auto r = parse_tube_shapes(bad);
        ASSERT_FALSE(r.has_value()) << bad;
        // The error is the same file name for each kind of fault, with no position or detail.
        EXPECT_EQ(r.error(), "tube_shapes.json") << bad;
    }
}

// ---------------------------------------------------------------------------
// Tube responses

// The reference tube written out step by step: larynx log area ln 0.36 below
// 6.5, the shape points at 7 + 6k, a nasal port of area 0.0001.
WaveguideInput reference_tube(const TubeShape& shape, size_t n) {
    std::vector<double> A(44);
    for (size_t j = 0; j < 44; ++j) {
        const double x = static_cast<double>(j);
        double v = 0;
        if (!(x < 6.5)) {
            // Counts the knots strictly below x, so a section on a knot uses the span that ends
            // there. For x = 13 one knot is below, the span is 0 and t is 1, which gives the
            // second point exactly. For x = 10 the span is also 0 and t is 0.5.
            int below = 0;
            for (int k = 0; k < 7; ++k) below += 7.0 + 6.0 * k < x ? 1 : 0;
            // Limited to the six spans between seven knots, so that s + 1 stays inside the shape.
            const int s = std::clamp(below - 1, 0, 5);
            const double t = std::clamp((x - (7.0 + 6.0 * s)) / 6.0, 0.0, 1.0);
            v = shape[s] * (1 - t) + shape[s + 1] * t;
        }
        A[j] = x < 6.5 ? 0.36 : fastmath::exp(v);
    }
    std::vector<double> oral(44, 0.0);
    for (size_t j = 1; j < 44; ++j) oral[j] = (A[j - 1] - A[j]) / (A[j - 1] + A[j]);
    // The nasal port sits between oral sections 16 and 17, and its area is the floor for a raised
    // velum. S is summed in this order on purpose of the exact comparison: another order may round
    // differently.
    const double a = A[16], b = A[17], p = 0.0001, S = a + b + p;
    std::vector<double> nasal_area(28), nasal(28, 0.0);
    for (size_t k = 0; k < 28; ++k) {
        // Runs from 0 to just under 2 along the nasal tube, with the widest part at 1. The two
        // lines rise from 0.4 and fall toward 0.5, and the limit of 1.9 applies before squaring.
        const double u = 2.0 * k / 28;
        double r = u < 1 ? 1.6 * u + 0.4 : 1.5 * (2 - u) + 0.5;
        r = std::min(r, 1.9);
        nasal_area[k] = r * r;
    }
    for (size_t k = 1; k < 28; ++k)
        nasal[k] = (nasal_area[k - 1] - nasal_area[k]) / (nasal_area[k - 1] + nasal_area[k]);
    // Rounds up, because a last part frame needs coefficients too: 100 samples take 2 frames and
    // 64 take 1.
    const size_t frames = (n + 63) / 64;
    WaveguideInput in;
    in.source.assign(n, 0.0);
    // A single unit sample as the source with no noise, so the output is the tube's impulse
    // response. This write needs n to be at least 1.
    in.source[0] = 1.0;
    in.noise_signal.assign(n, 0.0);
    in.noise_sections.assign(frames, 0);
    for (size_t f = 0; f < frames; ++f) {
        in.oral_coefficients.insert(in.oral_coefficients.end(), oral.begin(), oral.end());
        in.junction_coefficients.insert(in.junction_coefficients.end(),
                                        {(2 * a - S) / S, (2 * b - S) / S, (2 * p - S) / S});
    }
    in.nasal_coefficients = nasal;
    in.glottal_reflection.assign(frames, 0.6);
    in.oral_sections = 44;
    in.frame_len = 64;
    in.section_loss = 0.9995;
    in.end_reflection = -0.85;
    // One more than the junction of 16 from tube_size: the waveguide counts the section to the
    // right of the port, tube_size the one to its left.
    in.junction = 17;
    return in;
}

TEST(TubeShapeResponse, ImpulseTiming) {
    const auto r = tube_shape_response(SHAPE_A, 4800);
    ASSERT_EQ(r.size(), 4800u);
    // The wave moves one section per sample, so it needs 43 samples to reach the last of the 44
    // sections. By way of the nose, which starts after section 16, the last nasal section is at 17
    // + 27 = 44, so the nostrils sound one sample after the lips.
    for (size_t i = 0; i <= 42; ++i) EXPECT_EQ(r[i], 0.0) << i;
    EXPECT_NE(r[43], 0.0);  // through the lips
    EXPECT_NE(r[44], 0.0);  // the nostrils; the lip wave can only return at odd samples
    EXPECT_TRUE(tube_shape_response(SHAPE_A, 0).empty());
    EXPECT_EQ(tube_shape_response(SHAPE_A, 50).size(), 50u);
}

// The three lengths cover 75 whole frames of 64, a length that ends inside a frame, and exactly
// one frame.
TEST(TubeShapeResponse, IsTheRenderersTubeAtScaleOne) {
    // Bit for bit the tube described from the shape points directly.
    for (size_t n : {4800u, 100u, 64u})
        EXPECT_EQ(tube_shape_response(SHAPE_A, n), run_waveguide(reference_tube(SHAPE_A, n))) << n;
}

// ---------------------------------------------------------------------------
// Vowel levels

TEST(VowelTubeLevel, CacheKeys) {
    struct Case {
        double pitch, rd;
        int64_t pitch_key, rd_key;
    };
    // Pitch is kept in half semitones and Rd in steps of 0.2, so the keys are 2 x pitch and 5 x
    // Rd, rounded. Pitches that share a key share one measured level. NaN must become 0, since a
    // float that is not a number has no defined conversion to an integer.
    const Case cases[] = {
        {60.24, 1.3, 120, 7},   // 120.48 -> 120; 6.5 -> 7 (away from zero)
        {60.26, 1.4, 121, 7},   // 120.52 -> 121
        {60.25, 1.1, 121, 6},   // 120.5 -> 121 (away from zero, not to even); 5.5 -> 6
        {-0.25, -0.1, -1, -1},  // -0.5 -> -1; -0.5 -> -1
        {std::nan(""), std::nan(""), 0, 0},
    };
    for (const auto& c : cases) {
        VowelLevelCache cache;
        vowel_tube_level(cache, 1.0, "AY", c.pitch, c.rd);
        ASSERT_EQ(cache.size(), 1u);
        // The key holds the text as written, "AY", and not the shape it resolves to. The tract
        // scale is not part of it, so one cache must be used with a single scale: a second scale
        // would be answered with the levels of the first.
        EXPECT_EQ(cache.begin()->first, std::make_tuple(std::string("AY"), c.pitch_key, c.rd_key)) << c.pitch;
    }
}

TEST(VowelTubeLevel, HarmonicCount) {
    // Harmonics are counted up to 5 kHz as the whole part of 5000 / f0, held to 1..30. So 240 Hz
    // gives 20.8 -> 20, 6000 Hz gives 0 and is raised to 1, and a NaN frequency also ends at 1.
    auto f0 = [](double midi) { return 440 * std::pow(2.0, (midi - 69) / 12); };
    EXPECT_EQ(vowel_level_harmonics(f0(40)), 30u);  // 82 Hz: 60 below 5 kHz, limited
    EXPECT_EQ(vowel_level_harmonics(f0(100)), 1u);  // 2637 Hz
    EXPECT_EQ(vowel_level_harmonics(6000), 1u);
    EXPECT_EQ(vowel_level_harmonics(250), 20u);
    EXPECT_EQ(vowel_level_harmonics(240), 20u);
    EXPECT_EQ(vowel_level_harmonics(std::nan("")), 1u);
}

// The level written out with complex spectra instead of Goertzel passes.
double level_by_spectra(const std::vector<double>& response, const std::vector<double>& pulse, double f0,
                        double section_scale) {
    // Squared magnitude of the spectrum of x at one angular frequency w, in radians per sample. It
    // costs a sine and a cosine per sample, which is acceptable for up to 30 harmonics in a test.
    auto power = [](const std::vector<double>& x, double w) {
        double re = 0, im = 0;
        for (size_t n = 0; n < x.size(); ++n) {
            re += x[n] * std::cos(w * n);
            im -= x[n] * std::sin(w * n);
        }
        return re * re + im * im;
    };
    double e = 0;
    // The pulse is one period of 256 samples, so its harmonic h is bin h. The response is that of
    // the tube at scale one, at 96000 Hz, and a different tract size is imitated by reading it at
    // h x f0 x section_scale. The product of the two powers is the energy of that harmonic after
    // the tube.
    const uint64_t H = vowel_level_harmonics(f0);
    for (uint64_t h = 1; h <= H; ++h)
        e += power(pulse, 2 * M_PI * h / 256) * power(response, 2 * M_PI * h * f0 * section_scale / 96000);
    // The lower bound keeps the logarithm finite: with no energy at all the level is -300 dB.
    return 10 * std::log10(std::max(e, 1e-30));
}

TEST(VowelTubeLevel, IsThePulseSpectrumThroughTheTube) {
    struct Case {
        const char* vowel;
        const char* shape;
        double pitch, rd, scale;
        // Pitch and Rd as the measurement really uses them. Pitch 64.3 doubles to 128.6 -> 129,
        // which is 64.5. Rd 3.1 times 5 is 15.5 -> 16, which is 3.2, and is then limited to 2.6.
        double q, d;
    };
    const Case cases[] = {
        {"a", "a", 57.0, 1.4, 1.0, 57.0, 1.4},
        {"IY", "IY", 64.3, 1.0, 40.0 / 44, 64.5, 1.0},
        {"N", "u", 45.0, 3.1, 80.0 / 44, 45.0, 2.6},  // Rd 3.2 uses the pulse of 2.6
        {"OW", "AO", 72.0, 0.1, 1.0, 72.0, 0.4},      // Rd 0.2 uses the pulse of 0.4
    };
    for (const auto& c : cases) {
        VowelLevelCache cache;
        const double level = vowel_tube_level(cache, c.scale, c.vowel, c.pitch, c.rd);
        const auto response = tube_shape_response(open_vowel_shape(c.shape), 4800);
        const auto pulse = lf_pulse_from_rd(c.d, 256);
        const double f0 = 440 * std::pow(2.0, (c.q - 69) / 12);
        EXPECT_NEAR(level, level_by_spectra(response, pulse, f0, c.scale), 1e-6) << c.vowel;
        EXPECT_TRUE(std::isfinite(level)) << c.vowel;
    }
}

TEST(VowelTubeLevel, RdIsLimitedToThePulseRange) {
    VowelLevelCache cache;
    EXPECT_EQ(vowel_tube_level(cache, 1.0, "a", 60, 3.0), vowel_tube_level(cache, 1.0, "a", 60, 2.6));
    EXPECT_EQ(vowel_tube_level(cache, 1.0, "a", 60, 0.2), vowel_tube_level(cache, 1.0, "a", 60, 0.4));
    EXPECT_NE(vowel_tube_level(cache, 1.0, "a", 60, 1.0), vowel_tube_level(cache, 1.0, "a", 60, 2.0));
    // The limit acts on the pulse, not on the key. Rd 3.0 and 2.6 have keys 15 and 13, and 0.2 and
    // 0.4 have 1 and 2, so the equal pairs are still stored apart. With 1.0 and 2.0 that makes six
    // entries.
    EXPECT_EQ(cache.size(), 6u);
}

TEST(VowelTubeLevel, StoredLevelIsReturnedWithoutMeasuring) {
    VowelLevelCache cache;
    // The key is written by hand to match the call below: 60.1 x 2 = 120.2 -> 120 and 1.3 x 5 =
    // 6.5 -> 7. The value is made up, so getting it back shows that it was read from the cache,
    // and the unchanged response count confirms that no tube was run.
    cache[std::make_tuple(std::string("zz-never-measured"), int64_t{120}, int64_t{7})] = 123.5;
    const size_t responses = tube_response_count();
    EXPECT_EQ(vowel_tube_level(cache, 1.0, "zz-never-measured", 60.1, 1.3), 123.5);
    EXPECT_EQ(tube_response_count(), responses);
    // The same measurement in a fresh cache gives the level of "a", its fallback shape.
    VowelLevelCache fresh, of_a;
    EXPECT_EQ(vowel_tube_level(fresh, 1.0, "zz-never-measured", 60.1, 1.3),
              vowel_tube_level(of_a, 1.0, "a", 60.1, 1.3));
}

TEST(VowelTubeLevel, ResponsesAreSharedByShape) {
    // Texts from files cannot grow the process-wide table: any number of
    // distinct texts resolve to the fifteen shapes.
    VowelLevelCache cache;
    const double aa = vowel_tube_level(cache, 1.0, "AA", 60, 1.4);
    const size_t after_aa = tube_response_count();
    // The cache sees a new text and measures again, but the tube response behind the measurement
    // is found by shape. "AY" and "AW" resolve to the shape of "AA", so the response count must
    // not move.
    EXPECT_EQ(vowel_tube_level(cache, 1.0, "AY", 60, 1.4), aa);
    EXPECT_EQ(vowel_tube_level(cache, 1.0, "AW", 60, 1.4), aa);
    EXPECT_EQ(tube_response_count(), after_aa);
    vowel_tube_level(cache, 1.0, "a", 60, 1.4);
    const size_t with_a = tube_response_count();
    for (int i = 0; i < 200; ++i) vowel_tube_level(cache, 1.0, "lyric " + std::to_string(i), 60, 1.4);
    EXPECT_EQ(tube_response_count(), with_a);
    // Other tests in the same process may have added responses already, so only an upper bound can
    // be checked: one for each vowel shape.
    EXPECT_LE(tube_response_count(), 15u);
    vowel_tube_level(cache, 1.0, "N", 60, 1.4);
    // "N" and "u" resolve to the same shape, so the two calls together may add one response at
    // most, or none if an earlier test needed it.
    vowel_tube_level(cache, 1.0, "u", 60, 1.4);
    EXPECT_LE(tube_response_count(), with_a + 1);
}

TEST(VowelTubeLevel, ResponsesAreComputedOnceAcrossThreads) {
    std::vector<std::thread> threads;
    std::vector<double> levels(8);
    for (size_t t = 0; t < levels.size(); ++t)
        threads.emplace_back([&levels, t] {
            VowelLevelCache cache;
            // Each thread has its own cache and writes its own element, so the response table is
            // the only thing they share. "EH" and "EY" open with the same shape, which makes all
            // eight threads compete for one entry.
            levels[t] = vowel_tube_level(cache, 1.0, t % 2 ? "EH" : "EY", 62, 1.2);
        });
    for (auto& th : threads) th.join();
    for (double l : levels) EXPECT_EQ(l, levels[0]);
}

// ---------------------------------------------------------------------------
// Articulation tracks

constexpr double VELAR = 24.5 / 43, ALVEOLAR = 36.5 / 43, BACK = 21.0 / 43;

// A note's onset is its start, moved back to its earliest consonant event. A note at 0.5 s with a
// "k" whose closure begins at 0.415 s gets 0.415. Events after the start, such as those of a coda,
// cannot change the result because the minimum already holds the start.
std::vector<double> onsets_of(const std::vector<EngineNote>& notes, const std::vector<ConsonantEvent>& events) {
    std::vector<double> onsets;
    for (size_t i = 0; i < notes.size(); ++i) {
        double t = notes[i].start;
        for (const auto& e : events)
            if (e.note == i) t = std::min(t, e.start);
        onsets.push_back(t);
    }
    return onsets;
}

// Keeps the inputs with the result, because they depend on each other: events name their note by
// index, and each track has one entry per value in times.
struct Articulated {
    std::vector<EngineNote> notes;
    std::vector<ConsonantEvent> events;
    std::vector<double> times;
    ArticulationTracks tracks;
};

Articulated articulate(std::vector<EngineNote> notes, double seconds, double vowel_ms = 70) {
    Articulated a;
    a.notes = std::move(notes);
    a.events = plan_consonant_events(a.notes);
    // There are 1500 frames in a second, so a test of 1.0 s has tracks of 1500 entries. The same
    // 1500 is the rate passed to the smoothing functions when the expected tracks are built.
    const size_t frames = static_cast<size_t>(std::ceil(seconds * 96000 / 64));
    a.times = tube_frame_times(frames);
    a.tracks = articulation_tracks(a.notes, onsets_of(a.notes, a.events), a.events, vowel_ms, a.times);
    return a;
}

// The raw track the events should leave: `value` over [from, to), `rest` elsewhere.
std::vector<double> box(const std::vector<double>& times, std::vector<std::tuple<double, double, double>> spans,
                        double rest) {
    std::vector<double> out(times.size(), rest);
    // A frame belongs to a span when its centre time lies in [from, to), which is what counting
    // the frames strictly before each end gives. Later spans overwrite earlier ones, so
    // overlapping spans must be listed with the winning one last.
    for (const auto& [from, to, value] : spans)
        for (size_t f = frames_before(times, from); f < frames_before(times, to); ++f) out[f] = value;
    return out;
}

// The largest difference at a single knot, in natural log of area. One stray point is thus enough
// to fail a bound, where an average could hide it.
double shape_distance(const TubeShape& x, const TubeShape& y) {
    double d = 0;
    for (size_t c = 0; c < 7; ++c) d = std::max(d, std::fabs(x[c] - y[c]));
    return d;
}

TEST(Articulation, FrameTimesAndCounts) {
    const auto times = tube_frame_times(4);
    ASSERT_EQ(times.size(), 4u);
    // A frame is timed at its centre, 32 samples into its 64, at 96000 Hz.
    EXPECT_EQ(times[0], 32.0 / 96000);
    EXPECT_EQ(times[3], (64.0 * 3 + 32) / 96000);
    struct Case {
        double x;
        size_t before;
    };
    // Only frames strictly before x count. A time equal to the first centre, 32 / 96000, gives 0
    // and one sample later gives 1. NaN gives 0, so a span with such an end covers no frames from
    // that side.
    const Case cases[] = {{-1, 0},           {0, 0}, {32.0 / 96000, 0}, {33.0 / 96000, 1},
                          {96.0 / 96000, 1}, {1, 4}, {std::nan(""), 0}};
    for (const auto& c : cases) EXPECT_EQ(frames_before(times, c.x), c.before) << c.x;
}

TEST(Articulation, ConsonantClasses) {
    using M = ConsonantManner;
    using P = ConsonantPlace;
    struct Case {
        const char* name;
        M manner;
        std::optional<P> place;
    };
    // "h" is the one row without a place. The last three names, "q", "ky" and "K", come out as
    // alveolar approximants, so an unusual name gives a usable class and not an error.
    const Case cases[] = {
        {"p", M::stop, P::lips},
        {"d", M::stop, P::alveolar},
        {"g", M::stop, P::velar},
        {"fe", M::fric, P::lips},
        {"ts", M::fric, P::alveolar},
        {"j", M::fric, P::postalveolar},
        {"hy", M::fric, P::palatal},
        {"m", M::nasal, P::lips},
        {"ny", M::nasal, P::palatal},
        {"ng", M::nasal, P::velar},
        {"r", M::tap, P::alveolar},
        {"l", M::approx, P::alveolar},
        {"rr", M::approx, P::postalveolar},
        {"w", M::approx, P::lips},
        {"y", M::approx, P::palatal},
        {"h", M::h, std::nullopt},
        {"q", M::approx, P::alveolar},
        {"ky", M::approx, P::alveolar},
        {"K", M::approx, P::alveolar},
    };
    for (const auto& c : cases) {
        const auto cls = consonant_class(c.name);
        EXPECT_EQ(cls.manner, c.manner) << c.name;
        EXPECT_EQ(cls.place, c.place) << c.name;
    }
    EXPECT_EQ(place_position(P::lips), 41.5 / 43);
    EXPECT_EQ(place_position(P::alveolar), 0.84883720930232553);
    EXPECT_EQ(place_position(P::velar), 0.56976744186046513);
    // Without a place the position is 21 / 43, the same point at which the moraic nasal closes.
    EXPECT_EQ(place_position(std::nullopt), 0.48837209302325579);
}

TEST(Articulation, PlainVowel) {
    const auto a = articulate({sung(0.3, 0.6, 60, "a")}, 1.0);
    const auto& t = a.tracks;
    const TubeShape shape_a = open_vowel_shape("a");
    ASSERT_EQ(t.vowel_shapes.size(), 1500u);
    // The loop covers the whole second and not just the note at 0.3 to 0.9 s: the vowel's shape
    // must also hold before the note begins and after it ends.
    for (size_t f = 0; f < 1500; ++f) {
        EXPECT_LT(shape_distance(t.vowel_shapes[f], shape_a), 1e-12) << f;
        ASSERT_EQ(t.closure[f], 0.0);
        ASSERT_EQ(t.velum[f], 0.0);
        // With no closure in the phrase there is nothing to hold or fill from, and the place rests
        // at the alveolar ridge.
        ASSERT_EQ(t.closure_place[f], ALVEOLAR);
        ASSERT_TRUE(std::isnan(t.noise_place[f]));
        ASSERT_EQ(t.noise_gain[f], 1.0);
    }
}

TEST(Articulation, MoraicNasal) {
    const auto a = articulate({sung(0.2, 0.5, 60, "N")}, 1.0);
    const auto& t = a.tracks;
    const auto raw = box(a.times, {{0.2, 0.7, 1.0}}, 0.0);
    // The smoothing works in both directions and so has no delay, which lets the mouth start
    // closing before the note. The velum uses three times the time constant of the closure, 12 ms
    // against 4 ms, and moves more slowly.
    EXPECT_EQ(t.closure, smooth_zero_phase(raw, 0.004, 1500));
    EXPECT_EQ(t.velum, smooth_zero_phase(raw, 0.012, 1500));
    EXPECT_GT(t.velum[frames_before(a.times, 0.45)], 0.999);
    EXPECT_LT(t.closure[frames_before(a.times, 0.1)], 1e-6);
    // Before the smoothing the closure sits over the note only; after it rises
    // before the note and falls after it.
    EXPECT_GT(t.closure[frames_before(a.times, 0.2) - 2], 0.0);
    EXPECT_GT(t.closure[frames_before(a.times, 0.7) + 2], 0.0);
    // The place is not smoothed like the degree. It is held after the note and filled in before
    // it, so the spread-out edges of the closure do not slide along the tube.
    for (size_t f = 0; f < a.times.size(); ++f) EXPECT_EQ(t.closure_place[f], BACK) << f;
    const TubeShape u = open_vowel_shape("u");
    for (size_t f = 0; f < a.times.size(); f += 50) EXPECT_LT(shape_distance(t.vowel_shapes[f], u), 1e-12);
}

TEST(Articulation, DiphthongTurnsAtFortyFivePercent) {
    const auto a = articulate({sung(0.0, 1.0, 60, "AY")}, 1.2, 70);
    const TubeShape aa = open_vowel_shape("AA"), iy = open_vowel_shape("IY");
    // The vowel time of 70 ms divided by 2.5 is the time constant of one smoothing pass, 0.028 s,
    // and two passes are run.
    const double tau = 70.0 / 1000 / 2.5;
    for (size_t c = 0; c < 7; ++c) {
        // Each of the seven log areas is smoothed as a track of its own. The box is exact, and so
        // is the comparison below, so the raw turn must fall on the same frame as in the tested
        // code: the first one centred at or after 0.45 s.
        auto raw = box(a.times, {{0.0, 0.45, aa[c]}, {0.45, 1.0, iy[c]}}, iy[c]);  // the tail holds IY
        const auto expected = smooth_variable_lag(raw, std::vector<double>(a.times.size(), tau), 1500, 2);
        for (size_t f = 0; f < a.times.size(); ++f)
            ASSERT_EQ(a.tracks.vowel_shapes[f][c], expected[f]) << c << " " << f;
    }
    // Two lagging passes: the glide toward IY begins at 0.45 s, not before.
    EXPECT_LT(shape_distance(a.tracks.vowel_shapes[frames_before(a.times, 0.449)], aa), 1e-12);
    EXPECT_LT(shape_distance(a.tracks.vowel_shapes[frames_before(a.times, 0.99)], iy), 1e-3);
}

TEST(Articulation, Ka) {
    const auto a = articulate({sung(0.5, 0.5, 60, "a", "k")}, 1.2);
    const auto& t = a.tracks;
    ASSERT_EQ(a.events.size(), 3u);  // closure 0.415-0.453, burst -0.465, aspiration -0.5
    const auto& closure = a.events[0];
    const auto& burst = a.events[1];
    const auto& aspiration = a.events[2];
    EXPECT_TRUE(burst.burst);
    // The closure is complete and the burst lets go to 0.45 while keeping its place. The
    // aspiration adds no closure, so the raw degree is 0 from the burst's end on.
    const auto raw = box(a.times, {{closure.start, closure.end, 1.0}, {burst.start, burst.end, 0.45}}, 0.0);
    EXPECT_EQ(t.closure, smooth_zero_phase(raw, 0.004, 1500));
    for (size_t f = 0; f < a.times.size(); ++f) {
        // The place is velar everywhere: set by the closure and burst, held after them, filled before.
        ASSERT_EQ(t.closure_place[f], VELAR) << f;
        // Noise place and gain are compared exactly at the edges of the burst, because these two
        // tracks switch from frame to frame and are not smoothed.
        const bool in_burst = f >= frames_before(a.times, burst.start) && f < frames_before(a.times, burst.end);
        if (in_burst) {
            EXPECT_EQ(t.noise_place[f], VELAR) << f;
            EXPECT_EQ(t.noise_gain[f], 4.0) << f;
        } else {
            EXPECT_TRUE(std::isnan(t.noise_place[f])) << f;
            EXPECT_EQ(t.noise_gain[f], 1.0) << f;
        }
        ASSERT_EQ(t.velum[f], 0.0);
    }
    // The locus of "k" is blended in over closure and burst, not the aspiration.
    const auto locus = locus_shape(280, 1900, 2300);
    ASSERT_TRUE(locus.has_value());
    const TubeShape shape_a = open_vowel_shape("a");
    const auto mid_closure = frames_before(a.times, 0.5 * (closure.start + closure.end));
    // Smoothing keeps the shape from reaching the locus fully within a short closure, so the test
    // asks for three quarters of the way from the vowel and not for equality.
    EXPECT_LT(shape_distance(t.vowel_shapes[mid_closure], *locus), 0.25 * shape_distance(shape_a, *locus));
    const auto late = frames_before(a.times, 0.9);
    EXPECT_LT(shape_distance(t.vowel_shapes[late], shape_a), 1e-6);
    // During the aspiration the shape is already returning to the vowel, so it must be further
    // from the locus than in the middle of the closure.
    const auto mid_aspiration = frames_before(a.times, 0.5 * (aspiration.start + aspiration.end));
    EXPECT_GT(shape_distance(t.vowel_shapes[mid_aspiration], *locus),
              shape_distance(t.vowel_shapes[mid_closure], *locus));
}

TEST(Articulation, Sa) {
    const auto a = articulate({sung(0.5, 0.5, 60, "a", "s")}, 1.2);
    ASSERT_EQ(a.events.size(), 1u);
    const auto& s = a.events[0];
    // The fricative narrows the tube to 0.9 and does not close it, since the noise needs a gap to
    // pass through.
    const auto raw = box(a.times, {{s.start, s.end, 0.9}}, 0.0);
    EXPECT_EQ(a.tracks.closure, smooth_zero_phase(raw, 0.004, 1500));
    const size_t mid = frames_before(a.times, 0.46);
    EXPECT_EQ(a.tracks.noise_place[mid], ALVEOLAR);
    EXPECT_EQ(a.tracks.noise_gain[mid], 1.0);
    EXPECT_EQ(a.tracks.closure_place[mid], ALVEOLAR);
}

TEST(Articulation, NoiseGainsAndDegreesByPlace) {
    // Frication: "sh" postalveolar 0.45, "hy" palatal 0.6; bursts of "t" 4.0.
    struct Case {
        const char* consonant;
        size_t event;
        double gain;
        double degree;
        double place;
    };
    // The event index picks the part that makes noise: "t" and "z" begin with a closure, so their
    // noise is event 1, whereas "sh" and "hy" start with it. The degree column restates the rule
    // for bursts (0.45) and frication (0.9).
    const Case cases[] = {
        {"sh", 0, 0.45, 0.9, 33.5 / 43},
        {"hy", 0, 0.6, 0.9, 30.0 / 43},
        {"t", 1, 4.0, 0.45, ALVEOLAR},
        {"z", 1, 1.0, 0.9, ALVEOLAR},
    };
    for (const auto& c : cases) {
        const auto a = articulate({sung(0.5, 0.5, 60, "a", c.consonant)}, 1.2);
        const auto& e = a.events.at(c.event);
        // The middle of the event is used so that rounding at its edges cannot pick a neighbouring
        // frame that has no noise.
        const size_t f = frames_before(a.times, 0.5 * (e.start + e.end));
        EXPECT_EQ(a.tracks.noise_gain[f], c.gain) << c.consonant;
        EXPECT_EQ(a.tracks.noise_place[f], c.place) << c.consonant;
        EXPECT_EQ(a.tracks.closure_place[f], c.place) << c.consonant;
    }
}

TEST(Articulation, ClosureDegreesWithoutNoise) {
    // Hand-placed events: one per name over [0.3, 0.4), checked before smoothing
    // by comparing with the smoothed box of the expected degree.
    struct Case {
        const char* name;
        double voicing;
        bool nasal;
        bool loci;
        double aspiration;
        double degree;
    };
    // The first rows fix the limit between a full closure and a partial one: a "z" segment without
    // noise closes fully at voicing 0.3 but only to 0.75 at 0.31. Approximants ignore voicing, so
    // "w" gives 0.75 at both 0.8 and 0.1. The degrees of "l", "r", "y" and "rr" each have their
    // own value.
    const Case cases[] = {
        {"b", 0.22, false, true, 0, 1.0},   // stop closure
        {"z", 0.3, false, true, 0, 1.0},    // voiceless enough, not an approximant
        {"z", 0.31, false, true, 0, 0.75},  // voiced fricative segment without noise: by name
        {"j", 0.25, false, true, 0, 1.0},    {"l", 0.8, false, true, 0, 0.86},
        {"r", 0.55, false, true, 0, 0.97},   {"y", 0.85, false, true, 0, 0.78},
        {"rr", 0.8, false, true, 0, 0.8},    {"w", 0.8, false, true, 0, 0.75},
        {"w", 0.1, false, true, 0, 0.75},  // approximant: by name
        {"m", 0.35, true, true, 0, 1.0},     {"q", 0.9, false, false, 0, 0.75},
        {"p", 0.0, false, false, 0.35, 0.0},  // aspiration: nothing
        {"h", 0.0, false, false, 0.45, 0.0},  // h: nothing
    };
    for (const auto& c : cases) {
        std::vector<EngineNote> notes = {sung(0.4, 0.5, 60, "a")};
        // Value initialisation sets the number fields that are not assigned below to 0, among them
        // the noise, so that these events count as segments without it.
        ConsonantEvent e{};
        if (c.loci) e.loci = std::array<double, 3>{280, 1700, 2600};
        e.voicing = c.voicing;
        e.nasal = c.nasal ? 1.0 : 0.0;
        e.aspiration = c.aspiration;
        e.name = c.name;
        e.start = 0.3;
        e.end = 0.4;
        e.note = 0;
        const auto times = tube_frame_times(1200);
        const auto t = articulation_tracks(notes, {0.3}, {e}, 70, times);
        EXPECT_EQ(t.closure, smooth_zero_phase(box(times, {{0.3, 0.4, c.degree}}, 0.0), 0.004, 1500)) << c.name;
        EXPECT_EQ(t.velum, smooth_zero_phase(box(times, {{0.3, 0.4, c.nasal ? 1.0 : 0.0}}, 0.0), 0.012, 1500))
            << c.name;
        // An event of degree 0 does not set a place, so the track keeps its resting position at
        // the alveolar ridge.
        const double place = c.degree == 0 ? ALVEOLAR : place_position(consonant_class(c.name).place);
        EXPECT_EQ(t.closure_place[frames_before(times, 0.35)], place) << c.name;
    }
}

TEST(Articulation, LaterNoteWinsThePlaceLargerDegreeWins) {
    std::vector<EngineNote> notes = {sung(0.0, 0.5, 60, "a"), sung(0.5, 0.5, 60, "a")};
    ConsonantEvent early{}, late{};
    early.loci = std::array<double, 3>{250, 850, 2200};
    early.name = "b";  // a stop closure: degree 1 at the lips
    early.start = 0.3;
    early.end = 0.45;
    early.note = 0;
    late.loci = std::array<double, 3>{360, 1000, 2600};
    late.voicing = 0.8;
    late.name = "l";  // 0.86 at the alveolar ridge
    late.start = 0.4;
    late.end = 0.5;
    late.note = 1;
    const auto times = tube_frame_times(1500);
    // Listed with the later note first: the visit order is by note index.
    const auto t = articulation_tracks(notes, {0.0, 0.4}, {late, early}, 70, times);
    // At 0.42 s both events are active. The place comes from the later note, the alveolar "l",
    // although the "b" of the earlier note closes further.
    const size_t shared = frames_before(times, 0.42);
    EXPECT_EQ(t.closure_place[shared], ALVEOLAR);
    EXPECT_EQ(t.closure_place[frames_before(times, 0.35)], 41.5 / 43);
    // The degree follows the other rule, the larger value. It stays 1 to the end of the "b" at
    // 0.45 s, and the 0.86 of the "l" shows only from there to 0.5 s.
    const auto raw = box(times, {{0.3, 0.45, 1.0}, {0.45, 0.5, 0.86}}, 0.0);
    EXPECT_EQ(t.closure, smooth_zero_phase(raw, 0.004, 1500));
}

TEST(Articulation, NoEventsMeansNoLocusBlend) {
    const auto a = articulate({sung(0.1, 0.3, 60, "i"), sung(0.4, 0.3, 60, "o")}, 1.0);
    ASSERT_TRUE(a.events.empty());
    const TubeShape i = open_vowel_shape("i"), o = open_vowel_shape("o");
    const double tau = 0.07 / 2.5;
    for (size_t c = 0; c < 7; ++c) {
        // The first vowel is also held backward from 0.1 s to the start and the second one forward
        // to the end, so the raw track has a single step at 0.4 s.
        const auto raw = box(a.times, {{0.0, 0.4, i[c]}, {0.4, 1.0, o[c]}}, o[c]);
        const auto expected = smooth_variable_lag(raw, std::vector<double>(a.times.size(), tau), 1500, 2);
        for (size_t f = 0; f < a.times.size(); ++f) ASSERT_EQ(a.tracks.vowel_shapes[f][c], expected[f]);
    }
}

// ---------------------------------------------------------------------------
// The tube renderer

std::vector<double> segment(const std::vector<float>& samples, double from, double to) {
    // Only the end is limited to the number of samples. A start beyond it gives an empty result,
    // since the loop then does not run.
    const size_t a = static_cast<size_t>(from * 48000), b = std::min(samples.size(), static_cast<size_t>(to * 48000));
    std::vector<double> out;
    for (size_t i = a; i < b; ++i) out.push_back(samples[i]);
    return out;
}

// Formant peaks (Hz) of a stretch of singing at 48000 Hz: the peaks of an
// order-12 all-pole envelope of the signal brought to 12000 Hz.
std::vector<double> formant_peaks(const std::vector<double>& x48) {
    // One sample in four is enough for peaks below 5000 Hz, and order 12 then spends its poles on
    // the formants instead of on the empty range above.
    const std::vector<double> x = resample_rational(x48, 1, 4);
    const size_t n = x.size();
    std::vector<double> w(n);
    for (size_t i = 0; i < n; ++i) {
        // The difference with 0.9 of the previous sample lifts the high frequencies, which a voice
        // has less of, so that the weaker upper formants still form peaks. The window fades both
        // ends to 0 and needs at least two samples, since it divides by n - 1.
        const double pre = i == 0 ? x[0] : x[i] - 0.9 * x[i - 1];
        w[i] = pre * (0.5 - 0.5 * std::cos(2 * M_PI * i / (n - 1)));
    }
    const int p = 12;
    std::vector<double> r(p + 1, 0.0);
    for (int k = 0; k <= p; ++k)
        for (size_t i = k; i < n; ++i) r[k] += w[i] * w[i - k];
    std::vector<double> a(p + 1, 0.0), prev(p + 1, 0.0);
    a[0] = 1;
    double err = r[0];
    // The Levinson-Durbin recursion: step i extends the predictor to order i and reduces the
    // remaining error by 1 - k squared. It needs r[0] above 0, so the stretch must contain sound,
    // because silence would divide by zero.
    for (int i = 1; i <= p; ++i) {
        double acc = r[i];
        for (int j = 1; j < i; ++j) acc += a[j] * r[i - j];
        const double k = -acc / err;
        // The update reads coefficients j and i - j of the previous order. Working in place would
        // mix in ones that were already changed, hence the copy.
        prev = a;
        for (int j = 1; j < i; ++j) a[j] = prev[j] + k * prev[i - j];
        a[i] = k;
        err *= 1 - k * k;
    }
    auto envelope = [&](double f) {
        const double om = 2 * M_PI * f / 12000;
        double re = 0, im = 0;
        for (int k = 0; k <= p; ++k) {
            re += a[k] * std::cos(om * k);
            im -= a[k] * std::sin(om * k);
        }
        // The envelope is 1 over the squared magnitude of the predictor, so its log is the negated
        // log of that. The gain is left out, because it moves the whole curve and not the peaks.
        return -std::log(re * re + im * im);
    };
    std::vector<double> peaks;
    double before = envelope(95), here = envelope(100);
    for (double f = 100; f < 5000; f += 5) {
        const double next = envelope(f + 5);
        // Greater than the left neighbour but only not smaller than the right one, so a flat top
        // of equal values counts once, at its first step of 5 Hz.
        if (here > before && here >= next) peaks.push_back(f);
        before = here;
        here = next;
    }
    return peaks;
}

// One note from 0.3 to 1.3 s with a fixed seed and no normalising. Callers cut their stretch from
// inside it, such as 0.6 to 1.2 s, to stay clear of the attack and the release.
std::vector<float> sing_vowel(const char* vowel, double pitch = 55) {
    EngineNote n;
    n.pitch = pitch;
    n.start = 0.3;
    n.dur = 1.0;
    n.vowel = vowel;
    n.velocity = 1.0;
    return render_tube({n}, VoiceProfile{}, 48000, 7, false, 0.35, nullptr);
}

TEST(RenderTube, NoNotesGiveTenthOfASecondOfSilence) {
    for (bool normalize : {false, true}) {
        const auto out = render_tube({}, VoiceProfile{}, 48000, 1, normalize, 0.35, nullptr);
        // 4800 samples are a tenth of a second at 48000 Hz. The length is asserted for both
        // settings of normalize, where silence leaves no level to scale to.
        ASSERT_EQ(out.size(), 4800u);
        for (float v : out) ASSERT_EQ(v, 0.0f);
    }
    // Notes the planner cannot use count as none.
    EngineNote broken;
    broken.start = std::nan("");
    broken.dur = 1;
    broken.vowel = "a";
    EXPECT_EQ(render_tube({broken}, VoiceProfile{}, 48000, 1, false, 0.35, nullptr).size(), 4800u);
}

TEST(RenderTube, VowelFormantsOrderLikeSpeech) {
    std::map<std::string, std::vector<double>> peaks;
    for (const char* v : {"a", "i", "u"}) {
        peaks[v] = formant_peaks(segment(sing_vowel(v), 0.6, 1.2));
        std::string list;
        for (double f : peaks[v]) list += std::to_string(static_cast<int>(f)) + " ";
        RecordProperty(std::string("peaks_") + v, list);
        // Asserted, because the comparisons below read elements 0 and 1 of the list. The peaks
        // found are in the message, since a count alone would not show which formant is missing.
        ASSERT_GE(peaks[v].size(), 2u) << v << ": " << list;
    }
    // Only the order is tested, not the frequencies: the first formant is highest for the open
    // "a", and the second is higher for "i" than for "u".
    EXPECT_GT(peaks["a"][0], peaks["i"][0]);
    EXPECT_GT(peaks["a"][0], peaks["u"][0]);
    EXPECT_GT(peaks["i"][1], peaks["u"][1]);
}

// Power spectrum of a Hann-windowed stretch at 48000 Hz, every 10 Hz from 50 Hz
// up to 5 kHz (a running phasor per frequency).
std::vector<double> power_spectrum(const std::vector<double>& x) {
    const size_t n = x.size();
    std::vector<double> w(n);
    for (size_t i = 0; i < n; ++i) w[i] = x[i] * (0.5 - 0.5 * std::cos(2 * M_PI * i / (n - 1)));
    std::vector<double> power;
    for (double f = 50; f < 5000; f += 10) {
        const std::complex<double> step = std::polar(1.0, -2 * M_PI * f / 48000);
        // The phasor is turned by one step per sample instead of computing a sine and cosine each
        // time. Its rounding error grows slowly with the length, which does not matter for shares
        // of energy.
        std::complex<double> phasor = 1, sum = 0;
        for (size_t i = 0; i < n; ++i) {
            sum += w[i] * phasor;
            phasor *= step;
        }
        power.push_back(std::norm(sum));
    }
    return power;
}

// Share of the spectrum's energy in [lo, hi) Hz.
double band_share(const std::vector<double>& power, double lo, double hi) {
    double band = 0, total = 0;
    for (size_t k = 0; k < power.size(); ++k) {
        // Must repeat the grid of power_spectrum, which starts at 50 Hz and steps by 10 Hz.
        // Changing one without the other would shift the bands without an error.
        const double f = 50 + 10.0 * k;
        total += power[k];
        if (f >= lo && f < hi) band += power[k];
    }
    return band / total;
}

TEST(RenderTube, MoraicNasalHasMurmurAndLessHighEnergy) {
    // The same "u" shape with the back of the mouth closed and the velum open;
    // shares of each spectrum's own energy, so the levels do not matter.
    const auto nasal = power_spectrum(segment(sing_vowel("N"), 0.6, 1.0));
    const auto oral = power_spectrum(segment(sing_vowel("u"), 0.6, 1.0));
    const double low_n = band_share(nasal, 50, 700), low_u = band_share(oral, 50, 700);
    const double high_n = band_share(nasal, 1000, 5000), high_u = band_share(oral, 1000, 5000);
    RecordProperty("low_share_N", std::to_string(low_n));
    RecordProperty("low_share_u", std::to_string(low_u));
    RecordProperty("high_share_N", std::to_string(high_n));
    RecordProperty("high_share_u", std::to_string(high_u));
    EXPECT_GT(low_n, low_u);
    EXPECT_LT(high_n, 0.1 * high_u);  // at least 10 dB less above 1 kHz
}

// A plan written by hand: notes, onsets and Rd, nothing else the corrections read.
RenderPlan level_plan(std::vector<EngineNote> notes, std::vector<double> onsets, double seconds) {
    RenderPlan plan;
    // Length in samples at 48000 Hz, so 1.5 s gives 72000. The Rd track below needs one value per
    // sample and therefore takes its size from here.
    plan.len = static_cast<uint64_t>(seconds * 48000);
    plan.notes = std::move(notes);
    plan.note_onsets = std::move(onsets);
    plan.rd_track.assign(plan.len, 1.2);
    plan.voice = VoiceProfile{};
    return plan;
}

// The reference is the mean level of five vowels at pitch 57 and Rd 1.4. A note gets 0.8 of its
// distance from that mean, within 14 dB either way: 10 dB below the mean gives +8 dB, while 20 dB
// below would give 16 and is cut to 14. The limit is thus reached at 17.5 dB.
double expected_correction(const char* vowel, double pitch, double rd) {
    VowelLevelCache cache;
    double sum = 0;
    for (const char* v : {"a", "i", "u", "e", "o"}) sum += vowel_tube_level(cache, 1.0, v, 57, 1.4);
    const double level = vowel_tube_level(cache, 1.0, vowel, pitch, rd);
    return std::clamp(0.8 * (sum / 5 - level), -14.0, 14.0);
}

TEST(VowelLevelCorrections, OneNoteHoldsItsCorrectionEverywhere) {
    const RenderPlan plan = level_plan({sung(0.5, 0.5, 60, "e")}, {0.5}, 1.5);
    const auto c = vowel_level_corrections(plan, 1.0, 48000);
    ASSERT_EQ(c.size(), plan.len);
    const double expected = expected_correction("e", 60, 1.2);
    for (size_t i = 0; i < c.size(); i += 997) EXPECT_NEAR(c[i], expected, 1e-9) << i;
}

TEST(VowelLevelCorrections, LimitedToFourteenDecibels) {
    // "u" at MIDI 100 (2637 Hz) keeps one harmonic, far above its formants:
    // more than 20 dB below the reference, raised by 14 dB only.
    const double high = expected_correction("u", 100, 1.2);
    EXPECT_EQ(high, 14.0);
    EngineNote note = sung(0.2, 0.5, 60, "u");
    note.pitch = 100;
    const auto c = vowel_level_corrections(level_plan({note}, {0.2}, 1.0), 1.0, 48000);
    for (size_t i = 0; i < c.size(); i += 1000) EXPECT_NEAR(c[i], 14.0, 1e-9);
}

TEST(VowelLevelCorrections, NotesHoldFromTheirOnsetsAndGlide) {
    // "i" from 0.2 s and "o" from its onset 0.9 s; the corrections are smoothed
    // with two lagging passes of vowel_ms / 2.5 = 28 ms.
    const RenderPlan plan = level_plan({sung(0.2, 0.7, 60, "i"), sung(1.0, 0.5, 60, "o")}, {0.2, 0.9}, 2.0);
    const auto c = vowel_level_corrections(plan, 1.0, 48000);
    const double ci = expected_correction("i", 60, 1.2), co = expected_correction("o", 60, 1.2);
    // Guards the checks that follow: if the two corrections were nearly equal, a track that did
    // not move at all would pass them.
    ASSERT_GT(std::fabs(ci - co), 0.5);
    EXPECT_NEAR(c[0], ci, 1e-9);  // before the first onset: the first note's value
    EXPECT_NEAR(c[0.85 * 48000], ci, 1e-6);
    // The last sample before the second onset. The note itself starts at 1.0 s, but its correction
    // takes over from its onset at 0.9 s, where its consonant would begin.
    EXPECT_NEAR(c[0.9 * 48000 - 1], ci, 1e-9);  // the glide lags: it starts at the onset, not before
    EXPECT_NEAR(c[0.9 * 48000], ci, 1e-3 * std::fabs(co - ci));
    EXPECT_NEAR(c[1.9 * 48000], co, 1e-6);  // the last note holds to the end
    const double mid = c[0.93 * 48000];
    // The first part says that the value has moved toward the second correction, the second part
    // that it has not arrived. Together they place it strictly between the two, whichever is
    // larger.
    EXPECT_TRUE((mid - ci) * (co - ci) > 0 && std::fabs(mid - ci) < std::fabs(co - ci)) << mid;
}

TEST(VowelLevelCorrections, DiphthongMovesToItsSecondVowel) {
    const RenderPlan plan = level_plan({sung(0.0, 1.0, 60, "OY")}, {0.0}, 1.5);
    const auto c = vowel_level_corrections(plan, 1.0, 48000);
    // The turn lies at 45 percent of the note, here 0.45 s. At 0.2 s the first vowel still holds,
    // and by 1.4 s, after the note's end, the second one has settled and is held.
    EXPECT_NEAR(c[0.2 * 48000], expected_correction("AO", 60, 1.2), 1e-9);
    EXPECT_NEAR(c[1.4 * 48000], expected_correction("IY", 60, 1.2), 1e-6);
}

TEST(RenderTube, DeterministicAndSeeded) {
    std::vector<EngineNote> notes = {sung(0.2, 0.4, 60, "a", "k"), sung(0.65, 0.5, 60, "i", "s")};
    notes[1].coda = "t";
    AutoCurves lanes;
    lanes.lane(AutoLane::Loudness) = Curve{{0.0, 1.0}, {0.0, -4.0}};
    const auto first = render_tube(notes, VoiceProfile{}, 48000, 99, false, 0.35, &lanes);
    EXPECT_EQ(first, render_tube(notes, VoiceProfile{}, 48000, 99, false, 0.35, &lanes));
    // The phrase contains "k", "s" and "t", whose noise depends on the seed. Without such sounds
    // this check could rest on much smaller differences.
    EXPECT_NE(first, render_tube(notes, VoiceProfile{}, 48000, 100, false, 0.35, &lanes));
    double peak = 0;
    for (float v : first) {
        ASSERT_TRUE(std::isfinite(v));
        peak = std::max(peak, static_cast<double>(std::fabs(v)));
    }
    EXPECT_GT(peak, 0.01);
}

TEST(RenderTube, SameLengthAsTheFormantRenderer) {
    VoiceProfile small;
    small.mode = "custom";
    small.tract_scale = 0.55;  // 80 oral and 50 nasal sections
    std::vector<EngineNote> legato = {sung(0.0, 0.3, 60, "AY"), sung(0.3, 0.6, 60, "N"), sung(0.9, 0.2, 60, "u", "ky")};
    legato[2].coda = "s";
    struct Case {
        std::vector<EngineNote> notes;
        VoiceProfile voice;
    };
    // The cases are a plain note, three notes that touch and include a diphthong, a moraic nasal
    // and a coda, the same at the largest tube size, and a very short note after three seconds of
    // silence. Only lengths are compared, since the two renderers sound different.
    const Case cases[] = {
        {{sung(0.5, 1.0, 60, "a")}, VoiceProfile{}},
        {legato, VoiceProfile{}},
        {legato, small},
        {{sung(3.0, 0.01, 60, "o")}, VoiceProfile{}},
    };
    for (const auto& c : cases) {
        const auto tube = render_tube(c.notes, c.voice, 48000, 3, false, 0.35, nullptr);
        const auto formant = render_formant(c.notes, c.voice, 48000, 3, false, 0.35, nullptr);
        EXPECT_EQ(tube.size(), formant.size());
    }
}

TEST(RenderTube, LoudnessCompensationFollowsTheFlags) {
    const std::vector<EngineNote> notes = {sung(0.2, 0.6, 60, "u")};
    const auto with = render_tube(notes, VoiceProfile{}, 48000, 5, false, 0.35, nullptr);
    EXPECT_EQ(render_flags(), DEFAULT_RENDER_FLAGS);  // the renderer leaves the slot alone
    std::vector<float> without;
    {
        // The inner braces end the guard's life right after this render, so the changed flag does
        // not reach the plan made further down.
        ScopedRenderFlags flags(DEFAULT_RENDER_FLAGS & ~RENDER_LOUDNESS_COMP);
        without = render_tube(notes, VoiceProfile{}, 48000, 5, false, 0.35, nullptr);
    }
    ASSERT_EQ(with.size(), without.size());
    // "u" is corrected by a constant gain at this pitch: the ratio of the two
    // renders is that gain.
    const RenderPlan plan = plan_render(notes, VoiceProfile{}, 48000, 5, 0.35, nullptr);
    const auto corrections = vowel_level_corrections(plan, 1.0, 48000);
    const double gain = std::pow(10.0, corrections[0] / 20);
    // If the correction were close to 0 dB, both renders would be equal and the ratio test below
    // would pass without showing anything.
    EXPECT_GT(std::fabs(corrections[0]), 0.1);
    // The range stays inside the note, which sounds from 0.2 to 0.8 s. Samples below 0.001 are
    // skipped, because dividing two tiny floats would magnify their rounding beyond the tolerance.
    for (size_t i = 0.3 * 48000; i < 0.7 * 48000; i += 101)
        if (std::fabs(without[i]) > 1e-3) {
            EXPECT_NEAR(with[i] / without[i], gain, 1e-4 * gain) << i;
        }
}

TEST(SingTube, OperationsServeTheTubeRenderer) {
    std::vector<EngineNote> notes = {sung(0.1, 0.5, 60, "o", "m"), sung(0.6, 0.4, 60, "e", "t")};
    AutoCurves lanes;
    lanes.lane(AutoLane::Gender) = Curve{{0.0, 1.0}, {0.0, 0.4}};
    const auto tube = sing_phrase(notes, VoiceProfile{}, Renderer::Tube, 11, false, &lanes);
    // Shows what sing_phrase fills in by itself: a rate of 48000 and the value 0.35 that the
    // direct calls pass. The comparison is exact, so it must add no step of its own to the
    // samples.
    EXPECT_EQ(tube, render_tube(notes, VoiceProfile{}, 48000, 11, false, 0.35, &lanes));
    // A formant render in between leaves this thread's flags as it found them.
    const auto formant = sing_phrase(notes, VoiceProfile{}, Renderer::Formant, 11, false, &lanes);
    EXPECT_EQ(render_flags(), DEFAULT_RENDER_FLAGS);
    EXPECT_EQ(sing_phrase(notes, VoiceProfile{}, Renderer::Tube, 11, false, &lanes), tube);
    EXPECT_EQ(formant.size(), tube.size());
    EXPECT_NE(formant, std::vector<float>(tube.begin(), tube.end()));
    EXPECT_EQ(sing_phrase({}, VoiceProfile{}, Renderer::Tube, 11, false, nullptr).size(), 4800u);
}

TEST(SingTube, CalibrationOfTheTube) {
    const VoiceProfile voice;
    const double gain = measure_calibration_gain(Renderer::Tube, voice, voice.center_midi);
    EXPECT_TRUE(std::isfinite(gain));
    EXPECT_GT(gain, 0.0);
    EXPECT_EQ(measure_calibration_gain(Renderer::Tube, voice, voice.center_midi), gain);
    // The unnormalised output follows the voice's gain alone: half the gain,
    // twice the factor (up to the samples the 0.0001 threshold leaves out).
    VoiceProfile half;
    half.mode = "custom";
    half.gain = 0.5;
    VoiceProfile full = half;
    full.gain = 1.0;
    EXPECT_NEAR(measure_calibration_gain(Renderer::Tube, half, 57) / measure_calibration_gain(Renderer::Tube, full, 57),
                2.0, 0.01);
    VoiceProfile mute = full;
    mute.gain = 0;
    // With no sample above the threshold there is no RMS to divide by, and the factor is the
    // target level of 0.12 itself, not infinity.
    EXPECT_EQ(measure_calibration_gain(Renderer::Tube, mute, 57), 0.12);  // no sample above 0.0001
    // The promise: the unnormalised singing of the phrase, times the factor,
    // has an RMS of 0.12 over its sounding samples.
    const auto out = sing_phrase(calibration_phrase(voice.center_midi), voice, Renderer::Tube, 0, false, nullptr);
    // Repeats the measurement by hand. The threshold is applied to the sample before the factor,
    // so which samples count does not depend on the gain. If their RMS were 0.06, the factor would
    // have to be 2.
    double sum = 0;
    size_t count = 0;
    for (float v : out)
        if (std::fabs(v) > 0.0001f) {
            sum += (gain * v) * (gain * v);
            ++count;
        }
    ASSERT_GT(count, 0u);
    EXPECT_NEAR(std::sqrt(sum / static_cast<double>(count)), 0.12, 1e-9);
    EXPECT_EQ(out.size(),
              render_formant(calibration_phrase(voice.center_midi), voice, 48000, 0, false, 0.35, nullptr).size());
}

// The waveguide input of a tube: the nasal tube meets the left end of oral
// section oral - nasal + 1 (it joins between sections junction and junction + 1).
TEST(TubeWaveguideInput, JunctionAndEnds) {
    for (auto [scale, oral, nasal, j] : {std::tuple{1.0, 44u, 28u, 17u}, std::tuple{0.55, 80u, 50u, 31u}}) {
        const TubeSize size = tube_size(scale);
        ASSERT_EQ(size.oral_sections, oral);
        ASSERT_EQ(size.nasal_sections, nasal);
        // Two frames, so the signals passed in below have 2 x 64 = 128 samples. The second frame
        // has a lowered velum and a noise place, so that the frames differ and a mixed-up order
        // would show.
        ArticulationTracks tracks;
        tracks.vowel_shapes = {open_vowel_shape("a"), open_vowel_shape("i")};
        tracks.closure = {0.0, 0.0};
        tracks.closure_place = {36.5 / 43, 36.5 / 43};
        tracks.velum = {0.0, 0.5};
        tracks.noise_place = {std::numeric_limits<double>::quiet_NaN(), 36.5 / 43};
        tracks.noise_gain = {1.0, 1.0};
        const TubeCoefficients c = tube_coefficients(size, tracks);
        const WaveguideInput in =
            tube_waveguide_input(size, c, std::vector<double>(128, 1.0), std::vector<double>(128, 2.0));
        EXPECT_EQ(in.junction, j) << scale;
        EXPECT_EQ(in.oral_sections, oral);
        EXPECT_EQ(in.frame_len, 64u);
        EXPECT_EQ(in.section_loss, 0.9995);
        EXPECT_EQ(in.end_reflection, -0.85);
        // The source is all 1 and the noise all 2, so exchanging the two arguments would fail
        // here.
        EXPECT_EQ(in.source, std::vector<double>(128, 1.0));
        EXPECT_EQ(in.noise_signal, std::vector<double>(128, 2.0));
        EXPECT_EQ(in.oral_coefficients, c.oral_coefficients);
        EXPECT_EQ(in.junction_coefficients, c.junction_coefficients);
        EXPECT_EQ(in.nasal_coefficients, c.nasal_coefficients);
        EXPECT_EQ(in.noise_sections, c.noise_sections);
        EXPECT_EQ(in.glottal_reflection, c.glottal_reflection);
    }
}

// Without normalising, the level is the voice's gain alone; normalising brings
// the strongly voiced samples to an RMS of 0.12 times the gain.
TEST(RenderTube, NormalizeFalseGivesGainOnlyLevels) {
    const std::vector<EngineNote> notes = {sung(0.1, 0.4, 60, "a"), sung(0.5, 0.4, 62, "o", "m")};
    VoiceProfile full;
    full.mode = "custom";
    full.gain = 1.0;
    VoiceProfile half = full;
    half.gain = 0.5;
    // Both renders use the same seed and so the same noise. The gain is then the only difference,
    // and the samples can be compared one by one.
    const auto a = render_tube(notes, full, 48000, 3, false, 0.35, nullptr);
    const auto b = render_tube(notes, half, 48000, 3, false, 0.35, nullptr);
    ASSERT_EQ(a.size(), b.size());
    double peak = 0;
    for (size_t i = 0; i < a.size(); ++i) {
        // Exactly half (a subnormal float may round the other way once).
        if (std::fabs(a[i]) > 1e-30f)
            ASSERT_EQ(b[i], 0.5f * a[i]) << i;
        else
            ASSERT_NEAR(b[i], 0.5f * a[i], 1e-44f) << i;
        peak = std::max(peak, static_cast<double>(std::fabs(a[i])));
    }
    EXPECT_GT(peak, 1e-3);

    // Normalised: 0.12 x gain over the voiced samples whose voicing exceeds 0.9.
    RenderPlan plan;
    {
        ScopedRenderFlags flags(DEFAULT_RENDER_FLAGS);
        plan = plan_render(notes, half, 48000, 3, 0.35, nullptr);
    }
    const auto n = render_tube(notes, half, 48000, 3, true, 0.35, nullptr);
    ASSERT_EQ(n.size(), plan.len);
    double sum = 0, top = 0;
    size_t count = 0;
    for (size_t i = 0; i < n.size(); ++i) {
        top = std::max(top, static_cast<double>(std::fabs(n[i])));
        // Written as a negated comparison so that a NaN voicing is skipped as well. The plan and
        // the render have equal lengths, asserted above, so one index serves both.
        if (!plan.voiced[i] || !(plan.voicing[i] > 0.9)) continue;
        sum += static_cast<double>(n[i]) * n[i];
        ++count;
    }
    ASSERT_GT(count, 0u);
    // The peak stays within 0.98. The level check below holds only if no further scaling was
    // needed to keep it there, so this phrase must stay clear of that limit.
    EXPECT_LE(top, 0.98);
    // The target follows the voice's gain: 0.12 x 0.5 = 0.06.
    EXPECT_NEAR(std::sqrt(sum / static_cast<double>(count)), 0.12 * 0.5, 1e-5);
}

}  // namespace
