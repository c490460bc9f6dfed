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
inline double pow2i(int64_t k) { return std::bit_cast<double>(static_cast<uint64_t>(k + 1023) << 52); }

// Rounds to the nearest integer (ties to even) for |x| < 2^51.
inline double round_int(double x) { return (x + ROUND_MAGIC) - ROUND_MAGIC; }

// a * b = p + e exactly (Dekker's product, no fused operation).
inline void two_prod(double a, double b, double& p, double& e) {
    constexpr double SPLIT = 134217729.0;  // 2^27 + 1
    p = a * b;
    const double ca = SPLIT * a, cb = SPLIT * b;
    const double ah = ca - (ca - a), al = a - ah;
    const double bh = cb - (cb - b), bl = b - bh;
    e = ((ah * bh - p) + ah * bl + al * bh) + al * bl;
}

// exp(hi_in + lo_in) for |lo_in| well below ulp(hi_in).
inline double exp_dd(double x, double tail) {
    if (!(x == x)) return x + x;
    if (x > EXP_OVERFLOW) return std::numeric_limits<double>::infinity();
    if (x < EXP_UNDERFLOW) return 0.0;
    constexpr double P1 = 1.66666666666666019037e-01, P2 = -2.77777777770155933842e-03, P3 = 6.61375632143793436117e-05,
                     P4 = -1.65339022054652515390e-06, P5 = 4.13813679705723846039e-08;
    const double kd = round_int(x * INV_LN2);
    const double hi = x - kd * LN2_HI;
    const double lo = kd * LN2_LO - tail;
    const double r = hi - lo;
    const double t = r * r;
    const double c = r - t * (P1 + t * (P2 + t * (P3 + t * (P4 + t * P5))));
    const double y = 1.0 - ((lo - (r * c) / (2.0 - c)) - hi);
    const int64_t k = static_cast<int64_t>(kd);
    if (k >= -1021) {
        if (k <= 1023) return y * pow2i(k);
        return y * 2.0 * pow2i(1023);
    }
    return y * pow2i(k + 1000) * 0x1p-1000;
}

// a + b = s + e exactly (Knuth's two-sum).
inline void two_sum(double a, double b, double& s, double& e) {
    s = a + b;
    const double back = s - a;
    e = (a - (s - back)) + (b - back);
}

// r = x - k pi/2 as hi + lo, and k's last two bits. The second and third
// pieces are taken off with exact sums, so a remainder that cancels most of
// x keeps its bits.
inline int reduce_pio2(double x, double& hi, double& lo) {
    const double kd = round_int(x * TWO_OVER_PI);
    const double y = x - kd * PIO2_1;  // exact
    double h1, e1, h2, e2;
    two_sum(y, -(kd * PIO2_2), h1, e1);
    two_sum(h1, -(kd * PIO2_3), h2, e2);
    const double l = (e1 + e2) - kd * PIO2_4;
    hi = h2 + l;
    lo = (h2 - hi) + l;
    return static_cast<int>(static_cast<int64_t>(kd) & 3);
}

