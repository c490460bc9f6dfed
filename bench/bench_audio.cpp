// Decoding a 3-minute file to 48 kHz stereo: MP3 at 44.1 kHz (decode and the
// 160/147 resampling) and FLAC at 48 kHz (decode and the plain copy). The
// files are made once per run with FFmpeg's encoders from a generated tone.
// Then the peak memory of writing a long export as a WAV file, and a
// 30-minute 16-bit WAV at 48 kHz, written here, with the peak of the
// memory the decode holds against the clip it returns.
#include <benchmark/benchmark.h>
#include <malloc.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <new>
#include <numbers>

#include "audio/decoded_audio.h"
#include "audio/wav.h"
#include "encode_audio.h"

namespace {

// Bytes held through operator new, and their peak since the last reset.
std::atomic<size_t> g_held{0}, g_peak{0};

}  // namespace

void* operator new(size_t n) {
    void* p = std::malloc(n ? n : 1);
    if (!p) throw std::bad_alloc();
    const size_t now = g_held.fetch_add(malloc_usable_size(p)) + malloc_usable_size(p);
    size_t peak = g_peak.load();
    while (now > peak && !g_peak.compare_exchange_weak(peak, now)) {
    }
    return p;
}
// The blocks come from malloc above, so free is their match (GCC cannot see it).
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void operator delete(void* p) noexcept {
    if (!p) return;
    g_held.fetch_sub(malloc_usable_size(p));
    std::free(p);
}
void operator delete(void* p, size_t) noexcept { operator delete(p); }
#pragma GCC diagnostic pop

namespace {

constexpr double kSeconds = 180.0;

// A chord that changes every second, so the encoders have real work.
std::vector<float> music(uint32_t rate) {
    const size_t frames = static_cast<size_t>(kSeconds * rate);
    std::vector<float> out(2 * frames);
    for (size_t i = 0; i < frames; ++i) {
        const double t = static_cast<double>(i) / rate;
        const double root = 220.0 * std::pow(2.0, static_cast<double>(static_cast<int>(t) % 12) / 12.0);
        const double v = 0.2 * std::sin(2 * std::numbers::pi * root * t) +
                         0.1 * std::sin(2 * std::numbers::pi * root * 1.5 * t) +
                         0.05 * std::sin(2 * std::numbers::pi * root * 2.0 * t);
        out[2 * i] = static_cast<float>(v);
        out[2 * i + 1] = static_cast<float>(0.8 * v);
    }
    return out;
}

const std::filesystem::path& bench_file(const std::string& name, const test_audio::EncodeSpec& spec) {
    static std::filesystem::path folder = [] {
        auto p = std::filesystem::temp_directory_path() / ("tessaryn-bench-audio-" + std::to_string(::getpid()));
        std::filesystem::create_directories(p);
        std::atexit([] {
            std::error_code ec;
            std::filesystem::remove_all(
                std::filesystem::temp_directory_path() / ("tessaryn-bench-audio-" + std::to_string(::getpid())), ec);
        });
        return p;
    }();
    static std::map<std::string, std::filesystem::path> made;
    auto it = made.find(name);
    if (it == made.end()) {
        const auto path = folder / name;
        if (auto ok = test_audio::encode_samples(path, spec, music(spec.rate)); !ok) {
            std::fprintf(stderr, "could not make %s: %s\n", name.c_str(), ok.error().c_str());
            std::abort();
        }
        it = made.emplace(name, path).first;
    }
    return it->second;
}

void decode(benchmark::State& state, const std::filesystem::path& path) {
    size_t frames = 0;
    for (auto _ : state) {
        auto decoded = audio::decode_audio_file(path);
        if (!decoded) {
            state.SkipWithError(decoded.error().c_str());
            return;
        }
        frames = (*decoded)->frames();
        benchmark::DoNotOptimize(decoded);
    }
    state.counters["seconds"] = static_cast<double>(frames) / 48000.0;
    state.counters["file_MB"] = static_cast<double>(std::filesystem::file_size(path)) / 1e6;
}

void BM_DecodeMp3(benchmark::State& state) {
    decode(state, bench_file("song.mp3", {"libmp3lame", "mp3", 44100, 2, 192000}));
}
BENCHMARK(BM_DecodeMp3)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_DecodeFlac(benchmark::State& state) { decode(state, bench_file("song.flac", {"flac", "flac", 48000, 2})); }
BENCHMARK(BM_DecodeFlac)->Unit(benchmark::kMillisecond)->Iterations(3);

// A "Key: N kB" line of /proc/self/status in bytes, or 0.
uint64_t status_bytes(const std::string& key) {
    std::ifstream in("/proc/self/status");
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind(key + ":", 0) == 0) return std::strtoull(line.c_str() + key.size() + 1, nullptr, 10) * 1024;
    }
    return 0;
}

