// Audio clips in the one form the rest of the program uses: interleaved stereo
// 32-bit float samples at 48000 frames per second, with a waveform envelope
// computed once so that drawing never scans the samples.
//
// - decode_audio_file: reads and decodes a whole audio file (WAV, MP3,
//   M4A/MP4/AAC, FLAC, Ogg Vorbis and whatever else FFmpeg recognises; probed
//   by content, the extension only a hint) and resamples it to 48000 Hz with
//   the engine's resampler. Runs on any thread; touches no shared state.
// - DecodedAudio values never change after construction and are shared
//   between the decoded-audio cache, playback and export by reference count.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

#include "base/result.h"

namespace audio {

inline constexpr uint32_t kClipRate = 48000;  // frames per second of every clip
inline constexpr size_t kWaveformChunkFrames = 256;

// Bounds on what a file may make us hold. An audio file from a shared project
// is outside input: a larger file, a longer clip or an odd rate is refused
// with a text rather than allowed to exhaust memory.
inline constexpr uint64_t kMaxAudioFileBytes = 2ull << 30;  // 2 GiB on disk
inline constexpr double kMaxClipSeconds = 30.0 * 60.0;      // half an hour (a clip of about 700 MB)
inline constexpr uint32_t kMaxSourceRate = 384000;          // Hz
inline constexpr uint32_t kMaxSourceChannels = 64;

// The least and greatest mono value ((L + R) / 2) over one chunk of 256
// frames; both start at 0, so min <= 0 <= max. NaN values are skipped.
struct WaveformPoint {
    float min = 0.0f;
    float max = 0.0f;
    bool operator==(const WaveformPoint&) const = default;
};

struct DecodedAudio {
    std::vector<float> samples;           // interleaved stereo at 48000 Hz
    std::vector<WaveformPoint> waveform;  // one point per 256 frames, the last over the rest

    // Takes the samples and computes the waveform (the Part's DecodedAudio::new).
    static DecodedAudio from_samples(std::vector<float> samples);
    size_t frames() const { return samples.size() / 2; }
};

using DecodedAudioHandle = std::shared_ptr<const DecodedAudio>;
// Track index (position in the project's track list) to its decoded clip.
using DecodedAudioMap = std::unordered_map<size_t, DecodedAudioHandle>;

// The waveform of interleaved stereo samples: 512 samples a point, taken two
// at a time (a lone trailing sample is paired with itself).
std::vector<WaveformPoint> compute_waveform(std::span<const float> samples);

// One channel at `rate` brought to 48000 Hz: a plain copy at 48000, else the
// engine's resample_rational with up = 48000 / g and down = rate / g.
std::vector<double> resample_to_48k(std::span<const double> channel, uint32_t rate);

// Both channels of a stereo stream at `rate` brought to 48000 Hz as its frames
// arrive, with the very samples resample_to_48k gives over the whole channels:
// each output is the same sum over the same source samples, taken once the
// source holds its whole window. Only the frames still inside a window and the
// interleaved output are held (the output in blocks, joined at the end).
class StereoResampler {
public:
    explicit StereoResampler(uint32_t rate, bool mono);
    // Appends interleaved stereo frames (left, right, ...).
    void push(std::span<const float> stereo);
    // The remaining outputs, then the whole interleaved clip.
    std::vector<float> finish();
    uint64_t frames_in() const { return pending_first_ + pending_.size() / 2; }

private:
    void run(bool final);
    uint64_t window_first(uint64_t output) const;
    uint64_t up_, down_, half_, last_tap_;
    uint64_t run_frames_;  // source frames gathered before a run
    bool mono_;
    std::vector<float> pending_;  // interleaved source frames from pending_first_ on
    uint64_t pending_first_ = 0;
    uint64_t next_out_ = 0;
    std::vector<std::vector<float>> blocks_;
    size_t held_ = 0;  // floats in blocks_
};

// The whole file as a clip. Failure texts:
//   "{}: {}"                       the file cannot be opened (path, system text)
//   "not a supported audio file: {}", "no audio in this file",
//   "cannot decode this audio: {}", "reading audio: {}", "decoding audio: {}",
//   "the file has no audio"
//   "{}: the file is too large"   over kMaxAudioFileBytes
//   "the audio is longer than 30 minutes", "the sample rate {} Hz is not supported",
//   "{} channels are not supported"
//   "the sample rate changes within the file", "the channel count changes within the file"
//   "not enough memory to decode the audio"   an allocation failed (all of it released)
// Peak memory: about twice the clip for a 48 kHz file; a file at another
// rate also holds its two channels in double precision while they are
// resampled side by side (about 3.8 times the clip from 44.1 kHz).
// Only regular files are read (a path naming a device or a folder is refused
// with the system's text); the path is data, never a command.
Result<DecodedAudioHandle> decode_audio_file(const std::filesystem::path& path);

// The same decoding of a file's bytes already in memory, through the same
// read callbacks; `extension` (".flac", or empty) is the probe's hint. The
// size cap's text is "the file is too large" (there is no path).
Result<DecodedAudioHandle> decode_audio_bytes(std::span<const uint8_t> bytes, const std::string& extension);

}  // namespace audio
