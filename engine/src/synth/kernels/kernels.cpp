// The choice of kernel build: the processor's best at the first call, or the
// one a test forces.
#include "synth/kernels/kernels.h"

#include <atomic>

namespace {

// Null until the first use or a forced path. Relaxed order is enough, as only a pointer to a
// constant table is exchanged.
std::atomic<const Kernels*> chosen{nullptr};

const Kernels& chosen_table() {
    const Kernels* table = chosen.load(std::memory_order_relaxed);
    if (table == nullptr) {
        // Threads arriving together may each make this choice, but they reach the same table.
        table = &kernels_for(simd_avx2_available() ? SimdPath::Avx2 : SimdPath::Baseline);
        chosen.store(table, std::memory_order_relaxed);
    }
    return *table;
}

}  // namespace

bool simd_avx2_available() {
#if defined(__x86_64__)
    return __builtin_cpu_supports("avx2");
#else
    return false;
#endif
}

const Kernels& kernels_for(SimdPath path) {
#if defined(__x86_64__)
    // A request for AVX2 on a processor without it falls through to the baseline table.
    if (path == SimdPath::Avx2 && simd_avx2_available()) return AVX2_KERNELS;
#else
    (void)path;
#endif
    return BASELINE_KERNELS;
}

const Kernels& kernels() { return chosen_table(); }

SimdPath simd_path() { return &chosen_table() == &BASELINE_KERNELS ? SimdPath::Baseline : SimdPath::Avx2; }

void force_simd_path(SimdPath path) { chosen.store(&kernels_for(path), std::memory_order_relaxed); }
