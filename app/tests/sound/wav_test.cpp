/*
 * Checks the WAV writer and the peak limiter for exports down to single bytes and bits. The
 * expected bytes come from small helpers that build headers and fields on their own, and from two
 * plain reference versions, one of the whole file and one of the limiter, which hold entire songs
 * in memory. Each reference is run on the same samples as the real code and the results must be
 * identical, so a change to the arithmetic or its order in one has to be made in the other. Files
 * go to a temporary folder and are read back whole.
 */
#include "audio/wav.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <numeric>
#include <random>
#include <span>
#include <vector>

#include "sound_test_support.h"
#include "synth/dsp.h"

namespace {

using audio::WavBits;
using sound_test::read_bytes;
using sound_test::TempFolder;

std::string hex(const std::string& bytes) {
    static const char* digits = "0123456789abcdef";
    std::string out;
    // The bytes are taken as unsigned because a negative char would index outside the digit table.
    for (unsigned char c : bytes) {
        out.push_back(digits[c >> 4]);
        out.push_back(digits[c & 15]);
    }
    return out;
}

// Copies the four bytes because the offset need not be aligned. The value is read in the machine's
// own order, so the tests expect a little-endian host.
uint32_t u32_at(const std::string& b, size_t at) {
    uint32_t v;
    std::memcpy(&v, b.data() + at, 4);
    return v;
}

TEST(WavHeader, SixteenBitIsThePlainFortyFourBytes) {
    // RIFF, 36 + data, WAVE, fmt 16, tag 1, 2 channels, 44100, 176400, align 4, 16 bits, data 400.
    EXPECT_EQ(hex(audio::wav_header(2, 44100, WavBits::Int16, 400)),
              "52494646b401000057415645666d7420100000000100020044ac0000"
              "10b10200040010006461746190010000");
}

// Little-endian fields, spelled out independently of the writer.
std::string le(uint64_t v, int bytes) {
    std::string out;
    // Bytes above the requested width are dropped, which is how negative samples are spelled:
    // -8388607 is 0xFF800001 in 32 bits, and its low three bytes come out as 01 00 80.
    for (int i = 0; i < bytes; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
    return out;
}

std::string extensible_header(uint16_t channels, uint32_t rate, uint16_t bits, uint16_t tag, uint32_t mask,
                              uint32_t data) {
    const uint16_t align = static_cast<uint16_t>(channels * bits / 8);
    // The length is given because the text starts with zero bytes and would otherwise end up
    // empty. The two tag bytes written before these fourteen complete the 16-byte subformat
    // identifier.
    std::string guid_tail("\x00\x00\x00\x00\x10\x00\x80\x00\x00\xaa\x00\x38\x9b\x71", 14);
    // The RIFF size leaves out its own first 8 bytes, hence 60 + data for a 68-byte header. The
    // pad byte of an odd data size is not counted here, so pass even sizes only.
    return "RIFF" + le(60 + data, 4) + "WAVE" + "fmt " + le(40, 4) + le(0xFFFE, 2) + le(channels, 2) + le(rate, 4) +
           le(uint64_t{rate} * align, 4) + le(align, 2) + le(bits, 2) + le(22, 2) + le(bits, 2) + le(mask, 4) +
           le(tag, 2) + guid_tail + "data" + le(data, 4);
}

TEST(WavHeader, TwentyFourBitAndFloatUseTheExtensibleSixtyEightBytes) {
    const std::string mono24 = audio::wav_header(1, 48000, WavBits::Int24, 300);
    ASSERT_EQ(mono24.size(), 68u);
    EXPECT_EQ(hex(mono24), hex(extensible_header(1, 48000, 24, 1, 0x1, 300)));
    const std::string stereo32 = audio::wav_header(2, 96000, WavBits::Float32, 800);
    ASSERT_EQ(stereo32.size(), 68u);
    EXPECT_EQ(hex(stereo32), hex(extensible_header(2, 96000, 32, 3, 0x3, 800)));
    // An odd data size counts its pad byte in the RIFF size.
    EXPECT_EQ(u32_at(audio::wav_header(1, 48000, WavBits::Int24, 3), 4), 60u + 3u + 1u);
}

std::vector<float> stereo(std::initializer_list<std::pair<float, float>> frames) {
    std::vector<float> out;
    for (auto [l, r] : frames) {
        out.push_back(l);
        out.push_back(r);
    }
    return out;
}

// The data chunk's bytes of a written file.
std::string data_of(const std::string& file) {
    // A format chunk of 16 bytes means the plain header, otherwise the extensible one. In both the
    // data size is the header's last four bytes, and cutting by that size leaves out a pad byte.
    const size_t header = u32_at(file, 16) == 16 ? 44 : 68;
    return file.substr(header, u32_at(file, header - 4));
}

TEST(WriteWav, ConvertsSamplesByTheFormTable) {
    TempFolder dir;
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const auto samples = stereo({{1.0f, -1.0f}, {2.5f, 0.5f}, {-0.5f, nan}, {-3.0f, 0.0f}});
    struct Case {
        WavBits bits;
        std::string data;
    } cases[] = {
        {WavBits::Int16, le(32767, 2) + le(uint16_t(-32767), 2) + le(32767, 2) + le(16384, 2) +
                             le(uint16_t(-16384), 2) + le(0, 2) + le(uint16_t(-32767), 2) + le(0, 2)},
        {WavBits::Int24, le(8388607, 3) + le(uint32_t(-8388607), 3) + le(8388607, 3) + le(4194304, 3) +
                             le(uint32_t(-4194304), 3) + le(0, 3) + le(uint32_t(-8388607), 3) + le(0, 3)},
    };
    for (const Case& c : cases) {
        const auto path = dir / "out.wav";
        ASSERT_TRUE(audio::write_wav_file(path, samples, 48000, c.bits, false));
        EXPECT_EQ(hex(data_of(read_bytes(path))), hex(c.data)) << int(c.bits);
    }
    // Float keeps values inside -1..1 exactly and a NaN as NaN.
    const auto path = dir / "f.wav";
    ASSERT_TRUE(audio::write_wav_file(path, samples, 48000, WavBits::Float32, false));
    const std::string data = data_of(read_bytes(path));
    ASSERT_EQ(data.size(), 32u);
    float f[8];
    std::memcpy(f, data.data(), 32);
    EXPECT_EQ(f[0], 1.0f);
    EXPECT_EQ(f[1], -1.0f);
    EXPECT_EQ(f[2], 1.0f);
    EXPECT_EQ(f[3], 0.5f);
    EXPECT_EQ(f[4], -0.5f);
    EXPECT_TRUE(std::isnan(f[5]));
    EXPECT_EQ(f[6], -1.0f);
}

// The mix is the mean of both channels, so 1 and -1 cancel to 0, and 0.5 with 0.25 gives 0.375.
TEST(WriteWav, MonoMixesBothChannels) {
    TempFolder dir;
    const auto path = dir / "m.wav";
    ASSERT_TRUE(audio::write_wav_file(path, stereo({{1.0f, -1.0f}, {0.5f, 0.25f}}), 48000, WavBits::Int16, true));
    const std::string file = read_bytes(path);
    EXPECT_EQ(file.size(), 44u + 4u);
    EXPECT_EQ(hex(file.substr(0, 44)), hex(audio::wav_header(1, 48000, WavBits::Int16, 4)));
    EXPECT_EQ(hex(data_of(file)), hex(le(0, 2) + le(12288, 2)));  // 0.375 * 32767 = 12287.6
}

TEST(WriteWav, ResamplesToTheRequestedRate) {
    TempFolder dir;
    std::vector<float> second(2 * 48000);
    // The halved index is a whole number, so both samples of a frame get the same value.
    for (size_t i = 0; i < second.size(); ++i) second[i] = 0.25f * std::sin(0.01f * static_cast<float>(i / 2));
    struct Case {
        uint64_t rate;
        uint32_t frames;
    } cases[] = {{44100, 44100}, {96000, 96000}, {48000, 48000}};
    for (const Case& c : cases) {
        const auto path = dir / "r.wav";
        ASSERT_TRUE(audio::write_wav_file(path, second, c.rate, WavBits::Int16, false));
        const std::string file = read_bytes(path);
        EXPECT_EQ(u32_at(file, 24), c.rate);
        // Four bytes a frame: two channels of 16 bits. One second of input must give exactly as
        // many frames as the rate.
        EXPECT_EQ(u32_at(file, 40), c.frames * 4) << c.rate;
        EXPECT_EQ(file.size(), 44u + c.frames * 4);
    }
    // An odd last sample is no frame.
    const auto path = dir / "odd.wav";
    ASSERT_TRUE(audio::write_wav_file(path, std::vector<float>{0.1f, 0.2f, 0.3f}, 48000, WavBits::Float32, false));
    // Three samples hold one whole stereo frame, so the data is 2 * 4 = 8 bytes; in the 68-byte
    // header that size stands at offset 64.
    EXPECT_EQ(u32_at(read_bytes(path), 64), 8u);
}

// The whole file built in memory the plain way: every channel widened and
// resampled at once, then every sample converted. The writer, which streams
// blocks, must give these bytes exactly.
std::string whole_wav_in_memory(std::span<const float> samples, uint64_t rate, WavBits bits, bool mono) {
    // The division drops an odd last sample, as the writer must.
    const size_t frames = samples.size() / 2;
    std::vector<std::vector<double>> chans;
    if (mono) {
        std::vector<double> m(frames);
        for (size_t i = 0; i < frames; ++i)
            m[i] = (static_cast<double>(samples[2 * i]) + static_cast<double>(samples[2 * i + 1])) * 0.5;
        chans.push_back(std::move(m));
    } else {
        std::vector<double> l(frames), r(frames);
        for (size_t i = 0; i < frames; ++i) {
            l[i] = samples[2 * i];
            r[i] = samples[2 * i + 1];
        }
        chans.push_back(std::move(l));
        chans.push_back(std::move(r));
    }
    if (rate != 48000) {
        // The rate ratio is reduced to lowest terms: for 44100 the divisor is 300, which leaves
        // 147 up and 160 down.
        const uint64_t g = std::gcd(uint64_t{48000}, rate);
        for (auto& c : chans) c = resample_rational(c, rate / g, 48000 / g);
    }
    const size_t m = chans[0].size();
    const uint32_t bps = bits == WavBits::Int16 ? 2 : bits == WavBits::Int24 ? 3 : 4;
    const uint32_t data = static_cast<uint32_t>(m * chans.size() * bps);
    std::string file = audio::wav_header(static_cast<uint16_t>(chans.size()), static_cast<uint32_t>(rate), bits, data);
    for (size_t i = 0; i < m; ++i) {
        for (const auto& c : chans) {
            // Clamping comes after resampling, because the filter can push a peak past full scale
            // that was inside it before.
            const double x = c[i] < -1.0 ? -1.0 : (c[i] > 1.0 ? 1.0 : c[i]);
            uint32_t u = 0;
            if (bits == WavBits::Float32) {
                const float f = static_cast<float>(x);
                std::memcpy(&u, &f, 4);
            } else {
                const double scale = bits == WavBits::Int16 ? 32767.0 : 8388607.0;
                // Going through a signed integer gives two's complement, whose low bytes are then
                // written: -0.25 at 16 bits is -8191.75, rounds to -8192 and is stored as 00 E0.
                u = static_cast<uint32_t>(static_cast<int32_t>(std::round(x * scale)));
            }
            for (uint32_t k = 0; k < bps; ++k) file.push_back(static_cast<char>((u >> (8 * k)) & 0xFF));
        }
    }
    // The pad byte keeps the chunk's length even, while the data size in the header stays odd.
    if (data & 1) file.push_back('\0');
    return file;
}

TEST(WriteWav, TheStreamedFileHoldsTheBytesOfTheWholeFileBuiltAtOnce) {
    TempFolder dir;
    // Several blocks of output at every rate, with an odd frame count (a
    // padded 24-bit mono file), loud parts that clamp, and noise that uses
    // every bit.
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> noise(-1.3f, 1.3f);
    std::vector<float> song(2 * 400001);
    for (size_t i = 0; i < song.size(); ++i)
        song[i] = 0.6f * std::sin(0.003f * static_cast<float>(i / 2)) + 0.5f * noise(rng);
    // No samples at all, a single frame, and seven samples, of which the last belongs to no frame.
    // They are written over the long song's file, so bytes left behind from it would show up as a
    // difference.
    const std::vector<float> short_songs[] = {{}, {0.5f, -0.25f}, {0.1f, 0.9f, -1.5f, 0.3f, 0.7f, -0.2f, 0.4f}};
    for (uint64_t rate : {48000ull, 44100ull, 96000ull, 32000ull, 8000ull}) {
        for (WavBits bits : {WavBits::Int16, WavBits::Int24, WavBits::Float32}) {
            for (bool mono : {false, true}) {
                const auto path = dir / "s.wav";
                ASSERT_TRUE(audio::write_wav_file(path, song, rate, bits, mono));
                // Compared inside a truth check so that a mismatch prints the rate and form
                // instead of megabytes of file content.
                EXPECT_TRUE(read_bytes(path) == whole_wav_in_memory(song, rate, bits, mono))
                    << rate << " Hz, form " << static_cast<int>(bits) << (mono ? ", mono" : ", stereo");
                for (const auto& tiny : short_songs) {
                    ASSERT_TRUE(audio::write_wav_file(path, tiny, rate, bits, mono));
                    EXPECT_TRUE(read_bytes(path) == whole_wav_in_memory(tiny, rate, bits, mono))
                        << tiny.size() << " samples at " << rate << " Hz, form " << static_cast<int>(bits);
                }
            }
        }
    }
}

// One mono frame of 24 bits is 3 bytes, so the file is 68 + 3 + 1 = 72 bytes long although its
// data size still says 3.
TEST(WriteWav, PadsAnOddDataChunk) {
    TempFolder dir;
    const auto path = dir / "pad.wav";
    ASSERT_TRUE(audio::write_wav_file(path, stereo({{0.5f, 0.5f}}), 48000, WavBits::Int24, true));
    const std::string file = read_bytes(path);
    EXPECT_EQ(file.size(), 68u + 3u + 1u);
    EXPECT_EQ(u32_at(file, 64), 3u);
    EXPECT_EQ(file.back(), '\0');
}

TEST(WriteWav, RefusesWhatItCannotWrite) {
    TempFolder dir;
    const auto samples = stereo({{0.1f, 0.1f}});
    // A folder that does not exist: the path, then the system's text; no file.
    const auto missing = dir.path / "no" / "such" / "x.wav";
    auto r = audio::write_wav_file(missing, samples, 48000, WavBits::Int16, false);
    ASSERT_FALSE(r);
    EXPECT_TRUE(r.error().starts_with(missing.string() + ": ")) << r.error();
    EXPECT_NE(r.error().find("No such file or directory"), std::string::npos) << r.error();
    EXPECT_FALSE(std::filesystem::exists(missing));
    // A file that would pass 4 GiB is refused before anything is resampled.
    std::vector<float> second(2 * 48000, 0.0f);
    const auto big = dir / "big.wav";
    // The rate itself fits the header's 32-bit field; it is the size that is refused, as one
    // second would take 4000000000 * 4 bytes.
    r = audio::write_wav_file(big, second, 4000000000ull, WavBits::Int16, false);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), big.string() + ": the file would be larger than 4 GiB");
    EXPECT_FALSE(std::filesystem::exists(big));
    r = audio::write_wav_file(big, second, 0, WavBits::Int16, false);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), big.string() + ": the sample rate must be between 1 and 4294967295 Hz");
}

