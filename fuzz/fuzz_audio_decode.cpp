// Fuzz target: audio decoding from memory, through the same read callbacks
// as a file. The first byte picks the extension hint (the probe still goes by
// content), the rest is the file. A decoded clip must be whole stereo frames
// with its waveform, within the clip length bound; a failure must say why.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "audio/decoded_audio.h"
#include "fuzz_check.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const char* const HINTS[] = {"", ".wav", ".mp3", ".flac", ".ogg", ".m4a", ".aac", ".mp4"};
    if (size == 0) return 0;
    const std::string hint = HINTS[data[0] % std::size(HINTS)];
    auto decoded = audio::decode_audio_bytes(std::span<const uint8_t>(data + 1, size - 1), hint);
    if (!decoded) {
        fuzz_require(!decoded.error().empty(), "a failure says why");
        return 0;
    }
    const audio::DecodedAudio& clip = **decoded;
    fuzz_require(clip.samples.size() % 2 == 0 && !clip.samples.empty(), "a clip is whole stereo frames");
    fuzz_require(
        clip.waveform.size() == (clip.frames() + audio::kWaveformChunkFrames - 1) / audio::kWaveformChunkFrames,
        "one waveform point per 256 frames");
    // The bound applies at the source rate; resampling adds at most a frame.
    fuzz_require(static_cast<double>(clip.frames()) <= audio::kMaxClipSeconds * audio::kClipRate + 1.0,
                 "a clip is at most 30 minutes");
    for (const audio::WaveformPoint& p : clip.waveform)
        fuzz_require(p.min <= 0.0f && p.max >= 0.0f, "a waveform point holds 0");
    return 0;
}
