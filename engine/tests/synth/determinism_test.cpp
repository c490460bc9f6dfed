// The same request sings the same bits on every x86-64 processor, with or
// without AVX2: the engine evaluates its transcendental functions itself
// (synth/fastmath.h), the build forbids fused multiply-adds, and the
// waveguide's two builds agree bit for bit. These hashes must hold on any
// such machine; a change to one means a change to what the engine sings.
// GCC 12 reports a false -Wrestrict inside std::string assignment of short literals.
#pragma GCC diagnostic ignored "-Wrestrict"

#include <gtest/gtest.h>

#include <limits>
#include <vector>

#include "synth/dsp.h"
#include "synth/engine_ops.h"
#include "synth/kernels/kernels.h"
#include "synth/synth_test_support.h"
#include "synth/tube.h"
#include "synth/waveguide.h"

namespace {

using synth_test::fnv1a;
using synth_test::sung;

// Three notes with a glide, vibrato, a diphthong, consonants and two lanes.
std::vector<EngineNote> phrase() {
    std::vector<EngineNote> notes{sung(0.3, 0.5, 60, "a", "s"), sung(0.8, 0.7, 64, "IY", "t"),
                                  sung(1.6, 0.4, 62, "OW", "m")};
    notes[0].glide_out = 0.1;
    notes[1].vibrato = true;
    notes[1].overshoot = 30.0;
    notes[2].coda = "n";
    notes[2].pitch_delta = Curve{{0.0, 0.2, 0.4}, {0.0, 40.0, -20.0}};
    return notes;
}

AutoCurves lanes() {
    AutoCurves a;
    a.lane(AutoLane::Loudness) = Curve{{0, 1.0, 2.0}, {0, -4, 1}};
    a.lane(AutoLane::Gender) = Curve{{0.5}, {0.4}};
    a.lane(AutoLane::Breathiness) = Curve{{0.0, 2.0}, {0.0, 0.2}};
    return a;
}

TEST(Determinism, PinnedFormantRender) {
    const AutoCurves a = lanes();
    const auto x = sing_phrase(phrase(), VoiceProfile{}, Renderer::Formant, 99, false, &a);
    ASSERT_EQ(x.size(), 115680u);  // (2.0 + 0.06) + 0.35 s
    EXPECT_EQ(fnv1a(x), 0x5863cc33e4d2f08full) << std::hex << fnv1a(x);
}

TEST(Determinism, PinnedTubeRender) {
    const AutoCurves a = lanes();
    const auto x = sing_phrase(phrase(), VoiceProfile{}, Renderer::Tube, 99, false, &a);
    ASSERT_EQ(x.size(), 115680u);
    EXPECT_EQ(fnv1a(x), 0x29e643997afa4467ull) << std::hex << fnv1a(x);
}

TEST(Determinism, PinnedPitchTrack) {
    const auto p = compute_pitch_track(phrase(), VoiceProfile{}, ENGINE_RATE, 115680);
    ASSERT_EQ(p.size(), 115680u);
    EXPECT_EQ(fnv1a(p), 0x8a07f56061cf66f6ull) << std::hex << fnv1a(p);
}

// The whole request with every vectorised loop in its plain build and then
// in its AVX2 build: the same samples, and the pinned ones.
TEST(Determinism, BothBuildsSingTheSameSamples) {
    if (!simd_avx2_available()) GTEST_SKIP() << "no AVX2 on this processor";
    const AutoCurves a = lanes();
    std::vector<std::vector<float>> formant, tube;
    std::vector<std::vector<double>> normals;
    for (SimdPath path : {SimdPath::Baseline, SimdPath::Avx2}) {
        force_simd_path(path);
        ASSERT_EQ(simd_path(), path);
        formant.push_back(sing_phrase(phrase(), VoiceProfile{}, Renderer::Formant, 99, false, &a));
        tube.push_back(sing_phrase(phrase(), VoiceProfile{}, Renderer::Tube, 99, false, &a));
        NoiseRng rng = NoiseRng::seeded(7);
        normals.emplace_back(100001);
        rng.fill_normal(normals.back());
    }
    force_simd_path(SimdPath::Avx2);
    EXPECT_EQ(formant[0], formant[1]);
    EXPECT_EQ(tube[0], tube[1]);
    EXPECT_EQ(normals[0], normals[1]);
    EXPECT_EQ(fnv1a(formant[0]), 0x5863cc33e4d2f08full);
    EXPECT_EQ(fnv1a(tube[0]), 0x29e643997afa4467ull);
}

// Both builds of the lattice on a moving tract with noise: the same samples.
TEST(Determinism, WaveguideBuildsAgree) {
    if (!simd_avx2_available()) GTEST_SKIP() << "no AVX2 on this processor";
    for (double scale : {1.0, 0.55}) {
        const TubeSize size = tube_size(scale);
        const size_t n = 9600;
        const size_t frames = (n + TUBE_FRAME - 1) / TUBE_FRAME;
        ArticulationTracks tracks;
        const char* vowels[] = {"a", "i", "u", "e", "o"};
        for (size_t f = 0; f < frames; ++f) tracks.vowel_shapes.push_back(open_vowel_shape(vowels[(f / 30) % 5]));
        tracks.closure.assign(frames, 0.0);
        tracks.closure_place.assign(frames, 36.5 / 43);
        tracks.velum.assign(frames, 0.0);
        for (size_t f = 60; f < 90; ++f) tracks.velum[f] = 0.8;
        tracks.noise_place.assign(frames, std::numeric_limits<double>::quiet_NaN());
        for (size_t f = 100; f < 120; ++f) tracks.noise_place[f] = 36.5 / 43;
        tracks.noise_gain.assign(frames, 1.0);
        TubeCoefficients c = tube_coefficients(size, tracks);
        WaveguideInput in;
        in.source.assign(n, 0.0);
        for (size_t i = 0; i < n; i += 480) in.source[i] = 1.0;
        in.noise_signal.resize(n);
        for (size_t i = 0; i < n; ++i) in.noise_signal[i] = static_cast<double>((i * 7919) % 101) / 101.0 - 0.5;
        in.noise_sections = c.noise_sections;
        in.oral_coefficients = c.oral_coefficients;
        in.junction_coefficients = c.junction_coefficients;
        in.nasal_coefficients = c.nasal_coefficients;
        in.glottal_reflection = c.glottal_reflection;
        in.oral_sections = size.oral_sections;
        in.frame_len = TUBE_FRAME;
        in.section_loss = TUBE_SECTION_LOSS;
        in.end_reflection = TUBE_END_REFLECTION;
        in.junction = size.junction + 1;
        const std::vector<double> plain = run_waveguide_baseline(in);
        ASSERT_EQ(plain.size(), n);
        EXPECT_NE(plain[n / 2], 0.0);
        EXPECT_EQ(plain, run_waveguide_avx2(in)) << scale;
        EXPECT_EQ(plain, run_waveguide(in)) << scale;
    }
}

}  // namespace