// A refused export must leave an earlier file at the same path untouched, so the refusal has to
// come before that file is replaced or cut short.
TEST(WriteWav, AFailedSaveKeepsTheOldFile) {
    TempFolder dir;
    const auto path = dir / "keep.wav";
    ASSERT_TRUE(audio::write_wav_file(path, stereo({{0.1f, 0.2f}}), 48000, WavBits::Int16, false));
    const std::string before = read_bytes(path);
    std::vector<float> second(2 * 48000, 0.0f);
    ASSERT_FALSE(audio::write_wav_file(path, second, 4000000000ull, WavBits::Float32, false));
    EXPECT_EQ(read_bytes(path), before);
}

// ---- the export limiter ----

// The limiter as its steps read, one whole-song array per step: the one-pass
// form must give these very bits.
void limit_by_whole_arrays(std::vector<float>& samples, float ceiling) {
    const size_t n = samples.size() / 2;
    if (n == 0) return;
    // Done before any peak is measured: an infinite sample would ask for a gain of 0 and mute its
    // surroundings.
    for (float& v : samples)
        if (!std::isfinite(v)) v = 0.0f;
    std::vector<float> need(n);
    bool any = false;
    for (size_t i = 0; i < n; ++i) {
        // The louder channel decides one gain for both, which keeps the stereo balance. A peak of
        // 1.78 under a ceiling of 0.89 needs a gain of 0.5.
        const float peak = std::fmax(std::fabs(samples[2 * i]), std::fabs(samples[2 * i + 1]));
        need[i] = peak > ceiling ? ceiling / peak : 1.0f;
        any = any || need[i] < 1.0f;
    }
    // With no frame over the ceiling the samples are not multiplied at all, so they keep their
    // bits.
    if (!any) return;
    std::vector<float> floor_gain(n), smooth(n);
    for (size_t k = 0; k < n; ++k) {
        float m = 1.0f;
        // The lowest gain needed within 240 frames on either side, cut off at the ends of the
        // song. Widening each dip this way lets the mean below reach the full reduction at the
        // peak itself.
        for (size_t j = k >= 240 ? k - 240 : 0; j <= std::min(n - 1, k + 240); ++j) m = std::min(m, need[j]);
        floor_gain[k] = m;
    }
    double sum = 0.0;
    // A running mean over the last 240 frames, or over the k + 1 there are at the start, so a song
    // that opens loud is not faded in. The order of adding and then subtracting matters, because
    // rounding in the sum must match the one-pass form bit for bit.
    for (size_t k = 0; k < n; ++k) {
        sum += floor_gain[k];
        if (k >= 240) sum -= floor_gain[k - 240];
        smooth[k] = static_cast<float>(sum / static_cast<double>(std::min<size_t>(k + 1, 240)));
    }
    float g = 1.0f;
    for (size_t i = 0; i < n; ++i) {
        // Reading 120 frames ahead centres the mean on frame i: it covers i - 119 to i + 120. With
        // the 240 frames of the minimum, a peak begins to lower the gain 360 frames before it
        // sounds.
        const float s = smooth[std::min(i + 120, n - 1)];
        const float t = std::isnan(s) ? need[i] : std::fmin(need[i], s);
        // A lower target is taken at once, so the gain is never above what the frame needs. A
        // higher one is approached slowly: each frame keeps 0.99982643 of the distance, which
        // leaves about 37 percent after 5760 frames, or 120 ms at 48 kHz.
        g = t < g ? t : t + (g - t) * 0.99982643f;
        samples[2 * i] *= g;
        samples[2 * i + 1] *= g;
    }
}

