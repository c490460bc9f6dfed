// A sound output host for tests: devices, formats and failures as the test
// sets them, and streams whose callback the test calls on blocks of its
// choosing (`pull_*`), on whatever thread it likes.
#pragma once

#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "audio/host.h"

namespace audio {

class FakeAudioStream;

class FakeAudioHost : public AudioHost {
public:
    struct Device {
        AudioDevice device;
        Result<StreamConfig> config = StreamConfig{};
    };
    std::vector<Device> devices;
    std::optional<size_t> default_device = 0;  // index into devices; none = no default
    std::optional<std::string> build_error;    // fails build_output_stream with this text
    std::optional<std::string> play_error;     // fails play() with this text

    std::string_view name() const override { return "fake"; }
    std::vector<AudioDevice> output_devices() override;
    std::optional<AudioDevice> default_output_device() override;
    Result<StreamConfig> default_output_config(const AudioDevice& device) override;
    Result<std::unique_ptr<AudioStream>> build_output_stream(const AudioDevice& device, const StreamConfig& config,
                                                             DataCallback data, ErrorCallback error) override;

    // The stream built last, while it lives; none after it was destroyed.
    FakeAudioStream* last_stream();
    // What the last build asked for.
    std::optional<AudioDevice> last_device;
    std::optional<StreamConfig> last_config;

private:
    friend class FakeAudioStream;
    std::mutex mutex_;
    FakeAudioStream* live_ = nullptr;
};

class FakeAudioStream : public AudioStream {
public:
    FakeAudioStream(FakeAudioHost& host, StreamConfig config, DataCallback data, ErrorCallback error,
                    std::optional<std::string> play_error);
    ~FakeAudioStream() override;
    Result<void> play() override;
    bool playing() const { return playing_; }
    const StreamConfig& config() const { return config_; }

    // Calls the data callback once on a block of `frames` device frames and
    // returns the block. Works whether or not the stream plays; a callback of
    // another format gives an empty block.
    std::vector<float> pull_f32(size_t frames);
    std::vector<int16_t> pull_i16(size_t frames);
    std::vector<uint16_t> pull_u16(size_t frames);
    // Reports an asynchronous stream error through the error callback.
    void report_error(std::string_view text);

private:
    FakeAudioHost& host_;
    StreamConfig config_;
    DataCallback data_;
    ErrorCallback error_;
    std::optional<std::string> play_error_;
    bool playing_ = false;
};

}  // namespace audio
