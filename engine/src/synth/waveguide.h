// The vocal tract as a scattering waveguide.
//
// A time-varying Kelly-Lochbaum lattice: an oral tube of N sections from the
// glottis to the lips and a nasal tube of M sections that branches off it at a
// three-port junction and ends at the nostrils. Every section delays the
// travelling volume-velocity waves by one sample in each direction; every
// junction scatters them by its reflection coefficient. The coefficients come
// per control frame and are interpolated linearly between frames for every
// sample; consonant noise can enter at one oral junction per frame. The output
// is the sum of the waves arriving at the lips and at the nostrils.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// Everything one run reads. Coefficient conventions, with A the areas:
// oral/nasal k = (A_left - A_right) / (A_left + A_right); three-port
// c_i = 2 A_i / (A_left + A_right + A_nasal) - 1.
struct WaveguideInput {
    // Excitation added at the glottal end; its length n is the output length.
    std::vector<double> source;
    // Noise samples by output sample number; read only in frames that inject noise.
    std::vector<double> noise_signal;
    // Per frame the oral junction at which the noise enters; 0 means none.
    std::vector<uint64_t> noise_sections;
    // frames x oral_sections; entry j of a row belongs to the junction between
    // sections j-1 and j (entry 0 unused).
    std::vector<double> oral_coefficients;
    // frames x 3: left oral port, right oral port, nasal port.
    std::vector<double> junction_coefficients;
    // One per nasal section; entry k between nasal sections k-1 and k (entry 0 unused).
    std::vector<double> nasal_coefficients;
    // Reflection at the glottal end, one per frame, not interpolated.
    std::vector<double> glottal_reflection;
    size_t oral_sections = 0;     // N, at least 2
    size_t frame_len = 0;         // samples per control frame, at least 1
    double section_loss = 1.0;    // per section and sample, both tubes
    double end_reflection = 0.0;  // at the lips and at the nostrils
    size_t junction = 0;          // J: the nasal tube meets the left end of oral section J (1 <= J < N)
};

// Runs the lattice from silence over source.size() samples and returns the
// output. The caller guarantees the sizes stated above (N >= 2, 1 <= J < N,
// at least one nasal section and one frame, per-frame lists at least as long
// as the frame count, noise_signal long enough wherever a frame injects
// noise). n = 0 gives an empty list. Keeps no state between calls.
std::vector<double> run_waveguide(const WaveguideInput& input);

// The two builds of the lattice that run_waveguide chooses from by
// simd_path() (synth/kernels/kernels.h): plain x86-64 and AVX2 (on other
// processors both are the plain build). The AVX2 one may be called only
// where simd_avx2_available() is true.
std::vector<double> run_waveguide_baseline(const WaveguideInput& input);
std::vector<double> run_waveguide_avx2(const WaveguideInput& input);
