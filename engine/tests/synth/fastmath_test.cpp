// The engine's own transcendental functions against the system library: at
// most 1 ulp apart (the library is correctly rounded or nearly so, ours
// faithfully rounded) over millions of arguments, the range ends included.
#include "synth/fastmath.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <functional>
#include <limits>
#include <random>
#include <vector>

namespace {

// Distance in representable doubles; 0 for two NaNs.
int64_t ulps(double a, double b) {
    if (std::isnan(a) && std::isnan(b)) return 0;
    if (std::isnan(a) || std::isnan(b)) return std::numeric_limits<int64_t>::max();
    auto ordered = [](double x) {
        const int64_t i = std::bit_cast<int64_t>(x);
        return i < 0 ? std::numeric_limits<int64_t>::min() - i : i;
    };
    const int64_t d = ordered(a) - ordered(b);
    return d < 0 ? -d : d;
}

struct Sweep {
    int64_t worst = 0;
    double worst_at = 0;
    size_t exact = 0, count = 0;

    void add(double x, double ours, double reference) {
        const int64_t d = ulps(ours, reference);
        if (d > worst) {
            worst = d;
            worst_at = x;
        }
        exact += d == 0;
        ++count;
    }
};

// Uniform arguments in [lo, hi], then the ends and their neighbours.
Sweep sweep(double lo, double hi, size_t n, const std::function<double(double)>& ours,
            const std::function<double(double)>& reference, uint64_t seed) {
    std::mt19937_64 gen(seed);
    std::uniform_real_distribution<double> dist(lo, hi);
    Sweep s;
    for (size_t i = 0; i < n; ++i) {
        const double x = dist(gen);
        s.add(x, ours(x), reference(x));
    }
    for (double end : {lo, hi})
        for (double x = end, k = 0; k < 64; ++k, x = std::nextafter(x, end == lo ? hi : lo))
            s.add(x, ours(x), reference(x));
    return s;
}

// Arguments with uniformly random bit patterns between two positive doubles:
// every binade weighs the same.
Sweep sweep_binades(double lo, double hi, size_t n, const std::function<double(double)>& ours,
                    const std::function<double(double)>& reference, uint64_t seed) {
    std::mt19937_64 gen(seed);
    std::uniform_int_distribution<uint64_t> dist(std::bit_cast<uint64_t>(lo), std::bit_cast<uint64_t>(hi));
    Sweep s;
    for (size_t i = 0; i < n; ++i) {
        const double x = std::bit_cast<double>(dist(gen));
        s.add(x, ours(x), reference(x));
    }
    for (double x : {lo, hi}) s.add(x, ours(x), reference(x));
    return s;
}

void expect_within_one_ulp(const Sweep& s, const char* what) {
    EXPECT_LE(s.worst, 1) << what << ": " << s.worst << " ulp at " << std::hexfloat << s.worst_at;
    // Most results are the correctly rounded value itself.
    EXPECT_GT(static_cast<double>(s.exact), 0.85 * static_cast<double>(s.count)) << what;
}

constexpr size_t N = 1'000'000;

TEST(FastMath, ExpWithinOneUlp) {
    auto ours = [](double x) { return fastmath::exp(x); };
    auto ref = [](double x) { return std::exp(x); };
    expect_within_one_ulp(sweep(-745.2, 709.8, N, ours, ref, 1), "exp, whole range");
    expect_within_one_ulp(sweep(-40, 10, N, ours, ref, 2), "exp, formants and decays");
    expect_within_one_ulp(sweep(-1e-6, 1e-6, N / 4, ours, ref, 3), "exp near 0");
    EXPECT_EQ(fastmath::exp(0.0), 1.0);
    EXPECT_EQ(fastmath::exp(710.0), std::numeric_limits<double>::infinity());
    EXPECT_EQ(fastmath::exp(-746.0), 0.0);
    EXPECT_EQ(fastmath::exp(-std::numeric_limits<double>::infinity()), 0.0);
    EXPECT_TRUE(std::isnan(fastmath::exp(std::numeric_limits<double>::quiet_NaN())));
}

TEST(FastMath, LogWithinOneUlp) {
    auto ours = [](double x) { return fastmath::log(x); };
    auto ref = [](double x) { return std::log(x); };
    expect_within_one_ulp(
        sweep_binades(std::numeric_limits<double>::denorm_min(), std::numeric_limits<double>::max(), N, ours, ref, 4),
        "log, every binade");
    // The Gaussian draws take log(1 - u) for u in [0, 1).
    expect_within_one_ulp(sweep(0x1p-53, 1.0, N, ours, ref, 5), "log, (0, 1]");
    expect_within_one_ulp(sweep(0.9999, 1.0001, N / 4, ours, ref, 6), "log near 1");
    EXPECT_EQ(fastmath::log(1.0), 0.0);
    EXPECT_EQ(fastmath::log(0.0), -std::numeric_limits<double>::infinity());
    EXPECT_EQ(fastmath::log(std::numeric_limits<double>::infinity()), std::numeric_limits<double>::infinity());
    EXPECT_TRUE(std::isnan(fastmath::log(-1.0)));
    EXPECT_TRUE(std::isnan(fastmath::log(std::numeric_limits<double>::quiet_NaN())));
}

TEST(FastMath, SinCosWithinOneUlp) {
    auto s = [](double x) { return fastmath::sin(x); };
    auto c = [](double x) { return fastmath::cos(x); };
    auto rs = [](double x) { return std::sin(x); };
    auto rc = [](double x) { return std::cos(x); };
    const double two_pi = 2 * 3.141592653589793;
    // One turn (glottal phase, Box-Muller angles), a phrase's vibrato phase,
    // and the end of the accurate reduction.
    for (auto [lo, hi, seed] : {std::tuple{0.0, two_pi, 7}, std::tuple{-2e4, 2e4, 8}, std::tuple{-1e8, 1e8, 9}}) {
        expect_within_one_ulp(sweep(lo, hi, N, s, rs, seed), "sin");
        expect_within_one_ulp(sweep(lo, hi, N, c, rc, seed + 10), "cos");
    }
    // Next to multiples of pi / 2, where the reduction cancels most.
    Sweep near_s, near_c;
    for (int k = -20000; k <= 20000; ++k) {
        double x = k * (3.141592653589793 / 2);
        for (int j = 0; j < 8; ++j, x = std::nextafter(x, 1e300)) {
            near_s.add(x, fastmath::sin(x), std::sin(x));
            near_c.add(x, fastmath::cos(x), std::cos(x));
        }
    }
    expect_within_one_ulp(near_s, "sin near k pi / 2");
    expect_within_one_ulp(near_c, "cos near k pi / 2");
    // sincos gives the same values as the two alone.
    std::mt19937_64 gen(11);
    std::uniform_real_distribution<double> dist(-100, 100);
    for (int i = 0; i < 100000; ++i) {
        const double x = dist(gen);
        double sv, cv;
        fastmath::sincos(x, sv, cv);
        ASSERT_EQ(sv, fastmath::sin(x));
        ASSERT_EQ(cv, fastmath::cos(x));
    }
    Sweep tangent = sweep(
        -1.57, 1.57, N, [](double x) { return fastmath::tan(x); }, [](double x) { return std::tan(x); }, 18);
    EXPECT_LE(tangent.worst, 3) << "tan";
    EXPECT_EQ(fastmath::sin(0.0), 0.0);
    EXPECT_EQ(fastmath::cos(0.0), 1.0);
    EXPECT_TRUE(std::isnan(fastmath::sin(std::numeric_limits<double>::infinity())));
    EXPECT_TRUE(std::isnan(fastmath::cos(std::numeric_limits<double>::quiet_NaN())));
}

TEST(FastMath, PowersWithinOneUlp) {
    auto e2 = [](double x) { return fastmath::exp2(x); };
    auto r2 = [](double x) { return std::pow(2.0, x); };
    auto e10 = [](double x) { return fastmath::pow10(x); };
    auto r10 = [](double x) { return std::pow(10.0, x); };
    expect_within_one_ulp(sweep(-1074, 1023.9, N, e2, r2, 12), "2^x, whole range");
    // Pitch (MIDI - 69) / 12 and decibels / 20.
    expect_within_one_ulp(sweep(-12, 12, N, e2, r2, 13), "2^x, pitches");
    expect_within_one_ulp(sweep(-323, 308.2, N, e10, r10, 14), "10^x, whole range");
    expect_within_one_ulp(sweep(-5, 5, N, e10, r10, 15), "10^x, levels");
    EXPECT_EQ(fastmath::exp2(0.0), 1.0);
    EXPECT_EQ(fastmath::exp2(10.0), 1024.0);
    EXPECT_EQ(fastmath::pow10(0.0), 1.0);
    EXPECT_EQ(fastmath::pow10(2.0), 100.0);
    EXPECT_EQ(fastmath::pow10(400.0), std::numeric_limits<double>::infinity());

    // General powers where |y ln x| stays below 1: the logarithm's error,
    // scaled by y, adds at most 2 |y ln x| ulp to the exponential's.
    std::mt19937_64 gen(16);
    std::uniform_real_distribution<double> xs(0.3, 3.0), ys(-0.9, 0.9);
    Sweep s;
    for (size_t i = 0; i < N; ++i) {
        const double x = xs(gen), y = ys(gen);
        s.add(x, fastmath::pow(x, y), std::pow(x, y));
    }
    EXPECT_LE(s.worst, 2) << "pow";
    // Beyond it, within 1 + 2 |y ln x| ulp (16.6^b for b in [0, 1], w^2 of a filter).
    Sweep wide;
    std::uniform_real_distribution<double> bs(0.0, 1.0), ws(0.01, 1e5);
    for (size_t i = 0; i < N / 4; ++i) {
        const double b = bs(gen), w = ws(gen);
        wide.add(b, fastmath::pow(16.6, b), std::pow(16.6, b));
        EXPECT_LE(ulps(fastmath::pow(w, 2.0), w * w), 1 + static_cast<int64_t>(4 * std::fabs(std::log(w))));
    }
    EXPECT_LE(wide.worst, 1 + static_cast<int64_t>(2 * std::log(16.6)));
    EXPECT_EQ(fastmath::pow(5.0, 0.0), 1.0);
    EXPECT_EQ(fastmath::pow(1.0, 7.5), 1.0);
    EXPECT_EQ(fastmath::pow(0.0, 2.0), 0.0);
}

TEST(FastMath, Fmod1IsExact) {
    std::mt19937_64 gen(17);
    std::uniform_real_distribution<double> dist(-1e6, 1e6);
    for (size_t i = 0; i < N; ++i) {
        const double x = dist(gen);
        ASSERT_EQ(std::bit_cast<uint64_t>(fastmath::fmod1(x)), std::bit_cast<uint64_t>(std::fmod(x, 1.0))) << x;
    }
    for (double x : {0.0, -0.0, -3.0, 3.0, -0.5, 0x1p52, -0x1p53 - 2, 1e300, -1e300, 0x1p-1074, -0x1p-1074})
        EXPECT_EQ(std::bit_cast<uint64_t>(fastmath::fmod1(x)), std::bit_cast<uint64_t>(std::fmod(x, 1.0))) << x;
    EXPECT_TRUE(std::isnan(fastmath::fmod1(std::numeric_limits<double>::infinity())));
}

}  // namespace
