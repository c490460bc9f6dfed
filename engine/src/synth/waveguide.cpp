// Kelly-Lochbaum lattice with a nasal branch.
//
// Each step reads the waves of the previous step and writes the next ones into
// a second set of arrays (the two sets swap roles every sample), so the
// junction loops carry no dependence within a step and vectorise. A junction's
// outgoing waves and their travel through the next section are computed in
// one pass: fwd'[j] = in_fwd[j] x loss and bwd'[j-1] = in_bwd[j] x loss, the
// same operations in the same order as scattering first and propagating after.
//
// The samples run frame by frame: a frame's rows, its three-port triple, its
// glottal reflection and its noise junction are read once, the way through the
// frame comes from a table by position (the same division as per sample, so
// the same values), and a frame without noise runs a loop without its tests.
#include "synth/waveguide.h"

#include <algorithm>
#include <utility>

#include "synth/dsp.h"

namespace {

// Where a frame's consonant noise enters.
enum class Noise { none, oral, junction };

// What stays the same over one frame.
struct Frame {
    const double* __restrict row0;
    const double* __restrict row1;
    const double* __restrict source;  // from the frame's first sample
    const double* __restrict noise;   // from the frame's first sample; read only with noise
    const double* __restrict as;      // way through the frame by position
    const double* __restrict bs;      // 1 - way
    double* __restrict out;           // from the frame's first sample
    size_t count;                     // samples in the frame
    size_t s;                         // noise junction (Noise::oral)
    double glottal;
    double c0p[3], c1p[3];
};

struct Waves {
    double* fwd;
    double* bwd;
    double* next_fwd;
    double* next_bwd;
    double* nfwd;
    double* nbwd;
    double* next_nfwd;
    double* next_nbwd;
};

// Four lanes of doubles. The plain build does them as two SSE2 pairs, the
// AVX2 build as one register; either way every lane is the same IEEE
// operation as the scalar formula, so both give the same bits.
typedef double Lanes __attribute__((vector_size(32)));

// Oral junctions j .. j + 3 and the travel through the sections after them.
// (Lanes are moved with memcpy: the lists need not be aligned, and no
// function takes or returns a vector, which would tie it to one build's ABI.)
__attribute__((always_inline)) inline void oral_lanes(size_t j, const double* __restrict row0,
                                                      const double* __restrict row1, double a, double b,
                                                      const double* __restrict f_old, const double* __restrict b_old,
                                                      double* __restrict f_new, double* __restrict b_new, double loss) {
    Lanes r0, r1, fo, bo;
    __builtin_memcpy(&r0, row0 + j, sizeof r0);
    __builtin_memcpy(&r1, row1 + j, sizeof r1);
    __builtin_memcpy(&fo, f_old + j - 1, sizeof fo);
    __builtin_memcpy(&bo, b_old + j, sizeof bo);
    const Lanes k = r1 * a + r0 * b;
    const Lanes w = (fo + bo) * k;
    const Lanes fn = (fo - w) * loss;
    const Lanes bn = (bo + w) * loss;
    __builtin_memcpy(f_new + j, &fn, sizeof fn);
    __builtin_memcpy(b_new + j - 1, &bn, sizeof bn);
}

// Nasal junctions k .. k + 3 and the travel after them.
__attribute__((always_inline)) inline void nasal_lanes(size_t k, const double* __restrict nasal,
                                                       const double* __restrict nf_old, const double* __restrict nb_old,
                                                       double* __restrict nf_new, double* __restrict nb_new,
                                                       double loss) {
    Lanes c, fo, bo;
    __builtin_memcpy(&c, nasal + k, sizeof c);
    __builtin_memcpy(&fo, nf_old + k - 1, sizeof fo);
    __builtin_memcpy(&bo, nb_old + k, sizeof bo);
    const Lanes w = (bo + fo) * c;
    const Lanes fn = (fo - w) * loss;
    const Lanes bn = (w + bo) * loss;
    __builtin_memcpy(nf_new + k, &fn, sizeof fn);
    __builtin_memcpy(nb_new + k - 1, &bn, sizeof bn);
}

// Junctions 1 .. count - 1 four at a time. The last group may overlap the one
// before: every junction reads only the old waves, so one computed twice
// writes the same values again.
template <typename Group, typename One>
__attribute__((always_inline)) inline void junctions(size_t count, Group group, One one) {
    if (count < 5) {
        for (size_t j = 1; j < count; ++j) one(j);
        return;
    }
    size_t j = 1;
    for (; j + 4 <= count; j += 4) group(j);
    if (j < count) group(count - 4);
}

template <Noise mode>
__attribute__((always_inline)) inline void run_frame(const Frame& fr, Waves& w_, size_t N, size_t M, size_t J,
                                                     double loss, double end, const double* __restrict nasal) {
    const double* __restrict row0 = fr.row0;
    const double* __restrict row1 = fr.row1;
    double* fwd = w_.fwd;
    double* bwd = w_.bwd;
    double* next_fwd = w_.next_fwd;
    double* next_bwd = w_.next_bwd;
    double* nfwd = w_.nfwd;
    double* nbwd = w_.nbwd;
    double* next_nfwd = w_.next_nfwd;
    double* next_nbwd = w_.next_nbwd;
    const double c00 = fr.c0p[0], c01 = fr.c0p[1], c02 = fr.c0p[2];
    const double c10 = fr.c1p[0], c11 = fr.c1p[1], c12 = fr.c1p[2];
    const double glottal = fr.glottal;
    const size_t s = fr.s;
    for (size_t t = 0; t < fr.count; ++t) {
        const double a = fr.as[t];
        const double b = fr.bs[t];
        const double* __restrict f_old = fwd;
        const double* __restrict b_old = bwd;
        double* __restrict f_new = next_fwd;
        double* __restrict b_new = next_bwd;

        // 4 and 7. Oral junctions and the travel through the sections after them.
        junctions(
            N, [&](size_t j) { oral_lanes(j, row0, row1, a, b, f_old, b_old, f_new, b_new, loss); },
            [&](size_t j) {
                const double k = row1[j] * a + row0[j] * b;
                const double w = (f_old[j - 1] + b_old[j]) * k;
                f_new[j] = (f_old[j - 1] - w) * loss;
                b_new[j - 1] = (b_old[j] + w) * loss;
            });

        // 2-3. Glottal and lip ends.
        f_new[0] = (b_old[0] * glottal + fr.source[t]) * loss;
        b_new[N - 1] = (f_old[N - 1] * end) * loss;

        // 5. The three-port junction replaces junction J.
        const double c0 = c10 * a + c00 * b;
        const double c1 = c11 * a + c01 * b;
        const double c2 = c12 * a + c02 * b;
        const double fl = f_old[J - 1];
        const double br = b_old[J];
        const double bn = nbwd[0];
        double in_bwd_J = (c0 + 1) * (bn + br) + c0 * fl;
        double in_fwd_J = (c1 + 1) * (fl + bn) + c1 * br;
        const double nasal_in = (c2 + 1) * (br + fl) + c2 * bn;

        // 6. Consonant noise enters at one junction, half in each direction.
        if constexpr (mode == Noise::oral) {
            const double half = fr.noise[t] * 0.5;
            const double k = row1[s] * a + row0[s] * b;
            const double w = (f_old[s - 1] + b_old[s]) * k;
            f_new[s] = ((f_old[s - 1] - w) + half) * loss;
            b_new[s - 1] = ((b_old[s] + w) + half) * loss;
        } else if constexpr (mode == Noise::junction) {
            const double half = fr.noise[t] * 0.5;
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
            junctions(
                M, [&](size_t k) { nasal_lanes(k, nasal, nf_old, nb_old, nf_new, nb_new, loss); },
                [&](size_t k) {
                    const double w = (nb_old[k] + nf_old[k - 1]) * nasal[k];
                    nf_new[k] = (nf_old[k - 1] - w) * loss;
                    nb_new[k - 1] = (w + nb_old[k]) * loss;
                });
            nb_new[M - 1] = (nf_old[M - 1] * end) * loss;
            nf_new[0] = nasal_in * loss;
        }

        std::swap(fwd, next_fwd);
        std::swap(bwd, next_bwd);
        std::swap(nfwd, next_nfwd);
        std::swap(nbwd, next_nbwd);

        // 11. Lips plus nostrils.
        fr.out[t] = fwd[N - 1] + nfwd[M - 1];
    }
    w_ = {fwd, bwd, next_fwd, next_bwd, nfwd, nbwd, next_nfwd, next_nbwd};
}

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
    Waves waves;
    waves.fwd = state.data();
    waves.bwd = waves.fwd + N;
    waves.next_fwd = waves.bwd + N;
    waves.next_bwd = waves.next_fwd + N;
    waves.nfwd = waves.next_bwd + N;
    waves.nbwd = waves.nfwd + M;
    waves.next_nfwd = waves.nbwd + M;
    waves.next_nbwd = waves.next_nfwd + M;

