#include "synth/dsp.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <numeric>
#include <type_traits>

#include "synth/fastmath.h"
#include "synth/kernels/kernels.h"

namespace {

constexpr uint64_t GOLDEN_GAMMA = 0x9E3779B97F4A7C15ull;
constexpr double TWO_PI = 2.0 * std::numbers::pi;

uint64_t rotl(uint64_t x, int k) { return (x << k) | (x >> (64 - k)); }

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
    const double q = (x / 2.0) * (x / 2.0);
    double sum = 1.0;
    double term = 1.0;
    for (int k = 1; k < 1000; ++k) {
        const double kk = static_cast<double>(k);
        term = term * q / (kk * kk);
        sum += term;
        if (term < 1e-17 * sum) break;
    }
    return sum;
}

// Values per block of the functions that build a result block by block.
constexpr size_t BLOCK_VALUES = 512;

// Appends n values to `out`, made block by block in a buffer on the stack
// (produce(buffer, first, count) writes values first .. first + count - 1 of
// the n): the vector's memory is written once, never zero-filled first.
template <class Produce>
void append_blocks(std::vector<double>& out, size_t n, Produce&& produce) {
    double buffer[BLOCK_VALUES];
    out.reserve(out.size() + n);
    for (size_t first = 0; first < n; first += BLOCK_VALUES) {
        const size_t count = std::min(BLOCK_VALUES, n - first);
        produce(buffer, first, count);
        out.insert(out.end(), buffer, buffer + count);
    }
}

// Two signals through one section side by side; state: z0, z1, u0, u1.
[[gnu::noinline]] void biquad_two_block(const Biquad& f, const double* x1, const double* x2, double* y, double* w,
                                        size_t count, double* state) {
    const Biquad c = f;  // a local copy: stores to y and w cannot reach it
    double z0 = state[0], z1 = state[1], u0 = state[2], u1 = state[3];
    for (size_t i = 0; i < count; ++i) {
        const double o = c.step(x1[i], z0, z1);
        const double p = c.step(x2[i], u0, u1);
        y[i] = o;
        w[i] = p;
    }
    state[0] = z0;
    state[1] = z1;
    state[2] = u0;
    state[3] = u1;
}

}  // namespace

// A function of its own, with no call inside, so the state stays in
// registers through the loop.
[[gnu::noinline]] void biquad_block(const Biquad& f, const double* x, double* y, size_t count, double* state) {
    const Biquad c = f;  // a local copy: stores to y cannot reach it
    double z0 = state[0], z1 = state[1];
    for (size_t i = 0; i < count; ++i) y[i] = c.step(x[i], z0, z1);
    state[0] = z0;
    state[1] = z1;
}

NoiseRng NoiseRng::seeded(uint64_t seed) {
    NoiseRng rng;
    for (uint64_t k = 0; k < 4; ++k) rng.state[k] = splitmix_mix(seed + (k + 2) * GOLDEN_GAMMA);
    return rng;
}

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

// The 53-bit value fits a signed integer, whose conversion is one instruction.
double NoiseRng::uniform() { return static_cast<double>(static_cast<int64_t>(next64() >> 11)) * 0x1.0p-53; }

double NoiseRng::normal() {
    if (spare) {
        const double v = *spare;
        spare.reset();
        return v;
    }
    const double u1 = uniform();
    const double u2 = uniform();
    const double r = std::sqrt(-2.0 * fastmath::log(1.0 - u1));
    const double theta = TWO_PI * u2;
    double s, c;
    fastmath::sincos(theta, s, c);
    spare = r * s;
    return r * c;
}

double curve_value_at(double x, std::span<const double> t, std::span<const double> c, double before, double after) {
    const size_t n = std::min(t.size(), c.size());
    if (n == 0 || x < t[0]) return before;
    if (x > t[n - 1]) return after;
    if (n == 1) return c[0];
    // Number of times <= x, by bisection over the ascending list.
    const size_t count = static_cast<size_t>(std::upper_bound(t.begin(), t.begin() + n, x) - t.begin());
    size_t k = count == 0 ? 0 : count - 1;
    if (k > n - 2) k = n - 2;
    if (t[k] == t[k + 1] || x == t[k + 1]) return c[k + 1];
    return c[k] + (x - t[k]) * (c[k + 1] - c[k]) / (t[k + 1] - t[k]);
}

