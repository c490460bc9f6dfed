/*
 * Computes the glottal flow derivative in closed form and tabulates it over Rd. lf_parameters
 * derives the timing from Rd, solves for the return-phase constant, then uses that phase's area to
 * solve for the growth constant. lf_pulse_from_rd samples both phases with these values, and its
 * pulses become the rows of the table that glottal_table shares.
 */
#include "synth/glottal.h"

#include <cmath>
#include <numbers>

#include "base/numeric.h"
#include "synth/fastmath.h"

namespace {

// Bisection on [lo, hi] with the value f_lo at lo, at most 200 halvings.
template <class F>
double bisect(F&& f, double lo, double hi, double f_lo) {
    for (int iteration = 0; iteration < 200; ++iteration) {
        const double mid = (lo + hi) * 0.5;
        const double f_mid = f(mid);
        // The tolerance is relative above magnitude 1, absolute below. The value at hi is never
        // evaluated, so callers must pass a sign change.
        if (f_mid == 0.0 || numeric::max_num(std::fabs(mid), 1.0) * 1e-15 > std::fabs(hi - lo)) return mid;
        // A NaN counts as not negative.
        if ((f_mid < 0.0) == (f_lo < 0.0)) {
            lo = mid;
            f_lo = f_mid;
        } else {
            hi = mid;
        }
    }
    return (lo + hi) * 0.5;
}

// +1 or -1 by the sign bit.
double sign_of(double v) { return std::signbit(v) ? -1.0 : 1.0; }

}  // namespace

LfParameters lf_parameters(double rd) {
    LfParameters p;
    p.ra = (4.8 * rd - 1.0) / 100.0;
    p.rk = (11.8 * rd + 22.4) / 100.0;
    p.rg = 0.25 * p.rk * (1.2 * p.rk + 0.5) / (0.11 * rd - (1.2 * p.rk + 0.5) * p.ra);
    p.tp = 1.0 / (2.0 * p.rg);
    p.te = (1.0 + p.rk) * p.tp;
    p.ta = p.ra;
    p.omega_g = std::numbers::pi / p.tp;
    const double ta = p.ta;
    const double ret = 1.0 - p.te;

    auto f_eps = [ta, ret](double e) { return ta * e - 1.0 + fastmath::exp(-e * ret); };
    // Zero is a trivial root, so the bracket starts just above it; at 2 / ta the function exceeds
    // 1.
    p.epsilon = bisect(f_eps, 0.001, 2.0 / ta, f_eps(0.001));
    const double eps = p.epsilon;
    p.a2 = -(1.0 / (ta * eps)) * ((1.0 - fastmath::exp(-eps * ret)) / eps - ret * fastmath::exp(-eps * ret));

    const double s = fastmath::sin(p.omega_g * p.te);
    const double c = fastmath::cos(p.omega_g * p.te);
    const double wg = p.omega_g;
    const double te = p.te;
    const double a2 = p.a2;
    // Net area of the period for growth a: the return area plus the integral of the opening phase,
    // scaled to reach -1 at te.
    auto residual = [=](double a) {
        const double growth = fastmath::exp(a * te);
        return a2 - ((a * s - wg * c) * growth + wg) / (a * a + wg * wg) / (growth * s);
    };
    constexpr int GRID = 1200;
    double alpha = 0.0;
    double prev_a = -200.0;
    double prev_r = residual(prev_a);
    for (int j = 0; j < GRID; ++j) {
        // Steps of 0.5 from -200 to 400. The first cell with a sign change is refined; without
        // one, alpha stays 0.
        const double next_a = j + 1 == GRID ? 400.0 : static_cast<double>(j + 1) * 600.0 / 1200.0 - 200.0;
        const double next_r = residual(next_a);
        if (!std::isnan(prev_r) && !std::isnan(next_r) && sign_of(prev_r) * sign_of(next_r) < 0.0) {
            alpha = bisect(residual, prev_a, next_a, prev_r);
            break;
        }
        prev_a = next_a;
        prev_r = next_r;
    }
    p.alpha = alpha;
    // For rd = 1, rk = 0.342 puts the sine's argument at 1.342 pi, where it is negative, so e0 is
    // positive.
    p.e0 = -1.0 / (s * fastmath::exp(alpha * te));
    return p;
}

std::vector<double> lf_pulse_from_rd(double rd, uint64_t n) {
    const LfParameters p = lf_parameters(rd);
    std::vector<double> out(n);
    const double nf = static_cast<double>(n);
    const double ret = 1.0 - p.te;
    const double tail_end = fastmath::exp(-p.epsilon * ret);
    for (uint64_t k = 0; k < n; ++k) {
        const double t = static_cast<double>(k) / nf;
        if (t <= p.te) {
            out[k] = p.e0 * fastmath::exp(p.alpha * t) * fastmath::sin(p.omega_g * t);
        } else {
            // Equals -1 at te, because epsilon solves ta * epsilon = 1 - tail_end, and falls to 0
            // at t = 1.
            out[k] = -(1.0 / (p.epsilon * p.ta)) * (fastmath::exp(-p.epsilon * (t - p.te)) - tail_end);
        }
    }
    return out;
}

GlottalTable build_glottal_table() {
    GlottalTable table;
    table.rows = GlottalTable::ROWS;
    table.values.reserve(GlottalTable::ROWS * GlottalTable::POINTS);
    for (size_t i = 0; i < GlottalTable::ROWS; ++i) {
        const std::vector<double> pulse = lf_pulse_from_rd(GlottalTable::row_rd(i), GlottalTable::POINTS - 1);
        table.values.insert(table.values.end(), pulse.begin(), pulse.end());
        // Sample 1025 repeats the first, so interpolating after point 1023 needs no wrap.
        table.values.push_back(pulse[0]);
    }
    return table;
}

const GlottalTable& glottal_table() {
    // Never destroyed: a detached render thread of the player may still sing
    // while the program exits.
    static const GlottalTable* const table = new GlottalTable(build_glottal_table());
    return *table;
}
