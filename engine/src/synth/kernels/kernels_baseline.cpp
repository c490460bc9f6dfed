// The engine's kernels built for the plain instruction set of the target
// (x86-64: SSE2, two lanes). It defines the baseline table.
#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "synth/kernels/kernel_table.h"

namespace {

#if defined(__x86_64__)
// The running sum of four sub-samples per sample (acc += f, four times) and
// their period positions, glottal_points_body's operations two sub-samples
// at a time (the AVX2 build takes a sample's four as one vector).
// Picks b where the mask is set, a elsewhere.
inline __m128d select_pd(__m128d mask, __m128d a, __m128d b) {
    return _mm_or_pd(_mm_and_pd(mask, b), _mm_andnot_pd(mask, a));
}

// Two sub-samples' period positions (the plain build's half of a sample).
inline int32_t glottal_pair(__m128d sums, __m128d den, double* floor_of, int32_t* point, double* weight) {
    const __m128d round = _mm_set1_pd(0x1p52), zero = _mm_setzero_pd(), one = _mm_set1_pd(1.0),
                  scale = _mm_set1_pd(1024.0), top = _mm_set1_pd(1023.0);
    const __m128d p = _mm_div_pd(sums, den);
    const __m128d inside = _mm_and_pd(_mm_cmpge_pd(p, zero), _mm_cmplt_pd(p, round));
    const int32_t outside = 2 - __builtin_popcount(static_cast<unsigned>(_mm_movemask_pd(inside)));
    const __m128d r = _mm_sub_pd(_mm_add_pd(p, round), round);
    const __m128d fl = select_pd(_mm_cmpgt_pd(r, p), r, _mm_sub_pd(r, one));
    __m128d frac = _mm_sub_pd(p, fl);
    frac = select_pd(_mm_cmplt_pd(frac, zero), frac, _mm_add_pd(frac, one));
    const __m128d pos = _mm_mul_pd(scale, frac);
    const __m128d below = select_pd(_mm_cmplt_pd(pos, top), top, pos);
    const __m128i ci = _mm_cvttpd_epi32(_mm_and_pd(below, _mm_cmpgt_pd(pos, zero)));
    _mm_storeu_pd(floor_of, fl);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(point), ci);
    _mm_storeu_pd(weight, _mm_sub_pd(pos, _mm_cvtepi32_pd(ci)));
    return outside;
}

int32_t glottal_positions_baseline(const double* f0, size_t m, double& acc, double denominator, double* position,
                                   double* floor_of, int32_t* point, double* weight) {
    const __m128d den = _mm_set1_pd(denominator);
    int32_t outside = 0;
    double a = acc;
    for (size_t j = 0; j < m; ++j) {
        const double f = f0[j];
        const double s0 = a + f, s1 = s0 + f, s2 = s1 + f, s3 = s2 + f;
        a = s3;
        const __m128d low = _mm_set_pd(s1, s0), high = _mm_set_pd(s3, s2);
        _mm_storeu_pd(position + 4 * j, low);
        _mm_storeu_pd(position + 4 * j + 2, high);
        outside += glottal_pair(low, den, floor_of + 4 * j, point + 4 * j, weight + 4 * j);
        outside += glottal_pair(high, den, floor_of + 4 * j + 2, point + 4 * j + 2, weight + 4 * j + 2);
    }
    acc = a;
    return outside;
}
#else
int32_t glottal_positions_baseline(const double* f0, size_t m, double& acc, double denominator, double* position,
                                   double* floor_of, int32_t* point, double* weight) {
    return glottal_positions_plain_body(f0, m, acc, denominator, position, floor_of, point, weight);
}
#endif

}  // namespace

constinit const Kernels BASELINE_KERNELS = kernel_table<DECIMATE_BLOCK / 4>(glottal_positions_baseline);
