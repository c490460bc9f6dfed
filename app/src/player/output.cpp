/*
 * Plays a render buffer on the sound device while workers may still be filling it.
 * open_output_stream picks the device, checks its format and moves an OutputState into a callback
 * of the matching sample type; each callback converts a position in render frames into device
 * frames and publishes how far it got. Samples pass from the workers to the sound thread through
 * the atomic ready count. Device errors go to stderr and, when given, to an OutputFault that keeps
 * the first one.
 */
#include "player/output.h"

#include <fmt/format.h>

#include <cmath>
#include <cstdio>

#include "base/numeric.h"

namespace {

inline void put(float* out, float v) { *out = v; }
inline void put(int16_t* out, float v) { *out = to_s16(v); }
inline void put(uint16_t* out, float v) { *out = to_u16(v); }

// One body serves the three sample types; the put overloads do the final conversion. It writes the
// whole block in every case, with silence where there is nothing to play.
template <class T>
void output_block(OutputState& state, std::span<T> block) {
    RenderBuffer& b = *state.buffer;
    // No lock: only frames below `ready` are read, and no worker writes there
    // any more (a phrase is wholly added before it counts as done, and an
    // unfinished phrase writes only at or above the ready count). The acquire
    // load makes those frames' samples visible. Taking the workers' lock here
    // would let eight mixing workers starve the sound thread.
    const uint64_t ready = b.ready_frames.load(std::memory_order_acquire);
    // Read once per block, so all its frames get the same gain.
    const float gain = audio::listening_gain();
    const uint64_t total = b.total_frames;
    const float* s = b.samples.data();
    const size_t channels = state.channels == 0 ? 1 : state.channels;
    for (size_t at = 0; at < block.size(); at += channels) {
        uint64_t c = state.position > 0 ? numeric::saturate_cast<uint64_t>(state.position) : 0;
        // Wraps only once the whole buffer is ready. The loop length is total - 1 because the last
        // frame serves only as the right neighbour for interpolation. With 48000 frames, position
        // 47999.25 becomes 0.25, keeping the fraction so that the pitch does not jump.
        if (b.looping && !(c + 1 < total) && !(ready < total)) {
            state.position -= static_cast<double>(total - 1);
            c = state.position > 0 ? numeric::saturate_cast<uint64_t>(state.position) : 0;
        }
        float left = 0.0f, right = 0.0f;
        // Interpolation needs frames c and c + 1, so both must be ready. When they are not, the
        // frame is silent and the position stays put, so playback resumes where it paused instead
        // of skipping music.
        if (!b.stop.load(std::memory_order_relaxed) && c + 1 < total && c + 1 < ready) {
            // At position 10.25, c is 10 and t is 0.25: the left output is 0.75 of s[20] plus 0.25
            // of s[22].
            const float t = static_cast<float>(state.position - static_cast<double>(c));
            left = t * s[2 * c + 2] + (1.0f - t) * s[2 * c];
            right = t * s[2 * c + 3] + (1.0f - t) * s[2 * c + 1];
            if (b.looping) {
                // Fades the loop in and out over 240 frames, 5 ms at 48000 Hz, so the jump back
                // does not click. Frame 0 has factor 0, frame 120 has 0.5.
                const float f = std::fmin(
                    std::fmin(static_cast<float>(c) / 240.0f, static_cast<float>(total - 1 - c) / 240.0f), 1.0f);
                left *= f;
                right *= f;
            }
            state.position += state.step;
            left = soft_limit(left * gain);
            right = soft_limit(right * gain);
        }
        // The block may end in the middle of a frame; n keeps the writes inside it.
        const size_t n = std::min(channels, block.size() - at);
        T* frame = block.data() + at;
        if (channels == 1) {
            put(frame, (left + right) * 0.5f);
            continue;
        }
        put(frame, left);
        if (n > 1) put(frame + 1, right);
        // Channels beyond the first two stay silent.
        for (size_t k = 2; k < n; ++k) put(frame + k, 0.0f);
    }
    const uint64_t played = state.position > 0 ? numeric::saturate_cast<uint64_t>(state.position) : 0;
    // Capped because the position can step past the end by a fraction or more when the step is
    // above 1.
    b.played_frames.store(std::min(total, played), std::memory_order_release);
}

}  // namespace

