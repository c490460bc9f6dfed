// Sound output of a play buffer.
//
// The data callback turns a `RenderBuffer` into device blocks while the render
// workers are still filling it: per device frame it reads the buffer at a
// fractional position with linear interpolation (a 48000 Hz buffer plays at
// the right speed on a device of any rate), waits in silence where the buffer
// is not ready yet, wraps a loop with 240-frame fades at the seam once the
// whole loop is rendered, applies the listening gain and a soft limiter above
// 0.8, maps the stereo frame onto the device's channels and converts it to the
// device's sample format. The callback is a pure function of its `OutputState`,
// the buffer and the block: no allocation and no lock (it reads only frames
// that are final, which no worker writes any more).
//
// `open_output_stream` chooses the device from the output device setting
// through an `AudioHost` (audio/host.h), builds a stream in the device's
// default configuration with the callback for its format and starts it. The
// listening gain (audio::listening_gain) is read once per block.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>

#include "audio/host.h"
#include "base/result.h"
#include "player/render_buffer.h"

// Frames of the loop seam fade.
inline constexpr double kLoopSeamFadeFrames = 240.0;
// The soft limiter: the knee and the headroom above it (the output never passes 0.99).
inline constexpr float kLimiterKnee = 0.8f;
inline constexpr float kLimiterRange = 0.19f;

// The data callback's state, owned by the stream.
struct OutputState {
    std::shared_ptr<RenderBuffer> buffer;
    size_t channels = 2;    // at least 1
    double position = 0.0;  // read position in buffer frames
    double step = 1.0;      // 48000 / device rate
};

// The soft limiter of one sample (NaN gives 0).
float soft_limit(float x);
// The device forms of a sample in -1..1: S16 (x * 32768, clamped, truncated,
// NaN 0) and U16 (the S16 value + 32768).
int16_t to_s16(float x);
uint16_t to_u16(float x);

// The data callbacks of the three device formats; each fills the whole block
// (interleaved, `channels` samples a frame) and publishes `played_frames`.
void output_callback_f32(OutputState& state, std::span<float> block);
void output_callback_i16(OutputState& state, std::span<int16_t> block);
void output_callback_u16(OutputState& state, std::span<uint16_t> block);

// What a running stream reported through its error callback (the device went
// away, say), kept for the stream's holder: the first error's text. Written on
// the host's thread, read by the holder on the user interface thread.
class OutputFault {
public:
    void report(std::string_view error);
    std::optional<std::string> error() const;

private:
    mutable std::mutex lock_;
    std::optional<std::string> error_;
};

// A playing stream over `buffer` from the fractional frame `start_frame`
// (negative or NaN: 0). Errors the stream reports while it runs are printed
// ("sound output error: {}" on standard error) and kept in `fault` when one is
// given. Failures: "No sound output device found", "Sound output: {}"
// (configuration, build or start), "Unsupported sound output format {}". On
// failure the buffer handle is released and nothing runs.
Result<std::unique_ptr<audio::AudioStream>> open_output_stream(audio::AudioHost& host,
                                                               std::shared_ptr<RenderBuffer> buffer, double start_frame,
                                                               std::shared_ptr<OutputFault> fault = nullptr);

// The text of a running stream's error: "sound output error: {}".
std::string output_error_text(std::string_view error);
// The stream's error callback: that text and a line end on standard error.
void print_output_error(std::string_view error);
