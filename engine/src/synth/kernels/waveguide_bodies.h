// The waveguide's kernel body: one run of the Kelly-Lochbaum lattice with a
// nasal branch (waveguide.h), built once per instruction set by
// kernels_baseline.cpp and kernels_avx2.cpp. Everything here is internal to
// the file that includes it (an anonymous namespace, always inlined), so no
// build's copy can stand in for another's.
//
//
// Each step reads the waves of the previous step and writes the next ones into
// a second set of arrays (the two sets swap roles every sample), so the
// junction loops carry no dependence within a step and vectorise. A junction's
// outgoing waves and their travel through the next section are computed in
// one pass: fwd'[j] = in_fwd[j] x loss and bwd'[j-1] = in_bwd[j] x loss, the
// same operations in the same order as scattering first and propagating after.
//
// Layout: a tube of S sections is held in four lanes of `rows` = ceil(S / 4)
// sections each, lane l holding sections l x rows .. l x rows + rows - 1, one
// per row (section x sits at row x % rows, lane x / rows). Four junctions
// side by side then read the forward waves of the row before and the
// backward waves of their own row, and write whole rows: every vector read
// finds exactly one earlier vector write (the processor forwards it without
// waiting for the cache), and only the first row passes its waves across
// lanes. Sections past S pad the last lanes; their junctions scatter nothing
// (coefficient 0) and no real section reads them.
//
// The samples run frame by frame: a frame's rows, its three-port triple, its
// glottal reflection and its noise junction are read once, the way through the
// frame comes from a table by position (the same division as per sample, so
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <utility>

#include "synth/kernels/kernels.h"
#include "synth/lanes.h"

