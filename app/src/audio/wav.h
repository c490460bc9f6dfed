// WAV files (RIFF WAVE, little-endian) from the program's internal audio form,
// interleaved stereo 32-bit floats at 48000 Hz, and the look-ahead peak
// limiter that every export passes through first. The writer is ours so that
// the headers are exact: 16-bit files carry the plain 16-byte "fmt " body
// (44-byte header); 24-bit and 32-bit float files the 40-byte extensible one
// (68-byte header).
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>

#include "base/result.h"

namespace audio {

// The sample form code of the export window.
enum class WavBits : uint8_t { Int16 = 0, Int24 = 1, Float32 = 2 };

inline constexpr float kExportCeiling = 0.89f;  // the export limiter's ceiling
// A RIFF file counts its bytes in 32 bits: no WAV file can exceed 4 GiB.
inline constexpr uint64_t kMaxWavFileBytes = 0xFFFFFFFFull;

// The header of a file with `data_bytes` bytes of samples: 44 bytes for
// 16-bit, 68 bytes (extensible format, channel mask 0x1 or 0x3, integer PCM or
// IEEE float sub-format) for 24-bit and 32-bit float.
std::string wav_header(uint16_t channels, uint32_t rate, WavBits bits, uint32_t data_bytes);

// Writes `samples` (interleaved stereo at 48000 Hz; an odd last sample is no
// frame) as a WAV file at `rate` (resampled with the engine's resampler when
// it is not 48000) in the form `bits`, down-mixed to one channel when `mono`.
// Samples are clamped to -1..1 first; integer forms round halves away from
// zero on the scales 32767 and 8388607 (a NaN writes 0; in a float file it
// stays NaN, so callers limit first). The file is written in blocks of
// frames into a temporary file beside the path, so memory stays a few MiB
// whatever the length, and saved atomically: a failure leaves no partial file
// and an older file at the path unchanged (its mode kept; a link followed).
// Failures: "{}: {}" (the path's display text, the system's text);
// "{}: the file would be larger than 4 GiB"; "{}: the sample rate must be
// between 1 and 4294967295 Hz".
Result<void> write_wav_file(const std::filesystem::path& path, std::span<const float> samples, uint64_t rate,
                            WavBits bits, bool mono);

// Scales `samples` (interleaved stereo at 48000 Hz) in place so that no frame
// peaks above `ceiling`, with a 481-frame minimum window, a 240-frame mean,
// 120 frames of look-ahead, instant attack and a 120 ms release. A buffer
// whose peaks stay at or below the ceiling is left bit for bit. NaN and
// infinite samples become 0 first: they would otherwise reach a float file.
void limit_export_peaks(std::span<float> samples, float ceiling);

}  // namespace audio