// sin(x + y) for |x| <= pi / 4, |y| below ulp(x) / 2.
inline double kernel_sin(double x, double y) {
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
inline double kernel_cos(double x, double y) {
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

inline bool finite(double x) { return (std::bit_cast<uint64_t>(x) & 0x7ff0000000000000ull) != 0x7ff0000000000000ull; }

}  // namespace detail

inline double exp(double x) { return detail::exp_dd(x, 0.0); }

// 2^x.
inline double exp2(double x) {
    double p, e;
    detail::two_prod(x, detail::LN2, p, e);
    return detail::exp_dd(p, e + x * detail::LN2_TAIL);
}

// 10^x.
inline double pow10(double x) {
    double p, e;
    detail::two_prod(x, detail::LN10, p, e);
    return detail::exp_dd(p, e + x * detail::LN10_TAIL);
}

inline double log(double x) {
    using namespace detail;
    constexpr double LG1 = 6.666666666666735130e-01, LG2 = 3.999999999940941908e-01, LG3 = 2.857142874366239149e-01,
                     LG4 = 2.222219843214978396e-01, LG5 = 1.818357216161805012e-01, LG6 = 1.531383769920937332e-01,
                     LG7 = 1.479819860511658591e-01;
    uint64_t bits = std::bit_cast<uint64_t>(x);
    int64_t k = 0;
    if (bits < 0x0010000000000000ull || bits >> 63) {  // zero, subnormal or negative (NaN with the sign bit too)
        if ((bits & 0x7fffffffffffffffull) == 0) return -std::numeric_limits<double>::infinity();
        if (bits >> 63) return (x - x) / 0.0;  // NaN
        k = -54;
        x *= 0x1p54;
        bits = std::bit_cast<uint64_t>(x);
    }
    if (bits >= 0x7ff0000000000000ull) return x + x;  // +inf or NaN
    uint32_t hx = static_cast<uint32_t>(bits >> 32);
    k += static_cast<int64_t>(hx >> 20) - 1023;
    hx &= 0x000fffff;
    const uint32_t i = (hx + 0x95f64) & 0x100000;
    // 1 + f within [sqrt(2) / 2, sqrt(2)).
    const uint64_t mbits = (static_cast<uint64_t>(hx | (i ^ 0x3ff00000)) << 32) | (bits & 0xffffffffull);
    k += static_cast<int64_t>(i >> 20);
    const double f = std::bit_cast<double>(mbits) - 1.0;
    const double dk = static_cast<double>(k);
    if ((0x000fffff & (2 + hx)) < 3) {  // |f| < 2^-20
        if (f == 0.0) return k == 0 ? 0.0 : dk * LN2_HI + dk * LN2_LO;
        const double r = f * f * (0.5 - 0.33333333333333333 * f);
        if (k == 0) return f - r;
        return dk * LN2_HI - ((r - dk * LN2_LO) - f);
    }
    const double s = f / (2.0 + f);
    const double z = s * s;
    const int32_t hxi = static_cast<int32_t>(hx);
    int32_t j = hxi - 0x6147a;
    const double w = z * z;
    const int32_t j2 = 0x6b851 - hxi;
    const double t1 = w * (LG2 + w * (LG4 + w * LG6));
    const double t2 = z * (LG1 + w * (LG3 + w * (LG5 + w * LG7)));
    j |= j2;
    const double r = t2 + t1;
    if (j > 0) {
        const double hfsq = 0.5 * f * f;
        if (k == 0) return f - (hfsq - s * (hfsq + r));
        return dk * LN2_HI - ((hfsq - (s * (hfsq + r) + dk * LN2_LO)) - f);
    }
    if (k == 0) return f - s * (f - r);
    return dk * LN2_HI - ((s * (f - r) - dk * LN2_LO) - f);
}

// x^y for x > 0 (other x give NaN, as the engine never asks for them; 0^y
// gives 0 for y > 0).
inline double pow(double x, double y) {
    if (y == 0.0 || x == 1.0) return 1.0;
    if (!(x > 0.0)) return x == 0.0 && y > 0.0 ? 0.0 : std::numeric_limits<double>::quiet_NaN();
    double p, e;
    detail::two_prod(y, fastmath::log(x), p, e);
    return detail::exp_dd(p, e);
}

inline void sincos(double x, double& s, double& c) {
    using namespace detail;
    if (!finite(x)) {
        s = c = x - x;
        return;
    }
    double hi, lo;
    const int n = reduce_pio2(x, hi, lo);
    const double ks = kernel_sin(hi, lo), kc = kernel_cos(hi, lo);
    switch (n) {
        case 0:
            s = ks, c = kc;
            break;
        case 1:
            s = kc, c = -ks;
            break;
        case 2:
            s = -ks, c = -kc;
            break;
        default:
            s = -kc, c = ks;
            break;
    }
}

inline double sin(double x) {
    using namespace detail;
    if (!finite(x)) return x - x;
    double hi, lo;
    const int n = reduce_pio2(x, hi, lo);
    switch (n) {
        case 0:
            return kernel_sin(hi, lo);
        case 1:
            return kernel_cos(hi, lo);
        case 2:
            return -kernel_sin(hi, lo);
        default:
            return -kernel_cos(hi, lo);
    }
}

inline double cos(double x) {
    using namespace detail;
    if (!finite(x)) return x - x;
    double hi, lo;
    const int n = reduce_pio2(x, hi, lo);
    switch (n) {
        case 0:
            return kernel_cos(hi, lo);
        case 1:
            return -kernel_sin(hi, lo);
        case 2:
            return -kernel_cos(hi, lo);
        default:
            return kernel_sin(hi, lo);
    }
}

// tan(x) as the quotient of the sine and cosine of one reduction.
inline double tan(double x) {
    double s, c;
    sincos(x, s, c);
    return s / c;
}

// fmod(x, 1): x minus its integer part, with x's sign (-0 for a negative integer).
inline double fmod1(double x) {
    if (!detail::finite(x)) return std::numeric_limits<double>::quiet_NaN();
    const double ax = x < 0.0 ? -x : x;
    const double sign_zero = std::bit_cast<double>(std::bit_cast<uint64_t>(x) & 0x8000000000000000ull);
    if (!(ax < 0x1p52)) return sign_zero;
    const double r = x - static_cast<double>(static_cast<int64_t>(x));  // exact
    return r == 0.0 ? sign_zero : r;
}

}  // namespace fastmath
