// The engine's own transcendental functions. The system's maths library picks
// a variant per processor at run time (with or without fused multiply-adds),
// so its last bits differ between machines; these are plain C++ with every
// operation written out (the build forbids contraction), so they give the same
// bits on every IEEE 754 double machine, and they are inline, so the
// per-sample loops call nothing.
//
// Accuracy, measured against the correctly rounded value (engine tests compare
// with the library over millions of arguments):
// - exp, log, sin, cos, sincos: below 1 ulp (faithfully rounded) over their
//   whole domain, sin and cos for |x| < 2^26 * pi / 2 (about 1.05e8; beyond it
//   the reduction loses bits but stays deterministic);
// - exp2 and pow10 (2^x and 10^x): below 1 ulp; the argument's product with
//   ln 2 or ln 10 is carried in two doubles;
// - tan: below 3 ulp (one rounding on top of the two kernels; the engine
//   designs its filters with it);
// - pow(x, y), x > 0: below 1 + 2 |y ln x| ulp, since the logarithm's own
//   error is scaled by y: at most 2 ulp where |y ln x| < 1 (the engine's
//   uses are set-up values: scale^0.9, 16.6^b, a filter's w^order);
// - fmod1(x): fmod(x, 1) exactly.
// The reductions are Cody and Waite's with constants split so the products
// with the quotient are exact; the polynomials are the classic minimax ones
// of the freely distributable libraries of the 1990s (rational exp, log of
// (1 + s) / (1 - s), sine and cosine kernels with a tail).
#pragma once

#include <bit>
#include <cstdint>
#include <limits>

