// Kelly-Lochbaum lattice with a nasal branch: the buffers of one run and the
// choice of build. The lattice itself, and how it lays out its waves, is the
// kernel body in synth/kernels/waveguide_bodies.h.
#include "synth/waveguide.h"

#include <algorithm>
#include <cstdint>
#include <vector>

#include "synth/kernels/kernels.h"

namespace {

// Doubles on a 32-byte boundary, zeroed.
class Rows {
public:
    explicit Rows(size_t count) : raw_(count + 4, 0.0) {
        const auto address = reinterpret_cast<uintptr_t>(raw_.data());
        data_ = raw_.data() + ((32 - address % 32) % 32) / sizeof(double);
    }
    double* data() { return data_; }

private:
    std::vector<double> raw_;
    double* data_;
};

std::vector<double> run_with(const Kernels& table, const WaveguideInput& input) {
    const size_t n = input.source.size();
    std::vector<double> output(n, 0.0);
    if (n == 0) return output;

    const size_t N = input.oral_sections;
    const size_t M = input.nasal_coefficients.size();
    const size_t frame_len = input.frame_len;
    const size_t frames = input.oral_coefficients.size() / N;
    const size_t oral_slots = 4 * waveguide_rows(N), nasal_slots = 4 * waveguide_rows(M);

    // Two sets of waves per tube; the coefficients by slot, 0 where no junction is.
    Rows store(4 * oral_slots + 4 * nasal_slots + 2 * oral_slots + nasal_slots);
    std::vector<size_t> oral_slot(N);

    // The way through a frame by position, (i - frame_len k0) / frame_len; the
    // last frame holds on to the end of the source, so the table reaches that far.
    const size_t last_start = frame_len * (frames - 1);
    const size_t reach = std::max(frame_len, n > last_start ? n - last_start : 0);
    std::vector<double> way(2 * reach);
    for (size_t t = 0; t < reach; ++t) {
        way[t] = static_cast<double>(t) / static_cast<double>(frame_len);
        way[reach + t] = 1 - way[t];
    }

    WaveguideRun run;
    run.n = n;
    run.oral_sections = N;
    run.nasal_sections = M;
    run.junction = input.junction;
    run.frame_len = frame_len;
    run.frames = frames;
    run.source = input.source.data();
    run.noise_signal = input.noise_signal.data();
    run.oral_coefficients = input.oral_coefficients.data();
    run.junction_coefficients = input.junction_coefficients.data();
    run.nasal_coefficients = input.nasal_coefficients.data();
    run.glottal_reflection = input.glottal_reflection.data();
    run.noise_sections = input.noise_sections.data();
    run.section_loss = input.section_loss;
    run.end_reflection = input.end_reflection;
    run.store = store.data();
    run.oral_slot = oral_slot.data();
    run.way = way.data();
    run.reach = reach;
    run.output = output.data();
    table.waveguide(run);
    return output;
}

}  // namespace

std::vector<double> run_waveguide_baseline(const WaveguideInput& input) {
    return run_with(kernels_for(SimdPath::Baseline), input);
}

std::vector<double> run_waveguide_avx2(const WaveguideInput& input) {
    return run_with(kernels_for(SimdPath::Avx2), input);
}

std::vector<double> run_waveguide(const WaveguideInput& input) { return run_with(kernels(), input); }
