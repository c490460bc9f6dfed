// The signal toolkit: generator, curve lookup, filters, smoothers, noise tracks, resampler.
#include "synth/dsp.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <numbers>
#include <span>
#include <vector>

#include "synth/fastmath.h"
#include "synth/kernels/kernels.h"

namespace {

TEST(NoiseRngTest, SeedZeroMatchesSplitMix64OutputsTwoToFive) {
    const NoiseRng rng = NoiseRng::seeded(0);
    // A standard SplitMix64 sequence from 0 gives 0xE220A8397B1DCDAF first
    // (never used), then these four.
    EXPECT_EQ(rng.state[0], 0x6E789E6AA1B965F4ull);
    EXPECT_EQ(rng.state[1], 0x06C45D188009454Full);
    EXPECT_EQ(rng.state[2], 0xF88BB8A8724C81ECull);
    EXPECT_EQ(rng.state[3], 0x1B39896A51A8749Bull);
    EXPECT_FALSE(rng.spare.has_value());
}

TEST(NoiseRngTest, Next64Sequence) {
    NoiseRng rng = NoiseRng::seeded(0);
    EXPECT_EQ(rng.next64(), 0x422EA740D0977210ull);
    EXPECT_EQ(rng.next64(), 0xE062B061B42E2928ull);
    EXPECT_EQ(rng.next64(), 0x5A071FC5930841B6ull);
}

TEST(NoiseRngTest, UniformAndBoxMullerPair) {
    NoiseRng a = NoiseRng::seeded(0);
    EXPECT_EQ(a.uniform(), 0.2585243733634266);
    EXPECT_EQ(a.uniform(), 0.8765058744940509);

    NoiseRng b = NoiseRng::seeded(0);
    EXPECT_EQ(b.normal(), 0.5520623862603995);  // r cos(theta) from two uniforms
    ASSERT_TRUE(b.spare.has_value());
    const NoiseRng after_pair = b;
    EXPECT_EQ(b.normal(), -0.5417131143532478);  // the cached r sin(theta)
    EXPECT_FALSE(b.spare.has_value());
    EXPECT_EQ(b.state, after_pair.state);  // the spare costs no draw
}

// The inverse of an odd number modulo 2^64 (Newton's iteration).
uint64_t inverse_of(uint64_t odd) {
    uint64_t inv = odd;
    for (int k = 0; k < 6; ++k) inv *= 2 - odd * inv;
    return inv;
}

// The state word whose draw gives the uniform v * 2^-53 (v below 2^53):
// the inverse of (rotl(s * 5, 7) * 9) >> 11 with the low bits zero.
uint64_t word_for(uint64_t v) {
    const uint64_t r = (v << 11) * inverse_of(9);
    return ((r >> 7) | (r << 57)) * inverse_of(5);
}

// A generator whose next two uniforms are v1 * 2^-53 and v2 * 2^-53: the
// first draw reads s[1], the second s[1] ^ s[2] ^ s[0].
NoiseRng drawing(uint64_t v1, uint64_t v2) {
    NoiseRng rng;
    rng.state = {0, word_for(v1), word_for(v1) ^ word_for(v2), 0x9E3779B97F4A7C15ull};
    return rng;
}

// fill_normal against normal() one value at a time, on each build of the
// vectorised loops.
template <class Check>
void on_every_path(Check&& check) {
    std::vector<SimdPath> paths{SimdPath::Baseline};
    if (simd_avx2_available()) paths.push_back(SimdPath::Avx2);
    for (SimdPath path : paths) {
        force_simd_path(path);
        check(path);
    }
    force_simd_path(simd_avx2_available() ? SimdPath::Avx2 : SimdPath::Baseline);
}

TEST(NoiseRngTest, CraftedStateDrawsTheChosenUniforms) {
    NoiseRng rng = drawing(12345, (uint64_t{1} << 53) - 1);
    EXPECT_EQ(rng.uniform(), 12345 * 0x1.0p-53);
    EXPECT_EQ(rng.uniform(), 1.0 - 0x1.0p-53);
}

TEST(NoiseRngTest, FillNormalMatchesOneDrawAtATimeAtTheRangeEnds) {
    constexpr uint64_t ONE = uint64_t{1} << 53;
    // 1 - u for u = v 2^-53 is the logarithm's argument: 1 and 2^-53 at the
    // ends, just below 1 and just above 1/2 (its series for small f),
    // either side of where the mantissa is halved (about sqrt 2) and of the
    // band near sqrt 2 with its own form, at several exponents.
    auto below_one = [&](double x) { return static_cast<uint64_t>((1.0 - x) * 0x1.0p53); };
    const double halve = 1.0 + 0x6a09c * 0x1p-20, band_lo = 1.0 + 0x6147a * 0x1p-20, band_hi = 1.0 + 0x6b852 * 0x1p-20;
    std::vector<uint64_t> radii{0, ONE - 1, 1, 2, 3, ONE / 2 - 1, ONE / 2 - 2, ONE / 2 + 1, ONE - 2};
    for (double scale : {0.5, 0.0625, 0x1p-20, 0x1p-40}) {
        for (double m : {halve, band_lo, band_hi, 1.4}) {
            const uint64_t v = below_one(m * scale);
            for (uint64_t d : {v - 1, v, v + 1}) radii.push_back(d);
        }
    }
    // u2 = v 2^-53 turns into the angle 2 pi u2: quadrant and octant edges, both ends.
    const std::vector<uint64_t> angles{0,       1,           ONE / 8,       ONE / 4,       ONE / 4 - 1, ONE / 4 + 1,
                                       ONE / 2, ONE / 2 - 1, 3 * (ONE / 4), 7 * (ONE / 8), ONE - 1,     ONE - 2};
    on_every_path([&](SimdPath path) {
        for (size_t k = 0; k < radii.size(); ++k) {
            // The chosen pair first (the first lane of the vectorised loop), then 63 more.
            const uint64_t angle = angles[k % angles.size()];
            NoiseRng block = drawing(radii[k], angle), single = block;
            std::vector<double> values(128);
            block.fill_normal(values);
            for (size_t i = 0; i < values.size(); ++i)
                ASSERT_EQ(values[i], single.normal()) << static_cast<int>(path) << " " << radii[k] << " " << i;
            EXPECT_EQ(block, single);
        }
        // Long runs crossing the blocks, with a spare value first and last.
        for (size_t n : {size_t{1}, size_t{2}, size_t{511}, size_t{512}, size_t{513}, size_t{5001}}) {
            NoiseRng block = NoiseRng::seeded(n), single = block;
            block.normal();
            single.normal();
            std::vector<double> values(n);
            block.fill_normal(values);
            for (size_t i = 0; i < n; ++i) ASSERT_EQ(values[i], single.normal()) << n << " " << i;
            EXPECT_EQ(block, single);
        }
    });
}

TEST(CurveValueAt, Table) {
    const std::vector<double> t2{0, 1}, c2{10, 20};
    const std::vector<double> t3{0, 0, 1}, c3{5, 7, 9};
    const std::vector<double> t1{0.5}, c1{3};
    const std::vector<double> none;
    struct Case {
        const std::vector<double>* t;
        const std::vector<double>* c;
        double x, expected;
    };
    const Case cases[] = {
        {&t2, &c2, -1, -100},  {&t2, &c2, 0.25, 12.5},  {&t2, &c2, 0, 10},  {&t2, &c2, 1, 20},
        {&t2, &c2, 2, 100},    {&t3, &c3, 0, 7},        {&t3, &c3, 0.5, 8}, {&t1, &c1, 0.5, 3},
        {&t1, &c1, 0.4, -100}, {&none, &none, 0, -100},
    };
    for (const Case& c : cases) EXPECT_EQ(curve_value_at(c.x, *c.t, *c.c, -100, 100), c.expected) << c.x;
}

TEST(CurveValueAt, ShortValueListReadOverShorterLength) {
    const std::vector<double> t{0, 1, 2}, c{10, 20};
    EXPECT_EQ(curve_value_at(0.5, t, c, -1, -2), 15.0);
    EXPECT_EQ(curve_value_at(1.5, t, c, -1, -2), -2.0);  // beyond the last readable point
}

TEST(IirFilter, Table) {
    const std::vector<double> impulse{1, 0, 0, 0};
    const std::vector<double> twos{2, 2, 2, 2};
    struct Case {
        std::vector<double> b, a, x, y;
    };
    const Case cases[] = {
        {{2}, {2}, {0.3, -1.5, 7}, {0.3, -1.5, 7}},
        {{1}, {1, -0.5}, impulse, {1, 0.5, 0.25, 0.125}},
        {{0.5, 0.5}, {1}, twos, {1, 2, 2, 2}},
        {{1, 0, 0, 1}, {1}, impulse, {1, 0, 0, 1}},
        {{1}, {}, twos, {0, 0, 0, 0}},
    };
    for (const Case& c : cases) EXPECT_EQ(iir_filter(c.b, c.a, c.x), c.y);
}

TEST(IirFilter, SecondOrderMatchesTheTransposedFormOverManyBlocks) {
    // The biquad path against the general recursion written out, over more
    // values than one of its blocks holds, with coefficients to normalise.
    NoiseRng rng = NoiseRng::seeded(12);
    std::vector<double> x(1777);
    for (double& v : x) v = rng.normal();
    const std::vector<double> b{0.3, -0.1, 0.25}, a{2.0, -1.1, 0.42};
    std::vector<double> expected;
    double z[2] = {0.0, 0.0};
    for (double v : x) {
        const double out = (b[0] / a[0]) * v + z[0];
        z[0] = z[1] + (b[1] / a[0]) * v - (a[1] / a[0]) * out;
        z[1] = 0.0 + (b[2] / a[0]) * v - (a[2] / a[0]) * out;
        expected.push_back(out);
    }
    EXPECT_EQ(iir_filter(b, a, x), expected);
    EXPECT_TRUE(iir_filter(b, a, std::vector<double>{}).empty());
}

TEST(IirFilter, TwoSignalsSideBySideMatchOneAtATime) {
    NoiseRng rng = NoiseRng::seeded(4);
    std::vector<double> x1(1001), x2(1001), shorter(10);
    for (double& v : x1) v = rng.normal();
    for (double& v : x2) v = rng.normal();
    const FilterCoefficients hp = design_butterworth(2, BandSpec::highpass(3000), 48000);
    const std::vector<std::pair<std::vector<double>, std::vector<double>>> filters{
        {hp.b, hp.a}, {{0.5, 0.25}, {2.0, -0.3, 0.1}}, {{1}, {1, -0.5}}, {{1, 2, 3, 4}, {1, 0.1}}, {{1}, {}}};
    for (const auto& [b, a] : filters) {
        const auto two = iir_filter_two(b, a, x1, x2);
        EXPECT_EQ(two[0], iir_filter(b, a, x1));
        EXPECT_EQ(two[1], iir_filter(b, a, x2));
        const auto uneven = iir_filter_two(b, a, x1, shorter);
        EXPECT_EQ(uneven[0], iir_filter(b, a, x1));
        EXPECT_EQ(uneven[1], iir_filter(b, a, shorter));
    }
}

double response_magnitude(const FilterCoefficients& f, double freq, double rate) {
    const std::complex<double> z = std::polar(1.0, -2.0 * std::numbers::pi * freq / rate);
    std::complex<double> num = 0, den = 0, zk = 1;
    for (size_t k = 0; k < std::max(f.b.size(), f.a.size()); ++k) {
        if (k < f.b.size()) num += f.b[k] * zk;
        if (k < f.a.size()) den += f.a[k] * zk;
        zk *= z;
    }
    return std::abs(num / den);
}

TEST(Butterworth, SecondOrderLowAndHighPassCoefficients) {
    const FilterCoefficients lp = design_butterworth(2, BandSpec::lowpass(1000), 48000);
    ASSERT_EQ(lp.b.size(), 3u);
    ASSERT_EQ(lp.a.size(), 3u);
    EXPECT_EQ(lp.a[0], 1.0);
    const double b_lp[] = {0.0039161, 0.0078323, 0.0039161};
    const double a_ref[] = {1, -1.8153411, 0.8310056};
    for (int k = 0; k < 3; ++k) {
        EXPECT_NEAR(lp.b[k], b_lp[k], 1e-7);
        EXPECT_NEAR(lp.a[k], a_ref[k], 1e-7);
    }
    EXPECT_NEAR(lp.b[0] + lp.b[1] + lp.b[2], lp.a[0] + lp.a[1] + lp.a[2], 1e-15);
    EXPECT_NEAR(response_magnitude(lp, 1000, 48000), std::sqrt(0.5), 1e-12);

    const FilterCoefficients hp = design_butterworth(2, BandSpec::highpass(1000), 48000);
    const double b_hp[] = {0.9115867, -1.8231733, 0.9115867};
    for (int k = 0; k < 3; ++k) {
        EXPECT_NEAR(hp.b[k], b_hp[k], 1e-7);
        EXPECT_NEAR(hp.a[k], a_ref[k], 1e-7);
    }
    EXPECT_NEAR(hp.b[0] + hp.b[1] + hp.b[2], 0.0, 1e-15);
    EXPECT_NEAR(response_magnitude(hp, 1000, 48000), std::sqrt(0.5), 1e-12);
}

TEST(Butterworth, BandpassHasFiveCoefficientsAndHalfPowerEdges) {
    const FilterCoefficients bp = design_butterworth(2, BandSpec::bandpass(2000, 6000), 48000);
    ASSERT_EQ(bp.b.size(), 5u);
    ASSERT_EQ(bp.a.size(), 5u);
    EXPECT_EQ(bp.a[0], 1.0);
    EXPECT_NEAR(response_magnitude(bp, 2000, 48000), std::sqrt(0.5), 1e-9);
    EXPECT_NEAR(response_magnitude(bp, 6000, 48000), std::sqrt(0.5), 1e-9);
    EXPECT_NEAR(response_magnitude(bp, std::sqrt(2000.0 * 6000.0) * 1.0, 48000), 1.0, 0.02);
    EXPECT_LT(response_magnitude(bp, 100, 48000), 0.01);
    EXPECT_LT(response_magnitude(bp, 20000, 48000), 0.05);
}

TEST(PolyFromRoots, ExpandsProduct) {
    const std::complex<double> roots[] = {{1, 0}, {2, 0}, {0, 1}, {0, -1}};
    // (z-1)(z-2)(z^2+1) = z^4 - 3z^3 + 3z^2 - 3z + 2
    EXPECT_EQ(poly_from_roots(roots), (std::vector<double>{1, -3, 3, -3, 2}));
    EXPECT_EQ(poly_from_roots({}), (std::vector<double>{1}));
}

TEST(SmoothZeroPhase, ShortConstantsSkipAndConstantsStay) {
    const std::vector<double> x{0, 1, 0, 5, -2};
    EXPECT_EQ(smooth_zero_phase(x, 1.49, 1.0), x);
    const std::vector<double> flat(50, 0.37);
    for (double tau : {0.01, 0.1, 10.0})
        for (double v : smooth_zero_phase(flat, tau, 100.0)) EXPECT_NEAR(v, 0.37, 1e-14);
    // A forward and a backward pass: symmetric around a centred impulse.
    std::vector<double> imp(401, 0.0);
    imp[200] = 1.0;
    const auto y = smooth_zero_phase(imp, 0.05, 100.0);
    for (int k = 1; k < 15; ++k) EXPECT_NEAR(y[200 - k], y[200 + k], 1e-12) << k;
    const double a = std::exp(-1.0 / 5.0);
    EXPECT_NEAR(y[201] / y[200], a, 1e-12);
}

TEST(SmoothVariableLag, PerPointConstantsAndUntouchedTail) {
    const std::vector<double> x{0, 10, 10, 10, 10, 10};
    const std::vector<double> taus{0.0, 0.02, 0.02, 1.0};  // rate 100: 0 follows, 2 and 100 points smooth
    const auto y = smooth_variable_lag(x, taus, 100.0, 1);
    const double a = std::exp(-1.0 / 2.0);
    EXPECT_EQ(y[0], 0.0);
    EXPECT_EQ(y[1], a * 0.0 + (1 - a) * 10.0);
    EXPECT_EQ(y[2], a * y[1] + (1 - a) * 10.0);
    EXPECT_EQ(y[4], 10.0);  // beyond the time constants
    EXPECT_EQ(y[5], 10.0);
    EXPECT_EQ(smooth_variable_lag(x, {}, 100.0, 2), x);
    // Two passes are the one-pass result smoothed again.
    const auto twice = smooth_variable_lag(x, taus, 100.0, 2);
    EXPECT_EQ(twice, smooth_variable_lag(y, taus, 100.0, 1));
}

TEST(SmoothVariableLag, OneSweepOfTwoPassesMatchesPassAfterPass) {
    // Runs of equal constants, changes at every point, too-short constants
    // (0 follows the input), a NaN constant, and a track longer than its
    // constants; two and three passes against single passes in turn.
    NoiseRng rng = NoiseRng::seeded(31);
    std::vector<double> x(3000), taus(2900);
    for (double& v : x) v = rng.normal();
    for (size_t i = 0; i < taus.size(); ++i)
        taus[i] = i < 1000 ? 0.004 + 0.002 * static_cast<double>(i / 250) : 0.001 * static_cast<double>(i % 7);
    taus[2890] = std::nan("");  // from here on the values are NaN
    taus[2891] = std::nan("");
    auto passes = [&](uint64_t count) {
        std::vector<double> y = x;
        for (uint64_t p = 0; p < count; ++p) y = smooth_variable_lag(std::move(y), taus, 8000.0, 1);
        return y;
    };
    for (uint64_t count : {uint64_t{2}, uint64_t{3}}) {
        const auto sweep = smooth_variable_lag(x, taus, 8000.0, count);
        const auto expected = passes(count);
        ASSERT_EQ(sweep.size(), expected.size());
        for (size_t i = 0; i < sweep.size(); ++i) {
            if (std::isnan(expected[i]))
                EXPECT_TRUE(std::isnan(sweep[i])) << count << " " << i;
            else
                ASSERT_EQ(sweep[i], expected[i]) << count << " " << i;
        }
        for (size_t i = taus.size(); i < x.size(); ++i) EXPECT_EQ(sweep[i], x[i]) << i;
    }
}

TEST(SmoothedNoiseTrack, LengthsSpreadAndDeterminism) {
    NoiseRng a = NoiseRng::seeded(7);
    EXPECT_TRUE(smoothed_noise_track(a, 0, 3.0, 100.0).empty());
    EXPECT_EQ(a, NoiseRng::seeded(7));  // n = 0 draws nothing

    NoiseRng one = NoiseRng::seeded(7);
    NoiseRng ref = NoiseRng::seeded(7);
    const double beta = std::exp(-2.0 * std::numbers::pi * 3.0 / 100.0);
    const auto single = smoothed_noise_track(one, 1, 3.0, 100.0);
    ASSERT_EQ(single.size(), 1u);
    EXPECT_EQ(single[0], (1.0 - beta) * ref.normal());  // spread 0: left as smoothed

    NoiseRng b = NoiseRng::seeded(11);
    const auto track = smoothed_noise_track(b, 4000, 60.0, 48000.0);
    double mean = 0, sq = 0;
    for (double v : track) mean += v;
    mean /= 4000;
    for (double v : track) sq += (v - mean) * (v - mean);
    EXPECT_NEAR(sq / 4000, 1.0, 1e-12);
    NoiseRng c = NoiseRng::seeded(11);
    EXPECT_EQ(smoothed_noise_track(c, 4000, 60.0, 48000.0), track);
    EXPECT_EQ(b, c);
}

// The plain one-track forms the side-by-side smoothers must reproduce bit
// for bit: one pass at a time, one track at a time.
std::vector<double> plain_zero_phase(std::vector<double> t, double tau, double rate) {
    const double steps = tau * rate;
    if (steps < 1.5 || t.empty()) return t;
    const double a = fastmath::exp(-1.0 / steps), b = 1.0 - a;
    double y = t[0];
    for (double& v : t) v = y = a * y + b * v;
    y = t.back();
    for (size_t i = t.size(); i-- > 0;) t[i] = y = a * y + b * t[i];
    return t;
}

std::vector<double> plain_noise(NoiseRng& rng, size_t n, double fc, double rate) {
    std::vector<double> t(n);
    for (double& v : t) v = rng.normal();
    const double beta = fastmath::exp(-2.0 * std::numbers::pi * fc / rate);
    double y = 0.0;
    for (double& v : t) v = y = beta * y + (1.0 - beta) * v;
    if (n == 0) return t;
    double sum = 0.0, sq = 0.0;
    for (double v : t) sum += v;
    const double mean = sum / static_cast<double>(n);
    for (double v : t) sq += (v - mean) * (v - mean);
    const double var = sq / static_cast<double>(n);
    if (var > 0.0)
        for (double& v : t) v = v / std::sqrt(var);
    return t;
}

TEST(SideBySide, ZeroPhaseTracksMatchOneAtATime) {
    // Mixed lengths (grouped by length), a skipped short constant, an empty
    // track, a NaN constant and more tracks than run in one group.
    const std::vector<size_t> lengths{300, 300, 17, 300, 0, 300, 300, 300, 300, 17, 1};
    const std::vector<double> taus{0.01, 0.002, 0.05, 0.01, 0.01, 0.0001, 0.3, std::nan(""), 0.02, 0.01, 0.04};
    std::vector<std::vector<double>> tracks, expected;
    NoiseRng rng = NoiseRng::seeded(5);
    for (size_t j = 0; j < lengths.size(); ++j) {
        tracks.emplace_back(lengths[j]);
        for (double& v : tracks.back()) v = rng.normal();
        expected.push_back(plain_zero_phase(tracks.back(), taus[j], 1000.0));
    }
    std::vector<std::span<double>> spans(tracks.begin(), tracks.end());
    smooth_zero_phase_tracks(spans, taus, 1000.0);
    for (size_t j = 0; j < tracks.size(); ++j) {
        ASSERT_EQ(tracks[j].size(), expected[j].size()) << j;
        for (size_t i = 0; i < tracks[j].size(); ++i) {
            // NaN constants give NaN values; every other value is equal to the bit.
            if (std::isnan(expected[j][i]))
                EXPECT_TRUE(std::isnan(tracks[j][i])) << j << " " << i;
            else
                ASSERT_EQ(tracks[j][i], expected[j][i]) << j << " " << i;
        }
    }
    EXPECT_NE(tracks[0], tracks[1]);
    EXPECT_EQ(smooth_zero_phase(spans[3], 0.01, 1000.0), plain_zero_phase(tracks[3], 0.01, 1000.0));
}

TEST(SideBySide, ForwardTwiceTracksMatchOneAtATime) {
    const std::vector<size_t> lengths{1, 250, 250, 250, 40, 250, 250, 250, 250};
    std::vector<std::vector<double>> tracks, expected;
    std::vector<double> alphas;
    NoiseRng rng = NoiseRng::seeded(9);
    for (size_t j = 0; j < lengths.size(); ++j) {
        tracks.emplace_back(lengths[j]);
        for (double& v : tracks.back()) v = rng.normal();
        alphas.push_back(0.5 + 0.05 * static_cast<double>(j));
        expected.push_back(tracks.back());
        one_pole_forward(expected.back(), alphas.back());
        one_pole_forward(expected.back(), alphas.back());
    }
    std::vector<std::span<double>> spans(tracks.begin(), tracks.end());
    one_pole_forward_twice_tracks(spans, alphas);
    EXPECT_EQ(tracks, expected);
}

TEST(SideBySide, NoiseTracksDrawInOrderAndMatchOneAtATime) {
    // Odd lengths carry a normal pair's second value into the next track.
    for (size_t n : {size_t{0}, size_t{1}, size_t{2}, size_t{999}, size_t{1000}}) {
        for (size_t count : {size_t{1}, size_t{4}, size_t{5}, size_t{8}}) {
            std::vector<double> fcs;
            for (size_t j = 0; j < count; ++j) fcs.push_back(0.4 + 7.0 * static_cast<double>(j));
            NoiseRng side = NoiseRng::seeded(21), plain = NoiseRng::seeded(21);
            const auto tracks = smoothed_noise_tracks(side, n, fcs, 4000.0);
            ASSERT_EQ(tracks.size(), count);
            for (size_t j = 0; j < count; ++j)
                EXPECT_EQ(tracks[j], plain_noise(plain, n, fcs[j], 4000.0)) << n << " " << count << " " << j;
            EXPECT_EQ(side, plain) << n << " " << count;
        }
    }
    NoiseRng one = NoiseRng::seeded(3), ref = NoiseRng::seeded(3);
    EXPECT_EQ(smoothed_noise_track(one, 777, 80.0, 48000.0), plain_noise(ref, 777, 80.0, 48000.0));
}

TEST(HoldFill, GapsTakeTheValueBeforeThem) {
    const double N = std::nan("");
    struct Case {
        std::vector<double> in, out;
    };
    const std::vector<Case> cases{
        {{}, {}},
        {{N, N, N}, {7, 7, 7}},  // no set value: the fallback
        {{N, N, 2, N, 3}, {2, 2, 2, 2, 3}},
        {{1, 2, 3, 4, 5, 6, 7, 8, 9}, {1, 2, 3, 4, 5, 6, 7, 8, 9}},
        {{1, 2, 3, 4, 5, N, N, N, N, N, N, 6, 7, N}, {1, 2, 3, 4, 5, 5, 5, 5, 5, 5, 5, 6, 7, 7}},
        {{-0.0, N, 4, 4, 4, 4, 4, 4, N}, {-0.0, -0.0, 4, 4, 4, 4, 4, 4, 4}},
    };
    for (size_t c = 0; c < cases.size(); ++c) {
        std::vector<double> t = cases[c].in;
        hold_fill(t, 7.0);
        ASSERT_EQ(t.size(), cases[c].out.size());
        for (size_t i = 0; i < t.size(); ++i) {
            EXPECT_EQ(t[i], cases[c].out[i]) << c << " " << i;
            EXPECT_EQ(std::signbit(t[i]), std::signbit(cases[c].out[i])) << c << " " << i;
        }
    }
    // Every gap position and length against the one-at-a-time rule.
    for (size_t start = 0; start < 9; ++start)
        for (size_t gap = 1; gap < 9; ++gap) {
            std::vector<double> t(20);
            for (size_t i = 0; i < t.size(); ++i) t[i] = static_cast<double>(i) + 0.5;
            for (size_t i = start; i < std::min(start + gap, t.size()); ++i) t[i] = N;
            std::vector<double> expected = t;
            for (size_t i = 0; i < expected.size(); ++i)
                if (std::isnan(expected[i])) expected[i] = i == 0 ? expected[start + gap] : expected[i - 1];
            hold_fill(t, 7.0);
            EXPECT_EQ(t, expected) << start << " " << gap;
        }
}

TEST(ResampleRational, Lengths) {
    struct Case {
        size_t in;
        uint64_t up, down;
        size_t out;
    };
    const Case cases[] = {{10, 1, 4, 3}, {147, 160, 147, 160}, {0, 3, 2, 0}, {5, 2, 1, 10}, {7, 1, 1, 7}, {9, 1, 4, 3}};
    for (const Case& c : cases) {
        const std::vector<double> x(c.in, 1.0);
        EXPECT_EQ(resample_rational(x, c.up, c.down).size(), c.out) << c.in << " " << c.up << "/" << c.down;
    }
}

TEST(ResampleRational, DecimationIsShiftInvariantToTheLastBit) {
    // Four leading zeros shift every output by one; each output is the same
    // sum of the same products in the same order, near the edges as inside.
    std::vector<double> x(403);
    uint64_t state = 12345;
    for (double& v : x) {
        state = state * 6364136223846793005ull + 1442695040888963407ull;
        v = static_cast<double>(state >> 11) * 0x1.0p-53 - 0.5;
    }
    std::vector<double> shifted(4, 0.0);
    shifted.insert(shifted.end(), x.begin(), x.end());
    const auto y = resample_rational(x, 1, 4);
    const auto z = resample_rational(shifted, 1, 4);
    ASSERT_EQ(y.size(), 101u);
    ASSERT_EQ(z.size(), 102u);
    for (size_t i = 0; i < y.size(); ++i) EXPECT_EQ(z[i + 1], y[i]) << i;
    // Up 3, down 2: two leading zeros shift the outputs by three.
    const std::vector<double> two(shifted.begin() + 2, shifted.end());
    const auto u = resample_rational(x, 3, 2);
    const auto w = resample_rational(two, 3, 2);
    ASSERT_EQ(u.size(), 605u);
    for (size_t i = 0; i < u.size(); ++i) EXPECT_EQ(w[i + 3], u[i]) << i;
}

TEST(ResampleRational, DecimationOfLongSignalsIsShiftInvariantOnEveryPath) {
    // Lengths whose interior spans several chunks and ends in every kind of
    // remainder (groups of 32, a last group of 16, single outputs); one
    // leading stream of zeros shifts every output by one.
    struct Case {
        uint64_t down;
        size_t len;
    };
    const Case cases[] = {{4, 4003}, {4, 4131}, {4, 2175}, {2, 1100}, {3, 3001}, {4, 173}};
    on_every_path([&](SimdPath path) {
        for (const Case& c : cases) {
            std::vector<double> x(c.len);
            uint64_t state = 99 + c.len;
            for (double& v : x) {
                state = state * 6364136223846793005ull + 1442695040888963407ull;
                v = static_cast<double>(state >> 11) * 0x1.0p-53 - 0.5;
            }
            std::vector<double> shifted(c.down, 0.0);
            shifted.insert(shifted.end(), x.begin(), x.end());
            const auto y = resample_rational(x, 1, c.down);
            const auto z = resample_rational(shifted, 1, c.down);
            ASSERT_EQ(y.size(), (c.len + c.down - 1) / c.down);
            for (size_t i = 0; i < y.size(); ++i)
                ASSERT_EQ(z[i + 1], y[i]) << static_cast<int>(path) << " " << c.down << " " << c.len << " " << i;
        }
    });
}

TEST(ResampleRational, InterpolationIsShiftInvariantToTheLastBit) {
    // k leading zeros shift every output by k up: the same sum of the same
    // products in the same order, whether an output lies near an edge or
    // inside, for lengths on both sides of where the inside begins to count,
    // on each build of the vectorised loops.
    struct Case {
        uint64_t up;
        size_t len, shift;
    };
    const Case cases[] = {{2, 403, 1}, {2, 403, 5}, {3, 250, 2}, {4, 61, 3}, {2, 36, 1}, {2, 37, 1}, {2, 20, 4}};
    on_every_path([&](SimdPath path) {
        for (const Case& c : cases) {
            std::vector<double> x(c.len);
            uint64_t state = 777 + c.len;
            for (double& v : x) {
                state = state * 6364136223846793005ull + 1442695040888963407ull;
                v = static_cast<double>(state >> 11) * 0x1.0p-53 - 0.5;
            }
            std::vector<double> shifted(c.shift, 0.0);
            shifted.insert(shifted.end(), x.begin(), x.end());
            const auto y = resample_rational(x, c.up, 1);
            const auto z = resample_rational(shifted, c.up, 1);
            ASSERT_EQ(y.size(), c.len * c.up);
            ASSERT_EQ(z.size(), (c.len + c.shift) * c.up);
            for (size_t i = 0; i < y.size(); ++i)
                EXPECT_EQ(z[i + c.shift * c.up], y[i])
                    << static_cast<int>(path) << " " << c.up << " " << c.len << " " << i;
        }
    });
}

TEST(ResampleRational, InterpolationMatchesItsKernelOneTermAtATime) {
    // An impulse at input j puts the kernel's taps h[10 up + i - j up] on the
    // outputs; a sum of two impulses adds the two taps in input order.
    const uint64_t up = 2;
    const size_t len = 100;
    std::vector<double> one(len, 0.0);
    one[50] = 1.0;
    const auto h = resample_rational(one, up, 1);  // h[i - 80] at output i, taps 0 .. 40
    std::vector<double> two(len, 0.0);
    two[40] = 0.75;
    two[45] = -1.25;
    const auto y = resample_rational(two, up, 1);
    ASSERT_EQ(y.size(), len * up);
    for (size_t i = 0; i < y.size(); ++i) {
        auto tap = [&](size_t j, size_t out) {
            const int64_t k = 10 * static_cast<int64_t>(up) + static_cast<int64_t>(out) - static_cast<int64_t>(j * up);
            return k >= 0 && k <= 40 ? h[static_cast<size_t>(k - 20 + 100)] : 0.0;
        };
        const double expected = 0.0 + 0.75 * tap(40, i) + -1.25 * tap(45, i);
        EXPECT_EQ(y[i], expected) << i;
    }
}

TEST(ResampleRational, IdentityAndDcGain) {
    std::vector<double> x(64);
    for (size_t i = 0; i < x.size(); ++i)
        x[i] = std::sin(0.3 * static_cast<double>(i)) + 0.1 * static_cast<double>(i % 5);
    const auto y = resample_rational(x, 1, 1);
    ASSERT_EQ(y.size(), x.size());
    for (size_t i = 0; i < x.size(); ++i) EXPECT_NEAR(y[i], x[i], 1e-12);

    // Up by 2: every even output is an input point, DC gain 1 inside the signal.
    const std::vector<double> flat(200, 0.5);
    const auto up = resample_rational(flat, 2, 1);
    for (size_t i = 40; i < 360; ++i) EXPECT_NEAR(up[i], 0.5, 2e-3) << i;
    // Down by 4 of a slow sine keeps it (zero delay: output i sits at input 4i).
    std::vector<double> slow(800);
    for (size_t i = 0; i < slow.size(); ++i) slow[i] = std::sin(2 * std::numbers::pi * static_cast<double>(i) / 200.0);
    const auto down = resample_rational(slow, 1, 4);
    ASSERT_EQ(down.size(), 200u);
    for (size_t i = 20; i < 180; ++i) EXPECT_NEAR(down[i], slow[4 * i], 1e-3) << i;
    EXPECT_TRUE(resample_rational(slow, 1, 0).empty());
}

}  // namespace