namespace fastmath {

namespace detail {

inline constexpr double ROUND_MAGIC = 0x1.8p52;         // adding and subtracting rounds to an integer, ties to even
inline constexpr double LN2_HI = 0x1.62e42fee00000p-1;  // low 32 bits zero: k * LN2_HI is exact for |k| < 2^21
inline constexpr double LN2_LO = 0x1.a39ef35793c76p-33;
inline constexpr double INV_LN2 = 0x1.71547652b82fep0;
inline constexpr double LN2 = 0x1.62e42fefa39efp-1, LN2_TAIL = 0x1.abc9e3b39803fp-56;
inline constexpr double LN10 = 0x1.26bb1bbb55515p+1, LN10_TAIL = 0x1.05ba95b58ae0bp-52;
inline constexpr double EXP_OVERFLOW = 709.782712893383973096;
inline constexpr double EXP_UNDERFLOW = -745.13321910194110842;

// pi / 2 in four pieces of 27, 27, 27 and 53 bits: k times each of the first
// three is exact for |k| < 2^26.
inline constexpr double PIO2_1 = 0x1.921fb54000000p+0;
inline constexpr double PIO2_2 = 0x1.10b4610000000p-30;
inline constexpr double PIO2_3 = 0x1.a626330000000p-58;
inline constexpr double PIO2_4 = 0x1.45c06e0e68948p-86;
inline constexpr double TWO_OVER_PI = 0x1.45f306dc9c883p-1;

// 2^k as a double for -1022 <= k <= 1023.
[[gnu::always_inline]] inline double pow2i(int64_t k) {
    return std::bit_cast<double>(static_cast<uint64_t>(k + 1023) << 52);
}

// a * b = p + e exactly (Dekker's product, no fused operation).
[[gnu::always_inline]] inline void two_prod(double a, double b, double& p, double& e) {
    constexpr double SPLIT = 134217729.0;  // 2^27 + 1
    p = a * b;
    const double ca = SPLIT * a, cb = SPLIT * b;
    const double ah = ca - (ca - a), al = a - ah;
    const double bh = cb - (cb - b), bl = b - bh;
    e = ((ah * bh - p) + ah * bl + al * bh) + al * bl;
}

// Bit patterns as numbers and back.
[[gnu::always_inline]] inline uint64_t bits_of(double x) { return std::bit_cast<uint64_t>(x); }
[[gnu::always_inline]] inline double from_bits(uint64_t b) { return std::bit_cast<double>(b); }

// Picks b where the mask is all ones, a where it is zero.
[[gnu::always_inline]] inline double select_bits(uint64_t mask, double a, double b) {
    return from_bits((bits_of(a) & ~mask) | (bits_of(b) & mask));
}

// exp(x + tail) for |tail| well below ulp(x). Written without branches (every
// case is computed and the result picked), so loops of it vectorise.
[[gnu::always_inline]] inline double exp_dd(double x, double tail) {
    constexpr double P1 = 1.66666666666666019037e-01, P2 = -2.77777777770155933842e-03, P3 = 6.61375632143793436117e-05,
                     P4 = -1.65339022054652515390e-06, P5 = 4.13813679705723846039e-08;
    const double shifted = x * INV_LN2 + ROUND_MAGIC;
    const double kd = shifted - ROUND_MAGIC;  // x / ln 2 rounded, ties to even
    const double hi = x - kd * LN2_HI;
    const double lo = kd * LN2_LO - tail;
    const double r = hi - lo;
    const double t = r * r;
    const double c = r - t * (P1 + t * (P2 + t * (P3 + t * (P4 + t * P5))));
    const double y = 1.0 - ((lo - (r * c) / (2.0 - c)) - hi);
    // k from the low bits of the shifted sum; 2^k in two factors where k lies
    // outside the normal exponents (results near overflow or subnormal).
    const uint64_t k = bits_of(shifted) - bits_of(ROUND_MAGIC);
    const bool low = kd<-1021.0, high = kd> 1023.0;
    const double first =
        low ? from_bits((k + 2023) << 52) : (high ? from_bits((k + 1022) << 52) : from_bits((k + 1023) << 52));
    const double second = low ? 0x1p-1000 : (high ? 2.0 : 1.0);
    double out = (y * first) * second;
    out = x > EXP_OVERFLOW ? std::numeric_limits<double>::infinity() : out;
    out = x < EXP_UNDERFLOW ? 0.0 : out;
    return x == x ? out : x + x;
}

// a + b = s + e exactly (Knuth's two-sum).
[[gnu::always_inline]] inline void two_sum(double a, double b, double& s, double& e) {
    s = a + b;
    const double back = s - a;
    e = (a - (s - back)) + (b - back);
}

// r = x - k pi/2 as hi + lo; returns k in its low bits (two's complement).
// The second and third pieces are taken off with exact sums, so a remainder
// that cancels most of x keeps its bits.
[[gnu::always_inline]] inline uint64_t reduce_pio2(double x, double& hi, double& lo) {
    const double shifted = x * TWO_OVER_PI + ROUND_MAGIC;
    const double kd = shifted - ROUND_MAGIC;
    const double y = x - kd * PIO2_1;  // exact
    double h1, e1, h2, e2;
    two_sum(y, -(kd * PIO2_2), h1, e1);
    two_sum(h1, -(kd * PIO2_3), h2, e2);
    const double l = (e1 + e2) - kd * PIO2_4;
    hi = h2 + l;
    lo = (h2 - hi) + l;
    return bits_of(shifted) - bits_of(ROUND_MAGIC);
}

// sin(x + y) for |x| <= pi / 4, |y| below ulp(x) / 2.
[[gnu::always_inline]] inline double kernel_sin(double x, double y) {
    constexpr double S1 = -1.66666666666666324348e-01, S2 = 8.33333333332248946124e-03,
                     S3 = -1.98412698298579493134e-04, S4 = 2.75573137070700676789e-06,
                     S5 = -2.50507602534068634195e-08, S6 = 1.58969099521155010221e-10;
    const double z = x * x;
    const double w = z * z;
    const double r = S2 + z * (S3 + z * S4) + z * w * (S5 + z * S6);
    const double v = z * x;
    return x - ((z * (0.5 * y - v * r) - y) - v * S1);
}

// cos(x + y) for |x| <= pi / 4.
[[gnu::always_inline]] inline double kernel_cos(double x, double y) {
    constexpr double C1 = 4.16666666666666019037e-02, C2 = -1.38888888888741095749e-03, C3 = 2.48015872894767294178e-05,
                     C4 = -2.75573143513906633035e-07, C5 = 2.08757232129817482790e-09,
                     C6 = -1.13596475577881948265e-11;
    const double z = x * x;
    const double w = z * z;
    const double r = z * (C1 + z * (C2 + z * C3)) + w * w * (C4 + z * (C5 + z * C6));
    const double hz = 0.5 * z;
    const double v = 1.0 - hz;
    return v + (((1.0 - v) - hz) + (z * r - x * y));
}

[[gnu::always_inline]] inline bool finite(double x) { return x - x == 0.0; }

}  // namespace detail

[[gnu::always_inline]] inline double exp(double x) { return detail::exp_dd(x, 0.0); }

// 2^x.
[[gnu::always_inline]] inline double exp2(double x) {
    double p, e;
    detail::two_prod(x, detail::LN2, p, e);
    return detail::exp_dd(p, e + x * detail::LN2_TAIL);
}

// 10^x.
[[gnu::always_inline]] inline double pow10(double x) {
    double p, e;
    detail::two_prod(x, detail::LN10, p, e);
    return detail::exp_dd(p, e + x * detail::LN10_TAIL);
}

namespace detail {

// log of xs, a positive normal number; with SCALED, `scaled` says xs is a
// subnormal argument times 2^54, whose exponent is taken back.
template <bool SCALED>
[[gnu::always_inline]] inline double log_core(double xs, bool scaled) {
    constexpr double LG1 = 6.666666666666735130e-01, LG2 = 3.999999999940941908e-01, LG3 = 2.857142874366239149e-01,
                     LG4 = 2.222219843214978396e-01, LG5 = 1.818357216161805012e-01, LG6 = 1.531383769920937332e-01,
                     LG7 = 1.479819860511658591e-01;
    const uint64_t bits = bits_of(xs);
    // xs = 2^e m with m in [1, 2); m above about sqrt(2) is halved so that
    // 1 + f = m lies in [sqrt(2) / 2, sqrt(2)).
    const double exponent = from_bits((bits >> 52) | bits_of(ROUND_MAGIC)) - ROUND_MAGIC;  // biased
    const double m0 = from_bits((bits & 0x000fffffffffffffull) | 0x3ff0000000000000ull);
    const bool halve = m0 >= 1.0 + 0x6a09c * 0x1p-20;
    const double f = (halve ? m0 * 0.5 : m0) - 1.0;  // exact
    double dk = (exponent - 1023.0) + (halve ? 1.0 : 0.0);
    if constexpr (SCALED) dk = dk - (scaled ? 54.0 : 0.0);
    const double s = f / (2.0 + f);
    const double z = s * s;
    const double w = z * z;
    const double t1 = w * (LG2 + w * (LG4 + w * LG6));
    const double t2 = z * (LG1 + w * (LG3 + w * (LG5 + w * LG7)));
    const double r = t2 + t1;
    const double hfsq = 0.5 * f * f;
    // m within [1.38, 1.42): the form with f^2 / 2 kept apart.
    const bool near_sqrt2 = m0 >= 1.0 + 0x6147a * 0x1p-20 && m0 < 1.0 + 0x6b852 * 0x1p-20;
    const double with_half = dk * LN2_HI - ((hfsq - (s * (hfsq + r) + dk * LN2_LO)) - f);
    const double plain = dk * LN2_HI - ((s * (f - r) - dk * LN2_LO) - f);
    // |f| < 2^-20: a short series.
    const double series = f * f * (0.5 - 0.33333333333333333 * f);
    const double tiny = dk * LN2_HI - ((series - dk * LN2_LO) - f);
    const bool small = f >= -0x1p-20 && f < 0x1p-20;
    return small ? tiny : (near_sqrt2 ? with_half : plain);
}

}  // namespace detail

[[gnu::always_inline]] inline double log(double x) {
    // Subnormals are scaled into the normal range first.
    const bool subnormal = x < 0x1p-1022;
    const double xs = subnormal ? x * 0x1p54 : x;
    double out = detail::log_core<true>(xs, subnormal);
    out = x < std::numeric_limits<double>::infinity() ? out : x + x;  // +inf
    out = x > 0.0 ? out : (x == 0.0 ? -std::numeric_limits<double>::infinity() : (x - x) / 0.0);
    return x == x ? out : x + x;
}

// x^y for x > 0 (other x give NaN, as the engine never asks for them; 0^y
// gives 0 for y > 0).
[[gnu::always_inline]] inline double pow(double x, double y) {
    if (y == 0.0 || x == 1.0) return 1.0;
    if (!(x > 0.0)) return x == 0.0 && y > 0.0 ? 0.0 : std::numeric_limits<double>::quiet_NaN();
    double p, e;
    detail::two_prod(y, fastmath::log(x), p, e);
    return detail::exp_dd(p, e);
}

namespace detail {

// sine and cosine of a finite x.
[[gnu::always_inline]] inline void sincos_finite(double x, double& s, double& c) {
    double hi, lo;
    const uint64_t k = reduce_pio2(x, hi, lo);
    const double ks = kernel_sin(hi, lo), kc = kernel_cos(hi, lo);
    // Quadrant k: odd ones swap sine and cosine; the sine is negated in
    // quadrants 2 and 3, the cosine in 1 and 2.
    const uint64_t odd = 0 - (k & 1);
    const double sv = select_bits(odd, ks, kc), cv = select_bits(odd, kc, ks);
    s = from_bits(bits_of(sv) ^ ((k & 2) << 62));
    c = from_bits(bits_of(cv) ^ (((k + 1) & 2) << 62));
}

}  // namespace detail

[[gnu::always_inline]] inline void sincos(double x, double& s, double& c) {
    detail::sincos_finite(x, s, c);
    const bool ok = detail::finite(x);
    s = ok ? s : x - x;
    c = ok ? c : x - x;
}

[[gnu::always_inline]] inline double sin(double x) {
    double s, c;
    sincos(x, s, c);
    return s;
}

[[gnu::always_inline]] inline double cos(double x) {
    double s, c;
    sincos(x, s, c);
    return c;
}

// tan(x) as the quotient of the sine and cosine of one reduction.
[[gnu::always_inline]] inline double tan(double x) {
    double s, c;
    sincos(x, s, c);
    return s / c;
}

// fmod(x, 1): x minus its integer part, with x's sign (-0 for a negative integer).
[[gnu::always_inline]] inline double fmod1(double x) {
    const double ax = x < 0.0 ? -x : x;
    const double sign_zero = std::bit_cast<double>(std::bit_cast<uint64_t>(x) & 0x8000000000000000ull);
    if (!(ax < 0x1p52)) return detail::finite(x) ? sign_zero : std::numeric_limits<double>::quiet_NaN();
    const double r = x - static_cast<double>(static_cast<int64_t>(x));  // exact
    return r == 0.0 ? sign_zero : r;
}

}  // namespace fastmath