TEST(LimitExportPeaks, OnePassGivesTheBitsOfTheWholeArrays) {
    std::mt19937 rng(5);
    std::uniform_real_distribution<float> d(-1.0f, 1.0f);
    // Lengths around the reaches (120, 240, 360 frames) and the rings' size.
    for (size_t frames : {1, 2, 119, 120, 121, 239, 240, 241, 359, 360, 361, 1023, 1024, 1025, 2100, 20000}) {
        for (float loud : {1.5f, 4.0f}) {
            std::vector<float> x(2 * frames);
            // About one sample in 13 may pass the ceiling; the others stay within 0.5, so quiet
            // stretches and releases occur between the peaks.
            for (float& v : x) v = d(rng) * (rng() % 13 == 0 ? loud : 0.5f);
            // Copied before either limiter runs, as both work in place.
            std::vector<float> expected = x;
            limit_by_whole_arrays(expected, 0.89f);
            audio::limit_export_peaks(x, 0.89f);
            ASSERT_EQ(std::memcmp(x.data(), expected.data(), x.size() * sizeof(float)), 0)
                << frames << " frames, peaks of " << loud;
        }
    }
}

TEST(LimitExportPeaks, LeavesQuietBuffersBitForBit) {
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> d(-0.89f, 0.89f);
    std::vector<float> x(20000);
    for (float& v : x) v = d(rng);
    // A sample exactly at the ceiling needs no reduction, since only peaks above it count. This
    // relies on the export ceiling being no lower than 0.89.
    x[100] = 0.89f;
    const auto before = x;
    audio::limit_export_peaks(x, audio::kExportCeiling);
    EXPECT_EQ(std::memcmp(x.data(), before.data(), x.size() * 4), 0);
    std::vector<float> one{5.0f};  // no whole frame
    audio::limit_export_peaks(one, 0.89f);
    EXPECT_EQ(one[0], 5.0f);
    std::vector<float> none;
    audio::limit_export_peaks(none, 0.89f);
}