std::vector<double> iir_filter(std::span<const double> b_in, std::span<const double> a_in, std::span<const double> x) {
    if (a_in.empty()) return std::vector<double>(x.size(), 0.0);
    std::vector<double> y;
    y.reserve(x.size());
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
        // The second-order case (every caller's biquads), block by block
        // into a buffer on the stack and appended from there.
        const Biquad f{b[0], b[1], b[2], a[1], a[2]};
        double state[2] = {0.0, 0.0};
        append_blocks(y, x.size(), [&](double* out, size_t first, size_t count) {
            biquad_block(f, x.data() + first, out, count, state);
        });
        return y;
    }
    for (size_t i = 0; i < x.size(); ++i) {
        const double v = x[i];
        const double out = order > 0 ? b[0] * v + z[0] : b[0] * v;
        for (size_t l = 0; l < order; ++l) {
            const double next = l + 1 < order ? z[l + 1] : 0.0;
            z[l] = next + b[l + 1] * v - a[l + 1] * out;
        }
        y.push_back(out);
    }
    return y;
}

std::array<std::vector<double>, 2> iir_filter_two(std::span<const double> b_in, std::span<const double> a_in,
                                                  std::span<const double> x1, std::span<const double> x2) {
    const size_t m = std::max(b_in.size(), a_in.size());
    if (a_in.empty() || m != 3 || x1.size() != x2.size())
        return {iir_filter(b_in, a_in, x1), iir_filter(b_in, a_in, x2)};
    double b[3] = {0.0, 0.0, 0.0}, a[3] = {0.0, 0.0, 0.0};
    std::copy(b_in.begin(), b_in.end(), b);
    std::copy(a_in.begin(), a_in.end(), a);
    const double a0 = a[0];
    for (size_t k = 0; k < 3; ++k) {
        b[k] = b[k] / a0;
        a[k] = a[k] / a0;
    }
    const double b0 = b[0], b1 = b[1], b2 = b[2], a1 = a[1], a2 = a[2];
    const size_t n = x1.size();
    std::array<std::vector<double>, 2> out{std::vector<double>(n), std::vector<double>(n)};
    double state[4] = {0.0, 0.0, 0.0, 0.0};
    biquad_two_block(Biquad{b0, b1, b2, a1, a2}, x1.data(), x2.data(), out[0].data(), out[1].data(), n, state);
    return out;
}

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

namespace {

// The principal square root of z from real square roots only (the library's
// complex root goes through functions whose last bits vary by processor).
std::complex<double> complex_sqrt(std::complex<double> z) {
    const double x = z.real(), y = z.imag();
    const double magnitude = std::sqrt(x * x + y * y);
    const double t = std::sqrt((std::fabs(x) + magnitude) * 0.5);
    if (t == 0.0) return {0.0, y};
    if (x >= 0.0) return {t, y / (2.0 * t)};
    return {std::fabs(y) / (2.0 * t), std::copysign(t, y)};
}

}  // namespace

