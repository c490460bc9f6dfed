/*
 * Signal building blocks: a seeded noise generator, curve lookup, recursive filters, low-pass
 * smoothing of control tracks and a rational resampler. Apart from the generator, the functions
 * hold no state and work on plain arrays of doubles. A filter is made in two steps:
 * design_butterworth places poles and zeros, poly_from_roots turns them into coefficients, and
 * iir_filter applies these to a signal. The noise generator carries its state from draw to draw,
 * so the same seed gives the same tracks only if the draws are made in the same order.
 */
#include "dsp.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace {

constexpr uint64_t GOLDEN_GAMMA = 0x9E3779B97F4A7C15ull;
constexpr double TWO_PI = 2.0 * std::numbers::pi;

// k has to lie in 1..63, because a shift by 64 is undefined for k = 0; the callers pass 7 and 45.
uint64_t rotl(uint64_t x, int k) { return (x << k) | (x >> (64 - k)); }

// Each step, a xor with a right shift or a multiplication by an odd number, can be undone, so
// different inputs give different outputs. NoiseRng::seeded relies on this.
uint64_t splitmix_mix(uint64_t z) {
    z ^= z >> 30;
    z *= 0xBF58476D1CE4E5B9ull;
    z ^= z >> 27;
    z *= 0x94D049BB133111EBull;
    z ^= z >> 31;
    return z;
}

// Modified Bessel function of the first kind, order 0, by its power series.
double bessel_i0(double x) {
    // Term k of the series is q^k / (k!)^2, built from the term before it. For x = 5, q is 6.25
    // and the terms run 1, 6.25, 9.77, 6.78, ...: they grow first, then shrink fast.
    const double q = (x / 2.0) * (x / 2.0);
    double sum = 1.0;
    double term = 1.0;
    for (int k = 1; k < 1000; ++k) {
        const double kk = static_cast<double>(k);
        term = term * q / (kk * kk);
        sum += term;
        // Once a term is this small against the sum, adding more no longer changes a double.
        if (term < 1e-17 * sum) break;
    }
    return sum;
}

}  // namespace

// The four state words come from four different inputs, so they differ from each other. At most
// one can be zero, which matters because xoshiro never leaves the all-zero state.
NoiseRng NoiseRng::seeded(uint64_t seed) {
    NoiseRng rng;
    for (uint64_t k = 0; k < 4; ++k) rng.state[k] = splitmix_mix(seed + (k + 2) * GOLDEN_GAMMA);
    return rng;
}

// The xoshiro256** step. The result and t are both taken from the old s[1], so they must be
// computed before the xors change it.
uint64_t NoiseRng::next64() {
    uint64_t* s = state.data();
    const uint64_t result = rotl(s[1] * 5, 7) * 9;
    const uint64_t t = s[1] << 17;
    s[2] ^= s[0];
    s[3] ^= s[1];
    s[1] ^= s[2];
    s[0] ^= s[3];
    s[2] ^= t;
    s[3] = rotl(s[3], 45);
    return result;
}

// The top 53 bits scaled by 2^-53 give values from 0 up to but not including 1.
double NoiseRng::uniform() { return static_cast<double>(next64() >> 11) * 0x1.0p-53; }

// Box-Muller: two uniform draws make two normals, and the second waits in spare. After an odd
// number of calls the next call returns the spare without drawing, even if uniform() was called in
// between.
double NoiseRng::normal() {
    if (spare) {
        const double v = *spare;
        spare.reset();
        return v;
    }
    const double u1 = uniform();
    const double u2 = uniform();
    // u1 is below 1, so the argument of the logarithm lies in (0, 1] and r stays finite.
    const double r = std::sqrt(-2.0 * std::log(1.0 - u1));
    const double theta = TWO_PI * u2;
    spare = r * std::sin(theta);
    return r * std::cos(theta);
}

