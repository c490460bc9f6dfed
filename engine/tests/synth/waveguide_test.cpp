// The scattering waveguide: timing of the travelling waves, the ends, the
// three-port junction, noise injection and the frame interpolation.
#include "synth/waveguide.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include "synth/dsp.h"
#include "synth/kernels/kernels.h"

namespace {

// A tube held still over `frames` frames with the given oral row, junction
// triple and a uniform nasal tube; impulse of 1 at sample 0.
WaveguideInput still_tube(size_t N, size_t J, size_t M, size_t n, const std::vector<double>& oral_row,
                          const std::vector<double>& junction_row, double glottal) {
    WaveguideInput in;
    in.source.assign(n, 0.0);
    if (n > 0) in.source[0] = 1.0;
    in.noise_signal.assign(n, 0.0);
    const size_t frame_len = 64;
    const size_t frames = n == 0 ? 1 : (n + frame_len - 1) / frame_len;
    for (size_t f = 0; f < frames; ++f) {
        in.oral_coefficients.insert(in.oral_coefficients.end(), oral_row.begin(), oral_row.end());
        in.junction_coefficients.insert(in.junction_coefficients.end(), junction_row.begin(), junction_row.end());
    }
    in.noise_sections.assign(frames, 0);
    in.glottal_reflection.assign(frames, glottal);
    in.nasal_coefficients.assign(M, 0.0);
    in.oral_sections = N;
    in.frame_len = frame_len;
    in.section_loss = 0.9995;
    in.end_reflection = -0.85;
    in.junction = J;
    return in;
}

// Oral row of a tube whose areas vary from section to section, so every
// junction scatters.
std::vector<double> varied_row(size_t N) {
    std::vector<double> area(N), row(N, 0.0);
    for (size_t j = 0; j < N; ++j) area[j] = 1.0 + 0.8 * std::sin(0.37 * static_cast<double>(j));
    for (size_t j = 1; j < N; ++j) row[j] = (area[j - 1] - area[j]) / (area[j - 1] + area[j]);
    return row;
}

// The lattice written out step by step: scatter every junction into in_fwd
// and in_bwd, then let every wave travel one section.
std::vector<double> stepwise_waveguide(const WaveguideInput& input) {
    const size_t n = input.source.size();
    std::vector<double> output(n, 0.0);
    if (n == 0) return output;

    const size_t N = input.oral_sections;
    const size_t M = input.nasal_coefficients.size();
    const size_t J = input.junction;
    const size_t frame_len = input.frame_len;
    const size_t frames = input.oral_coefficients.size() / N;
    const double loss = input.section_loss;
    const double end = input.end_reflection;

    // Wave state: fwd/bwd per section, in_fwd/in_bwd per junction (N + 1).
    std::vector<double> state(2 * N + 2 * (N + 1) + 2 * M + 2 * (M + 1), 0.0);
    double* fwd = state.data();
    double* bwd = fwd + N;
    double* in_fwd = bwd + N;
    double* in_bwd = in_fwd + (N + 1);
    double* nfwd = in_bwd + (N + 1);
    double* nbwd = nfwd + M;
    double* nin_fwd = nbwd + M;
    double* nin_bwd = nin_fwd + (M + 1);

    const double* const oral = input.oral_coefficients.data();
    const double* const three_port = input.junction_coefficients.data();
    const double* nasal = input.nasal_coefficients.data();
    const double* const source = input.source.data();
    double* out = output.data();

    for (size_t i = 0; i < n; ++i) {
        // 1. Frames on either side of this sample and the way between them.
        const size_t k0 = std::min(i / frame_len, frames - 1);
        const size_t k1 = k0 + 1 < frames ? k0 + 1 : k0;
        const double a = static_cast<double>(i - frame_len * k0) / static_cast<double>(frame_len);
        const double b = 1 - a;
        const double* row0 = oral + k0 * N;
        const double* row1 = oral + k1 * N;

        // 2-3. Glottal and lip ends.
        in_fwd[0] = bwd[0] * input.glottal_reflection[k0] + source[i];
        in_bwd[N] = fwd[N - 1] * end;

        // 4. Oral junctions.
        for (size_t j = 1; j < N; ++j) {
            const double k = row1[j] * a + row0[j] * b;
            const double w = (fwd[j - 1] + bwd[j]) * k;
            in_fwd[j] = fwd[j - 1] - w;
            in_bwd[j] = bwd[j] + w;
        }

        // 5. The three-port junction replaces junction J.
        {
            const double* c0p = three_port + 3 * k0;
            const double* c1p = three_port + 3 * k1;
            const double c0 = c1p[0] * a + c0p[0] * b;
            const double c1 = c1p[1] * a + c0p[1] * b;
            const double c2 = c1p[2] * a + c0p[2] * b;
            const double fl = fwd[J - 1];
            const double br = bwd[J];
            const double bn = nbwd[0];
            in_bwd[J] = (c0 + 1) * (bn + br) + c0 * fl;
            in_fwd[J] = (c1 + 1) * (fl + bn) + c1 * br;
            nin_fwd[0] = (c2 + 1) * (br + fl) + c2 * bn;
        }

        // 6. Consonant noise enters at one junction, half in each direction.
        const uint64_t s = input.noise_sections[k0];
        if (s != 0 && s < N) {
            const double half = input.noise_signal[i] * 0.5;
            in_fwd[s] += half;
            in_bwd[s] += half;
        }

        // 7. Oral propagation.
        for (size_t j = 0; j < N; ++j) {
            fwd[j] = in_fwd[j] * loss;
            bwd[j] = in_bwd[j + 1] * loss;
        }

        // 8-10. Nasal tube: nostril end, junctions, propagation.
        nin_bwd[M] = nfwd[M - 1] * end;
        for (size_t k = 1; k < M; ++k) {
            const double w = (nbwd[k] + nfwd[k - 1]) * nasal[k];
            nin_fwd[k] = nfwd[k - 1] - w;
            nin_bwd[k] = w + nbwd[k];
        }
        for (size_t k = 0; k < M; ++k) {
            nfwd[k] = nin_fwd[k] * loss;
            nbwd[k] = nin_bwd[k + 1] * loss;
        }

        // 11. Lips plus nostrils.
        out[i] = fwd[N - 1] + nfwd[M - 1];
    }
    return output;
}

TEST(Waveguide, EqualsTheStepwiseLatticeBitForBit) {
    // Random tubes of every size, frame length and noise placement (the
    // junction itself included).
    std::mt19937_64 g(20261221);
    std::uniform_real_distribution<double> u(-0.95, 0.95);
    for (int trial = 0; trial < 120; ++trial) {
        const size_t N = 2 + g() % 79, M = 1 + g() % 50, J = 1 + g() % (N - 1);
        const size_t frame_len = 1 + g() % 70, n = g() % 2500, frames = 1 + g() % 50;
        WaveguideInput in;
        for (size_t i = 0; i < n; ++i) {
            in.source.push_back(u(g));
            in.noise_signal.push_back(u(g));
        }
        for (size_t f = 0; f < frames; ++f) {
            for (size_t j = 0; j < N; ++j) in.oral_coefficients.push_back(u(g));
            for (int c = 0; c < 3; ++c) in.junction_coefficients.push_back(u(g));
            in.glottal_reflection.push_back(u(g));
            const uint64_t pick = g() % 4;
            in.noise_sections.push_back(pick == 0 ? 0 : pick == 1 ? J : g() % (N + 3));
        }
        for (size_t k = 0; k < M; ++k) in.nasal_coefficients.push_back(u(g));
        in.oral_sections = N;
        in.frame_len = frame_len;
        in.section_loss = 0.9995;
        in.end_reflection = -0.85;
        in.junction = J;
        // Both builds: the four-lane groups, their overlapping last group and
        // the short tubes done one junction at a time.
        const std::vector<double> expected = stepwise_waveguide(in);
        ASSERT_EQ(run_waveguide_baseline(in), expected) << "N=" << N << " M=" << M << " J=" << J;
        if (simd_avx2_available()) {
            ASSERT_EQ(run_waveguide_avx2(in), expected) << "N=" << N << " M=" << M << " J=" << J;
        }
    }
}

TEST(Waveguide, EmptySourceGivesEmptyOutput) {
    WaveguideInput in = still_tube(44, 17, 28, 0, varied_row(44), {0.0, 0.0, -1.0}, 0.6);
    EXPECT_TRUE(run_waveguide(in).empty());
}

TEST(Waveguide, ImpulseReachesLipsAt43AndNostrilsAt44) {
    // Open nasal port: areas 1.2 (left), 0.9 (right), 0.5 (nose).
    const double S = 1.2 + 0.9 + 0.5;
    const std::vector<double> open = {2 * 1.2 / S - 1, 2 * 0.9 / S - 1, 2 * 0.5 / S - 1};
    WaveguideInput in = still_tube(44, 17, 28, 400, varied_row(44), open, 0.6);
    const auto out = run_waveguide(in);
    ASSERT_EQ(out.size(), 400u);
    for (size_t i = 0; i < 43; ++i) EXPECT_EQ(out[i], 0.0) << i;
    EXPECT_NE(out[43], 0.0);
    // The lip wave needs an odd number of steps after 43 (every reflection adds
    // two), so sample 44 is the nose alone; with the port shut it is silent.
    EXPECT_NE(out[44], 0.0);
    WaveguideInput shut = still_tube(44, 17, 28, 400, varied_row(44), {0.0, 0.0, -1.0}, 0.6);
    const auto closed = run_waveguide(shut);
    EXPECT_EQ(closed[44], 0.0);
    for (size_t i = 43; i < 400; i += 2) EXPECT_NE(closed[i], 0.0) << i;
}

TEST(Waveguide, UniformTubeGivesOnePulseOfLossToThePowerN) {
    // Every oral coefficient 0, nasal port closed, no glottal reflection: the
    // impulse crosses the tube once, is reflected at the lips and absorbed at
    // the glottis; nothing else ever reaches the output.
    for (size_t N : {2u, 7u, 44u, 80u}) {
        WaveguideInput in =
            still_tube(N, N / 2 == 0 ? 1 : N / 2, 5, 6 * N, std::vector<double>(N, 0.0), {0.0, 0.0, -1.0}, 0.0);
        const auto out = run_waveguide(in);
        double expected = 1.0;
        for (size_t j = 0; j < N; ++j) expected *= 0.9995;
        for (size_t i = 0; i < out.size(); ++i) {
            if (i == N - 1)
                EXPECT_EQ(out[i], expected) << "N=" << N;
            else
                EXPECT_EQ(out[i], 0.0) << "N=" << N << " i=" << i;
        }
    }
}

TEST(Waveguide, WorkedValuesOfASmallTube) {
    // N = 3, J = 1, M = 2, one frame, no loss, lips and nostrils at -0.5,
    // glottis 0.5; oral k[2] = 0.25; junction (0.2, -0.4, -0.8); nasal m[1] = 0.5.
    WaveguideInput in;
    in.source = {1, 0, 0, 0, 0, 0, 0, 0};
    in.noise_signal.assign(8, 0.0);
    in.noise_sections = {0};
    in.oral_coefficients = {0.0, 0.0, 0.25};
    in.junction_coefficients = {0.2, -0.4, -0.8};
    in.nasal_coefficients = {0.0, 0.5};
    in.glottal_reflection = {0.5};
    in.oral_sections = 3;
    in.frame_len = 4;
    in.section_loss = 1.0;
    in.end_reflection = -0.5;
    in.junction = 1;
    // Traced by hand from the scattering equations:
    // i=0: fwd = (1, 0, 0)                    -> 0
    // i=1: in_fwd[1] = 0.6, nin_fwd[0] = 0.2  -> 0
    // i=2: in_fwd[2] = 0.75*0.6 = 0.45; nose: nfwd[1] = (1-0.5)*0.2 = 0.1 -> 0.55
    const auto out = run_waveguide(in);
    ASSERT_EQ(out.size(), 8u);
    EXPECT_EQ(out[0], 0.0);
    EXPECT_EQ(out[1], 0.0);
    EXPECT_DOUBLE_EQ(out[2], 0.55);
    // i=3: a wave can reach either end only an even number of steps after
    // its first arrival, so both ends are silent.
    EXPECT_DOUBLE_EQ(out[3], 0.0);
}

TEST(Waveguide, ClosedNasalPortActsAsAPlainOralJunction) {
    // Three-port coefficients with no nasal area equal an oral junction of
    // k = (a - b) / (a + b): c = (k, -k, -1).
    const size_t N = 44, J = 17, n = 600;
    auto row = varied_row(N);
    const double k = row[J];
    WaveguideInput plain = still_tube(N, J, 28, n, row, {k, -k, -1.0}, 0.6);
    WaveguideInput three_port = plain;
    row[J] = 0.9;  // must be ignored: the three-port replaces junction J
    three_port.oral_coefficients.clear();
    for (size_t f = 0; f < plain.glottal_reflection.size(); ++f)
        three_port.oral_coefficients.insert(three_port.oral_coefficients.end(), row.begin(), row.end());
    const auto a = run_waveguide(plain);
    const auto b = run_waveguide(three_port);
    ASSERT_EQ(a.size(), b.size());
    double peak = 0;
    for (size_t i = 0; i < n; ++i) {
        EXPECT_NEAR(a[i], b[i], 1e-12) << i;
        peak = std::max(peak, std::fabs(a[i]));
    }
    EXPECT_GT(peak, 0.01);
}

TEST(Waveguide, NoiseEntersOnlyAtValidSections) {
    const size_t N = 20, n = 200;
    // J = 8, M = 6. With the nose shut the forward half entering section s
    // reaches the lips after N - 1 - s steps; with it open, a wave entering
    // before the junction reaches the nostrils after J - s + M - 1 steps.
    struct Case {
        uint64_t section;
        bool nose_open;
        bool sounds;
        size_t first;
    };
    const Case cases[] = {{0, true, false, 0},    {20, true, false, 0}, {21, true, false, 0},
                          {1000, true, false, 0}, {5, false, true, 14}, {1, false, true, 18},
                          {19, false, true, 0},   {1, true, true, 12},  {12, true, true, 7}};
    for (const auto& c : cases) {
        const std::vector<double> port =
            c.nose_open ? std::vector<double>{0.1, -0.2, -0.9} : std::vector<double>{0.0, 0.0, -1.0};
        auto row = varied_row(N);
        if (!c.nose_open) row[8] = 0.0;
        WaveguideInput in = still_tube(N, 8, 6, n, row, port, 0.6);
        in.source.assign(n, 0.0);
        in.noise_signal.assign(n, 0.0);
        in.noise_signal[0] = 1.0;
        in.noise_sections.assign(in.glottal_reflection.size(), c.section);
        const auto out = run_waveguide(in);
        if (!c.sounds) {
            for (double v : out) ASSERT_EQ(v, 0.0) << "section " << c.section;
            continue;
        }
        for (size_t i = 0; i < c.first; ++i) EXPECT_EQ(out[i], 0.0) << "section " << c.section << " i=" << i;
        EXPECT_NE(out[c.first], 0.0) << "section " << c.section;
    }
}

TEST(Waveguide, NoiseIsHalfInEachDirection) {
    // Uniform tube, glottis absorbing, nose shut: a unit noise sample at the
    // last junction leaves 0.5 x loss at the lips at once.
    const size_t N = 10;
    WaveguideInput in = still_tube(N, 4, 3, 50, std::vector<double>(N, 0.0), {0.0, 0.0, -1.0}, 0.0);
    in.source.assign(50, 0.0);
    in.noise_signal.assign(50, 0.0);
    in.noise_signal[3] = 1.0;
    in.noise_sections.assign(in.glottal_reflection.size(), N - 1);
    const auto out = run_waveguide(in);
    EXPECT_EQ(out[3], 0.5 * 0.9995);
    for (size_t i = 0; i < 3; ++i) EXPECT_EQ(out[i], 0.0);
}

// A moving tube: every frame its own oral row, junction triple and glottal reflection.
WaveguideInput moving_tube(size_t N, size_t frames, size_t frame_len, size_t n) {
    WaveguideInput in;
    in.source.assign(n, 0.0);
    for (size_t i = 0; i < n; i += 37) in.source[i] = 1.0 - 0.01 * static_cast<double>(i % 11);
    in.noise_signal.assign(n, 0.0);
    in.noise_sections.assign(frames, 0);
    for (size_t f = 0; f < frames; ++f) {
        for (size_t j = 0; j < N; ++j) in.oral_coefficients.push_back(j == 0 ? 0.0 : 0.6 * std::sin(0.3 * j + 0.9 * f));
        const double a = 1.0 + 0.3 * f, b = 0.7 + 0.1 * f, p = 0.0001 + 0.05 * f;
        const double S = a + b + p;
        in.junction_coefficients.insert(in.junction_coefficients.end(),
                                        {(2 * a - S) / S, (2 * b - S) / S, (2 * p - S) / S});
        in.glottal_reflection.push_back(0.6 - 0.1 * f);
    }
    in.nasal_coefficients = {0.0, 0.2, -0.1, 0.3, -0.2, 0.1};
    in.oral_sections = N;
    in.frame_len = frame_len;
    in.section_loss = 0.9995;
    in.end_reflection = -0.85;
    in.junction = 5;
    return in;
}

TEST(Waveguide, CoefficientsInterpolateWithinFramesAndGlottisSteps) {
    // The same run written out with one frame per sample: row i holds the
    // interpolated coefficients of sample i, the glottal reflection the value of
    // its frame. The two runs must agree bit for bit.
    const size_t N = 12, frames = 4, L = 16, n = 100;  // samples 64.. lie past the last frame
    const WaveguideInput framed = moving_tube(N, frames, L, n);
    WaveguideInput per_sample = framed;
    per_sample.frame_len = 1;
    per_sample.oral_coefficients.clear();
    per_sample.junction_coefficients.clear();
    per_sample.glottal_reflection.clear();
    per_sample.noise_sections.assign(n, 0);
    for (size_t i = 0; i < n; ++i) {
        const size_t k0 = std::min(i / L, frames - 1);
        const size_t k1 = k0 + 1 < frames ? k0 + 1 : k0;
        const double a = static_cast<double>(i - L * k0) / static_cast<double>(L);
        for (size_t j = 0; j < N; ++j)
            per_sample.oral_coefficients.push_back(framed.oral_coefficients[k1 * N + j] * a +
                                                   framed.oral_coefficients[k0 * N + j] * (1 - a));
        for (size_t c = 0; c < 3; ++c)
            per_sample.junction_coefficients.push_back(framed.junction_coefficients[3 * k1 + c] * a +
                                                       framed.junction_coefficients[3 * k0 + c] * (1 - a));
        per_sample.glottal_reflection.push_back(framed.glottal_reflection[k0]);
    }
    EXPECT_EQ(run_waveguide(framed), run_waveguide(per_sample));
}

TEST(Waveguide, LastFrameHoldsBeyondTheFrames) {
    // Appending copies of the last frame changes nothing but the rounding of
    // the interpolation between equal rows.
    const size_t N = 12, L = 16, n = 120;
    const WaveguideInput short_input = moving_tube(N, 3, L, n);
    WaveguideInput long_input = short_input;
    for (size_t extra = 0; extra < 5; ++extra) {
        for (size_t j = 0; j < N; ++j) long_input.oral_coefficients.push_back(short_input.oral_coefficients[2 * N + j]);
        for (size_t c = 0; c < 3; ++c)
            long_input.junction_coefficients.push_back(short_input.junction_coefficients[6 + c]);
        long_input.glottal_reflection.push_back(short_input.glottal_reflection[2]);
        long_input.noise_sections.push_back(0);
    }
    const auto a = run_waveguide(short_input);
    const auto b = run_waveguide(long_input);
    ASSERT_EQ(a.size(), b.size());
    for (size_t i = 0; i < a.size(); ++i) EXPECT_NEAR(a[i], b[i], 1e-13) << i;
}

TEST(Waveguide, LosslessClosedTubeKeepsItsEnergy) {
    // With no loss, total reflection at both ends (glottis 1, lips -1) and the
    // nose shut, the waves circulate forever: the output keeps ringing at full
    // strength instead of decaying.
    const size_t N = 16, n = 3000;
    WaveguideInput in = still_tube(N, 6, 4, n, varied_row(N), {0.0, 0.0, -1.0}, 1.0);
    in.oral_coefficients.assign(in.oral_coefficients.size(), 0.0);
    in.section_loss = 1.0;
    in.end_reflection = -1.0;
    const auto out = run_waveguide(in);
    // The single pulse returns to the lips every 2N samples with alternating sign.
    for (size_t i = N - 1, m = 0; i < n; i += 2 * N, ++m) EXPECT_EQ(out[i], m % 2 == 0 ? 1.0 : -1.0) << i;
}

}  // namespace
