#include "audio/wav.h"

#include <fmt/format.h>

#include <cmath>
#include <cstring>
#include <deque>
#include <numeric>
#include <vector>

#include "base/files.h"
#include "base/numeric.h"
#include "synth/dsp.h"

namespace audio {

namespace {

constexpr uint32_t kInternalRate = 48000;
// Output frames written per block: a few MiB of buffers at any rate.
constexpr uint64_t kWavBlockFrames = 65536;
constexpr uint16_t kFormatPcm = 1;
constexpr uint16_t kFormatExtensible = 0xFFFE;
// The KSDATAFORMAT_SUBTYPE GUIDs without their first two bytes, which are the
// plain format tag (1 integer PCM, 3 IEEE float).
constexpr uint8_t kSubFormatTail[14] = {0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80,
                                        0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};

void put_u16(std::string& out, uint16_t v) {
    out.push_back(static_cast<char>(v & 0xFF));
    out.push_back(static_cast<char>(v >> 8));
}
void put_u32(std::string& out, uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}

uint16_t bytes_per_sample(WavBits bits) {
    switch (bits) {
        case WavBits::Int16:
            return 2;
        case WavBits::Int24:
            return 3;
        case WavBits::Float32:
            return 4;
    }
    return 2;
}

// Clamped to -1..1 with a NaN kept as NaN (std::fmin/fmax would turn it into a bound).
double clamp_unit(double x) { return x < -1.0 ? -1.0 : (x > 1.0 ? 1.0 : x); }

// One sample of the file: clamped, then converted to the form `bits`.
void append_sample(std::string& out, double value, WavBits bits) {
    const double x = clamp_unit(value);
    switch (bits) {
        case WavBits::Int16: {
            const int16_t v = numeric::saturate_cast<int16_t>(std::round(x * 32767.0));
            put_u16(out, static_cast<uint16_t>(v));
            break;
        }
        case WavBits::Int24: {
            const int32_t v = numeric::saturate_cast<int32_t>(std::round(x * 8388607.0));
            const uint32_t u = static_cast<uint32_t>(v);
            out.push_back(static_cast<char>(u & 0xFF));
            out.push_back(static_cast<char>((u >> 8) & 0xFF));
            out.push_back(static_cast<char>((u >> 16) & 0xFF));
            break;
        }
        case WavBits::Float32: {
            const float f = static_cast<float>(x);
            uint32_t u;
            std::memcpy(&u, &f, 4);
            put_u32(out, u);
            break;
        }
    }
}

}  // namespace

std::string wav_header(uint16_t channels, uint32_t rate, WavBits bits, uint32_t data_bytes) {
    const uint16_t bps = bytes_per_sample(bits);
    const uint16_t block_align = static_cast<uint16_t>(channels * bps);
    const uint32_t byte_rate = rate * block_align;
    const bool extensible = bits != WavBits::Int16;
    const uint32_t fmt_size = extensible ? 40 : 16;
    const uint32_t pad = data_bytes & 1u;
    std::string h;
    h.reserve(68);
    h += "RIFF";
    put_u32(h, 4 + (8 + fmt_size) + (8 + data_bytes + pad));
    h += "WAVE";
    h += "fmt ";
    put_u32(h, fmt_size);
    put_u16(h, extensible ? kFormatExtensible : kFormatPcm);
    put_u16(h, channels);
    put_u32(h, rate);
    put_u32(h, byte_rate);
    put_u16(h, block_align);
    put_u16(h, static_cast<uint16_t>(bps * 8));
    if (extensible) {
        put_u16(h, 22);                                                    // extension size
        put_u16(h, static_cast<uint16_t>(bps * 8));                        // valid bits per sample
        put_u32(h, channels >= 32 ? 0xFFFFFFFFu : (1u << channels) - 1u);  // channel mask
        put_u16(h, bits == WavBits::Float32 ? 3 : 1);
        h.append(reinterpret_cast<const char*>(kSubFormatTail), sizeof kSubFormatTail);
    }
    h += "data";
    put_u32(h, data_bytes);
    return h;
}

Result<void> write_wav_file(const std::filesystem::path& path, std::span<const float> samples, uint64_t rate,
                            WavBits bits, bool mono) {
    const std::string shown = path.string();
    if (rate == 0 || rate > UINT32_MAX) {
        return fail(fmt::format("{}: the sample rate must be between 1 and 4294967295 Hz", shown));
    }
    const uint64_t frames = samples.size() / 2;
    const uint16_t channels = mono ? 1 : 2;
    const uint16_t bps = bytes_per_sample(bits);
    // The size is known before anything is resampled or allocated.
    const uint64_t g = std::gcd(uint64_t{kInternalRate}, rate);
    const uint64_t up = rate / g, down = kInternalRate / g;
    const unsigned __int128 out_frames_wide =
        rate == kInternalRate ? frames : (static_cast<unsigned __int128>(frames) * up + down - 1) / down;
    const unsigned __int128 data_wide = out_frames_wide * channels * bps;
    const uint64_t header_bytes = bits == WavBits::Int16 ? 44 : 68;
    if (data_wide + header_bytes + (data_wide & 1) > kMaxWavFileBytes) {
        return fail(fmt::format("{}: the file would be larger than 4 GiB", shown));
    }
    // Every channel resamples to ceil(frames * up / down) values.
    const uint64_t m = static_cast<uint64_t>(out_frames_wide);

    auto save = files::AtomicSave::begin(path, files::NO_LOAD_CAP);
    if (!save) return fail(fmt::format("{}: {}", shown, save.error()));
    const uint64_t data_bytes = m * channels * bps;
    if (auto w =
            save->write(wav_header(channels, static_cast<uint32_t>(rate), bits, static_cast<uint32_t>(data_bytes)));
        !w) {
        return fail(fmt::format("{}: {}", shown, w.error()));
    }

    // The samples go out a block of output frames at a time, so that memory
    // stays a few blocks whatever the length. The resampler's output i sums
    // input frames j with 10M + i*down - j*up in 0 .. 20M (M the larger of up
    // and down): a block is resampled from the input frames its outputs reach,
    // starting at a multiple of `down` so that its outputs fall on whole
    // output frames; every output then sums the same terms in the same order
    // as when the whole channel is resampled at once.
    const bool resampled = rate != kInternalRate;
    const uint64_t taps_half = 10 * std::max(up, down);
    const uint64_t block = std::max<uint64_t>(kWavBlockFrames, 64 * std::max(up, down));
    auto first_input = [&](uint64_t i) -> uint64_t {
        const uint64_t reach = taps_half + i * down;
        return reach <= 2 * taps_half ? 0 : (reach - 2 * taps_half + up - 1) / up;
    };
    auto last_input = [&](uint64_t i) -> uint64_t { return std::min((taps_half + i * down) / up, frames - 1); };
    std::vector<std::vector<double>> chans(channels);
    std::string out;
    for (uint64_t i0 = 0; i0 < m; i0 += block) {
        const uint64_t i1 = std::min(m, i0 + block);
        // 1. Channels in double precision over the input frames a .. b-1.
        uint64_t a = i0, b = i1;
        if (resampled) {
            a = first_input(i0) / down * down;
            b = last_input(i1 - 1) + 1;
        }
        for (auto& c : chans) c.resize(b - a);
        for (uint64_t j = a; j < b; ++j) {
            const double l = samples[2 * j], r = samples[2 * j + 1];
            if (mono) {
                chans[0][j - a] = (l + r) * 0.5;
            } else {
                chans[0][j - a] = l;
                chans[1][j - a] = r;
            }
        }
        // 2. Resampled; output frame i is value i - skip of the block's result.
        const uint64_t skip = resampled ? a / down * up : a;
        if (resampled) {
            for (auto& c : chans) c = resample_rational(c, up, down);
        }
        // 3. Samples of the block's frames.
        out.clear();
        out.reserve((i1 - i0) * channels * bps + 1);
        for (uint64_t i = i0; i < i1; ++i) {
            for (const auto& c : chans) append_sample(out, c[i - skip], bits);
        }
        if (i1 == m && (data_bytes & 1)) out.push_back('\0');  // RIFF chunks are padded to an even length
        if (auto w = save->write(out); !w) return fail(fmt::format("{}: {}", shown, w.error()));
    }
    if (auto done = save->commit(); !done) return fail(fmt::format("{}: {}", shown, done.error()));
    return {};
}

void limit_export_peaks(std::span<float> samples, float ceiling) {
    const size_t n = samples.size() / 2;
    if (n == 0) return;
    // A NaN or infinite sample cannot be limited and must not reach a file.
    for (size_t i = 0; i < 2 * n; ++i) {
        if (!std::isfinite(samples[i])) samples[i] = 0.0f;
    }
    // 2. The gain each frame needs on its own.
    auto need_of = [&](size_t i) {
        const float peak = std::fmax(std::fabs(samples[2 * i]), std::fabs(samples[2 * i + 1]));
        return peak > ceiling ? ceiling / peak : 1.0f;
    };
    // 3.
    bool any = false;
    for (size_t i = 0; i < n && !any; ++i) any = need_of(i) < 1.0f;
    if (!any) return;
    // Steps 4 to 6 in one pass: each reaches at most 240 frames back or ahead,
    // so rings of the last values stand in for whole-song arrays (an hour at
    // 48 kHz would take three arrays of 659 MiB). A frame is scaled only
    // after the frames whose need still depends on it were measured.
    constexpr size_t kHalf = 240;
    constexpr size_t kLookAhead = 120;
    constexpr size_t kRing = 1024;  // more than the 2 * kHalf + kLookAhead + 1 frames in reach
    constexpr float kRelease = 0.99982643f;
    std::vector<float> need(kRing), floor_gain(kRing), smooth(kRing);
    std::deque<size_t> queue;
    double sum = 0.0;
    float g = 1.0f;
    // 6. Apply with 120 frames of look-ahead, instant attack, 120 ms release;
    // `s` is the smoothed value 120 frames ahead (or the last one).
    auto apply = [&](size_t i, float s) {
        const float own = need[i % kRing];
        const float t = std::isnan(s) ? own : std::fmin(own, s);
        if (t < g) {
            g = t;
        } else {
            g = t + (g - t) * kRelease;
        }
        samples[2 * i] *= g;
        samples[2 * i + 1] *= g;
    };
    for (size_t j = 0; j < n + kHalf; ++j) {
        if (j < n) {
            need[j % kRing] = need_of(j);
            // 4. Minimum over 481 frames centred on each frame (monotonic queue).
            while (!queue.empty() && need[queue.back() % kRing] >= need[j % kRing]) queue.pop_back();
            queue.push_back(j);
        }
        if (j >= kHalf) {
            const size_t k = j - kHalf;
            while (!queue.empty() && queue.front() + kHalf < k) queue.pop_front();
            floor_gain[k % kRing] = need[queue.front() % kRing];
            // 5. Mean of the last up to 240 floor values.
            sum += floor_gain[k % kRing];
            if (k >= kHalf) sum -= floor_gain[(k - kHalf) % kRing];
            smooth[k % kRing] = static_cast<float>(sum / static_cast<double>(std::min(k + 1, kHalf)));
            if (k >= kLookAhead) apply(k - kLookAhead, smooth[k % kRing]);
        }
    }
    // The last frames look past the end: they take the last smoothed value.
    const float last = smooth[(n - 1) % kRing];
    for (size_t i = n > kLookAhead ? n - kLookAhead : 0; i < n; ++i) apply(i, last);
}

}  // namespace audio