FilterCoefficients design_butterworth(uint64_t order, const BandSpec& band, double rate) {
    using cd = std::complex<double>;
    const double n_f = static_cast<double>(order);
    std::vector<cd> proto;
    for (uint64_t k = 0; k < order; ++k) {
        const double theta = std::numbers::pi * (2.0 * static_cast<double>(k) + 1.0 - n_f) / (2.0 * n_f);
        proto.emplace_back(-fastmath::cos(theta), -fastmath::sin(theta));
    }
    auto warp = [rate](double f) { return 4.0 * fastmath::tan(std::numbers::pi * f / rate); };

    std::vector<cd> zeros, poles;
    double gain = 1.0;
    switch (band.kind) {
        case BandSpec::Kind::Lowpass: {
            const double w = warp(band.f1);
            for (const cd& p : proto) poles.push_back(p * w);
            gain = fastmath::pow(w, n_f);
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
            for (const cd& qk : q) poles.push_back(qk + complex_sqrt(qk * qk - w0sq));
            for (const cd& qk : q) poles.push_back(qk - complex_sqrt(qk * qk - w0sq));
            zeros.assign(order, cd(0.0, 0.0));
            gain = fastmath::pow(bw, n_f);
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
    gain *= (zero_prod / pole_prod).real();
    while (zeros.size() < poles.size()) zeros.emplace_back(-1.0, 0.0);

    FilterCoefficients out;
    out.b = poly_from_roots(zeros);
    for (double& v : out.b) v = gain * v;
    out.a = poly_from_roots(poles);
    return out;
}

void one_pole_forward(std::span<double> track, double alpha) {
    if (track.empty()) return;
    const double beta = 1.0 - alpha;
    double y = track[0];
    for (double& v : track) {
        y = alpha * y + beta * v;
        v = y;
    }
}

void one_pole_forward_twice(std::span<double> track, double alpha) {
    if (track.empty()) return;
    const double beta = 1.0 - alpha;
    double y1 = track[0];
    y1 = alpha * y1 + beta * track[0];
    double y2 = y1;
    y2 = alpha * y2 + beta * y1;
    track[0] = y2;
    for (size_t k = 1; k < track.size(); ++k) {
        y1 = alpha * y1 + beta * track[k];
        y2 = alpha * y2 + beta * y1;
        track[k] = y2;
    }
}

std::vector<double> smooth_zero_phase(std::span<const double> track, double tau, double rate) {
    std::vector<double> out(track.begin(), track.end());
    const std::span<double> one[1] = {out};
    smooth_zero_phase_tracks(one, std::span<const double>(&tau, 1), rate);
    return out;
}

namespace {

// Up to this many tracks run side by side in one loop: each keeps its own
// running value in a register, so the loop waits on no single chain.
constexpr size_t SIDE_BY_SIDE = 6;

template <size_t K>
using Count = std::integral_constant<size_t, K>;

// Calls f(Count<k>) for 1 <= k <= SIDE_BY_SIDE.
template <class F>
void with_count(size_t k, F&& f) {
    switch (k) {
        case 1:
            f(Count<1>{});
            break;
        case 2:
            f(Count<2>{});
            break;
        case 3:
            f(Count<3>{});
            break;
        case 4:
            f(Count<4>{});
            break;
        case 5:
            f(Count<5>{});
            break;
        case 6:
            f(Count<6>{});
            break;
        default:
            break;
    }
}

// Runs body(first, count) over groups of at most SIDE_BY_SIDE consecutive
// entries of `order` whose tracks share a length.
template <class Body>
void in_groups(const std::vector<size_t>& order, const std::vector<size_t>& lengths, Body&& body) {
    size_t g = 0;
    while (g < order.size()) {
        size_t e = g + 1;
        while (e < order.size() && e - g < SIDE_BY_SIDE && lengths[order[e]] == lengths[order[g]]) ++e;
        body(g, e - g);
        g = e;
    }
}

// Zero-phase passes of K tracks of length n: forward from each first value,
// then backward from each last value.
template <size_t K>
void zero_phase_side_by_side(double* const* tracks, const double* alphas, size_t n) {
    double* t[K];
    double a[K], b[K], y[K];
    for (size_t k = 0; k < K; ++k) {
        t[k] = tracks[k];
        a[k] = alphas[k];
        b[k] = 1.0 - alphas[k];
        y[k] = t[k][0];
    }
    for (size_t i = 0; i < n; ++i)
#pragma GCC unroll 6
        for (size_t k = 0; k < K; ++k) {
            y[k] = a[k] * y[k] + b[k] * t[k][i];
            t[k][i] = y[k];
        }
    for (size_t k = 0; k < K; ++k) y[k] = t[k][n - 1];
    for (size_t i = n; i-- > 0;)
#pragma GCC unroll 6
        for (size_t k = 0; k < K; ++k) {
            y[k] = a[k] * y[k] + b[k] * t[k][i];
            t[k][i] = y[k];
        }
}

template <size_t K>
void forward_twice_side_by_side(double* const* tracks, const double* alphas, size_t n) {
    double* t[K];
    double a[K], b[K], y1[K], y2[K];
    for (size_t k = 0; k < K; ++k) {
        t[k] = tracks[k];
        a[k] = alphas[k];
        b[k] = 1.0 - alphas[k];
        y1[k] = t[k][0];
        y1[k] = a[k] * y1[k] + b[k] * t[k][0];
        y2[k] = y1[k];
        y2[k] = a[k] * y2[k] + b[k] * y1[k];
        t[k][0] = y2[k];
    }
    for (size_t i = 1; i < n; ++i)
#pragma GCC unroll 6
        for (size_t k = 0; k < K; ++k) {
            y1[k] = a[k] * y1[k] + b[k] * t[k][i];
            y2[k] = a[k] * y2[k] + b[k] * y1[k];
            t[k][i] = y2[k];
        }
}

// The noise tracks' low-pass from zero with the running sum of its outputs.
template <size_t K>
void noise_lowpass_side_by_side(double* const* tracks, const double* betas, const double* gains, size_t n,
                                double* sums) {
    double* t[K];
    double a[K], g[K], y[K], s[K];
    for (size_t k = 0; k < K; ++k) {
        t[k] = tracks[k];
        a[k] = betas[k];
        g[k] = gains[k];
        y[k] = 0.0;
        s[k] = 0.0;
    }
    for (size_t i = 0; i < n; ++i)
#pragma GCC unroll 6
        for (size_t k = 0; k < K; ++k) {
            y[k] = a[k] * y[k] + g[k] * t[k][i];
            t[k][i] = y[k];
            s[k] += y[k];
        }
    for (size_t k = 0; k < K; ++k) sums[k] = s[k];
}

template <size_t K>
void squares_side_by_side(double* const* tracks, const double* means, size_t n, double* squares) {
    const double* t[K];
    double m[K], q[K];
    for (size_t k = 0; k < K; ++k) {
        t[k] = tracks[k];
        m[k] = means[k];
        q[k] = 0.0;
    }
    for (size_t i = 0; i < n; ++i)
#pragma GCC unroll 6
        for (size_t k = 0; k < K; ++k) q[k] += (t[k][i] - m[k]) * (t[k][i] - m[k]);
    for (size_t k = 0; k < K; ++k) squares[k] = q[k];
}

}  // namespace

void smooth_zero_phase_tracks(std::span<const std::span<double>> tracks, std::span<const double> taus, double rate) {
    const size_t count = std::min(tracks.size(), taus.size());
    std::vector<size_t> order, lengths(count);
    std::vector<double> alphas(count);
    for (size_t j = 0; j < count; ++j) {
        lengths[j] = tracks[j].size();
        // A NaN tau * rate is not below 1.5 either; it smooths with a NaN coefficient.
        const double steps = taus[j] * rate;
        if (steps < 1.5 || tracks[j].empty()) continue;
        alphas[j] = fastmath::exp(-1.0 / steps);
        order.push_back(j);
    }
    std::stable_sort(order.begin(), order.end(), [&](size_t x, size_t y) { return lengths[x] < lengths[y]; });
    in_groups(order, lengths, [&](size_t first, size_t k) {
        double* t[SIDE_BY_SIDE];
        double a[SIDE_BY_SIDE];
        for (size_t u = 0; u < k; ++u) {
            t[u] = tracks[order[first + u]].data();
            a[u] = alphas[order[first + u]];
        }
        with_count(k, [&](auto K) { zero_phase_side_by_side<decltype(K)::value>(t, a, lengths[order[first]]); });
    });
}

void one_pole_forward_twice_tracks(std::span<const std::span<double>> tracks, std::span<const double> alphas) {
    const size_t count = std::min(tracks.size(), alphas.size());
    std::vector<size_t> order, lengths(count);
    for (size_t j = 0; j < count; ++j) {
        lengths[j] = tracks[j].size();
        if (!tracks[j].empty()) order.push_back(j);
    }
    std::stable_sort(order.begin(), order.end(), [&](size_t x, size_t y) { return lengths[x] < lengths[y]; });
    in_groups(order, lengths, [&](size_t first, size_t k) {
        double* t[SIDE_BY_SIDE];
        double a[SIDE_BY_SIDE];
        for (size_t u = 0; u < k; ++u) {
            t[u] = tracks[order[first + u]].data();
            a[u] = alphas[order[first + u]];
        }
        with_count(k, [&](auto K) { forward_twice_side_by_side<decltype(K)::value>(t, a, lengths[order[first]]); });
    });
}

std::vector<std::vector<double>> smoothed_noise_tracks(NoiseRng& rng, uint64_t n, std::span<const double> fcs,
                                                       double rate) {
    std::vector<std::vector<double>> out(fcs.size());
    for (std::vector<double>& t : out) rng.append_normal(t, n);
    if (n == 0) return out;
    const double count = static_cast<double>(n);
    for (size_t first = 0; first < out.size(); first += SIDE_BY_SIDE) {
        const size_t k = std::min(SIDE_BY_SIDE, out.size() - first);
        double* t[SIDE_BY_SIDE];
        double beta[SIDE_BY_SIDE], gain[SIDE_BY_SIDE], sum[SIDE_BY_SIDE], mean[SIDE_BY_SIDE], sq[SIDE_BY_SIDE];
        for (size_t u = 0; u < k; ++u) {
            t[u] = out[first + u].data();
            beta[u] = fastmath::exp(-TWO_PI * fcs[first + u] / rate);
            gain[u] = 1.0 - beta[u];
        }
        with_count(k, [&](auto K) {
            noise_lowpass_side_by_side<decltype(K)::value>(t, beta, gain, static_cast<size_t>(n), sum);
        });
        for (size_t u = 0; u < k; ++u) mean[u] = sum[u] / count;
        with_count(k, [&](auto K) { squares_side_by_side<decltype(K)::value>(t, mean, static_cast<size_t>(n), sq); });
        for (size_t u = 0; u < k; ++u) {
            const double var = sq[u] / count;
            if (var > 0.0) {
                const double sd = std::sqrt(var);
                kernels().divide(out[first + u].data(), out[first + u].size(), sd);
            }
        }
    }
    return out;
}

namespace {

constexpr size_t SCRATCH_KEPT = size_t{1} << 20;  // values; larger buffers are not kept

std::vector<double>& scratch_buffer(size_t slot) {
    thread_local std::array<std::vector<double>, 4> buffers;
    return buffers[slot & 3];
}

}  // namespace

std::span<double> thread_scratch(size_t slot, size_t n) {
    std::vector<double>& b = scratch_buffer(slot);
    if (b.size() < n) {
        std::vector<double>().swap(b);
        b.resize(n);
    }
    return std::span<double>(b.data(), n);
}

void thread_scratch_done(size_t slot) {
    std::vector<double>& b = scratch_buffer(slot);
    if (b.size() > SCRATCH_KEPT) std::vector<double>().swap(b);
}

std::vector<double> smooth_variable_lag(std::vector<double> track, std::span<const double> taus, double rate,
                                        uint64_t passes) {
    const size_t m = std::min(track.size(), taus.size());
    if (m == 0) return track;
    // Equal neighbouring time constants share one coefficient.
    double last_tau = std::nan("");
    double last_alpha = 0.0;
    bool have_last = false;
    auto alpha_at = [&](size_t i) {
        const double tau = taus[i];
        if (!(have_last && (tau == last_tau))) [[unlikely]] {
            const double steps = tau * rate;
            last_alpha = steps < 1.5 ? 0.0 : fastmath::exp(-1.0 / steps);
            last_tau = tau;
            have_last = true;
        }
        return last_alpha;
    };
    if (passes == 2) {
        // Both passes in one sweep, each point's coefficient found as the
        // sweep reaches it: the second pass starts from the first pass's
        // first output and follows it point by point (the same values).
        double alpha = alpha_at(0), beta = 1.0 - alpha;
        double y1 = track[0];
        y1 = alpha * y1 + beta * track[0];
        double y2 = y1;
        y2 = alpha * y2 + beta * y1;
        track[0] = y2;
        for (size_t i = 1; i < m; ++i) {
            alpha = alpha_at(i);
            beta = 1.0 - alpha;
            y1 = alpha * y1 + beta * track[i];
            y2 = alpha * y2 + beta * y1;
            track[i] = y2;
        }
        return track;
    }
    const std::span<double> alpha = thread_scratch(0, m), beta = thread_scratch(1, m);
    for (size_t i = 0; i < m; ++i) {
        alpha[i] = alpha_at(i);
        beta[i] = 1.0 - alpha[i];
    }
    for (uint64_t pass = 0; pass < passes; ++pass) {
        double y = track[0];
        for (size_t i = 0; i < m; ++i) {
            y = alpha[i] * y + beta[i] * track[i];
            track[i] = y;
        }
    }
    thread_scratch_done(0);
    thread_scratch_done(1);
    return track;
}

// Whole Box-Muller pairs into out[0 .. 2 * pairs): the cosine value first,
// the sine value second, exactly as two calls of normal() give them. For a
// block of pairs the generator's steps run first, alone (a chain of shifts
// and exclusive ors), keeping only the state word each draw reads; the
// uniforms and the transcendental part then run as loops that vectorise.
void NoiseRng::fill_pairs(double* out, size_t pairs) {
    uint64_t first[PAIR_BLOCK], second[PAIR_BLOCK];
    uint64_t s0 = state[0], s1 = state[1], s2 = state[2], s3 = state[3];
    auto step = [&] {
        const uint64_t t = s1 << 17;
        s2 ^= s0;
        s3 ^= s1;
        s1 ^= s2;
        s0 ^= s3;
        s2 ^= t;
        s3 = rotl(s3, 45);
    };
    const auto normal_pairs = kernels().normal_pairs;
    while (pairs > 0) {
        const size_t m = pairs < PAIR_BLOCK ? pairs : PAIR_BLOCK;
        for (size_t j = 0; j < m; ++j) {
            first[j] = s1;
            step();
            second[j] = s1;
            step();
        }
        normal_pairs(first, second, out, m);
        out += 2 * m;
        pairs -= m;
    }
    state = {s0, s1, s2, s3};
}

void NoiseRng::fill_normal(std::span<double> out) {
    size_t i = 0;
    if (out.empty()) return;
    if (spare) {
        out[i++] = *spare;
        spare.reset();
    }
    const size_t pairs = (out.size() - i) / 2;
    fill_pairs(out.data() + i, pairs);
    i += 2 * pairs;
    if (i < out.size()) out[i] = normal();
}

void NoiseRng::append_normal(std::vector<double>& out, size_t count) {
    if (count == 0) return;
    const size_t start = out.size();
    out.resize(start + count);
    fill_normal(std::span<double>(out.data() + start, count));
}

std::vector<double> smoothed_noise_track(NoiseRng& rng, uint64_t n, double fc, double rate) {
    return std::move(smoothed_noise_tracks(rng, n, std::span<const double>(&fc, 1), rate)[0]);
}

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
            s = fastmath::sin(arg) / arg;
        }
        const double u = 2.0 * static_cast<double>(i) / static_cast<double>(taps - 1) - 1.0;
        h[i] = fc * s * bessel_i0(beta * std::sqrt(std::max(0.0, 1.0 - u * u))) / i0_beta;
    }
    double total = 0.0;
    for (double v : h) total += v;
    const double up_f = static_cast<double>(up);
    for (double& v : h) v = v / total * up_f;

    const uint64_t len = x.size();
    const uint64_t n_out = (len * up + down - 1) / down;
    std::vector<double> y;
    const int64_t half = static_cast<int64_t>(10 * m);
    const int64_t last_tap = static_cast<int64_t>(taps - 1);
    const int64_t up_i = static_cast<int64_t>(up);
    const int64_t last_input = static_cast<int64_t>(len) - 1;
    // Output i sums x[j] h[10M + i*down - j*up] over the j whose kernel index
    // lies in 0 .. L-1, in increasing j.
    auto range = [&](uint64_t i, int64_t& j_lo, int64_t& j_hi, int64_t& base) {
        base = half + static_cast<int64_t>(i * down);
        j_lo = base - last_tap <= 0 ? 0 : (base - last_tap + up_i - 1) / up_i;
        j_hi = std::min(base / up_i, last_input);
    };
    auto single_value = [&](uint64_t i) {
        int64_t j_lo, j_hi, base;
        range(i, j_lo, j_hi, base);
        double acc = 0.0;
        for (int64_t j = j_lo; j <= j_hi; ++j)
            acc += x[static_cast<size_t>(j)] * h[static_cast<size_t>(base - j * up_i)];
        return acc;
    };
    // Decimation (up 1): with the input split into its `down` phase streams,
    // neighbouring outputs read neighbouring values of each stream at every
    // term, so four outputs are summed side by side in one vector, each lane
    // in its own order of terms (the same result as one at a time). The
    // streams are split a chunk of outputs at a time into a buffer that stays
    // in the first-level cache, and the outputs are appended in order.
    if (up == 1 && down > 1) {
        const uint64_t d = down;
        y.reserve(n_out);
        // Interior outputs: every term's input index lies in 0 .. len-1.
        const uint64_t first = 10;
        const uint64_t last = len >= 1 && (len - 1) / d >= 10 ? (len - 1) / d - 10 : 0;  // inclusive
        // A chunk's outputs i0 .. i0 + CHUNK - 1 read stream values i0 - 10 ..
        // i0 + CHUNK + 9; stream r of the chunk holds them from r * span on.
        constexpr uint64_t CHUNK = 512;
        const uint64_t span = CHUNK + 20;
        // The terms of an interior output in their order (j ascending): the
        // offset of its value from the output's place in the chunk's streams,
        // and the kernel tap.
        std::vector<int64_t> offsets;
        std::vector<double> term_taps;
        for (uint64_t dm = 0; dm <= 20; ++dm) {
            const uint64_t r_end = dm == 20 ? 1 : d;
            for (uint64_t r = 0; r < r_end; ++r) {
                offsets.push_back(static_cast<int64_t>(r * span + dm));
                term_taps.push_back(h[10 * d + d * (10 - dm) - r]);
            }
        }
        const size_t terms = offsets.size();
        uint64_t i = 0;
        for (; i < n_out && i < first; ++i) y.push_back(single_value(i));
        if (i < n_out) {
            const uint64_t end = std::min(last + 1, n_out);  // outputs i .. end-1 are interior
            const Kernels& table = kernels();
            const uint64_t group = table.decimate_group;
            std::vector<double> streams(d * span);
            double out[CHUNK];
            while (end > i && end - i >= DECIMATE_BLOCK) {
                const uint64_t left = end - i;
                const uint64_t blocks = std::min(CHUNK, left) / group;
                // The last group of sixteen, where the AVX2 build's groups of 32 do not fit.
                const bool tail = blocks == 0;
                const uint64_t count = tail ? DECIMATE_BLOCK : blocks * group;
                // Stream values i - 10 .. i + count + 9; where the last lies
                // past the input, only its stream 0 is read.
                // Stream by stream: the writes run in order, the reads d apart
                // over a stretch of input that stays in the cache.
                const uint64_t at = (i - 10) * d;
                for (uint64_t r = 0; r < d; ++r) {
                    double* stream = streams.data() + r * span;
                    const double* src = x.data() + at + r;
                    const uint64_t present = len > at + r ? (len - at - r + d - 1) / d : 0;
                    const uint64_t n = std::min(count + 20, present);
                    for (uint64_t k = 0; k < n; ++k) stream[k] = src[k * d];
                    for (uint64_t k = n; k < count + 20; ++k) stream[k] = 0.0;
                }
                if (tail)
                    table.decimate_sixteen(streams.data(), offsets.data(), term_taps.data(), terms, out, 0);
                else
                    table.decimate(streams.data(), offsets.data(), term_taps.data(), terms, out, 0, blocks);
                y.insert(y.end(), out, out + count);
                i += count;
            }
        }
        for (; i < n_out; ++i) y.push_back(single_value(i));
        return y;
    }

    // Interpolation (down 1): output q up + ph reads inputs q - 10 + off ..
    // q + 10 (off 1 for ph > 0, else 0) with the kernel taps h[k0 - t up],
    // k0 = 20 up + ph - off up, so each phase is a plain filter over the
    // input; interior outputs (every input index inside 0 .. len-1) go
    // through it, the edges one at a time.
    if (down == 1 && up > 1 && len >= 21 + INTERPOLATE_BLOCK) {
        const size_t stride = 21;
        std::vector<double> phase_taps(up * stride, 0.0);
        std::vector<int64_t> offsets(up), terms(up);
        for (uint64_t ph = 0; ph < up; ++ph) {
            const int64_t off = ph > 0 ? 1 : 0;
            const int64_t k0 = 20 * up_i + static_cast<int64_t>(ph) - off * up_i;
            offsets[ph] = off - 10;
            terms[ph] = 21 - off;
            for (int64_t t = 0; t < terms[ph]; ++t)
                phase_taps[ph * stride + static_cast<size_t>(t)] = h[static_cast<size_t>(k0 - t * up_i)];
        }
        y.resize(n_out);
        const uint64_t q_first = 10;
        const uint64_t q_end = len - 10;  // interior q: 10 .. len-11
        const uint64_t blocks = (q_end - q_first) / INTERPOLATE_BLOCK;
        const uint64_t done_begin = q_first * up, done_end = (q_first + INTERPOLATE_BLOCK * blocks) * up;
        kernels().interpolate(x.data(), phase_taps.data(), offsets.data(), terms.data(), up, stride,
                              y.data() + done_begin, q_first, blocks);
        for (uint64_t i = 0; i < done_begin; ++i) y[i] = single_value(i);
        for (uint64_t i = done_end; i < n_out; ++i) y[i] = single_value(i);
        return y;
    }

    y.assign(n_out, 0.0);
    auto single = [&](uint64_t i) { y[i] = single_value(i); };
    // Outputs P apart share their kernel phase; four of them with the same
    // number of terms are summed side by side (each in its own order, so the
    // result is the same as one at a time, only faster).
    const uint64_t phases = up / std::gcd(up, down);
    const uint64_t block = 4 * phases;
    uint64_t start = 0;
    for (; start + block <= n_out; start += block) {
        for (uint64_t ph = 0; ph < phases; ++ph) {
            int64_t lo[4], hi[4], base[4];
            for (int u = 0; u < 4; ++u) range(start + ph + u * phases, lo[u], hi[u], base[u]);
            const int64_t count = hi[0] - lo[0];
            if (hi[1] - lo[1] != count || hi[2] - lo[2] != count || hi[3] - lo[3] != count || count < 0) {
                for (int u = 0; u < 4; ++u) single(start + ph + u * phases);
                continue;
            }
            const double* x0 = x.data() + lo[0];
            const double* x1 = x.data() + lo[1];
            const double* x2 = x.data() + lo[2];
            const double* x3 = x.data() + lo[3];
            const double* h0 = h.data() + (base[0] - lo[0] * up_i);
            const double* h1 = h.data() + (base[1] - lo[1] * up_i);
            const double* h2 = h.data() + (base[2] - lo[2] * up_i);
            const double* h3 = h.data() + (base[3] - lo[3] * up_i);
            double a0 = 0.0, a1 = 0.0, a2 = 0.0, a3 = 0.0;
            for (int64_t t = 0; t <= count; ++t) {
                const int64_t k = -t * up_i;
                a0 += x0[t] * h0[k];
                a1 += x1[t] * h1[k];
                a2 += x2[t] * h2[k];
                a3 += x3[t] * h3[k];
            }
            y[start + ph] = a0;
            y[start + ph + phases] = a1;
            y[start + ph + 2 * phases] = a2;
            y[start + ph + 3 * phases] = a3;
        }
    }
    for (uint64_t i = start; i < n_out; ++i) single(i);
    return y;
}

void hold_fill(std::vector<double>& track, double fallback) {
    const size_t n = track.size();
    double* t = track.data();
    size_t first = 0;
    while (first < n && std::isnan(t[first])) ++first;
    if (first == n) {
        std::fill(track.begin(), track.end(), fallback);
        return;
    }
    for (size_t k = 0; k < first; ++k) t[k] = t[first];
    // Set values far outnumber the gaps: the scan for the next unset entry
    // reads four at a time and writes nothing; each gap takes the value before it.
    size_t k = first + 1;
    while (k < n) {
        while (k + 4 <= n && !(std::isnan(t[k]) | std::isnan(t[k + 1]) | std::isnan(t[k + 2]) | std::isnan(t[k + 3])))
            k += 4;
        while (k < n && !std::isnan(t[k])) ++k;
        if (k == n) break;
        const double held = t[k - 1];
        while (k < n && std::isnan(t[k])) t[k++] = held;
    }
}
