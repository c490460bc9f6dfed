/*
 * Stands in for a sound device entirely in memory. The host answers queries from its public
 * fields, and a build moves the callbacks into a stream that runs them synchronously when its pull
 * or error methods are called. Each stream registers itself in the host under the host's mutex and
 * deregisters on destruction, so the host must outlive its streams.
 */
#include "audio/fake_host.h"

namespace audio {

std::vector<AudioDevice> FakeAudioHost::output_devices() {
    std::vector<AudioDevice> out;
    for (const Device& d : devices) out.push_back(d.device);
    return out;
}

std::optional<AudioDevice> FakeAudioHost::default_output_device() {
    // An index past the end, such as 0 with an empty device list, counts as no default.
    if (!default_device || *default_device >= devices.size()) return std::nullopt;
    return devices[*default_device].device;
}

Result<StreamConfig> FakeAudioHost::default_output_config(const AudioDevice& device) {
    for (const Device& d : devices) {
        if (d.device == device) return d.config;
    }
    return fail("the device is gone");
}

Result<std::unique_ptr<AudioStream>> FakeAudioHost::build_output_stream(const AudioDevice& device,
                                                                        const StreamConfig& config, DataCallback data,
                                                                        ErrorCallback error) {
    // Recorded before the checks, so a refused build also leaves its request readable.
    last_device = device;
    last_config = config;
    // Comes before build_error, so an unplayable format reports its own text even when both apply.
    if (auto ok = check_playable_format(config.format); !ok) return fail(ok.error());
    if (build_error) return fail(*build_error);
    const bool matches = (config.format == SampleFormat::F32 && std::holds_alternative<DataCallbackF32>(data)) ||
                         (config.format == SampleFormat::I16 && std::holds_alternative<DataCallbackI16>(data)) ||
                         (config.format == SampleFormat::U16 && std::holds_alternative<DataCallbackU16>(data));
    if (!matches) return fail("the callback does not match the sample format");
    // play_error is copied here; changing the host's field later does not affect this stream.
    return std::unique_ptr<AudioStream>(
        std::make_unique<FakeAudioStream>(*this, config, std::move(data), std::move(error), play_error));
}

FakeAudioStream* FakeAudioHost::last_stream() {
    // The lock covers reading the pointer, not the stream's lifetime, which its owner controls.
    std::lock_guard lock(mutex_);
    return live_;
}

FakeAudioStream::FakeAudioStream(FakeAudioHost& host, StreamConfig config, DataCallback data, ErrorCallback error,
                                 std::optional<std::string> play_error)
    : host_(host),
      config_(config),
      data_(std::move(data)),
      error_(std::move(error)),
      play_error_(std::move(play_error)) {
    std::lock_guard lock(host_.mutex_);
    host_.live_ = this;
}

FakeAudioStream::~FakeAudioStream() {
    std::lock_guard lock(host_.mutex_);
    // If A is built, then B, destroying A must leave B registered.
    if (host_.live_ == this) host_.live_ = nullptr;
}

Result<void> FakeAudioStream::play() {
    if (play_error_) return fail(*play_error_);
    playing_ = true;
    return {};
}

namespace {
template <class T, class Fn>
std::vector<T> pull(const DataCallback& data, size_t samples, T fill) {
    // Samples the callback leaves unwritten keep the fill value.
    std::vector<T> block(samples, fill);
    if (const Fn* fn = std::get_if<Fn>(&data); fn && *fn) {
        (*fn)(std::span<T>(block));
        return block;
    }
    return {};
}
}  // namespace

std::vector<float> FakeAudioStream::pull_f32(size_t frames) {
    // Two channels and 256 frames make a block of 512 samples.
    return pull<float, DataCallbackF32>(data_, frames * config_.channels, 0.0f);
}
std::vector<int16_t> FakeAudioStream::pull_i16(size_t frames) {
    return pull<int16_t, DataCallbackI16>(data_, frames * config_.channels, int16_t{0});
}
std::vector<uint16_t> FakeAudioStream::pull_u16(size_t frames) {
    return pull<uint16_t, DataCallbackU16>(data_, frames * config_.channels, uint16_t{0});
}

void FakeAudioStream::report_error(std::string_view text) {
    if (error_) error_(text);
}

}  // namespace audio
