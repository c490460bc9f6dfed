// Kelly-Lochbaum lattice with a nasal branch. The sample loop reads only the
// waves of the previous step in every junction, so the junction loops carry
// no dependence within a step and vectorise.
#include "waveguide.h"

#include <algorithm>

std::vector<double> run_waveguide(const WaveguideInput& input) {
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
    double* __restrict fwd = state.data();
    double* __restrict bwd = fwd + N;
    double* __restrict in_fwd = bwd + N;
    double* __restrict in_bwd = in_fwd + (N + 1);
    double* __restrict nfwd = in_bwd + (N + 1);
    double* __restrict nbwd = nfwd + M;
    double* __restrict nin_fwd = nbwd + M;
    double* __restrict nin_bwd = nin_fwd + (M + 1);

    const double* const oral = input.oral_coefficients.data();
    const double* const three_port = input.junction_coefficients.data();
    const double* __restrict nasal = input.nasal_coefficients.data();
    const double* const source = input.source.data();
    double* __restrict out = output.data();

    for (size_t i = 0; i < n; ++i) {
        // 1. Frames on either side of this sample and the way between them.
        const size_t k0 = std::min(i / frame_len, frames - 1);
        const size_t k1 = k0 + 1 < frames ? k0 + 1 : k0;
        const double a = static_cast<double>(i - frame_len * k0) / static_cast<double>(frame_len);
        const double b = 1 - a;
        const double* __restrict row0 = oral + k0 * N;
        const double* __restrict row1 = oral + k1 * N;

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