// Piecewise linear lookup over ascending times. With t = {0, 1, 3}, c = {10, 20, 40} and x = 2,
// two times are <= x, so k = 1 and the result is 20 + 1 * 20 / 2 = 30.
double curve_value_at(double x, std::span<const double> t, std::span<const double> c, double before, double after) {
    const size_t n = std::min(t.size(), c.size());
    if (n == 0 || x < t[0]) return before;
    if (x > t[n - 1]) return after;
    if (n == 1) return c[0];
    // Number of times <= x, by bisection over the ascending list.
    const size_t count = static_cast<size_t>(std::upper_bound(t.begin(), t.begin() + n, x) - t.begin());
    size_t k = count == 0 ? 0 : count - 1;
    // At x equal to the last time, count is n; the clamp keeps k + 1 inside the list.
    if (k > n - 2) k = n - 2;
    // Returns a point's value exactly and avoids dividing by zero where two points share a time.
    // At such a jump the later point wins.
    if (t[k] == t[k + 1] || x == t[k + 1]) return c[k + 1];
    return c[k] + (x - t[k]) * (c[k + 1] - c[k]) / (t[k + 1] - t[k]);
}

// Transposed direct form II, starting from a zero state. The shorter coefficient list is padded
// with zeros and both are divided by a[0], which therefore must not be zero.
std::vector<double> iir_filter(std::span<const double> b_in, std::span<const double> a_in,
                               std::span<const double> x) {
    std::vector<double> y(x.size(), 0.0);
    if (a_in.empty()) return y;
    const size_t m = std::max(b_in.size(), a_in.size());
    std::vector<double> b(m, 0.0), a(m, 0.0);
    std::copy(b_in.begin(), b_in.end(), b.begin());
    std::copy(a_in.begin(), a_in.end(), a.begin());
    const double a0 = a[0];
    for (size_t k = 0; k < m; ++k) {
        b[k] = b[k] / a0;
        a[k] = a[k] / a0;
    }
    std::vector<double> z(m > 1 ? m - 1 : 0, 0.0);
    const size_t order = z.size();
    if (order == 2) {
        // The second-order case (every caller's biquads) with the state in registers.
        double z0 = 0.0, z1 = 0.0;
        const double b0 = b[0], b1 = b[1], b2 = b[2], a1 = a[1], a2 = a[2];
        for (size_t i = 0; i < x.size(); ++i) {
            const double v = x[i];
            const double out = b0 * v + z0;
            z0 = z1 + b1 * v - a1 * out;
            z1 = 0.0 + b2 * v - a2 * out;
            y[i] = out;
        }
        return y;
    }
    for (size_t i = 0; i < x.size(); ++i) {
        const double v = x[i];
        const double out = order > 0 ? b[0] * v + z[0] : b[0] * v;
        // Going upwards lets each state read its neighbour z[l + 1] before that one is overwritten
        // for this sample.
        for (size_t l = 0; l < order; ++l) {
            const double next = l + 1 < order ? z[l + 1] : 0.0;
            z[l] = next + b[l + 1] * v - a[l + 1] * out;
        }
        y[i] = out;
    }
    return y;
}

// Multiplies out (x - r) root by root, highest power first: roots 2 and 3 give {1}, {1, -2}, {1,
// -5, 6}. Only real parts are returned, so complex roots have to come in conjugate pairs.
std::vector<double> poly_from_roots(std::span<const std::complex<double>> roots) {
    std::vector<std::complex<double>> p{1.0};
    for (const std::complex<double>& r : roots) {
        std::vector<std::complex<double>> next(p.size() + 1);
        next[0] = p[0];
        for (size_t j = 1; j < p.size(); ++j) next[j] = p[j] - r * p[j - 1];
        next[p.size()] = -r * p[p.size() - 1];
        p = std::move(next);
    }
    std::vector<double> out(p.size());
    for (size_t j = 0; j < p.size(); ++j) out[j] = p[j].real();
    return out;
}

