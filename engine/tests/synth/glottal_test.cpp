// LF glottal pulses and the shared pulse table.
#include "synth/glottal.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <thread>

namespace {

// Checks the LF pulse parameters against worked values and the shared pulse table against pulses
// from lf_pulse_from_rd. The table tests reach a row through row(i) and its Rd through row_rd(i),
// which is 0.1 i + 0.3, so row 7 holds the pulse of Rd 1.0. A row has 1025 values: one period of
// 1024 samples and a copy of the first, so index 1024 reads the same value as index 0. Threads
// that ask for the table at the same time must get one object.
TEST(LfParameters, WorkedValues) {
    struct Case {
        double rd, te, epsilon, alpha;
    };
    const Case cases[] = {
        {1.0, 0.65002, 26.313, 2.8065},
        {0.3, 0.35225, 227.27, 10.039},
        {2.7, 0.78699, 6.0630, 0.42177},
    };
    for (const Case& c : cases) {
        const LfParameters p = lf_parameters(c.rd);
        EXPECT_NEAR(p.te, c.te, 1e-5) << c.rd;
        // Relative tolerance, because epsilon runs from about 6 to 227 over the three cases and
        // one absolute bound could not suit them all.
        EXPECT_NEAR(p.epsilon, c.epsilon, 5e-4 * c.epsilon) << c.rd;
        EXPECT_NEAR(p.alpha, c.alpha, 5e-5 * c.alpha) << c.rd;
    }
    const LfParameters one = lf_parameters(1.0);
    EXPECT_DOUBLE_EQ(one.ra, 0.038);
    EXPECT_DOUBLE_EQ(one.rk, 0.342);
    EXPECT_NEAR(one.rg, 1.03228, 5e-6);
    // Rd 0.3: epsilon is almost 1 / Ta.
    const LfParameters pressed = lf_parameters(0.3);
    EXPECT_NEAR(pressed.epsilon * pressed.ta, 1.0, 1e-3);
}

TEST(GlottalTableTest, RowsStartAtZeroWrapAndPeakNearMinusOne) {
    const GlottalTable& table = glottal_table();
    ASSERT_EQ(table.rows, 25u);
    ASSERT_EQ(table.values.size(), 25u * 1025u);
    for (size_t i = 0; i < table.rows; ++i) {
        const double* row = table.row(i);
        EXPECT_EQ(row[0], 0.0) << i;
        EXPECT_EQ(row[1024], row[0]) << i;
        const double* low = std::min_element(row, row + 1024);
        EXPECT_GE(*low, -1.003) << i;
        EXPECT_LE(*low, -0.985) << i;
        const LfParameters p = lf_parameters(GlottalTable::row_rd(i));
        // At the excitation instant; for the softest shapes (Rk above 0.5) the
        // open phase bottoms out a few samples earlier.
        EXPECT_NEAR(static_cast<double>(low - row), 1024.0 * p.te, i < 20 ? 1.5 : 12.0) << i;
        double sum = 0;
        for (int k = 0; k < 1024; ++k) sum += row[k];
        EXPECT_NEAR(sum / 1024.0, 0.0, 5e-3) << i;  // zero net flow
    }
    EXPECT_EQ(GlottalTable::row_rd(24), 24 * 0.1 + 0.3);
}

TEST(GlottalTableTest, RowsArePulsesOfTheirRd) {
    const GlottalTable& table = glottal_table();
    const auto pulse = lf_pulse_from_rd(1.0, 1024);
    EXPECT_EQ(GlottalTable::row_rd(7), 1.0);
    EXPECT_EQ(GlottalTable::row_rd(1), 0.4);
    EXPECT_TRUE(std::equal(pulse.begin(), pulse.end(), table.row(7)));
    EXPECT_EQ(lf_pulse_from_rd(1.4, 256).size(), 256u);
}

TEST(GlottalTableTest, BuiltOnceAcrossThreads) {
    // Each thread writes only its own slot, and both are joined before the slots are read, so the
    // test itself has no data race.
    const GlottalTable* seen[2] = {nullptr, nullptr};
    std::thread a([&] { seen[0] = &glottal_table(); });
    std::thread b([&] { seen[1] = &glottal_table(); });
    a.join();
    b.join();
    EXPECT_EQ(seen[0], seen[1]);
    EXPECT_EQ(seen[0], &glottal_table());
}

}  // namespace