// The lone peak of 1.0 needs a gain of 0.89, and the gain must already be there when it arrives.
// The lower bound of 0.88 shows that it is not turned down further than necessary.
TEST(LimitExportPeaks, ASinglePeakIsCaughtAheadAndReleasedSlowly) {
    std::vector<float> x(2 * 4800, 0.5f);
    const size_t peak = 2000;
    x[2 * peak] = 1.0f;
    x[2 * peak + 1] = -0.2f;
    audio::limit_export_peaks(x, 0.89f);
    EXPECT_LE(x[2 * peak], 0.89f);
    EXPECT_GT(x[2 * peak], 0.88f);
    EXPECT_FLOAT_EQ(x[0], 0.5f);                 // far before: untouched
    EXPECT_LT(x[2 * (peak - 300)], 0.5f);        // gain already lowered ahead of the peak
    EXPECT_FLOAT_EQ(x[2 * (peak - 400)], 0.5f);  // beyond the 360-frame reach
    // After the peak the gain recovers with the 120 ms release, not at once.
    const float after = x[2 * (peak + 600)] / 0.5f;
    EXPECT_LT(after, 0.999f);
    EXPECT_GT(after, 0.89f);
    // The last frame lies 2799 frames after the peak; its gain is higher than at 600 frames but
    // still short of 1.
    EXPECT_GT(x[2 * 4799] / 0.5f, after);
}

