// The output callback as a pure function of its state, the buffer and one
// device block: interpolation, waiting, loop wrap and seam fade, listening
// gain and soft limiter, channel mapping and the device sample forms.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "player/output.h"

namespace {

// A buffer of `total` frames; frame k holds (left(k), right(k)).
template <class L, class R>
std::shared_ptr<RenderBuffer> make_buffer(uint64_t total, uint64_t ready, bool looping, L left, R right) {
    auto b = std::make_shared<RenderBuffer>();
    b->total_frames = total;
    b->samples.resize(2 * total);
    for (uint64_t k = 0; k < total; ++k) {
        // Frames beyond `ready` are filled too, so a callback that reads ahead of the renderer
        // produces sound where the tests expect silence.
        b->samples[2 * k] = left(k);
        b->samples[2 * k + 1] = right(k);
    }
    b->ready_frames = ready;
    b->looping = looping;
    return b;
}

// With equal frames interpolation changes nothing, so the output shows only gain, fade, limiter
// and channel mapping.
std::shared_ptr<RenderBuffer> constant_buffer(uint64_t total, uint64_t ready, bool looping, float l, float r) {
    return make_buffer(
        total, ready, looping, [l](uint64_t) { return l; }, [r](uint64_t) { return r; });
}

// The listening gain is shared by the whole process. The destructor sets it back to 1 so that a
// test does not change the level heard by the next.
struct GainScope {
    explicit GainScope(float g) { audio::set_listening_gain(g); }
    ~GainScope() { audio::set_listening_gain(1.0f); }
};

std::vector<float> run_f32(OutputState& state, size_t samples) {
    // -7 lies far outside the limiter's range of about ±0.99, so a sample that still holds it was
    // not written by the callback.
    std::vector<float> block(samples, -7.0f);
    output_callback_f32(state, block);
    return block;
}

// One row: a constant buffer, a state, a gain, one block; what comes out.
struct Case {
    const char* name;
    uint64_t total, ready;
    bool looping, stop;
    float left, right;
    // The position is in buffer frames and may fall between two of them; step is how far it moves
    // per device frame.
    double position, step;
    size_t channels;
    float gain;
    size_t samples;            // block length in samples
    std::vector<float> first;  // the first device frame
    double position_after;     // -1: not checked
    uint64_t played_after;
};

TEST(PlayerOutput, CallbackTable) {
    // The limiter's curve above its knee of 0.8: 0.8 + 0.19 x tanh(0.2 / 0.19) is about 0.9487 for
    // an input of 1.
    const float limited_one = 0.8f + 0.19f * std::tanh(0.2f / 0.19f);
    // Reading at a position takes that frame and the next one. At 30000 a ready count of 30001
    // still waits, and 30002 plays one frame. While waiting or stopped the position is held.
    // Without a loop, position 99 of 100 has no next frame and stays silent. With a loop, 99.5
    // falls back by 99 to 0.5, where the seam fade is still at zero, and ends at 1.5. A block of 3
    // samples on 2 channels counts as two frames, so the position goes from 10 to 12.
    const std::vector<Case> cases = {
        {"plain frame", 1000, 1000, false, false, 0.5f, -0.25f, 10, 1, 2, 1.0f, 8, {0.5f, -0.25f}, 14, 14},
        {"not ready: silence, position held",
         100000,
         0,
         false,
         false,
         0.5f,
         0.5f,
         30000,
         1,
         2,
         1.0f,
         8,
         {0.0f, 0.0f},
         30000,
         30000},
        {"neighbour not ready yet",
         100000,
         30001,
         false,
         false,
         0.5f,
         0.5f,
         30000,
         1,
         2,
         1.0f,
         2,
         {0, 0},
         30000,
         30000},
        {"starts exactly at the start frame",
         100000,
         30002,
         false,
         false,
         0.5f,
         0.5f,
         30000,
         1,
         2,
         1.0f,
         2,
         {0.5f, 0.5f},
         30001,
         30001},
        {"stop: silence, frozen", 1000, 1000, false, true, 0.5f, 0.5f, 40, 1, 2, 1.0f, 8, {0, 0}, 40, 40},
        {"end reached without loop", 100, 100, false, false, 0.5f, 0.5f, 99, 1, 2, 1.0f, 4, {0, 0}, 99, 99},
        {"loop wraps by total - 1", 100, 100, true, false, 0.5f, 0.5f, 99.5, 1, 2, 1.0f, 2, {0.0f, 0.0f}, 1.5, 1},
        {"loop not yet rendered waits at the end",
         100,
         99,
         true,
         false,
         0.5f,
         0.5f,
         99.5,
         1,
         2,
         1.0f,
         2,
         {0, 0},
         99.5,
         99},
        {"knee passes 0.5", 1000, 1000, false, false, 0.5f, -0.5f, 10, 1, 2, 1.0f, 2, {0.5f, -0.5f}, 11, 11},
        {"full scale limited",
         1000,
         1000,
         false,
         false,
         1.0f,
         -1.0f,
         10,
         1,
         2,
         1.0f,
         2,
         {limited_one, -limited_one},
         11,
         11},
        {"gain 2 before the limiter",
         1000,
         1000,
         false,
         false,
         0.5f,
         0.5f,
         10,
         1,
         2,
         2.0f,
         2,
         {limited_one, limited_one},
         11,
         11},
        {"listening gain scales", 1000, 1000, false, false, 0.5f, 0.25f, 10, 1, 2, 0.5f, 2, {0.25f, 0.125f}, 11, 11},
        {"mono device mixes", 1000, 1000, false, false, 0.2f, 0.4f, 10, 1, 1, 1.0f, 3, {(0.2f + 0.4f) * 0.5f}, 13, 13},
        {"six channels", 1000, 1000, false, false, 0.2f, 0.4f, 10, 1, 6, 1.0f, 12, {0.2f, 0.4f, 0, 0, 0, 0}, 12, 12},
        {"partial last frame", 1000, 1000, false, false, 0.2f, 0.4f, 10, 1, 2, 1.0f, 3, {0.2f, 0.4f}, 12, 12},
        {"empty block rewrites played", 1000, 1000, false, false, 0.5f, 0.5f, 10.7, 1, 2, 1.0f, 0, {}, 10.7, 10},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        GainScope gain(c.gain);
        OutputState state{constant_buffer(c.total, c.ready, c.looping, c.left, c.right), c.channels, c.position,
                          c.step};
        state.buffer->stop = c.stop;
        // No row expects this value, so it shows whether the callback stored the played position,
        // even for an empty block.
        state.buffer->played_frames = 123456789;
        std::vector<float> out = run_f32(state, c.samples);
        // Only the first device frame is compared. The empty block has no expected samples, so its
        // empty output is not indexed.
        for (size_t k = 0; k < c.first.size(); ++k) EXPECT_FLOAT_EQ(out[k], c.first[k]) << "sample " << k;
        EXPECT_DOUBLE_EQ(state.position, c.position_after);
        EXPECT_EQ(state.buffer->played_frames.load(), c.played_after);
        for (float v : out) EXPECT_NE(v, -7.0f) << "every sample of the block is written";
    }
}

TEST(PlayerOutput, LoopWrapReadsFromTheStartAndFades) {
    // Frame values rise with the frame index, so the frame read is visible.
    auto b = make_buffer(
        1000, 1000, true, [](uint64_t k) { return 0.001f * static_cast<float>(k); }, [](uint64_t) { return 0.0f; });
    // A loop of 1000 frames repeats every 999, so 1249 reads frame 250. Its value of 0.25 is below
    // the limiter's knee and comes out unchanged.
    OutputState state{b, 2, 999.0 + 250.0, 1.0};  // 250 frames past the wrap point
    std::vector<float> out = run_f32(state, 2);
    // The position falls back by 999 frames to 250 (beyond the fade: full level).
    EXPECT_FLOAT_EQ(out[0], 0.25f);
    EXPECT_DOUBLE_EQ(state.position, 251.0);
}

TEST(PlayerOutput, LoopSeamFade) {
    // The fade spans 240 frames on either side of the seam, and the level is the distance from the
    // seam divided by 240: frame 120 gives 0.5. At the end the distance is measured from total -
    // 1, so frame 1879 is also at 0.5.
    const uint64_t total = 2000;
    struct Row {
        uint64_t frame;
        float level;
    };
    const Row rows[] = {
        {0, 0.0f}, {120, 0.5f}, {240, 1.0f}, {1000, 1.0f}, {total - 1 - 120, 0.5f}, {total - 1 - 240, 1.0f}};
    // Without a loop there is no seam, and the same frames must come out at full level.
    for (bool looping : {true, false}) {
        for (const Row& r : rows) {
            SCOPED_TRACE(::testing::Message() << "frame " << r.frame << " looping " << looping);
            OutputState state{constant_buffer(total, total, looping, 0.4f, 0.4f), 2, static_cast<double>(r.frame), 1.0};
            std::vector<float> out = run_f32(state, 2);
            EXPECT_FLOAT_EQ(out[0], looping ? 0.4f * r.level : 0.4f);
        }
    }
}

TEST(PlayerOutput, InterpolatesAtAnyDeviceRate) {
    // Linear interpolation reproduces a straight ramp, so the expected output follows directly
    // from the position. The values stay below the limiter's knee.
    auto b = make_buffer(
        1000, 1000, false, [](uint64_t k) { return 0.0005f * static_cast<float>(k); },
        [](uint64_t k) { return -0.0005f * static_cast<float>(k); });
    // A 44.1 kHz device moves about 1.088 buffer frames per sample, so nearly all reads fall
    // between two frames.
    const double step = 48000.0 / 44100.0;
    OutputState state{b, 2, 100.0, step};
    std::vector<float> out = run_f32(state, 2 * 50);
    for (size_t i = 0; i < 50; ++i) {
        const double pos = 100.0 + step * static_cast<double>(i);
        EXPECT_NEAR(out[2 * i], 0.0005 * pos, 1e-6) << i;
        EXPECT_NEAR(out[2 * i + 1], -0.0005 * pos, 1e-6) << i;
    }
    // The small tolerance leaves room for rounding in the 50 steps.
    EXPECT_NEAR(state.position, 100.0 + 50 * step, 1e-9);
}

TEST(PlayerOutput, SoftLimiterValues) {
    EXPECT_FLOAT_EQ(soft_limit(0.5f), 0.5f);
    // The knee itself is still passed through unchanged; the curve starts above it and approaches
    // 0.99.
    EXPECT_FLOAT_EQ(soft_limit(0.8f), 0.8f);
    EXPECT_NEAR(soft_limit(1.0f), 0.94874, 1e-5);
    EXPECT_NEAR(soft_limit(-1.0f), -0.94874, 1e-5);
    EXPECT_NEAR(soft_limit(2.0f), 0.99, 1e-4);
    EXPECT_LT(soft_limit(1000.0f), 0.99f + 1e-6f);
    // A NaN becomes silence and does not reach the device.
    EXPECT_EQ(soft_limit(std::nanf("")), 0.0f);
}

TEST(PlayerOutput, DeviceSampleForms) {
    // Full scale is 32768: 0.5 gives 16384, and the limited 1.0 gives 0.94874 x 32768, rounded to
    // 31088. Values out of range are clipped to the ends of the type.
    EXPECT_EQ(to_s16(0.5f), 16384);
    EXPECT_EQ(to_s16(-0.5f), -16384);
    EXPECT_EQ(to_s16(soft_limit(1.0f)), 31088);
    EXPECT_EQ(to_s16(1.5f), 32767);
    EXPECT_EQ(to_s16(-1.5f), -32768);
    EXPECT_EQ(to_s16(std::nanf("")), 0);
    // Unsigned samples have their zero at 32768, so 0.5 becomes 32768 + 16384 = 49152.
    EXPECT_EQ(to_u16(0.0f), 32768);
    EXPECT_EQ(to_u16(0.5f), 49152);
    EXPECT_EQ(to_u16(-1.5f), 0);

    OutputState state{constant_buffer(100, 100, false, 1.0f, 0.5f), 2, 10, 1};
    std::vector<int16_t> s16(4);
    output_callback_i16(state, s16);
    // The limiter runs before the conversion: left 1.0 arrives as 31088, while 0.5 is below the
    // knee and becomes 16384.
    EXPECT_EQ(s16, (std::vector<int16_t>{31088, 16384, 31088, 16384}));
    std::vector<uint16_t> u16(2);
    state.buffer->stop = true;
    output_callback_u16(state, u16);
    // Silence for an unsigned device is the midpoint 32768; a 0 would be the lowest possible
    // level.
    EXPECT_EQ(u16, (std::vector<uint16_t>{32768, 32768}));
    // One channel: the mixed value is what is converted.
    OutputState mono{constant_buffer(100, 100, false, 0.25f, 0.75f), 1, 10, 1};
    std::vector<int16_t> m(1);
    output_callback_i16(mono, m);
    // (0.25 + 0.75) / 2 is 0.5, which converts to 16384.
    EXPECT_EQ(m[0], 16384);
}

}  // namespace