// Places the poles of an analogue prototype on the left half of the unit circle, moves them to the
// wanted band and maps them to the z plane with the bilinear transform. A bandpass turns each
// prototype pole into two, so its filter has twice the given order.
FilterCoefficients design_butterworth(uint64_t order, const BandSpec& band, double rate) {
    using cd = std::complex<double>;
    const double n_f = static_cast<double>(order);
    std::vector<cd> proto;
    for (uint64_t k = 0; k < order; ++k) {
        const double theta =
            std::numbers::pi * (2.0 * static_cast<double>(k) + 1.0 - n_f) / (2.0 * n_f);
        proto.emplace_back(-std::cos(theta), -std::sin(theta));
    }
    // Bends the frequency so that it lands in the right place after the bilinear map below, which
    // uses the same factor 4. f must stay below rate / 2, where the tangent runs off to infinity.
    auto warp = [rate](double f) { return 4.0 * std::tan(std::numbers::pi * f / rate); };

    std::vector<cd> zeros, poles;
    double gain = 1.0;
    switch (band.kind) {
        case BandSpec::Kind::Lowpass: {
            const double w = warp(band.f1);
            for (const cd& p : proto) poles.push_back(p * w);
            gain = std::pow(w, n_f);
            break;
        }
        case BandSpec::Kind::Highpass: {
            const double w = warp(band.f1);
            cd prod = 1.0;
            for (const cd& p : proto) {
                poles.push_back(w / p);
                prod *= -p;
            }
            zeros.assign(order, cd(0.0, 0.0));
            gain = 1.0 / prod.real();
            break;
        }
        case BandSpec::Kind::Bandpass: {
            const double w1 = warp(band.f1);
            const double w2 = warp(band.f2);
            const double bw = w2 - w1;
            const double w0sq = w1 * w2;
            std::vector<cd> q;
            for (const cd& p : proto) q.push_back(p * bw / 2.0);
            for (const cd& qk : q) poles.push_back(qk + std::sqrt(qk * qk - w0sq));
            for (const cd& qk : q) poles.push_back(qk - std::sqrt(qk * qk - w0sq));
            zeros.assign(order, cd(0.0, 0.0));
            gain = std::pow(bw, n_f);
            break;
        }
    }

    cd zero_prod = 1.0, pole_prod = 1.0;
    for (cd& z : zeros) {
        zero_prod *= 4.0 - z;
        z = (4.0 + z) / (4.0 - z);
    }
    for (cd& p : poles) {
        pole_prod *= 4.0 - p;
        p = (4.0 + p) / (4.0 - p);
    }
    // The gain is taken while only the finite zeros are listed. The loop after it then adds zeros
    // at z = -1 until there are as many as poles, which gives b and a the same length.
    gain *= (zero_prod / pole_prod).real();
    while (zeros.size() < poles.size()) zeros.emplace_back(-1.0, 0.0);

    FilterCoefficients out;
    out.b = poly_from_roots(zeros);
    for (double& v : out.b) v = gain * v;
    out.a = poly_from_roots(poles);
    return out;
}

// None for time constants below 1.5 samples; the negated test also catches NaN.
std::optional<double> one_pole_coefficient(double tau, double rate) {
    const double steps = tau * rate;
    if (!(steps >= 1.5)) return std::nullopt;
    return std::exp(-1.0 / steps);
}

// Starting from the first sample instead of zero avoids a false rise at the beginning.
void one_pole_forward(std::span<double> track, double alpha) {
    if (track.empty()) return;
    const double beta = 1.0 - alpha;
    double y = track[0];
    for (double& v : track) {
        y = alpha * y + beta * v;
        v = y;
    }
}

// The backward pass cancels the delay of the forward one, so edges are rounded but stay in place.
std::vector<double> smooth_zero_phase(std::span<const double> track, double tau, double rate) {
    std::vector<double> out(track.begin(), track.end());
    // A NaN tau * rate is not below 1.5 either; it smooths with a NaN coefficient.
    const double steps = tau * rate;
    if (steps < 1.5 || out.empty()) return out;
    const double alpha = std::exp(-1.0 / steps);
    one_pole_forward(out, alpha);
    // The backward pass is the forward pass over the reversed list.
    const double beta = 1.0 - alpha;
    double y = out.back();
    for (size_t i = out.size(); i-- > 0;) {
        y = alpha * y + beta * out[i];
        out[i] = y;
    }
    return out;
}

std::vector<double> smooth_variable_lag(std::vector<double> track, std::span<const double> taus, double rate,
                                        uint64_t passes) {
    const size_t m = std::min(track.size(), taus.size());
    if (m == 0) return track;
    std::vector<double> alpha(m), beta(m);
    // Equal neighbouring time constants share one coefficient.
    double last_tau = std::nan("");
    double last_alpha = 0.0;
    bool have_last = false;
    for (size_t i = 0; i < m; ++i) {
        const double tau = taus[i];
        if (!(have_last && (tau == last_tau))) {
            const double steps = tau * rate;
            last_alpha = steps < 1.5 ? 0.0 : std::exp(-1.0 / steps);
            last_tau = tau;
            have_last = true;
        }
        alpha[i] = last_alpha;
        beta[i] = 1.0 - last_alpha;
    }
    for (uint64_t pass = 0; pass < passes; ++pass) {
        double y = track[0];
        for (size_t i = 0; i < m; ++i) {
            y = alpha[i] * y + beta[i] * track[i];
            track[i] = y;
        }
    }
    return track;
}