// Each frame needs 0.89 / 1.78 = 0.5, so the first and last frames must come out the same as the
// middle. In the single frame the right channel's 4.0 sets the gain to 0.2225, and the left falls
// with it from 2.0 to 0.445.
TEST(LimitExportPeaks, ConstantLoudSignalIsHalved) {
    std::vector<float> x(2 * 3000, 1.78f);
    audio::limit_export_peaks(x, 0.89f);
    for (float v : x) ASSERT_FLOAT_EQ(v, 0.89f);
    std::vector<float> single{2.0f, -4.0f};
    audio::limit_export_peaks(single, 0.89f);
    EXPECT_FLOAT_EQ(single[0], 2.0f * (0.89f / 4.0f));
    EXPECT_FLOAT_EQ(single[1], -0.89f);
}

TEST(LimitExportPeaks, NoFrameEndsAboveTheCeilingAndNonFiniteBecomesZero) {
    std::mt19937 rng(11);
    std::uniform_real_distribution<float> d(-3.0f, 3.0f);
    std::vector<float> x(2 * 48000);
    for (float& v : x) v = d(rng) * (rng() % 7 == 0 ? 1.0f : 0.2f);
    // Samples 10 and 11 are both channels of frame 5, and 501 is the right channel of frame 250,
    // so a wholly and a half broken frame are covered.
    x[10] = std::numeric_limits<float>::quiet_NaN();
    x[11] = std::numeric_limits<float>::infinity();
    x[501] = -std::numeric_limits<float>::infinity();
    audio::limit_export_peaks(x, 0.89f);
    EXPECT_EQ(x[10], 0.0f);
    EXPECT_EQ(x[11], 0.0f);
    EXPECT_EQ(x[501], 0.0f);
    // The small margin allows for float rounding when the gain is divided out and multiplied back.
    for (float v : x) ASSERT_LE(std::fabs(v), 0.89f * 1.000001f);
}

}  // namespace
