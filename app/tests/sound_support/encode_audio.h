// Audio files for tests and benchmarks, made here with FFmpeg's encoders and
// muxers from generated samples, so no test depends on a file from elsewhere.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "base/result.h"

namespace test_audio {

struct EncodeSpec {
    std::string encoder;  // "libmp3lame", "flac", "aac", "libvorbis", "pcm_s16le", "pcm_f32le", ...
    std::string muxer;    // "mp3", "flac", "ipod" (m4a), "adts", "ogg", "wav"
    uint32_t rate = 48000;
    uint16_t channels = 2;
    int64_t bit_rate = 0;  // 0: the encoder's default
};

// Encodes `samples` (interleaved, `spec.channels` per frame, nominally -1..1)
// into a file at `path`. Failures: FFmpeg's text with the step.
Result<void> encode_samples(const std::filesystem::path& path, const EncodeSpec& spec,
                            const std::vector<float>& samples);

// A sine tone of `seconds` at `hz` and `amplitude`, the same on every channel
// except that channel k is scaled by 1 / (k + 1) (so channels can be told apart).
std::vector<float> tone(uint32_t rate, uint16_t channels, double seconds, double hz, double amplitude);

}  // namespace test_audio
