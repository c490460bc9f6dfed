// Kelly-Lochbaum lattice with a nasal branch.
//
// Each step reads the waves of the previous step and writes the next ones into
// a second set of arrays (the two sets swap roles every sample), so the
// junction loops carry no dependence within a step and vectorise. A junction's
// outgoing waves and their travel through the next section are computed in
// one pass: fwd'[j] = in_fwd[j] x loss and bwd'[j-1] = in_bwd[j] x loss, the
// same operations in the same order as scattering first and propagating after.
#include "synth/waveguide.h"

#include <algorithm>
#include <utility>

#include "synth/dsp.h"

namespace {

// The lattice is the renderer's inner loop. It is built twice, for plain
// x86-64 and for AVX2, and the wider version is picked at run time where the
// processor has it: the loops only add, subtract and multiply (no fused
// multiply-add, which the build forbids), so both give the same samples bit
// for bit.
__attribute__((always_inline)) inline std::vector<double> waveguide_body(const WaveguideInput& input) {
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

    // Two sets of waves: fwd/bwd per oral section, nfwd/nbwd per nasal section.
    std::vector<double> state(4 * N + 4 * M, 0.0);
    double* fwd = state.data();
    double* bwd = fwd + N;
    double* next_fwd = bwd + N;
    double* next_bwd = next_fwd + N;
    double* nfwd = next_bwd + N;
    double* nbwd = nfwd + M;
    double* next_nfwd = nbwd + M;
    double* next_nbwd = next_nfwd + M;

    const double* const oral = input.oral_coefficients.data();
    const double* const three_port = input.junction_coefficients.data();
    const double* const nasal = input.nasal_coefficients.data();
    const double* const source = input.source.data();
    double* const out = output.data();

    for (size_t i = 0; i < n; ++i) {
        // 1. Frames on either side of this sample and the way between them.
        const size_t k0 = std::min(i / frame_len, frames - 1);
        const size_t k1 = k0 + 1 < frames ? k0 + 1 : k0;
        const double a = static_cast<double>(i - frame_len * k0) / static_cast<double>(frame_len);
        const double b = 1 - a;
        const double* __restrict row0 = oral + k0 * N;
        const double* __restrict row1 = oral + k1 * N;
        const double* __restrict f_old = fwd;
        const double* __restrict b_old = bwd;
        double* __restrict f_new = next_fwd;
        double* __restrict b_new = next_bwd;

        // 4 and 7. Oral junctions and the travel through the sections after them.
        for (size_t j = 1; j < N; ++j) {
            const double k = row1[j] * a + row0[j] * b;
            const double w = (f_old[j - 1] + b_old[j]) * k;
            f_new[j] = (f_old[j - 1] - w) * loss;
            b_new[j - 1] = (b_old[j] + w) * loss;
        }

        // 2-3. Glottal and lip ends.
        f_new[0] = (b_old[0] * input.glottal_reflection[k0] + source[i]) * loss;
        b_new[N - 1] = (f_old[N - 1] * end) * loss;

        // 5. The three-port junction replaces junction J.
        const double* c0p = three_port + 3 * k0;
        const double* c1p = three_port + 3 * k1;
        const double c0 = c1p[0] * a + c0p[0] * b;
        const double c1 = c1p[1] * a + c0p[1] * b;
        const double c2 = c1p[2] * a + c0p[2] * b;
        const double fl = f_old[J - 1];
        const double br = b_old[J];
        const double bn = nbwd[0];
        double in_bwd_J = (c0 + 1) * (bn + br) + c0 * fl;
        double in_fwd_J = (c1 + 1) * (fl + bn) + c1 * br;
        const double nasal_in = (c2 + 1) * (br + fl) + c2 * bn;

        // 6. Consonant noise enters at one junction, half in each direction.
        const uint64_t s = input.noise_sections[k0];
        if (s != 0 && s < N && s != J) {
            const double half = input.noise_signal[i] * 0.5;
            const double k = row1[s] * a + row0[s] * b;
            const double w = (f_old[s - 1] + b_old[s]) * k;
            f_new[s] = ((f_old[s - 1] - w) + half) * loss;
            b_new[s - 1] = ((b_old[s] + w) + half) * loss;
        } else if (s == J) {
            const double half = input.noise_signal[i] * 0.5;
            in_fwd_J += half;
            in_bwd_J += half;
        }
        f_new[J] = in_fwd_J * loss;
        b_new[J - 1] = in_bwd_J * loss;

        // 8-10. Nasal tube: nostril end, junctions, travel.
        {
            const double* __restrict nf_old = nfwd;
            const double* __restrict nb_old = nbwd;
            double* __restrict nf_new = next_nfwd;
            double* __restrict nb_new = next_nbwd;
            for (size_t k = 1; k < M; ++k) {
                const double w = (nb_old[k] + nf_old[k - 1]) * nasal[k];
                nf_new[k] = (nf_old[k - 1] - w) * loss;
                nb_new[k - 1] = (w + nb_old[k]) * loss;
            }
            nb_new[M - 1] = (nf_old[M - 1] * end) * loss;
            nf_new[0] = nasal_in * loss;
        }

        std::swap(fwd, next_fwd);
        std::swap(bwd, next_bwd);
        std::swap(nfwd, next_nfwd);
        std::swap(nbwd, next_nbwd);

        // 11. Lips plus nostrils.
        out[i] = fwd[N - 1] + nfwd[M - 1];
    }
    return output;
}

}  // namespace

std::vector<double> run_waveguide_baseline(const WaveguideInput& input) { return waveguide_body(input); }

#if defined(__x86_64__)
__attribute__((target("avx2"))) std::vector<double> run_waveguide_avx2(const WaveguideInput& input) {
    return waveguide_body(input);
}
#else
std::vector<double> run_waveguide_avx2(const WaveguideInput& input) { return waveguide_body(input); }
#endif

std::vector<double> run_waveguide(const WaveguideInput& input) {
    return simd_path() == SimdPath::Avx2 ? run_waveguide_avx2(input) : run_waveguide_baseline(input);
}