// Leaves values up to the knee untouched and bends louder ones with tanh, so the result approaches
// kLimiterKnee + kLimiterRange without passing it. The curve has slope 1 at the knee, so there is
// no audible corner.
float soft_limit(float x) {
    const float ax = std::fabs(x);
    if (ax <= kLimiterKnee) return x;
    // A NaN sample (a broken phrase) is silence rather than noise on the device.
    if (std::isnan(x)) return 0.0f;
    return std::copysign(kLimiterKnee + kLimiterRange * std::tanh((ax - kLimiterKnee) / kLimiterRange), x);
}

int16_t to_s16(float x) {
    const float v = x * 32768.0f;
    if (std::isnan(v)) return 0;
    // Full scale 1.0 gives 32768, which does not fit, so it is held at 32767; -1.0 gives exactly
    // -32768.
    return static_cast<int16_t>(std::fmin(std::fmax(v, -32768.0f), 32767.0f));
}

// Shifts the signed range up, so silence is 32768 and not 0.
uint16_t to_u16(float x) { return static_cast<uint16_t>(static_cast<int32_t>(to_s16(x)) + 32768); }

void output_callback_f32(OutputState& state, std::span<float> block) { output_block(state, block); }
void output_callback_i16(OutputState& state, std::span<int16_t> block) { output_block(state, block); }
void output_callback_u16(OutputState& state, std::span<uint16_t> block) { output_block(state, block); }

std::string output_error_text(std::string_view error) { return fmt::format("sound output error: {}", error); }

void print_output_error(std::string_view error) { fmt::print(stderr, "{}\n", output_error_text(error)); }

// Keeps the first error, as later ones are often only its consequences. The lock is needed because
// the stream's error callback and the reader of error() can be on different threads.
void OutputFault::report(std::string_view error) {
    std::lock_guard hold(lock_);
    if (!error_) error_ = std::string(error);
}

std::optional<std::string> OutputFault::error() const {
    std::lock_guard hold(lock_);
    return error_;
}

Result<std::unique_ptr<audio::AudioStream>> open_output_stream(audio::AudioHost& host,
                                                               std::shared_ptr<RenderBuffer> buffer, double start_frame,
                                                               std::shared_ptr<OutputFault> fault) {
    Result<audio::AudioDevice> device = audio::choose_output_device(host);
    if (!device) return fail(device.error());
    Result<audio::StreamConfig> config = host.default_output_config(*device);
    if (!config) return fail(fmt::format("Sound output: {}", config.error()));
    if (config->sample_rate == 0) return fail("Sound output: the device has no sample rate");
    Result<void> playable = audio::check_playable_format(config->format);
    if (!playable) return fail(playable.error());
    OutputState state;
    state.buffer = std::move(buffer);
    state.channels = std::max<size_t>(config->channels, 1);
    // Render frames per device frame: a 44100 Hz device advances by 48000 / 44100, about 1.088,
    // for each frame it plays. The zero rate was turned away above, so the division is sound.
    state.step = kRenderRate / static_cast<double>(config->sample_rate);
    state.position = start_frame > 0 ? start_frame : 0.0;
    audio::DataCallback data;
    switch (config->format) {
        case audio::SampleFormat::I16:
            // The lambda is mutable because it owns its copy of the state, whose position must
            // carry over from one block to the next.
            data = audio::DataCallbackI16([state](std::span<int16_t> b) mutable { output_callback_i16(state, b); });
            break;
        case audio::SampleFormat::U16:
            data = audio::DataCallbackU16([state](std::span<uint16_t> b) mutable { output_callback_u16(state, b); });
            break;
        default:
            data = audio::DataCallbackF32([state](std::span<float> b) mutable { output_callback_f32(state, b); });
            break;
    }
    state.buffer.reset();  // the callback holds the only handle of this call
    audio::ErrorCallback on_error = [fault = std::move(fault)](std::string_view error) {
        print_output_error(error);
        if (fault) fault->report(error);
    };
    Result<std::unique_ptr<audio::AudioStream>> stream =
        host.build_output_stream(*device, *config, std::move(data), std::move(on_error));
    if (!stream) return fail(fmt::format("Sound output: {}", stream.error()));
    Result<void> played = (*stream)->play();
    if (!played) return fail(fmt::format("Sound output: {}", played.error()));
    return stream;
}
