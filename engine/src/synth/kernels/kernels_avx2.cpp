// The engine's kernels built for AVX2 (this file alone is compiled with
// -mavx2; engine/CMakeLists.txt). It defines the AVX2 table and nothing else
// that another file could link to: the bodies are internal to it, so no
// plain caller can ever reach AVX2 code but through the table.
#if !defined(__AVX2__)
#error "kernels_avx2.cpp is built with -mavx2 (engine/CMakeLists.txt)"
#endif
// Optimised, every header function the bodies call is inlined; unoptimised,
// weak AVX2 copies of them could stand in for the plain ones.
#if !defined(__OPTIMIZE__)
#error "kernels_avx2.cpp is built optimised (engine/CMakeLists.txt)"
#endif

#include <immintrin.h>

#include "synth/kernels/kernel_table.h"

namespace {

// The running sum of four sub-samples per sample (acc += f, four times) and
// their period positions, glottal_points_body's operations one sample at a
// time: the four sums of a sample as one vector (two in the plain build), so
// the additions' chain runs while earlier samples' divisions are in flight.
// Returns the number of sub-samples outside the rounded floor's range.
int32_t glottal_positions_avx2(const double* f0, size_t m, double& acc, double denominator, double* position,
                               double* floor_of, int32_t* point, double* weight) {
    const __m256d den = _mm256_set1_pd(denominator), round = _mm256_set1_pd(0x1p52), zero = _mm256_setzero_pd(),
                  one = _mm256_set1_pd(1.0), scale = _mm256_set1_pd(1024.0), top = _mm256_set1_pd(1023.0);
    int32_t outside = 0;
    double a = acc;
    for (size_t j = 0; j < m; ++j) {
        const double f = f0[j];
        const double s0 = a + f, s1 = s0 + f, s2 = s1 + f, s3 = s2 + f;
        a = s3;
        const __m256d sums = _mm256_set_pd(s3, s2, s1, s0);
        _mm256_storeu_pd(position + 4 * j, sums);
        const __m256d p = _mm256_div_pd(sums, den);
        const __m256d inside = _mm256_and_pd(_mm256_cmp_pd(p, zero, _CMP_GE_OQ), _mm256_cmp_pd(p, round, _CMP_LT_OQ));
        outside += 4 - __builtin_popcount(static_cast<unsigned>(_mm256_movemask_pd(inside)));
        const __m256d r = _mm256_sub_pd(_mm256_add_pd(p, round), round);
        const __m256d fl = _mm256_blendv_pd(r, _mm256_sub_pd(r, one), _mm256_cmp_pd(r, p, _CMP_GT_OQ));
        __m256d frac = _mm256_sub_pd(p, fl);
        frac = _mm256_blendv_pd(frac, _mm256_add_pd(frac, one), _mm256_cmp_pd(frac, zero, _CMP_LT_OQ));
        const __m256d pos = _mm256_mul_pd(scale, frac);
        // pos > 0 ? (int)(pos < 1023 ? pos : 1023) : 0, a NaN giving 0.
        const __m256d below = _mm256_blendv_pd(top, pos, _mm256_cmp_pd(pos, top, _CMP_LT_OQ));
        const __m128i ci = _mm256_cvttpd_epi32(_mm256_and_pd(below, _mm256_cmp_pd(pos, zero, _CMP_GT_OQ)));
        _mm256_storeu_pd(floor_of + 4 * j, fl);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(point + 4 * j), ci);
        _mm256_storeu_pd(weight + 4 * j, _mm256_sub_pd(pos, _mm256_cvtepi32_pd(ci)));
    }
    acc = a;
    return outside;
}

}  // namespace

constinit const Kernels AVX2_KERNELS = kernel_table<2 * DECIMATE_BLOCK / 4>(glottal_positions_avx2);