// Draws n normals, low-passes them from a zero state and scales the result to a standard deviation
// of 1. The mean is measured but not removed.
std::vector<double> smoothed_noise_track(NoiseRng& rng, uint64_t n, double fc, double rate) {
    std::vector<double> out(n);
    for (double& v : out) v = rng.normal();
    const double beta = std::exp(-TWO_PI * fc / rate);
    const double gain = 1.0 - beta;
    double y = 0.0;
    for (double& v : out) {
        y = beta * y + gain * v;
        v = y;
    }
    if (n == 0) return out;
    const double count = static_cast<double>(n);
    double sum = 0.0;
    for (double v : out) sum += v;
    const double mean = sum / count;
    double sq = 0.0;
    for (double v : out) sq += (v - mean) * (v - mean);
    const double var = sq / count;
    // A single sample has no variance and is left unscaled.
    if (var > 0.0) {
        const double sd = std::sqrt(var);
        for (double& v : out) v = v / sd;
    }
    return out;
}

// Acts as if up - 1 zeros were put between the inputs, a Kaiser-windowed sinc were applied and
// every down-th sample kept. For 1/4, m is 4 and the kernel has 81 taps centred on tap 40.
std::vector<double> resample_rational(std::span<const double> x, uint64_t up, uint64_t down) {
    if (up == 0 || down == 0) return {};
    const uint64_t m = std::max(up, down);
    const uint64_t taps = 20 * m + 1;
    const double fc = 1.0 / static_cast<double>(m);
    const double beta = 5.0;
    const double centre = static_cast<double>(10 * m);
    const double i0_beta = bessel_i0(beta);
    std::vector<double> h(taps);
    for (uint64_t i = 0; i < taps; ++i) {
        const double d = static_cast<double>(i) - centre;
        double s = 1.0;
        if (d != 0.0) {
            const double arg = std::numbers::pi * fc * d;
            s = std::sin(arg) / arg;
        }
        const double u = 2.0 * static_cast<double>(i) / static_cast<double>(taps - 1) - 1.0;
        h[i] = fc * s * bessel_i0(beta * std::sqrt(std::max(0.0, 1.0 - u * u))) / i0_beta;
    }
    double total = 0.0;
    for (double v : h) total += v;
    const double up_f = static_cast<double>(up);
    // A kernel sum of up makes good the level lost to the inserted zeros.
    for (double& v : h) v = v / total * up_f;

    const uint64_t len = x.size();
    const uint64_t n_out = (len * up + down - 1) / down;
    std::vector<double> y(n_out, 0.0);
    const int64_t half = static_cast<int64_t>(10 * m);
    const int64_t last_tap = static_cast<int64_t>(taps - 1);
    const int64_t up_i = static_cast<int64_t>(up);
    for (uint64_t i = 0; i < n_out; ++i) {
        // Kernel index 10M + i*down - j*up must lie in 0 .. L-1.
        const int64_t base = half + static_cast<int64_t>(i * down);
        // Rounds up, so that the kernel index stays within its last tap. For up = 1, down = 4 and
        // i = 20, base is 120 and j runs from 40 to 120, centred on input 80; the output is
        // therefore not delayed. Inputs beyond either end count as zero.
        int64_t j_lo = base - last_tap <= 0 ? 0 : (base - last_tap + up_i - 1) / up_i;
        int64_t j_hi = base / up_i;
        if (j_hi > static_cast<int64_t>(len) - 1) j_hi = static_cast<int64_t>(len) - 1;
        double acc = 0.0;
        for (int64_t j = j_lo; j <= j_hi; ++j) acc += x[static_cast<size_t>(j)] * h[static_cast<size_t>(base - j * up_i)];
        y[i] = acc;
    }
    return y;
}