    // The way through a frame by position, (i - frame_len k0) / frame_len; the
    // last frame holds on to the end of the source, so the table reaches that far.
    const size_t last_start = frame_len * (frames - 1);
    const size_t reach = std::max(frame_len, n > last_start ? n - last_start : 0);
    std::vector<double> way(2 * reach);
    for (size_t t = 0; t < reach; ++t) {
        way[t] = static_cast<double>(t) / static_cast<double>(frame_len);
        way[reach + t] = 1 - way[t];
    }

    const double* const oral = input.oral_coefficients.data();
    const double* const three_port = input.junction_coefficients.data();
    const double* const nasal = input.nasal_coefficients.data();

    for (size_t k0 = 0, i0 = 0; i0 < n; ++k0, i0 += frame_len) {
        // 1. Frames on either side of these samples.
        const bool last = k0 + 1 >= frames;
        const size_t k1 = last ? k0 : k0 + 1;
        Frame fr;
        fr.row0 = oral + k0 * N;
        fr.row1 = oral + k1 * N;
        fr.source = input.source.data() + i0;
        fr.as = way.data();
        fr.bs = way.data() + reach;
        fr.out = output.data() + i0;
        fr.count = last ? n - i0 : std::min(frame_len, n - i0);
        fr.glottal = input.glottal_reflection[k0];
        for (int c = 0; c < 3; ++c) {
            fr.c0p[c] = three_port[3 * k0 + c];
            fr.c1p[c] = three_port[3 * k1 + c];
        }
        const uint64_t s = input.noise_sections[k0];
        fr.s = s;
        if (s != 0 && s < N && s != J) {
            fr.noise = input.noise_signal.data() + i0;
            run_frame<Noise::oral>(fr, waves, N, M, J, loss, end, nasal);
        } else if (s == J) {
            fr.noise = input.noise_signal.data() + i0;
            run_frame<Noise::junction>(fr, waves, N, M, J, loss, end, nasal);
        } else {
            fr.noise = nullptr;
            run_frame<Noise::none>(fr, waves, N, M, J, loss, end, nasal);
        }
        if (last) break;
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
