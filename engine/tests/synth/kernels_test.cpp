// The kernel table: every entry of each build is filled, and forcing a path
// changes the table that every caller reads (so the identity tests that
// force each path in turn really run both builds).
#include "synth/kernels/kernels.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// Each entry of a table, as an address, in the record's order.
std::vector<const void*> entries(const Kernels& k) {
    std::vector<const void*> out = {
        reinterpret_cast<const void*>(k.divide),
        reinterpret_cast<const void*>(k.normal_pairs),
        reinterpret_cast<const void*>(k.decimate),
        reinterpret_cast<const void*>(k.decimate_sixteen),
        reinterpret_cast<const void*>(k.interpolate),
        reinterpret_cast<const void*>(k.lane_segment),
        reinterpret_cast<const void*>(k.contour),
        reinterpret_cast<const void*>(k.vibrato_envelope),
        reinterpret_cast<const void*>(k.voice_block),
        reinterpret_cast<const void*>(k.gain),
        reinterpret_cast<const void*>(k.glottal_positions),
        reinterpret_cast<const void*>(k.glottal_reads),
        reinterpret_cast<const void*>(k.vowel_areas),
        reinterpret_cast<const void*>(k.frame_reflections),
        reinterpret_cast<const void*>(k.apply_levels),
        reinterpret_cast<const void*>(k.waveguide),
    };
    for (auto mix : k.mix) out.push_back(reinterpret_cast<const void*>(mix));
    return out;
}

}  // namespace

TEST(Kernels, EveryEntryOfEachBuildIsFilled) {
    for (SimdPath path : {SimdPath::Baseline, SimdPath::Avx2}) {
        const std::vector<const void*> all = entries(kernels_for(path));
        for (size_t i = 0; i < all.size(); ++i) EXPECT_NE(all[i], nullptr) << "entry " << i;
        EXPECT_EQ(kernels_for(path).decimate_group % DECIMATE_BLOCK, 0u);
    }
}

TEST(Kernels, ForcingAPathChangesTheTableEveryCallerReads) {
    const SimdPath best = simd_avx2_available() ? SimdPath::Avx2 : SimdPath::Baseline;
    force_simd_path(SimdPath::Baseline);
    EXPECT_EQ(simd_path(), SimdPath::Baseline);
    EXPECT_EQ(&kernels(), &kernels_for(SimdPath::Baseline));
    EXPECT_EQ(&kernels(), &BASELINE_KERNELS);
    force_simd_path(SimdPath::Avx2);
    EXPECT_EQ(simd_path(), best);
    EXPECT_EQ(&kernels(), &kernels_for(best));
    if (simd_avx2_available()) {
        // The two builds are two tables of different code, not one table twice.
        EXPECT_NE(&kernels(), &BASELINE_KERNELS);
        const std::vector<const void*> plain = entries(BASELINE_KERNELS), wide = entries(kernels());
        for (size_t i = 0; i < plain.size(); ++i) EXPECT_NE(plain[i], wide[i]) << "entry " << i;
        EXPECT_EQ(kernels().decimate_group, 2 * DECIMATE_BLOCK);
    }
    force_simd_path(best);
}