namespace {

// Four lanes of doubles. The plain build does them as two SSE2 pairs, the
// AVX2 build as one register; either way every lane is the same IEEE
// operation as the scalar formula, so both give the same bits. Lanes are
// moved with memcpy and passed by reference, so no function takes or returns
// a vector by value (which would tie it to one build's ABI).
typedef double Lanes __attribute__((vector_size(32)));
typedef int64_t LaneOrder __attribute__((vector_size(32)));

__attribute__((always_inline)) inline void load_row(Lanes& v, const double* p) {
    std::memcpy(&v, __builtin_assume_aligned(p, 32), sizeof v);
}
__attribute__((always_inline)) inline void store_row(double* p, const Lanes& v) {
    std::memcpy(__builtin_assume_aligned(p, 32), &v, sizeof v);
}

// Replaces the wave in one slot by lane `lane` of `values`. The whole row is
// read and written again so that the next step's row read finds one whole
// earlier write.
constexpr LaneOrder SLOT_LANE[4] = {{-1, 0, 0, 0}, {0, -1, 0, 0}, {0, 0, -1, 0}, {0, 0, 0, -1}};
template <int lane>
__attribute__((always_inline)) inline void put(double* waves, size_t slot, const Lanes& values) {
    double* p = waves + (slot & ~size_t{3});
    Lanes row;
    load_row(row, p);
    const Lanes v = SHUFFLE_LANE(values, lane, lane, lane, lane);
    row = SLOT_LANE[slot & 3] != 0 ? v : row;
    store_row(p, row);
}
__attribute__((always_inline)) inline void put(double* waves, size_t slot, double value) {
    const Lanes values = {value, value, value, value};
    put<0>(waves, slot, values);
}

// Slot of section x in a tube laid out in `rows` rows.
__attribute__((always_inline)) inline size_t slot(size_t x, size_t rows) { return (x % rows) * 4 + x / rows; }

// The junctions of one tube for one step: junction j (lane l, row r,
// j = l x rows + r) reads the forward wave of section j - 1 and the backward
// wave of section j, and writes the forward wave of section j and the
// backward wave of section j - 1. In row 0 the sections j - 1 sit one lane
// down in the last row; junction 0 there (lane 0) is no junction: its waves
// go to section 0's forward slot, which the glottal (or nasal) end then
// overwrites, and to the last padding slot or the end's slot, likewise.
// `coefficient(r, k)` gives the row's four reflection coefficients.
template <typename Coefficient>
__attribute__((always_inline)) inline void scatter_rows(size_t rows, const double* __restrict f_old,
                                                        const double* __restrict b_old, double* __restrict f_new,
                                                        double* __restrict b_new, double loss,
                                                        Coefficient coefficient) {
    {
        Lanes last, bo, k;
        load_row(last, f_old + 4 * (rows - 1));
        const Lanes fo = SHUFFLE_LANE(last, 3, 0, 1, 2);
        load_row(bo, b_old);
        coefficient(0, k);
        const Lanes w = (fo + bo) * k;
        const Lanes fn = (fo - w) * loss;
        const Lanes bn = (bo + w) * loss;
        store_row(f_new, fn);
        const Lanes down = SHUFFLE_LANE(bn, 1, 2, 3, 0);
        store_row(b_new + 4 * (rows - 1), down);
    }
    for (size_t r = 1; r < rows; ++r) {
        Lanes fo, bo, k;
        load_row(fo, f_old + 4 * (r - 1));
        load_row(bo, b_old + 4 * r);
        coefficient(r, k);
        const Lanes w = (fo + bo) * k;
        const Lanes fn = (fo - w) * loss;
        const Lanes bn = (bo + w) * loss;
        store_row(f_new + 4 * r, fn);
        store_row(b_new + 4 * (r - 1), bn);
    }
}

// Where a frame's consonant noise enters.
enum class Noise { none, oral, junction };

// The fixed facts of one run.
struct Tube {
    size_t rows;          // oral
    size_t nrows;         // nasal
    size_t lips;          // slot of oral section N - 1
    size_t nostrils;      // slot of nasal section M - 1
    size_t left_J;        // slot of oral section J - 1
    size_t right_J;       // slot of oral section J
    const double* nasal;  // nasal coefficients by slot
    double loss;
    double end;
};

// What stays the same over one frame.
struct Frame {
    const double* __restrict row0;  // oral coefficients by slot
    const double* __restrict row1;
    const double* __restrict plain0;  // by junction, for the noise junction
    const double* __restrict plain1;
    const double* __restrict source;  // from the frame's first sample
    const double* __restrict noise;   // from the frame's first sample; read only with noise
    const double* __restrict as;      // way through the frame by position
    const double* __restrict bs;      // 1 - way
    double* __restrict out;           // from the frame's first sample
    size_t count;                     // samples in the frame
    size_t s;                         // noise junction (Noise::oral)
    size_t s_left, s_right;           // slots of sections s - 1 and s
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

template <Noise mode>
__attribute__((always_inline)) inline void run_frame(const Frame& fr, Waves& waves, const Tube& tube) {
    const double* __restrict row0 = fr.row0;
    const double* __restrict row1 = fr.row1;
    double* fwd = waves.fwd;
    double* bwd = waves.bwd;
    double* next_fwd = waves.next_fwd;
    double* next_bwd = waves.next_bwd;
    double* nfwd = waves.nfwd;
    double* nbwd = waves.nbwd;
    double* next_nfwd = waves.next_nfwd;
    double* next_nbwd = waves.next_nbwd;
    // The per-sample scalars go three at a time in lanes 0-2 (lane 3 unused):
    // the three-port's three ports, and the glottis, lips and nostrils.
    const Lanes port0 = {fr.c0p[0], fr.c0p[1], fr.c0p[2], 0.0};
    const Lanes port1 = {fr.c1p[0], fr.c1p[1], fr.c1p[2], 0.0};
    const double loss = tube.loss;
    const Lanes reflections = {fr.glottal, tube.end, tube.end, 0.0};
    for (size_t t = 0; t < fr.count; ++t) {
        const double a = fr.as[t];
        const double b = fr.bs[t];
        const double* __restrict f_old = fwd;
        const double* __restrict b_old = bwd;
        double* __restrict f_new = next_fwd;
        double* __restrict b_new = next_bwd;

        // 4 and 7. Oral junctions and the travel through the sections after them.
        scatter_rows(tube.rows, f_old, b_old, f_new, b_new, loss, [&](size_t r, Lanes& k) {
            Lanes r0, r1;
            load_row(r0, row0 + 4 * r);
            load_row(r1, row1 + 4 * r);
            k = r1 * a + r0 * b;
        });

        // 2-3 and 9. Glottal, lip and nostril ends in lanes 0-2:
        // (b0 g + source) x loss, then (fwd x end) x loss twice (adding -0
        // leaves every value as it is).
        const Lanes at_ends = {b_old[0], f_old[tube.lips], nfwd[tube.nostrils], 0.0};
        const Lanes entering = {fr.source[t], -0.0, -0.0, -0.0};
        const Lanes ends = (at_ends * reflections + entering) * loss;
        put<0>(f_new, 0, ends);
        put<1>(b_new, tube.lips, ends);

        // 5. The three-port junction replaces junction J; in lanes 0-2 the
        // waves into its left port, its right port and the nose:
        // (c0 + 1)(bn + br) + c0 fl, (c1 + 1)(fl + bn) + c1 br and
        // (c2 + 1)(br + fl) + c2 bn.
        const double fl = f_old[tube.left_J];
        const double br = b_old[tube.right_J];
        const double bn = nbwd[0];
        const Lanes c = port1 * a + port0 * b;
        const Lanes pairs = {bn + br, fl + bn, br + fl, 0.0};
        const Lanes thirds = {fl, br, bn, 0.0};
        Lanes into = (c + 1.0) * pairs + c * thirds;

        // 6. Consonant noise enters at one junction, half in each direction.
        if constexpr (mode == Noise::oral) {
            const double half = fr.noise[t] * 0.5;
            const double k = fr.plain1[fr.s] * a + fr.plain0[fr.s] * b;
            const double w = (f_old[fr.s_left] + b_old[fr.s_right]) * k;
            put(f_new, fr.s_right, ((f_old[fr.s_left] - w) + half) * loss);
            put(b_new, fr.s_left, ((b_old[fr.s_right] + w) + half) * loss);
        } else if constexpr (mode == Noise::junction) {
            const double half = fr.noise[t] * 0.5;
            const Lanes halves = {half, half, -0.0, -0.0};
            into = into + halves;
        }
        const Lanes out_of_J = into * loss;
        put<1>(f_new, tube.right_J, out_of_J);
        put<0>(b_new, tube.left_J, out_of_J);

        // 8-10. Nasal tube: nostril end, junctions, travel.
        {
            const double* __restrict nf_old = nfwd;
            const double* __restrict nb_old = nbwd;
            double* __restrict nf_new = next_nfwd;
            double* __restrict nb_new = next_nbwd;
            scatter_rows(tube.nrows, nf_old, nb_old, nf_new, nb_new, loss,
                         [&](size_t r, Lanes& k) { load_row(k, tube.nasal + 4 * r); });
            put<2>(nb_new, tube.nostrils, ends);
            put<2>(nf_new, 0, out_of_J);
        }

        std::swap(fwd, next_fwd);
        std::swap(bwd, next_bwd);
        std::swap(nfwd, next_nfwd);
        std::swap(nbwd, next_nbwd);

        // 11. Lips plus nostrils.
        fr.out[t] = fwd[tube.lips] + nfwd[tube.nostrils];
    }
    waves = {fwd, bwd, next_fwd, next_bwd, nfwd, nbwd, next_nfwd, next_nbwd};
}

// The lattice is the renderer's inner loop. It is built twice, for plain
// x86-64 and for AVX2, and the wider version is picked at run time where the
// processor has it: the loops only add, subtract and multiply (no fused
// multiply-add, which the build forbids), so both give the same samples bit
// for bit.
__attribute__((always_inline)) inline void waveguide_body(const WaveguideRun& input) {
    const size_t n = input.n;
    const size_t N = input.oral_sections;
    const size_t M = input.nasal_sections;
    const size_t J = input.junction;
    const size_t frame_len = input.frame_len;
    const size_t frames = input.frames;

    Tube tube;
    tube.rows = waveguide_rows(N);
    tube.nrows = waveguide_rows(M);
    tube.lips = slot(N - 1, tube.rows);
    tube.nostrils = slot(M - 1, tube.nrows);
    tube.left_J = slot(J - 1, tube.rows);
    tube.right_J = slot(J, tube.rows);
    tube.loss = input.section_loss;
    tube.end = input.end_reflection;
    const size_t oral_slots = 4 * tube.rows, nasal_slots = 4 * tube.nrows;

    // Two sets of waves per tube; the coefficients by slot, 0 where no junction is.
    Waves waves;
    waves.fwd = input.store;
    waves.bwd = waves.fwd + oral_slots;
    waves.next_fwd = waves.bwd + oral_slots;
    waves.next_bwd = waves.next_fwd + oral_slots;
    waves.nfwd = waves.next_bwd + oral_slots;
    waves.nbwd = waves.nfwd + nasal_slots;
    waves.next_nfwd = waves.nbwd + nasal_slots;
    waves.next_nbwd = waves.next_nfwd + nasal_slots;
    double* const row0 = waves.next_nbwd + nasal_slots;
    double* const row1 = row0 + oral_slots;
    double* const nasal = row1 + oral_slots;
    for (size_t k = 1; k < M; ++k) nasal[slot(k, tube.nrows)] = input.nasal_coefficients[k];
    tube.nasal = nasal;
    size_t* const oral_slot = input.oral_slot;
    for (size_t j = 0; j < N; ++j) oral_slot[j] = slot(j, tube.rows);
    const double* const way = input.way;
    const size_t reach = input.reach;

    const double* const oral = input.oral_coefficients;
    const double* const three_port = input.junction_coefficients;

    for (size_t k0 = 0, i0 = 0; i0 < n; ++k0, i0 += frame_len) {
        // 1. Frames on either side of these samples.
        const bool last = k0 + 1 >= frames;
        const size_t k1 = last ? k0 : k0 + 1;
        Frame fr;
        fr.plain0 = oral + k0 * N;
        fr.plain1 = oral + k1 * N;
        for (size_t j = 1; j < N; ++j) {
            row0[oral_slot[j]] = fr.plain0[j];
            row1[oral_slot[j]] = fr.plain1[j];
        }
        fr.row0 = row0;
        fr.row1 = row1;
        fr.source = input.source + i0;
        fr.as = way;
        fr.bs = way + reach;
        fr.out = input.output + i0;
        fr.count = last ? n - i0 : std::min(frame_len, n - i0);
        fr.glottal = input.glottal_reflection[k0];
        for (int c = 0; c < 3; ++c) {
            fr.c0p[c] = three_port[3 * k0 + c];
            fr.c1p[c] = three_port[3 * k1 + c];
        }
        const uint64_t s = input.noise_sections[k0];
        if (s != 0 && s < N && s != J) {
            fr.s = s;
            fr.s_left = oral_slot[s - 1];
            fr.s_right = oral_slot[s];
            fr.noise = input.noise_signal + i0;
            run_frame<Noise::oral>(fr, waves, tube);
        } else if (s == J) {
            fr.noise = input.noise_signal + i0;
            run_frame<Noise::junction>(fr, waves, tube);
        } else {
            fr.noise = nullptr;
            run_frame<Noise::none>(fr, waves, tube);
        }
        if (last) break;
    }
}

}  // namespace