// Writing an export of `minutes` minutes at 96 kHz as 32-bit float stereo,
// the largest form (60 minutes, the export's cap, is a 2.76 GB file). The
// samples (48 kHz stereo floats) belong to the caller; the counter is what
// the writer adds on top of them at its peak: the kernel's peak resident size
// (VmHWM, reset through clear_refs just before) less the size before writing.
void BM_WriteWavPeakMemory(benchmark::State& state) {
    const size_t frames = static_cast<size_t>(state.range(0)) * 60 * 48000;
    std::vector<float> samples(2 * frames);
    for (size_t i = 0; i < frames; ++i) {
        const float v = 0.3f * std::sin(0.0576f * static_cast<float>(i % 109083));
        samples[2 * i] = v;
        samples[2 * i + 1] = -v;
    }
    const auto path =
        std::filesystem::temp_directory_path() / ("tessaryn-bench-wav-" + std::to_string(::getpid()) + ".wav");
    uint64_t extra = 0;
    for (auto _ : state) {
        { std::ofstream("/proc/self/clear_refs") << "5"; }  // the peak starts again from here
        const uint64_t before = status_bytes("VmRSS");
        auto written = audio::write_wav_file(path, samples, 96000, audio::WavBits::Float32, false);
        const uint64_t peak = status_bytes("VmHWM");
        if (!written) {
            state.SkipWithError(written.error().c_str());
            break;
        }
        extra = std::max(extra, peak > before ? peak - before : 0);
    }
    std::error_code ec;
    state.counters["file_MB"] = static_cast<double>(std::filesystem::file_size(path, ec)) / 1e6;
    std::filesystem::remove(path, ec);
    state.counters["samples_MB"] = static_cast<double>(samples.size() * sizeof(float)) / 1e6;
    state.counters["writer_peak_MB"] = static_cast<double>(extra) / 1e6;
}
BENCHMARK(BM_WriteWavPeakMemory)->Arg(10)->Arg(60)->Unit(benchmark::kSecond)->UseRealTime()->Iterations(1);

// Half an hour of a 16-bit stereo tone at `rate` (345 MB at 48 kHz), written
// once per run and removed at exit.
std::filesystem::path long_wav_name(uint32_t rate) {
    return std::filesystem::temp_directory_path() /
           ("tessaryn-bench-long-" + std::to_string(::getpid()) + "-" + std::to_string(rate) + ".wav");
}
std::filesystem::path long_wav(uint32_t rate) {
    const auto p = long_wav_name(rate);
    if (std::filesystem::exists(p)) return p;
    const uint64_t frames = 30ull * 60 * rate;
    std::ofstream out(p, std::ios::binary);
    const std::string header = audio::wav_header(2, rate, audio::WavBits::Int16, static_cast<uint32_t>(frames * 4));
    out.write(header.data(), static_cast<std::streamsize>(header.size()));
    std::vector<int16_t> block(2 * static_cast<size_t>(rate));
    for (size_t i = 0; i < rate; ++i) {
        const auto v = static_cast<int16_t>(8000.0 * std::sin(2 * std::numbers::pi * 440.0 * i / rate));
        block[2 * i] = v;
        block[2 * i + 1] = v;
    }
    for (uint64_t f = 0; f < frames; f += rate)
        out.write(reinterpret_cast<const char*>(block.data()), static_cast<std::streamsize>(block.size() * 2));
    static const bool cleanup = [] {
        std::atexit([] {
            std::error_code ec;
            for (uint32_t r : {48000u, 44100u}) std::filesystem::remove(long_wav_name(r), ec);
        });
        return true;
    }();
    (void)cleanup;
    return p;
}

// Peak of what the decode holds (operator new) against the clip it returns.
void BM_DecodeHalfHourWavPeak(benchmark::State& state) {
    const auto path = long_wav(static_cast<uint32_t>(state.range(0)));
    size_t clip = 0, peak = 0;
    for (auto _ : state) {
        const size_t before = g_held.load();
        g_peak.store(before);
        auto decoded = audio::decode_audio_file(path);
        if (!decoded) {
            state.SkipWithError(decoded.error().c_str());
            return;
        }
        clip = (*decoded)->samples.size() * sizeof(float);
        peak = g_peak.load() - before;
        benchmark::DoNotOptimize(decoded);
    }
    state.counters["clip_MB"] = static_cast<double>(clip) / 1e6;
    state.counters["peak_MB"] = static_cast<double>(peak) / 1e6;
    state.counters["peak_per_clip"] = static_cast<double>(peak) / static_cast<double>(clip);
}
BENCHMARK(BM_DecodeHalfHourWavPeak)->Arg(48000)->Arg(44100)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
