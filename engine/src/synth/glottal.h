// Glottal pulses: the Liljencrants-Fant model of the glottal flow derivative
// over one period, shaped by the single parameter Rd (low: pressed, sharp
// closure; high: soft, breathy), and the table of 25 pulses (Rd 0.3 .. 2.7)
// from which the planner reads its voice source.
//
// - `lf_parameters`: the model's timing and constants for one Rd.
// - `lf_pulse_from_rd`: one period sampled at n points, negative peak -1.
// - `glottal_table`: the shared table, built once on first use (thread safe),
//   read-only afterwards.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

struct LfParameters {
    double ra = 0, rk = 0, rg = 0;  // shape ratios
    double tp = 0, te = 0, ta = 0;  // peak flow, excitation instant, return phase (periods)
    double omega_g = 0;             // pi / tp
    double epsilon = 0;             // return-phase constant
    double a2 = 0;                  // return-phase area
    double alpha = 0;               // growth constant giving zero net flow
    double e0 = 0;                  // opening amplitude
};

// The LF model constants for `rd`, period 1 and excitation strength 1.
LfParameters lf_parameters(double rd);

// One period of the LF flow derivative at t = k / n, k = 0 .. n-1.
std::vector<double> lf_pulse_from_rd(double rd, uint64_t n);

struct GlottalTable {
    static constexpr size_t ROWS = 25;
    static constexpr size_t POINTS = 1025;  // 1024 samples of a period, then the first again
    std::vector<double> values;             // ROWS * POINTS, row-major
    size_t rows = 0;

    const double* row(size_t i) const { return values.data() + i * POINTS; }
    // Rd of row i: i * 0.1 + 0.3.
    static double row_rd(size_t i) { return static_cast<double>(i) * 0.1 + 0.3; }
};

// Builds the 25 rows. Use `glottal_table` instead; this is the builder it calls once.
GlottalTable build_glottal_table();

// The process-wide table, built on the first call.
const GlottalTable& glottal_table();
